#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <zelvar/geometry/distance.h>
#include <zelvar/line3d/relax_lines.h>
#include <zelvar/modifier/brep_geometric_modifier.h>
#include <zelvar/samples/model_checker.h>
#include <zelvar/samples/sample_models.h>
#include <zelvar/samples/size_fields.h>

#include "relax_test_support.h"

namespace zelvar {
namespace {

using test::px;

std::vector<std::vector<Point<3>>> all_line_points(const BRep& model) {
    std::vector<std::vector<Point<3>>> points;
    for (const Line<3>& line : model.lines()) {
        points.push_back(test::line_points(line));
    }
    return points;
}

void expect_single_log(const test::ScopedProgressRecorder& recorder, index_t steps,
                       index_t increments) {
    ASSERT_EQ(recorder.logs().size(), 1U);
    const auto& log = recorder.logs().front();
    EXPECT_EQ(log.message, "Relaxing Lines");
    EXPECT_EQ(log.steps, steps);
    EXPECT_EQ(log.increments, increments);
    EXPECT_TRUE(log.ended);
}

TEST(RelaxLines, ModelWithoutLines) {
    BRep model;
    test::ScopedProgressRecorder recorder;
    relax_lines(model);
    expect_single_log(recorder, 0, 0);
}

TEST(RelaxLines, LinesWithNothingToMove) {
    struct Case {
        const char* name;
        test::LineDescription line;
    };
    const std::vector<Case> cases{
        {"one edge between free ends", {{px(0), px(0.01)}, {}, {}}},
        {"every vertex on a corner", {{px(0), px(0.01), px(5)}, {0, 1, 2}, {}}},
        {"balanced vertices", {{px(0), px(1), px(2), px(3)}, {0, 3}, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool with_size_field : {false, true}) {
            BRep model = test::make_lines_model({c.line, c.line});
            const auto before = all_line_points(model);
            test::ScopedProgressRecorder recorder;
            if (with_size_field) {
                relax_lines(model, samples::ConstantSizeField<3>{0.001});
            } else {
                relax_lines(model);
            }
            EXPECT_EQ(all_line_points(model), before);
            expect_single_log(recorder, 2, 2);
            for (const Line<3>& line : model.lines()) {
                EXPECT_FALSE(test::has_working_attributes(line));
                EXPECT_EQ(test::nb_live_edges(line), line.mesh().nb_edges());
            }
        }
    }
}

// Corners at x = 0 and 1, free vertices bunched near 0.
test::LineDescription bunched_line() {
    return {{px(0), px(0.01), px(0.02), px(0.03), px(0.04), px(1)}, {0, 5}, {}};
}

double spacing_ratio(const Line<3>& line) {
    double shortest = std::numeric_limits<double>::infinity();
    double longest = 0;
    for (index_t e = 0; e < line.mesh().nb_edges(); ++e) {
        shortest = std::min(shortest, line.mesh().edge_length(e));
        longest = std::max(longest, line.mesh().edge_length(e));
    }
    return longest / shortest;
}

TEST(RelaxLines, WithoutSizeFieldOnlyMoves) {
    BRep model = test::make_lines_model({bunched_line()});
    const Line<3>& line = test::nth_line(model, 0);
    const double before = spacing_ratio(line);
    relax_lines(model);
    EXPECT_EQ(line.mesh().nb_edges(), 5U);
    EXPECT_EQ(test::nb_live_edges(line), 5U);
    EXPECT_LT(spacing_ratio(line), 2.0);
    EXPECT_GT(before, 90.0);
    EXPECT_EQ(line.mesh().point(0), px(0));
    EXPECT_EQ(line.mesh().point(5), px(1));
    EXPECT_FALSE(test::has_working_attributes(line));
    // The points stay on the segment, in order.
    for (index_t v = 0; v + 1 < 6; ++v) {
        EXPECT_LT(line.mesh().point(v).value(0), line.mesh().point(v + 1).value(0));
        EXPECT_EQ(line.mesh().point(v).value(1), 0.0);
    }
}

TEST(RelaxLines, BothFormsAgreeWhenNoEdgeIsShort) {
    BRep plain = test::make_lines_model({bunched_line()});
    BRep sized = test::make_lines_model({bunched_line()});
    relax_lines(plain);
    relax_lines(sized, samples::ConstantSizeField<3>{1e-6});
    EXPECT_EQ(all_line_points(plain), all_line_points(sized));
}

TEST(RelaxLines, WithSizeFieldShortEdgesCollapse) {
    BRep model = test::make_lines_model({bunched_line()});
    const Line<3>& line = test::nth_line(model, 0);
    test::CountingSizeField size_field{1.0};
    relax_lines(model, size_field);
    // Vertex 1 collapses onto the corner, which retires vertex 2 with it; vertex 3 then
    // collapses onto vertex 2, retiring vertex 4. Retired vertices neither move nor collapse.
    EXPECT_EQ(line.mesh().nb_edges(), 3U);
    EXPECT_EQ(test::line_points(line), (std::vector<Point<3>>{px(0), px(0.02), px(0.04), px(1)}));
    EXPECT_EQ(size_field.calls(), 2U);
    EXPECT_FALSE(test::has_working_attributes(line));
    EXPECT_TRUE(samples::check_model(model).valid()) << samples::check_model(model).string();
}

TEST(RelaxLines, CollapseThreshold) {
    struct Case {
        const char* name;
        double vertex;
        double wanted;
        index_t edges;
    };
    ASSERT_EQ(5.0 * 0.4, 2.0);
    const std::vector<Case> cases{
        {"edge of exactly 0.4 times the wanted length stays", 2.0, 5.0, 2},
        {"slightly shorter edge collapses", 1.999, 5.0, 1},
        {"wanted length not a number", 2.0, std::numeric_limits<double>::quiet_NaN(), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BRep model = test::make_lines_model({{{px(0), px(c.vertex), px(10)}, {0, 2}, {}}});
        const Line<3>& line = test::nth_line(model, 0);
        relax_lines(model, samples::ConstantSizeField<3>{c.wanted});
        EXPECT_EQ(line.mesh().nb_edges(), c.edges);
        if (c.edges == 2) {
            // Not collapsed, so moved towards the middle.
            EXPECT_GT(line.mesh().point(1).value(0), 4.0);
        }
    }
}

TEST(RelaxLines, FirstShortEdgeInListOrderCollapses) {
    // Free end 0 at x = 0, vertex 1 at 0.3, vertex 2 at 0.5, corner 3 at 5; wanted length 1.
    // Vertex 1 has two short edges; the one listed first collapses and retires its far end.
    struct Case {
        const char* name;
        std::vector<std::pair<index_t, index_t>> edges;
        bool middle_moves;
    };
    const std::vector<Case> cases{
        // Onto vertex 0: vertex 2 stays free and moves towards the middle.
        {"edge to the shorter side listed first", {}, true},
        // Onto vertex 2, although the edge to vertex 0 is longer: vertex 2 is retired at 0.5.
        {"edge to the longer side listed first", {{1, 2}, {0, 1}, {2, 3}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BRep model = test::make_lines_model({{{px(0), px(0.3), px(0.5), px(5)}, {3}, c.edges}});
        const Line<3>& line = test::nth_line(model, 0);
        relax_lines(model, samples::ConstantSizeField<3>{1.0});
        ASSERT_EQ(line.mesh().nb_vertices(), 3U);
        std::vector<double> xs;
        for (index_t v = 0; v < 3; ++v) {
            xs.push_back(line.mesh().point(v).value(0));
        }
        std::sort(xs.begin(), xs.end());
        EXPECT_EQ(xs.front(), 0.0);
        EXPECT_EQ(xs.back(), 5.0);
        if (c.middle_moves) {
            EXPECT_GT(xs[1], 2.0);
        } else {
            EXPECT_EQ(xs[1], 0.5);
        }
    }
}

TEST(RelaxLines, CollapseBlockedOnTheLastTwoEdges) {
    // Free ends 0 and 3; vertex 1 collapses onto vertex 0 first (edge of 0.05), which leaves the
    // relaxer counting two edges. Vertex 2 then has a short edge (0.1) towards vertex 3.
    struct Case {
        const char* name;
        std::vector<test::TriangleOnLine> triangles;
        index_t edges;
        index_t size_field_calls;
    };
    const std::vector<Case> cases{
        {"vertex 2 in a single triangle: blocked, moved instead", {{0, 2}}, 2, 1},
        {"vertex 2 inside two triangles", {{0, 2, true}}, 1, 2},
        {"no surface", {}, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BRep model =
            test::make_lines_model({{{px(0), px(0.05), px(0.9), px(1)}, {}, {}}}, c.triangles);
        const Line<3>& line = test::nth_line(model, 0);
        test::CountingSizeField size_field{1.0};
        relax_lines(model, size_field);
        EXPECT_EQ(line.mesh().nb_edges(), c.edges);
        EXPECT_EQ(size_field.calls(), c.size_field_calls);
        if (c.edges == 2) {
            // Vertex 2 was drawn away from its close neighbour.
            EXPECT_LT(line.mesh().point(1).value(0), 0.8);
        }
        EXPECT_TRUE(samples::check_model(model).valid()) << samples::check_model(model).string();
    }
}

TEST(RelaxLines, SizeFieldAskedOncePerUnblockedAttempt) {
    // Balanced vertices with long edges: each is visited once and nothing changes.
    BRep model = test::make_lines_model({{{px(0), px(1), px(2), px(3)}, {0, 3}, {}}});
    test::CountingSizeField size_field{1.0};
    relax_lines(model, size_field);
    EXPECT_EQ(size_field.calls(), 2U);
}

// A collapse that would leave a closed line with fewer than three edges is blocked and the
// vertex goes on to be moved; open lines still go down to one edge. Wanted length 100.
TEST(RelaxLines, ClosedLinesKeepThreeEdges) {
    struct Case {
        const char* name;
        test::LineDescription line;
        // Pairs (vertex, vertex whose unique vertex it takes).
        std::vector<std::pair<index_t, index_t>> shared;
        index_t edges;
        index_t size_field_calls;
    };
    const Point<3> a{{0, 0, 0}};
    const Point<3> b{{1, 0, 0}};
    const Point<3> c{{0.2, 0.3, 0}};
    const Point<3> d{{0, 1, 0}};
    const Point<3> e{{0.01, 0, 0}};
    const std::vector<Case> cases{
        // Each attempt is blocked before the wanted length is asked.
        {"three edges, ends on one corner", {{a, b, c, a}, {0}, {}}, {{3, 0}}, 3, 0},
        {"three edges, ends at one point", {{a, b, c, a}, {}, {}}, {}, 3, 0},
        {"loop of three edges", {{a, b, c}, {}, {{0, 1}, {1, 2}, {2, 0}}}, {}, 3, 0},
        // Vertex 1 collapses onto the corner (retiring vertex 2 with it); vertex 3 is then on
        // the smallest closed line.
        {"four edges, ends on one corner", {{a, e, b, d, a}, {0}, {}}, {{4, 0}}, 3, 1},
        {"open line", {{a, b, c, d}, {}, {}}, {}, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BRep model = test::make_line_model(c.line, c.shared);
        const Line<3>& line = test::nth_line(model, 0);
        const double length = samples::total_line_length(model);
        test::CountingSizeField size_field{100};
        EXPECT_NO_THROW(relax_lines(model, size_field));
        EXPECT_EQ(line.mesh().nb_edges(), c.edges);
        EXPECT_EQ(size_field.calls(), c.size_field_calls);
        if (c.edges == 3) {
            for (index_t edge = 0; edge < 3; ++edge) {
                EXPECT_GT(line.mesh().edge_length(edge), 0.1 * length) << edge;
            }
        }
        EXPECT_FALSE(test::has_working_attributes(line));
        const samples::ModelCheckReport report = samples::check_model(model);
        EXPECT_TRUE(report.valid()) << report.string();
    }
}

// Balancing the two free vertices of a closed line of three edges would draw the line onto a
// point (here onto vertex 0, until the division by a null length fails): its vertices stay.
TEST(RelaxLines, ClosedLineOfThreeEdgesKeepsItsPoints) {
    struct Case {
        const char* name;
        test::LineDescription line;
        bool ends_on_one_unique_vertex;
    };
    const Point<3> a{{0, 0, 0}};
    const Point<3> b{{1, 0, 0}};
    const Point<3> c{{0.2, 0.3, 0}};
    const std::vector<Case> cases{
        {"ends on one corner", {{a, b, c, a}, {0}, {}}, true},
        {"ends at one point", {{a, b, c, a}, {}, {}}, false},
        {"loop", {{a, b, c}, {}, {{0, 1}, {1, 2}, {2, 0}}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BRep model = test::make_lines_model({c.line});
        const Line<3>& line = test::nth_line(model, 0);
        if (c.ends_on_one_unique_vertex) {
            BRepBuilder{model}.set_unique_vertex({line.component_id(), 3},
                                                 model.unique_vertex({line.component_id(), 0}));
        }
        const auto before = test::line_points(line);
        EXPECT_NO_THROW(relax_lines(model));
        EXPECT_EQ(test::line_points(line), before);
    }
}

// Moving a vertex that shares its unique vertex with another vertex of its line moves that one
// too. Both at once free with two edges would undo each other's moves for ever, so they are held;
// a free end (never moved) on the unique vertex holds nothing. Each case runs in a child process
// under a time limit, as holding too little would never end.
TEST(RelaxLines, VertexSharedWithinTheLine) {
    struct Case {
        const char* name;
        test::LineDescription line;
        // The vertex that takes vertex 1's unique vertex.
        index_t partner;
        std::function<std::string(const Line<3>&, const std::vector<Point<3>>&)> check;
    };
    const std::vector<Case> cases{
        // Vertices 1 and 4 at x = 5, each between two corners, each drawn to another place.
        {"partner free with two edges: both stay",
         {{px(0), px(5), px(2), px(10), px(5), px(12), px(12.5), px(20)}, {0, 2, 3, 5, 7}, {}},
         4,
         [](const Line<3>& line, const std::vector<Point<3>>& before) {
             std::string problems;
             if (line.mesh().point(1) != before[1] || line.mesh().point(4) != before[4]) {
                 problems += "the shared vertices moved\n";
             }
             // The other free vertex still moves, towards the middle of its corners.
             if (!(line.mesh().point(6).value(0) > 14.0)) {
                 problems += "vertex 6 did not move\n";
             }
             return problems;
         }},
        // A "P": a stem from a corner up to vertex 1, then a loop whose free end is on vertex 1.
        {"partner at a free end: the vertex moves",
         {{Point<3>{{0, -2, 0}}, Point<3>{{0, 0, 0}}, Point<3>{{0.5, 0.1, 0}}, Point<3>{{1, 1, 0}},
           Point<3>{{0.5, 1.8, 0}}, Point<3>{{-0.2, 1, 0}}, Point<3>{{0, 0, 0}}},
          {0},
          {}},
         6,
         [](const Line<3>& line, const std::vector<Point<3>>& before) {
             std::string problems;
             const EdgedCurve<3>& mesh = line.mesh();
             if (mesh.point(1) == before[1]) {
                 problems += "vertex 1 did not move\n";
             }
             if (mesh.point(6) != mesh.point(1)) {
                 problems += "the free end did not follow vertex 1\n";
             }
             // Held, vertex 1 would draw the loop onto itself.
             for (index_t edge = 0; edge < mesh.nb_edges(); ++edge) {
                 if (!(mesh.edge_length(edge) > 0.3)) {
                     problems += "edge " + std::to_string(edge) + " is " +
                                 std::to_string(mesh.edge_length(edge)) + " long\n";
                 }
             }
             return problems;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::expect_sound_in_child([&c] {
            BRep model = test::make_lines_model({c.line});
            const Line<3>& line = test::nth_line(model, 0);
            const ComponentDescriptor component = line.component_id();
            BRepBuilder{model}.set_unique_vertex({component, c.partner},
                                                 model.unique_vertex({component, 1}));
            const auto before = test::line_points(line);
            relax_lines(model);
            std::string problems = c.check(line, before);
            const samples::ModelCheckReport report = samples::check_model(model);
            if (!report.valid()) {
                problems += report.string();
            }
            return problems;
        });
    }
}

// Vertex 1 (x = 5.1) lies between vertex 3 (x = 5) and vertex 2 (x = 10), corners 0 and 4 at
// x = 0 and 15. Vertex 1 collapses onto vertex 3 and queues vertex 2 again, whose first entry,
// still waiting, is then stale. Processed, it would ask for the wanted length a third time.
TEST(RelaxLines, StaleQueueEntriesAreDropped) {
    BRep model = test::make_lines_model(
        {{{px(0), px(5.1), px(10), px(5), px(15)}, {0, 4}, {{0, 3}, {3, 1}, {1, 2}, {2, 4}}}});
    const Line<3>& line = test::nth_line(model, 0);
    test::CountingSizeField size_field{1.0};
    relax_lines(model, size_field);
    // Vertex 1 once, vertex 2 once through its live entry.
    EXPECT_EQ(size_field.calls(), 2U);
    ASSERT_EQ(line.mesh().nb_edges(), 3U);
    std::vector<double> xs;
    for (const Point<3>& point : test::line_points(line)) {
        xs.push_back(point.value(0));
    }
    std::sort(xs.begin(), xs.end());
    EXPECT_EQ(xs, (std::vector<double>{0, 5, 10, 15}));
}

// Three lines; the middle one fails. The first is relaxed and cleaned, the middle one loses its
// working attributes but is not cleaned, the last is untouched.
TEST(RelaxLines, FailureStopsAtTheFailingLine) {
    const test::LineDescription first{{px(0), px(0.7), px(1)}, {0, 2}, {}};
    const test::LineDescription last{{px(0), px(0.1), px(0.2), px(1)}, {0, 3}, {}};
    struct Case {
        const char* name;
        test::LineDescription middle;
        index_t fail_at_call;
        bool collapsed_before_failure;
    };
    const Point<3> point{{1, 1, 1}};
    const std::vector<Case> cases{
        // Call 1 collapses in the first line, call 2 in the middle one, call 3 fails.
        {"size field fails after a collapse", {{px(0), px(0.1), px(1), px(2)}, {3}, {}}, 3, true},
        // Vertex 2 lies on both its neighbours.
        {"coincident neighbours", {{px(0), point, point, point}, {0, 1, 3}, {}}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BRep model = test::make_lines_model({first, c.middle, last});
        const auto before = all_line_points(model);
        test::CountingSizeField size_field{1.0, c.fail_at_call};
        test::ScopedProgressRecorder recorder;
        if (c.fail_at_call != 0) {
            test::expect_failure<std::runtime_error>([&] { relax_lines(model, size_field); },
                                                     "size field failed");
        } else {
            test::expect_failure<CorvaneException>(
                [&] { relax_lines(model); },
                "[Point::operator/] Cannot divide Point by something close to zero");
        }
        expect_single_log(recorder, 3, 1);
        const Line<3>& first_line = test::nth_line(model, 0);
        const Line<3>& middle_line = test::nth_line(model, 1);
        const Line<3>& last_line = test::nth_line(model, 2);
        for (const Line<3>& line : model.lines()) {
            EXPECT_FALSE(test::has_working_attributes(line));
        }
        if (c.fail_at_call != 0) {
            EXPECT_EQ(first_line.mesh().nb_edges(), 1U);
            EXPECT_EQ(middle_line.mesh().nb_edges(), 3U);
            EXPECT_EQ(test::nb_live_edges(middle_line), 2U);
        } else {
            EXPECT_NE(test::line_points(first_line), before[0]);
        }
        EXPECT_EQ(test::line_points(last_line), before[2]);
        EXPECT_EQ(test::nb_live_edges(last_line), 3U);
    }
}

// The cube's lines with their inner vertices moved along the edges (and the faces with them),
// each by less than half the spacing, so that their order stays.
BRep make_perturbed_cube(index_t resolution, unsigned seed) {
    BRep model = samples::make_cube(resolution);
    std::mt19937 random{seed};
    const double step = 1.0 / resolution;
    std::uniform_real_distribution<double> offset{-0.4 * step, 0.4 * step};
    BRepGeometricModifier modifier{model};
    for (const Line<3>& line : model.lines()) {
        const auto& mesh = line.mesh();
        std::vector<index_t> inner;
        std::vector<index_t> ends;
        for (index_t v = 0; v < mesh.nb_vertices(); ++v) {
            (mesh.edges_around_vertex(v).size() == 2 ? inner : ends).push_back(v);
        }
        const Point<3> axis = mesh.point(ends.at(1)) - mesh.point(ends.at(0));
        const Point<3> direction = axis / std::sqrt(dot(axis, axis));
        for (const index_t v : inner) {
            modifier.move_point(model.unique_vertex({line.component_id(), v}),
                                mesh.point(v) + direction * offset(random));
        }
    }
    return model;
}

double worst_spacing_ratio(const BRep& model) {
    double worst = 0;
    for (const Line<3>& line : model.lines()) {
        worst = std::max(worst, spacing_ratio(line));
    }
    return worst;
}

double shortest_line_edge(const BRep& model) {
    double shortest = std::numeric_limits<double>::infinity();
    for (const Line<3>& line : model.lines()) {
        for (index_t e = 0; e < line.mesh().nb_edges(); ++e) {
            shortest = std::min(shortest, line.mesh().edge_length(e));
        }
    }
    return shortest;
}

TEST(RelaxLinesOnSamples, PerturbedCubeLinesEvenOut) {
    for (const unsigned seed : {1U, 2U, 3U}) {
        SCOPED_TRACE(seed);
        BRep model = make_perturbed_cube(8, seed);
        ASSERT_TRUE(samples::check_model(model).valid()) << samples::check_model(model).string();
        const double before = worst_spacing_ratio(model);
        const double length = samples::total_line_length(model);
        relax_lines(model);
        const samples::ModelCheckReport report = samples::check_model(model);
        EXPECT_TRUE(report.valid()) << report.string();
        const double after = worst_spacing_ratio(model);
        EXPECT_LT(after, before);
        EXPECT_LT(after, 2.0);
        EXPECT_NEAR(samples::total_line_length(model), length, 1e-9);
        EXPECT_EQ(model.nb_lines(), 12U);
        for (const Line<3>& line : model.lines()) {
            EXPECT_EQ(line.mesh().nb_edges(), 8U);
            EXPECT_FALSE(test::has_working_attributes(line));
        }
    }
}

TEST(RelaxLinesOnSamples, PerturbedCubeShortEdgesCollapse) {
    struct Case {
        double wanted;
        index_t most_edges;
    };
    // Spacing 0.125 +- 0.05; thresholds 0.12, 0.2 and 0.4.
    for (const Case& c : {Case{0.3, 7}, Case{0.5, 5}, Case{1.0, 5}}) {
        SCOPED_TRACE(c.wanted);
        BRep model = make_perturbed_cube(8, 7);
        const double length = samples::total_line_length(model);
        const double shortest = shortest_line_edge(model);
        relax_lines(model, samples::ConstantSizeField<3>{c.wanted});
        const samples::ModelCheckReport report = samples::check_model(model);
        EXPECT_TRUE(report.valid()) << report.string();
        for (const Line<3>& line : model.lines()) {
            EXPECT_LE(line.mesh().nb_edges(), c.most_edges);
            EXPECT_GE(line.mesh().nb_edges(), 2U);
            EXPECT_FALSE(test::has_working_attributes(line));
        }
        EXPECT_GT(shortest_line_edge(model), 2 * shortest);
        EXPECT_NEAR(samples::total_line_length(model), length, 1e-9);
    }
}

index_t nb_line_edges(const BRep& model) {
    index_t count = 0;
    for (const Line<3>& line : model.lines()) {
        count += line.mesh().nb_edges();
    }
    return count;
}

TEST(RelaxLinesOnSamples, SampleModelsStaySound) {
    struct Case {
        const char* name;
        std::function<BRep()> make;
        // Every collapse would need a polygon other than a triangle to be flattened, which the
        // modifier refuses: each is blocked and the lines are only moved.
        bool blocked;
    };
    const std::vector<Case> cases{
        {"fins", [] { return samples::make_fins(6); }, false},
        {"closed lines", [] { return samples::make_closed_lines(24); }, false},
        {"reference grid", [] { return samples::make_reference_grid(6); }, false},
        {"polygonal square", [] { return samples::make_polygonal_square(5); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No sample edge is below 0.4 x 0.2 = 0.08; with 0.6 edges collapse.
        for (const double wanted : {0.0, 0.2, 0.6}) {
            SCOPED_TRACE(wanted);
            BRep model = c.make();
            const double length = samples::total_line_length(model);
            if (wanted == 0.0) {
                relax_lines(model);
                EXPECT_NEAR(samples::total_line_length(model), length, 1e-9);
            } else {
                const index_t edges = nb_line_edges(model);
                EXPECT_NO_THROW(relax_lines(model, samples::ConstantSizeField<3>{wanted}));
                if (c.blocked) {
                    EXPECT_EQ(nb_line_edges(model), edges);
                }
            }
            const samples::ModelCheckReport report = samples::check_model(model);
            EXPECT_TRUE(report.valid()) << report.string();
            for (const Line<3>& line : model.lines()) {
                EXPECT_FALSE(test::has_working_attributes(line));
            }
        }
    }
}

}  // namespace
}  // namespace zelvar
