#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <exception>
#include <functional>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include <absl/strings/str_cat.h>
#include <gtest/gtest.h>

#include <zelvar/async/async.h>
#include <zelvar/basic/corvane_exception.h>
#include <zelvar/basic/large_block_allocator.h>
#include <zelvar/geometry/distance.h>
#include <zelvar/modifier/brep_geometric_modifier.h>
#include <zelvar/samples/model_checker.h>
#include <zelvar/samples/refinement_measures.h>
#include <zelvar/samples/sample_models.h>

#include "core_test_support.h"
#include "initialize_remeshing_data_impl.h"
#include "limited_child.h"

namespace zelvar {
namespace {

constexpr std::size_t MIB = std::size_t{1} << 20;
// How far a case may take the child's memory beyond what it held when the case started.
constexpr std::size_t CHILD_GROWTH = std::size_t{1} << 30;
constexpr unsigned CHILD_SECONDS = 60;

// Runs one case in a limited child (see limited_child.h), the limits taken from what the
// process holds when the case starts.
[[noreturn]] void run_limited(const std::function<std::string()>& run_case) {
    // The pool's threads and their address space exist before the limit is measured.
    async::spawn(async::default_threadpool_scheduler(), [] {}).get();
    test::run_limited(run_case,
                      test::ChildLimits{test::status_bytes("VmSize") + CHILD_GROWTH,
                                        test::status_bytes("VmRSS") + CHILD_GROWTH, CHILD_SECONDS});
}

enum class Outcome { refused_by_estimate, out_of_memory, prepared };

struct Case {
    std::string name;
    std::function<BRep()> input;
    std::function<double(const Point3D&)> target;
    // Bytes that large blocks may hold; 0 keeps the default, the machine's physical memory.
    std::size_t budget;
    Outcome outcome;
    // Fill the budget with given-back blocks first, which stay mapped for reuse.
    bool fill_block_cache;
};

constexpr std::size_t CACHED_BLOCK_BYTES = 16 * MIB;

// Blocks given back until the budget has no room for another one.
void fill_block_cache() {
    std::vector<void*> blocks;
    while (detail::large_block_mapped_bytes() + CACHED_BLOCK_BYTES <=
           detail::large_block_budget()) {
        blocks.push_back(detail::allocate_large_block(CACHED_BLOCK_BYTES));
    }
    for (void* block : blocks) {
        detail::release_large_block(block, CACHED_BLOCK_BYTES);
    }
}

std::string run_case(const Case& c) {
    detail::set_large_block_budget(c.budget);
    if (c.fill_block_cache) {
        fill_block_cache();
    }
    const BRep input = c.input();
    const std::string before = test::model_snapshot(input);
    const test::FunctionMetric<3> metric{c.target};
    BRep output;
    std::string failure;
    const auto check = [&failure](bool holds, const std::string& what) {
        if (!holds) {
            failure += what + "\n";
        }
    };
    try {
        const auto data = initialize_remeshing_data<BRepBuilder, BRepGeometricModifier, BRep, 3>(
            input, output, metric);
        check(c.outcome == Outcome::prepared, "prepared");
        check(samples::largest_split_ratio(data.background, metric) <= 1.0, "not refined");
    } catch (const CorvaneException& error) {
        const std::string message = error.what();
        check(c.outcome == Outcome::refused_by_estimate, message);
        check(message.rfind("[Splitter] The size field asks for more triangles than the memory "
                            "can hold: at least ",
                            0) == 0,
              message);
        // Refused before the first split: only the candidates were asked for, and a few points
        // of each.
        check(metric.calls() <= 8 * samples::nb_live_polygons(input),
              std::to_string(metric.calls()) + " wanted lengths asked");
        check(output.nb_components() == input.nb_components(), "output job not done");
    } catch (const std::bad_alloc&) {
        check(c.outcome == Outcome::out_of_memory, "std::bad_alloc");
        check(output.nb_components() == input.nb_components(), "output job not done");
    }
    if (c.budget != 0) {
        check(detail::large_block_mapped_bytes() <= c.budget,
              "large blocks hold " + std::to_string(detail::large_block_mapped_bytes()));
    }
    check(test::model_snapshot(input) == before, "input changed");
    return failure;
}

// The largest wanted length at a point, for a field that is tiny only close to `center`.
double tiny_near(const Point3D& point, const Point3D& center, double radius, double tiny,
                 double elsewhere) {
    return point_point_distance(point, center) < radius ? tiny : elsewhere;
}

TEST(MemoryBudget, RefinementBeyondMemoryFailsFastAndOneThatFitsIsNotRefused) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto unit_cube = [] { return samples::make_cube(1); };
    const auto constant = [](double length) { return [length](const Point3D&) { return length; }; };
    const std::vector<Case> cases{
        {"1e-6 on a unit cube", unit_cube, constant(1e-6), 0, Outcome::refused_by_estimate, false},
        {"1e-300 on a unit cube", unit_cube, constant(1e-300), 0, Outcome::refused_by_estimate,
         false},
        {"smallest denormal on a unit cube", unit_cube,
         constant(std::numeric_limits<double>::denorm_min()), 0, Outcome::refused_by_estimate,
         false},
        {"unit length on a cube of size 1e15", [] { return samples::make_cube(1, 1e15); },
         constant(1.0), 0, Outcome::refused_by_estimate, false},
        // No candidate's midpoint lies within 0.1 of the grid vertex (0.5, 0.5, 0); the splits
        // reach it later.
        {"tiny in a small region between the sample points", [] { return samples::make_cube(4); },
         [](const Point3D& p) {
             return tiny_near(p, Point3D{{0.5, 0.5, 0}}, 0.1, 1e-7, 0.1);
         },
         64 * MIB, Outcome::out_of_memory, false},
        // Tiny at the candidates' midpoint (0.5, 0.5, 0) only: a few hundred triangles, though
        // the midpoints alone suggest far more than the memory holds.
        {"graded down to a point at a midpoint", unit_cube,
         [](const Point3D& p) {
             return 1e-9 + point_point_distance(p, Point3D{{0.5, 0.5, 0}});
         },
         0, Outcome::prepared, false},
        {"fits under a small budget whose room the block cache holds", unit_cube, constant(0.007),
         64 * MIB, Outcome::prepared, true},
    };
    for (const Case& c : cases) {
        EXPECT_EXIT(run_limited([&c] { return run_case(c); }), ::testing::ExitedWithCode(0), "")
            << c.name;
    }
}

// The connectivity of a model as text, and its points in the same order: corners, lines, then
// surfaces.
struct ModelShape {
    std::string connectivity;
    std::vector<Point3D> points;
};

ModelShape shape_of(const BRep& model) {
    ModelShape shape;
    std::string& text = shape.connectivity;
    const auto add_vertices = [&model, &shape, &text](const auto& component) {
        const auto& mesh = component.mesh();
        for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
            shape.points.push_back(mesh.point(v));
            absl::StrAppend(&text, model.unique_vertex({component.component_id(), v}), " ");
        }
        text += "|";
    };
    for (const auto& corner : model.corners()) {
        add_vertices(corner);
    }
    for (const auto& line : model.lines()) {
        add_vertices(line);
        for (index_t e = 0; e < line.mesh().nb_edges(); ++e) {
            absl::StrAppend(&text, line.mesh().edge_vertices(e)[0], "-",
                            line.mesh().edge_vertices(e)[1], " ");
        }
        text += "\n";
    }
    for (const auto& surface : model.surfaces()) {
        add_vertices(surface);
        const auto& mesh = surface.mesh();
        for (index_t p = 0; p < mesh.nb_polygons(); ++p) {
            for (local_index_t k = 0; k < mesh.nb_polygon_vertices(p); ++k) {
                absl::StrAppend(&text, mesh.polygon_vertex({p, k}), ":",
                                mesh.polygon_adjacent({p, k}), " ");
            }
            text += "/";
        }
        text += "\n";
    }
    return shape;
}

// Prepares the cube of the given size under a wanted length of 0.3 times its size and compares
// the background with the unit cube's, scaled.
std::string prepare_scaled_cube(double size) {
    std::string failure;
    const auto check = [&failure](bool holds, const std::string& what) {
        if (!holds) {
            failure += what + "\n";
        }
    };
    try {
        const BRep unit_input = samples::make_cube(1);
        const test::FunctionMetric<3> unit_metric{[](const Point3D&) { return 0.3; }};
        BRep unit_output;
        const auto unit = initialize_remeshing_data<BRepBuilder, BRepGeometricModifier, BRep, 3>(
            unit_input, unit_output, unit_metric);
        check(samples::nb_live_polygons(unit.background) > samples::nb_live_polygons(unit_input),
              "the unit cube is not split");

        const BRep input = samples::make_cube(1, size);
        const test::FunctionMetric<3> metric{[size](const Point3D&) { return 0.3 * size; }};
        BRep output;
        const auto data = initialize_remeshing_data<BRepBuilder, BRepGeometricModifier, BRep, 3>(
            input, output, metric);
        const auto report = samples::check_model(data.background);
        check(report.valid(), report.string());
        check(samples::largest_split_ratio(data.background, metric) <= 1.0, "not refined");

        const ModelShape expected = shape_of(unit.background);
        const ModelShape shape = shape_of(data.background);
        if (shape.connectivity != expected.connectivity) {
            return failure +
                   absl::StrCat(
                       "connectivity differs: ", samples::nb_live_polygons(data.background),
                       " triangles against ", samples::nb_live_polygons(unit.background));
        }
        // The unit cube's points are sums of halves: the scaled ones round a few times at most.
        const double tolerance = 8 * std::numeric_limits<double>::epsilon() * size;
        for (std::size_t v = 0; v < shape.points.size(); ++v) {
            const Point3D scaled = expected.points[v] * size;
            for (local_index_t i = 0; i < 3; ++i) {
                if (!(std::fabs(shape.points[v].value(i) - scaled.value(i)) <= tolerance)) {
                    return failure + absl::StrCat("point ", v, " at ", shape.points[v].string(),
                                                  " instead of ", scaled.string());
                }
            }
        }
    } catch (const std::exception& error) {
        check(false, error.what());
    }
    return failure;
}

TEST(MemoryBudget, CubeOfAnyFiniteSizePreparesLikeTheUnitCube) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const double size : {1e150, 1e154, 1e200, 1e300, 1e-160, 1e-200, 1e-300}) {
        EXPECT_EXIT(run_limited([size] { return prepare_scaled_cube(size); }),
                    ::testing::ExitedWithCode(0), "")
            << size;
    }
}

TEST(MemoryBudget, CandidateWithANonFinitePointIsRefusedNamingThePoint) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::string name;
        Point3D point;
        double target;
        bool refused;
    };
    const std::vector<Case> cases{
        {"infinite x", Point3D{{inf, 1, 0}}, 0.3, true},
        {"minus infinity in y", Point3D{{1, -inf, 0}}, 0.3, true},
        // Its edge between finite points is to be split.
        {"not a number in z", Point3D{{1, 1, nan}}, 0.3, true},
        // No edge to split: the triangle is not a candidate.
        {"not a number, nothing to split", Point3D{{1, 1, nan}}, 1.0, false},
    };
    for (const Case& c : cases) {
        const auto run = [&c] {
            std::string failure;
            const auto check = [&failure](bool holds, const std::string& what) {
                if (!holds) {
                    failure += what + "\n";
                }
            };
            BRep input;
            // The second triangle holds the point.
            test::add_triangulated_surface(
                input, {Point3D{{0, 0, 0}}, Point3D{{1, 0, 0}}, Point3D{{0, 1, 0}}, c.point},
                {{0, 1, 2}, {1, 3, 2}});
            const std::string before = test::model_snapshot(input);
            const test::FunctionMetric<3> metric{[&c](const Point3D&) { return c.target; }};
            // Held here, so that the surface that the splitter names is known after a failure.
            BRep background;
            try {
                detail::initialize_background_data<BRepBuilder, BRepGeometricModifier, BRep, 3>(
                    input, background, metric);
                check(!c.refused, "not refused");
                check(c.refused || samples::nb_live_polygons(background) == 2, "split");
            } catch (const CorvaneException& error) {
                const std::string message = error.what();
                check(c.refused, message);
                const std::string start = absl::StrCat("[Splitter] Surface ",
                                                       background.surfaces().begin()->id().string(),
                                                       " has a non-finite point (");
                check(message.rfind(start, 0) == 0, message);
                check(message.find(absl::StrCat("(", c.point.string(), ") in triangle 1")) !=
                          std::string::npos,
                      message);
                // Refused while the candidates were collected, before any split.
                check(metric.calls() <= 2,
                      std::to_string(metric.calls()) + " wanted lengths asked");
            } catch (const std::exception& error) {
                check(false, std::string{"not a CorvaneException: "} + error.what());
            }
            check(test::model_snapshot(input) == before, "input changed");
            return failure;
        };
        EXPECT_EXIT(run_limited(run), ::testing::ExitedWithCode(0), "") << c.name;
    }
}

}  // namespace
}  // namespace zelvar
