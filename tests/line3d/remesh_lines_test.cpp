/*
 * Tests remesh_lines on hand-built and sample models. Each test builds an input BRep and lets
 * PreparedRemeshing from the support header set up the background copy, the output copy and their
 * mappings. Some tests install a RemeshingProgress listener for the "Remeshing Lines" logger
 * through ListenerScope; its callback runs inside each increment, so a test can see the output's
 * state at each progress step. After one call to remesh_lines, tests inspect the output lines'
 * meshes, their unique vertices and the background edges' point attribute. Failure cases alter the
 * background mapping before the call, then check which error surfaces and what was left bound.
 */
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <zelvar/basic/corvane_exception.h>
#include <zelvar/basic/progress_logger.h>
#include <zelvar/geometry/distance.h>
#include <zelvar/line3d/remesh_lines.h>
#include <zelvar/samples/sample_models.h>
#include <zelvar/samples/size_fields.h>

#include "line_remesher.h"
#include "remesh_test_support.h"

namespace zelvar {
namespace {

using test::ListenerScope;
using test::point_at;
using test::PreparedRemeshing;

// Records the "Remeshing Lines" logger: its steps, and for each increment the thread and what
// the observer saw at that moment.
class RemeshingProgress final : public ProgressListener {
public:
    // An empty callback is allowed, because incremented checks it before calling it.
    explicit RemeshingProgress(std::function<void()> on_increment = {})
        : on_increment_(std::move(on_increment)) {}

    void started(const uuid& /*logger*/, const std::string& message, index_t steps) override {
        // Only the named logger is recorded, and steps is the total it announces, so the tests
        // expect one entry per run such as {41} for 41 lines.
        if (message == "Remeshing Lines") {
            std::lock_guard<std::mutex> lock{mutex_};
            started_steps.push_back(steps);
        }
    }
    void incremented(const uuid& /*logger*/, const std::string& message, index_t /*current*/,
                     index_t /*steps*/) override {
        if (message != "Remeshing Lines") {
            return;
        }
        // The callback runs before the mutex is taken and without it, so a callback that touches
        // shared data needs its own lock, as in the pool test.
        if (on_increment_) {
            on_increment_();
        }
        std::lock_guard<std::mutex> lock{mutex_};
        // Thread ids are kept so tests can check that increments come from threads other than the
        // caller's.
        increment_threads.push_back(std::this_thread::get_id());
    }
    // Ends are not recorded for any logger.
    void ended(const uuid& /*logger*/, const std::string& /*message*/, index_t /*current*/,
               index_t /*steps*/) override {}

    // Read by the tests only after remesh_lines has returned.
    std::vector<index_t> started_steps;
    std::vector<std::thread::id> increment_threads;

private:
    std::function<void()> on_increment_;
    std::mutex mutex_;
};

// The output line's mesh is the chain 0, 1, ..., n - 1 in walking order.
void expect_chain(const EdgedCurve<3>& mesh) {
    // Fewer than two vertices, or an edge count other than n - 1, stops the test before the loop
    // can index past the chain.
    ASSERT_GE(mesh.nb_vertices(), 2U);
    ASSERT_EQ(mesh.nb_edges(), mesh.nb_vertices() - 1);
    for (index_t k = 0; k < mesh.nb_edges(); ++k) {
        // Edge k must run from vertex k to vertex k + 1, so vertex order is both walking order and
        // edge direction.
        EXPECT_EQ(mesh.edge_vertex(EdgeVertex{k, 0}), k);
        EXPECT_EQ(mesh.edge_vertex(EdgeVertex{k, 1}), k + 1);
    }
}

// For each output line vertex in order, gives the model's unique vertex index; NO_ID marks a
// vertex left unbound.
std::vector<index_t> unique_vertices_of(const BRep& model, const Line<3>& line) {
    std::vector<index_t> result;
    for (index_t v = 0; v < line.mesh().nb_vertices(); ++v) {
        result.push_back(model.unique_vertex(test::line_vertex(line.id(), v)));
    }
    return result;
}

// A lone corner and no line: the logger still starts, with zero steps, nothing increments and no
// unique vertex is added.
TEST(RemeshLines, ModelWithoutLine) {
    BRep input;
    BRepBuilder builder{input};
    const uuid& corner = builder.add_corner();
    builder.corner_mesh_builder(corner)->create_point(point_at(1));
    builder.set_unique_vertex(test::corner_vertex(corner), builder.create_unique_vertex());
    const samples::ConstantSizeField<3> metric{1.};
    PreparedRemeshing prepared{input, metric};
    // Counted after preparation, so only vertices added by remesh_lines make a difference.
    const index_t nb_unique_vertices = prepared.output.nb_unique_vertices();
    const auto progress = std::make_shared<RemeshingProgress>();
    const ListenerScope scope{progress};

    remesh_lines(prepared.data);

    EXPECT_EQ(progress->started_steps, std::vector<index_t>{0});
    EXPECT_TRUE(progress->increment_threads.empty());
    EXPECT_EQ(prepared.output.nb_unique_vertices(), nb_unique_vertices);
}

TEST(RemeshLines, OpenLineBetweenCorners) {
    BRep input;
    // Length 4.25 under size 1 gives vertices at 0, 1, 2, 3 and the end at 4.25; the input vertex
    // at 1.7 is not kept as a vertex.
    const uuid& line = test::add_polyline(input, {point_at(0), point_at(1.7), point_at(4.25)});
    const uuid& first = test::add_corner_on(input, line, 0);
    const uuid& last = test::add_corner_on(input, line, 2);
    const samples::ConstantSizeField<3> metric{1.};
    PreparedRemeshing prepared{input, metric};
    const index_t nb_unique_vertices = prepared.output.nb_unique_vertices();

    remesh_lines(prepared.data);

    const Line<3>& output_line = prepared.output_line(line);
    const EdgedCurve<3>& mesh = output_line.mesh();
    expect_chain(mesh);
    ASSERT_EQ(mesh.nb_vertices(), 5U);
    for (index_t v = 0; v < 4; ++v) {
        // Inner points are computed along the edges, so only approximate equality holds; the end
        // point must match exactly.
        EXPECT_TRUE(mesh.point(v).inexact_equal(point_at(v), 1e-12)) << v;
    }
    EXPECT_EQ(mesh.point(4), point_at(4.25));
    const auto unique_vertices = unique_vertices_of(prepared.output, output_line);
    // Both ends reuse the corners' unique vertices rather than getting new ones.
    EXPECT_EQ(unique_vertices.front(), prepared.output_corner_unique_vertex(first));
    EXPECT_EQ(unique_vertices.back(), prepared.output_corner_unique_vertex(last));
    // The inner vertices get new unique vertices of their own, in vertex order.
    EXPECT_EQ(prepared.output.nb_unique_vertices(), nb_unique_vertices + 3);
    // Inner vertex v gets unique vertex nb_unique_vertices + v - 1, so vertices 1, 2 and 3 take
    // the first three new indices, each with a single component vertex.
    for (index_t v = 1; v < 4; ++v) {
        EXPECT_EQ(unique_vertices[v], nb_unique_vertices + v - 1);
        EXPECT_EQ(prepared.output.mesh_component_vertices(unique_vertices[v]).size(), 1U);
    }
}

TEST(RemeshLines, ClosedLineWithoutCornerGetsTwoNewEndVertices) {
    BRep input;
    // {true, false} closes the loop with forward edges; the unit square's perimeter of 4 is walked
    // under size 0.3.
    const uuid& line = test::add_polyline(
        input, {point_at(0, 0), point_at(1, 0), point_at(1, 1), point_at(0, 1)}, {true, false});
    const samples::ConstantSizeField<3> metric{0.3};
    PreparedRemeshing prepared{input, metric};

    remesh_lines(prepared.data);

    const Line<3>& output_line = prepared.output_line(line);
    expect_chain(output_line.mesh());
    const index_t last = output_line.mesh().nb_vertices() - 1;
    // The walk comes back to its start, so the first and last vertices coincide in space.
    EXPECT_EQ(output_line.mesh().point(0), output_line.mesh().point(last));
    const auto unique_vertices = unique_vertices_of(prepared.output, output_line);
    EXPECT_NE(unique_vertices.front(), NO_ID);
    EXPECT_NE(unique_vertices.back(), NO_ID);
    // With no corner, the two ends still get distinct unique vertices despite sharing a position.
    EXPECT_NE(unique_vertices.front(), unique_vertices.back());
}

// More lines than the handles held inline; new unique vertices come in line order.
TEST(RemeshLines, ManyLines) {
    // Lengths cycle from 2.5 to 4.0 in steps of 0.25, so vertex counts differ between lines.
    constexpr index_t nb_lines = 41;
    BRep input;
    std::vector<uuid> lines;
    std::vector<std::pair<uuid, uuid>> corners;
    for (index_t l = 0; l < nb_lines; ++l) {
        const double y = l;
        const double length = 2.5 + 0.25 * (l % 7);
        const uuid& line = test::add_polyline(input, {point_at(0, y), point_at(length, y)});
        lines.push_back(line);
        // In this order: the walk starts from the corner met first.
        const uuid first = test::add_corner_on(input, line, 0);
        const uuid second = test::add_corner_on(input, line, 1);
        corners.emplace_back(first, second);
    }
    const samples::ConstantSizeField<3> metric{0.5};
    PreparedRemeshing prepared{input, metric};
    const auto progress = std::make_shared<RemeshingProgress>();
    const ListenerScope scope{progress};

    remesh_lines(prepared.data);

    // One step is announced per line, and exactly one increment arrives for each.
    EXPECT_EQ(progress->started_steps, std::vector<index_t>{nb_lines});
    EXPECT_EQ(progress->increment_threads.size(), nb_lines);
    // previous_inner carries across lines, so inner unique vertices must rise strictly over the
    // whole model, not only within each line.
    index_t previous_inner = 0;
    for (index_t l = 0; l < nb_lines; ++l) {
        const Line<3>& output_line = prepared.output_line(lines[l]);
        expect_chain(output_line.mesh());
        const double length = 2.5 + 0.25 * (l % 7);
        // 0.5 apart, the last candidate dropped when within 0.2 of the end.
        const auto expected = static_cast<index_t>(std::ceil(length / 0.5 - 0.4)) + 1;
        EXPECT_EQ(output_line.mesh().nb_vertices(), expected) << l;
        const auto unique_vertices = unique_vertices_of(prepared.output, output_line);
        EXPECT_EQ(unique_vertices.front(), prepared.output_corner_unique_vertex(corners[l].first));
        EXPECT_EQ(unique_vertices.back(), prepared.output_corner_unique_vertex(corners[l].second));
        for (size_t v = 1; v + 1 < unique_vertices.size(); ++v) {
            EXPECT_GT(unique_vertices[v], previous_inner) << l << " " << v;
            previous_inner = unique_vertices[v];
        }
    }
}

TEST(RemeshLines, ProgressComesFromThePoolBeforeAnyUniqueVertex) {
    BRep input;
    std::vector<uuid> lines;
    for (index_t l = 0; l < 6; ++l) {
        // Each straight line runs 0, 1.3 + l, 4.1 + l along x, so every line is split into many
        // edges under size 0.2.
        lines.push_back(test::add_straight_line(input, {0, 1.3 + l, 4.1 + l}));
    }
    const samples::ConstantSizeField<3> metric{0.2};
    PreparedRemeshing prepared{input, metric};
    const index_t nb_unique_vertices = prepared.output.nb_unique_vertices();
    std::vector<index_t> seen_unique_vertices;
    std::mutex seen_mutex;
    // Reads the unique vertex count at each increment; seen_mutex is needed because increments
    // arrive from pool threads.
    const auto progress = std::make_shared<RemeshingProgress>([&] {
        const index_t seen = prepared.output.nb_unique_vertices();
        std::lock_guard<std::mutex> lock{seen_mutex};
        seen_unique_vertices.push_back(seen);
    });
    const ListenerScope scope{progress};

    remesh_lines(prepared.data);

    EXPECT_EQ(progress->started_steps, std::vector<index_t>{6});
    ASSERT_EQ(progress->increment_threads.size(), 6U);
    for (const auto& thread : progress->increment_threads) {
        // No increment may run on the calling thread.
        EXPECT_NE(thread, std::this_thread::get_id());
    }
    // Every increment saw the count unchanged, so unique vertices are created only after all lines
    // are walked, yet some exist by the end.
    EXPECT_EQ(seen_unique_vertices, std::vector<index_t>(6, nb_unique_vertices));
    EXPECT_GT(prepared.output.nb_unique_vertices(), nb_unique_vertices);
}

TEST(RemeshLines, LineMeshIsWrittenBeforeItsProgressStep) {
    BRep input;
    const uuid& line = test::add_straight_line(input, {0, 2.2, 3.3});
    // Length 3.3 under size 0.5: ceil(6.6 - 0.4) + 1 = 8 vertices and 7 edges, which must already
    // be in the output mesh when the single increment fires.
    const samples::ConstantSizeField<3> metric{0.5};
    PreparedRemeshing prepared{input, metric};
    // Taken before the call so the callback can read the mesh through it.
    const Line<3>& output_line = prepared.output_line(line);
    index_t vertices_at_increment = 0;
    index_t edges_at_increment = 0;
    const auto progress = std::make_shared<RemeshingProgress>([&] {
        vertices_at_increment = output_line.mesh().nb_vertices();
        edges_at_increment = output_line.mesh().nb_edges();
    });
    const ListenerScope scope{progress};

    remesh_lines(prepared.data);

    EXPECT_EQ(vertices_at_increment, 8U);
    EXPECT_EQ(edges_at_increment, 7U);
}

// Sound lines remesh normally; null_length lines have zero length; unmapped lines are removed from
// the background mapping.
enum class LineKind { sound, null_length, unmapped };

struct FailureCase {
    std::string name;
    std::vector<LineKind> lines;
    // Index of the first failed line; its error decides what the caller gets.
    index_t first_failure;
};

class RemeshLinesFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(RemeshLinesFailureTest, FirstFailedLineInLineOrderIsRethrown) {
    const auto& param = GetParam();
    BRep input;
    std::vector<uuid> lines;
    for (const LineKind kind : param.lines) {
        // Sound lines have length 2.3; under size 0.5 that is ceil(4.6 - 0.4) + 1 = 6 vertices, as
        // checked below.
        const double length = kind == LineKind::null_length ? 0. : 2.3;
        lines.push_back(test::add_straight_line(input, {1., 1. + length / 2, 1. + length}));
    }
    const samples::ConstantSizeField<3> metric{0.5};
    PreparedRemeshing prepared{input, metric};
    for (size_t l = 0; l < lines.size(); ++l) {
        if (param.lines[l] == LineKind::unmapped) {
            // Only source_to_copy loses the entry, while the output mapping keeps it, so
            // output_line still finds the line afterwards; the test expects this line to surface
            // as std::out_of_range.
            prepared.data.background_mapping.at(ComponentType{"Line"})
                .source_to_copy.erase(lines[l]);
        }
    }

    // Only the earliest failed line decides the error; a later failure of the other kind must not
    // replace it.
    const LineKind failed = param.lines[param.first_failure];
    try {
        remesh_lines(prepared.data);
        // Reached only when remesh_lines returns normally.
        FAIL() << "a line failed";
    } catch (const CorvaneException& error) {
        EXPECT_EQ(failed, LineKind::null_length);
        EXPECT_STREQ(error.what(), "[LineRemesher] Found a Line of null length");
    } catch (const std::out_of_range& error) {
        EXPECT_EQ(failed, LineKind::unmapped) << error.what();
    }

    for (index_t l = 0; l < lines.size(); ++l) {
        const Line<3>& output_line = prepared.output_line(lines[l]);
        if (param.lines[l] != LineKind::sound) {
            EXPECT_EQ(output_line.mesh().nb_vertices(), 0U) << l;
            continue;
        }
        ASSERT_EQ(output_line.mesh().nb_vertices(), 6U) << l;
        expect_chain(output_line.mesh());
        const auto unique_vertices = unique_vertices_of(prepared.output, output_line);
        for (index_t v = 1; v + 1 < unique_vertices.size(); ++v) {
            if (l < param.first_failure) {
                EXPECT_NE(unique_vertices[v], NO_ID) << l << " " << v;
            } else {
                EXPECT_EQ(unique_vertices[v], NO_ID) << l << " " << v;
            }
        }
    }
}

// Each case's name becomes the test suffix through the lambda below.
INSTANTIATE_TEST_SUITE_P(
    RemeshLines, RemeshLinesFailureTest,
    ::testing::Values(
        FailureCase{"OneNullLength",
                    {LineKind::sound, LineKind::sound, LineKind::null_length, LineKind::sound},
                    2},
        FailureCase{"UnmappedBeforeNullLength",
                    {LineKind::sound, LineKind::unmapped, LineKind::sound, LineKind::null_length},
                    1},
        FailureCase{"NullLengthBeforeUnmapped",
                    {LineKind::null_length, LineKind::sound, LineKind::unmapped},
                    0}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// Whole sample models under a graded size field, prepared as the core library does minus the
// splitting, or by the core library itself, which splits background line edges.
struct SampleCase {
    std::string name;
    // Builds a fresh sample model for each run.
    std::function<BRep()> make;
    // Picks the core library's preparation, which splits the background line edges, over the hand
    // preparation.
    bool real_preparation;
};

class RemeshLinesSampleTest : public ::testing::TestWithParam<SampleCase> {};

// Where a point lies along a segment: the parameter of its projection and its distance.
std::pair<double, double> along_segment(const Point<3>& point, const Point<3>& start,
                                        const Point<3>& end) {
    // t is the projection parameter, 0 at start and 1 at end; the distance is measured to the
    // projected point on the segment's line.
    const Point<3> direction = end - start;
    const double t = dot(point - start, direction) / dot(direction, direction);
    return {t, point_point_distance(point, start + direction * t)};
}

TEST_P(RemeshLinesSampleTest, LinesFollowTheSizeFieldAndAreBound) {
    const BRep input = GetParam().make();
    // At most 0.06: every sample line edge is more than twice as long, so the real preparation
    // splits them all.
    const samples::GradedSizeField<3> metric{point_at(0.2, 0.1, 0.3), 0.01, 0.1, 0.06};
    // Held through a pointer because PreparedRemeshing cannot be copied and its data refers to its
    // own output, so either constructor must build it in place.
    std::unique_ptr<PreparedRemeshing> prepared_holder =
        GetParam().real_preparation
            ? std::make_unique<PreparedRemeshing>(input, metric, test::RealPreparation{})
            : std::make_unique<PreparedRemeshing>(input, metric);
    PreparedRemeshing& prepared = *prepared_holder;
    if (GetParam().real_preparation) {
        // Every background line was split: the walk crosses the new vertices.
        for (const Line<3>& input_line : input.lines()) {
            EXPECT_GT(prepared.background_line(input_line.id()).mesh().nb_edges(),
                      input_line.mesh().nb_edges());
        }
    }

    remesh_lines(prepared.data);

    const BRep& output = prepared.output;
    for (const Line<3>& input_line : input.lines()) {
        SCOPED_TRACE(input_line.id().string());
        const Line<3>& output_line = prepared.output_line(input_line.id());
        const EdgedCurve<3>& mesh = output_line.mesh();
        expect_chain(mesh);
        const index_t n = mesh.nb_vertices();
        ASSERT_GE(n, 5U);
        // Every edge but the last spans exactly the target length measured at its start vertex.
        for (index_t v = 0; v + 2 < n; ++v) {
            const double size = metric.target_length(mesh.point(v));
            EXPECT_NEAR(point_point_distance(mesh.point(v), mesh.point(v + 1)), size, 1e-9 * size);
        }
        // The last edge takes the remainder, no shorter than 0.4 and no longer than 2 target
        // lengths at its start.
        const double last = point_point_distance(mesh.point(n - 2), mesh.point(n - 1));
        EXPECT_GE(last, 0.4 * metric.target_length(mesh.point(n - 2)) - 1e-12);
        EXPECT_LE(last, 2 * metric.target_length(mesh.point(n - 2)));

        // Every vertex is bound; inner ones alone on their unique vertex.
        const auto unique_vertices = unique_vertices_of(output, output_line);
        for (index_t v = 0; v < n; ++v) {
            ASSERT_NE(unique_vertices[v], NO_ID) << v;
            if (v > 0 && v + 1 < n) {
                EXPECT_EQ(output.mesh_component_vertices(unique_vertices[v]).size(), 1U);
            }
        }

        // The background edges list every new vertex once, on the edge where it lies, from the
        // edge's vertex 0 to its vertex 1.
        const Line<3>& background_line = prepared.background_line(input_line.id());
        const EdgedCurve<3>& background_mesh = background_line.mesh();
        // Looked up by name; if it had to be created, its values are empty and the listed counts
        // below fail.
        const auto attribute =
            background_mesh.edge_attribute_manager()
                .find_or_create_attribute<VariableAttribute, detail::RemeshedEdgePoints>(
                    "remeshed_line_attribute", {}, {true, false});
        // Counts how often each output vertex is listed over all background edges; each must end
        // at exactly 1.
        std::vector<index_t> listed(n, 0);
        for (index_t e = 0; e < background_mesh.nb_edges(); ++e) {
            const Point<3>& start = background_mesh.point(background_mesh.edge_vertex({e, 0}));
            const Point<3>& end = background_mesh.point(background_mesh.edge_vertex({e, 1}));
            // Starts just below 0 so a point at the edge's vertex 0 still passes after rounding.
            double previous = -1e-12;
            for (const auto& [point, index] : attribute->value_at(e)) {
                ASSERT_LT(index, n);
                ++listed[index];
                EXPECT_EQ(point, mesh.point(index));
                const auto [t, distance] = along_segment(point, start, end);
                // Points on one edge must be listed in order of t, from vertex 0 toward vertex 1.
                EXPECT_GE(t, previous) << "edge " << e << ", point " << index;
                EXPECT_LE(t, 1 + 1e-12) << "edge " << e << ", point " << index;
                EXPECT_LE(distance, 1e-12) << "edge " << e << ", point " << index;
                previous = t;
            }
        }
        EXPECT_EQ(listed, std::vector<index_t>(n, 1));
    }

    // A corner's unique vertex holds an end of each line it bounds (both ends when closed).
    for (const Corner<3>& corner : output.corners()) {
        const index_t unique_vertex = output.unique_vertex(test::corner_vertex(corner.id()));
        for (const Line<3>& line : output.incidences(corner)) {
            const index_t last = line.mesh().nb_vertices() - 1;
            // Only this line's vertices on that unique vertex, so other lines meeting at the
            // corner are not mixed in.
            const auto vertices = output.mesh_component_vertices(unique_vertex, line.id());
            ASSERT_FALSE(vertices.empty());
            for (const index_t v : vertices) {
                EXPECT_TRUE(v == 0 || v == last) << v;
            }
            if (output.is_closed(line)) {
                EXPECT_EQ(vertices, (std::vector<index_t>{0, last}));
            }
        }
    }
}

// Each sample runs twice, once with the hand preparation and once with the core library's.
INSTANTIATE_TEST_SUITE_P(
    RemeshLines, RemeshLinesSampleTest,
    ::testing::Values(SampleCase{"Cube", [] { return samples::make_cube(4); }, false},
                      SampleCase{"Fins", [] { return samples::make_fins(3); }, false},
                      SampleCase{"ClosedLines", [] { return samples::make_closed_lines(24); },
                                 false},
                      SampleCase{"CubeRealPreparation", [] { return samples::make_cube(4); }, true},
                      SampleCase{"FinsRealPreparation", [] { return samples::make_fins(3); }, true},
                      SampleCase{"ClosedLinesRealPreparation",
                                 [] { return samples::make_closed_lines(24); }, true}),
    [](const ::testing::TestParamInfo<SampleCase>& info) { return info.param.name; });

}  // namespace
}  // namespace zelvar
