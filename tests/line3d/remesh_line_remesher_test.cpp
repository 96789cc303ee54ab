/*
 * Exercises LineRemesher one line at a time: each test builds a small BRep in the fixture's
 * input_, prepares a remeshing record under a size field, constructs a remesher for one line,
 * calls find_ends before remesh, and inspects the public results (points, start, end, min_points
 * and the per-edge lists in remeshed_attribute). Parameterised suites cover straight and graded
 * lines; each case gives the expected abscissas and, for each background edge, the indices of the
 * points listed on it. Further tests cover closed lines, failures and their messages, the
 * attribute shared across runs, the free function intersection_closest_to_end, and
 * unique_vertex_entries, which needs the output mesh written first.
 */
#include <cmath>
#include <deque>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <zelvar/basic/corvane_exception.h>
#include <zelvar/geometry/distance.h>
#include <zelvar/samples/size_fields.h>

#include "line_remesher.h"
#include "remesh_test_support.h"

namespace zelvar {
namespace {

using detail::LineRemesher;
using test::point_at;
using test::PreparedRemeshing;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Builds the record for the input and one remesher per call, kept alive for inspection.
class LineRemesherTest : public ::testing::Test {
protected:
    // Replaces any earlier record and builder, so each call starts from the current input_; the
    // builder writes into the new record's output model.
    void prepare(const Metric<3>& metric) {
        prepared_ = std::make_unique<PreparedRemeshing>(input_, metric);
        builder_ = std::make_unique<BRepBuilder>(prepared_->output);
    }

    // Each remesher sits behind a unique_ptr in remeshers_, so the returned reference stays valid
    // when later calls grow the vector. Constructing it can already throw, as
    // AttributeNameHeldWithAnotherTypeIsRefused and MissingLineMappingsThrowOutOfRange show.
    LineRemesher& make_remesher(const uuid& line) {
        remeshers_.push_back(
            std::make_unique<LineRemesher>(prepared_->data, *builder_, input_.line(line)));
        return *remeshers_.back();
    }

    // The usual order of calls: find_ends sets start, end and min_points, and remesh then walks
    // between them.
    LineRemesher& remesh(const uuid& line, const Metric<3>& metric) {
        prepare(metric);
        LineRemesher& remesher = make_remesher(line);
        remesher.find_ends();
        remesher.remesh();
        return remesher;
    }

    // Writes the points as the output line's mesh, as the driver does.
    static void write_output_mesh(LineRemesher& remesher) {
        // Only the vertex count is written, one per walked point; unique_vertex_entries then pairs
        // each of these output vertices with a unique vertex.
        remesher.output_mesh_builder->create_vertices(static_cast<index_t>(remesher.points.size()));
    }

    // The point indices listed on each background edge, in deque order.
    static std::vector<std::vector<index_t>> edge_indices(const LineRemesher& remesher) {
        std::vector<std::vector<index_t>> result;
        for (index_t e = 0; e < remesher.background_mesh.nb_edges(); ++e) {
            std::vector<index_t> indices;
            // Each entry pairs a point with its index into points; points.at fails the test on an
            // out-of-range index, and a stored point that differs from points[index] is reported
            // with its edge number.
            for (const auto& [point, index] : remesher.remeshed_attribute->value_at(e)) {
                EXPECT_EQ(point, remesher.points.at(index)) << "edge " << e;
                indices.push_back(index);
            }
            // An edge with no points gives an empty list, so the result has one list per
            // background edge.
            result.push_back(indices);
        }
        return result;
    }

    static void expect_points_near(const std::vector<Point<3>>& actual,
                                   const std::vector<Point<3>>& expected) {
        ASSERT_EQ(actual.size(), expected.size());
        for (size_t i = 0; i < actual.size(); ++i) {
            // The 1e-9 tolerance absorbs rounding in positions such as 5/3 or 11/3 that even
            // spacing produces.
            EXPECT_TRUE(actual[i].inexact_equal(expected[i], 1e-9))
                << "point " << i << ": " << actual[i] << " instead of " << expected[i];
        }
    }

    // Points at these abscissas on the x axis, listed on the background edges as given.
    void expect_remeshed_along_x(const LineRemesher& remesher, const std::vector<double>& abscissas,
                                 const std::vector<std::vector<index_t>>& edges) {
        std::vector<Point<3>> expected;
        for (const double x : abscissas) {
            expected.push_back(point_at(x));
        }
        expect_points_near(remesher.points, expected);
        EXPECT_EQ(edge_indices(remesher), edges);
    }

    // Every interval but the last is the size at its first point.
    static void expect_walk_spacing(const std::vector<Point<3>>& points, double size) {
        ASSERT_GE(points.size(), 3U);
        for (size_t i = 0; i + 2 < points.size(); ++i) {
            EXPECT_NEAR(point_point_distance(points[i], points[i + 1]), size, 1e-12) << i;
        }
        // The bounds follow the 0.4 rule of the straight-line cases: a candidate at least 0.4 size
        // from the end is kept, leaving a last interval of at least 0.4 size, while a closer one
        // is dropped, leaving less than 1.4 size.
        const double last = point_point_distance(points[points.size() - 2], points.back());
        EXPECT_GE(last, 0.4 * size);
        EXPECT_LE(last, 1.4 * size);
    }

    // Built by each test before prepare or remesh is called, since both read it.
    BRep input_;
    std::unique_ptr<PreparedRemeshing> prepared_;
    std::unique_ptr<BRepBuilder> builder_;
    std::vector<std::unique_ptr<LineRemesher>> remeshers_;
};

// One straight line on the x axis with corners on its first and last vertex, under a constant
// size.
struct StraightLineCase {
    std::string name;
    // x coordinates of the polyline's vertices, in order.
    std::vector<double> abscissas;
    double size;
    // Expected x of each point, from the start corner to the end.
    std::vector<double> expected;
    // Point indices per background edge, from its vertex 0 to its vertex 1.
    std::vector<std::vector<index_t>> expected_edges;
    // Passed as the second flag of add_polyline; the ReversedEdges case pairs it with lists that
    // run from high to low index on each edge.
    bool reversed_edges{false};
};

class StraightLineTest : public LineRemesherTest,
                         public ::testing::WithParamInterface<StraightLineCase> {};

TEST_P(StraightLineTest, PlacesPointsAtTheSizeFromThePreviousOne) {
    const auto& param = GetParam();
    std::vector<Point<3>> vertices;
    for (const double x : param.abscissas) {
        vertices.push_back(point_at(x));
    }
    const uuid& line = test::add_polyline(input_, vertices, {false, param.reversed_edges});
    // Corners on both end vertices give the walk its two ends; the walk starts from the corner
    // added first, as WalksFromTheCornerMetFirst checks.
    test::add_corner_on(input_, line, 0);
    test::add_corner_on(input_, line, static_cast<index_t>(vertices.size() - 1));
    const samples::ConstantSizeField<3> metric{param.size};

    const LineRemesher& remesher = remesh(line, metric);

    expect_remeshed_along_x(remesher, param.expected, param.expected_edges);
}

// In TenPointThree, edge 0 (0 to 1.7) lists points 0 and 1, edge 1 (1.7 to 4.2) lists 2, 3 and 4,
// and the last edge lists only the end. A walked point on a vertex is listed on the next edge (x =
// 4 on edge 1 in FarEndExactlyAtTheSize), while an evenly spaced middle on a vertex goes on the
// edge ending there (x = 1 on edge 0). In OneEdgeOnePointTwoTimesTheSize, the candidate at 1 is
// 0.2 from the end and is dropped, leaving two points: too few, so the middle 0.6 is added.
INSTANTIATE_TEST_SUITE_P(
    LineRemesher, StraightLineTest,
    ::testing::Values(
        // The candidate at 10 s is 0.3 s from the end: dropped, the last interval is 1.3 s.
        StraightLineCase{"TenPointThree",
                         {0, 1.7, 4.2, 6.3, 9.5, 10.3},
                         1.,
                         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10.3},
                         {{0, 1}, {2, 3, 4}, {5, 6}, {7, 8, 9}, {10}}},
        // The candidate at 10 s is 0.5 s from the end: kept.
        StraightLineCase{"TenPointFive",
                         {0, 3.5, 7.25, 10.5},
                         1.,
                         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10.5},
                         {{0, 1, 2, 3}, {4, 5, 6, 7}, {8, 9, 10, 11}}},
        // Walked from each edge's vertex 1: the lists still run from vertex 0 to vertex 1.
        StraightLineCase{"ReversedEdges",
                         {0, 3.5, 7.25, 10.5},
                         1.,
                         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10.5},
                         {{3, 2, 1, 0}, {7, 6, 5, 4}, {11, 10, 9, 8}},
                         true},
        // Dyadic lengths keep the arithmetic exact: the candidate at 25 lies exactly 0.4 s
        // from the end and is kept.
        StraightLineCase{"ExactlyFourTenthsOfTheSizeFromTheEnd",
                         {0, 16, 24, 26},
                         2.5,
                         {0, 2.5, 5, 7.5, 10, 12.5, 15, 17.5, 20, 22.5, 25, 26},
                         {{0, 1, 2, 3, 4, 5, 6}, {7, 8, 9}, {10, 11}}},
        StraightLineCase{"JustUnderFourTenthsOfTheSizeFromTheEnd",
                         {0, 16, 24, 25.875},
                         2.5,
                         {0, 2.5, 5, 7.5, 10, 12.5, 15, 17.5, 20, 22.5, 25.875},
                         {{0, 1, 2, 3, 4, 5, 6}, {7, 8, 9}, {10}}},
        // The first edge ends exactly at the size from the start: no point on it; the next
        // point is found on the second edge, at its first vertex.
        StraightLineCase{"FarEndExactlyAtTheSize", {0, 4, 12}, 4., {0, 4, 8, 12}, {{0}, {1, 2, 3}}},
        // An open line whose walk gives three points keeps them.
        StraightLineCase{"OpenLineWithThreePoints", {0, 1.5}, 1., {0, 1, 1.5}, {{0, 1, 2}}},
        // Too few points: the ends and the middle of the line.
        StraightLineCase{"OneEdgeHalfTheSize", {0, 0.5}, 1., {0, 0.25, 0.5}, {{0, 1, 2}}},
        StraightLineCase{
            "OneEdgeOnePointTwoTimesTheSize", {0, 1.2}, 1., {0, 0.6, 1.2}, {{0, 1, 2}}},
        // The middle falls on a vertex: one point there, none doubling the end point.
        StraightLineCase{"EvenSpacingMiddleOnAVertex", {0, 1, 2}, 10., {0, 1, 2}, {{0, 1}, {2}}},
        StraightLineCase{"EvenSpacingMiddleOnAVertexOfFourEdges",
                         {0, 1, 2, 3, 4},
                         10.,
                         {0, 2, 4},
                         {{0}, {1}, {}, {2}}}),
    [](const ::testing::TestParamInfo<StraightLineCase>& info) { return info.param.name; });

// A straight line along x between two corners, under a size that grows with the distance to a
// point of the x axis: min_length + growth * distance.
struct GradedLineCase {
    std::string name;
    std::vector<double> abscissas;
    double centre;
    double min_length;
    double growth;
    std::vector<double> expected;
    std::vector<std::vector<index_t>> expected_edges;
};

class GradedLineTest : public LineRemesherTest,
                       public ::testing::WithParamInterface<GradedLineCase> {};

// The expected values encode the rule the cases trace: each step uses the size at the previous
// point, and the keep-or-drop test for the last candidate uses the size at that candidate.
TEST_P(GradedLineTest, StepsWithTheSizeBeforeAndStopsWithTheSizeAtTheNewPoint) {
    const auto& param = GetParam();
    const uuid& line = test::add_straight_line(input_, param.abscissas);
    const samples::GradedSizeField<3> metric{point_at(param.centre), param.min_length, param.growth,
                                             1000.};

    const LineRemesher& remesher = remesh(line, metric);

    expect_remeshed_along_x(remesher, param.expected, param.expected_edges);
}

INSTANTIATE_TEST_SUITE_P(
    LineRemesher, GradedLineTest,
    ::testing::Values(
        // Size 1 + x: points at 0, 1 (size 2 there), 3 (size 4); the candidate at 7 lies 2 from
        // the end, less than 0.4 x 8, the size at 7, and is dropped (the size 4 at 3 would keep
        // it).
        GradedLineCase{"Rising", {0, 2, 5, 9}, 0., 1., 1., {0, 1, 3, 9}, {{0, 1}, {2}, {3}}},
        // Size 1 + (10 - x) / 2: points at 0, 6 (size 3 there); the candidate at 9 lies 1 from
        // the end, not less than 0.4 x 1.5, the size at 9, and is kept (the size 3 at 6 would
        // drop it). Then 1 from 9 to the end is not more than 1.5: no further point.
        GradedLineCase{"Falling", {0, 4, 10}, 10., 1., 0.5, {0, 6, 9, 10}, {{0}, {1, 2, 3}}}),
    [](const ::testing::TestParamInfo<GradedLineCase>& info) { return info.param.name; });

// Corners are added on vertex 2 before vertex 0, and the walk starts at vertex 2. The points run
// from 3.2 down to 0; the candidate at 0.2 is only 0.2 from the end and is dropped, so the last
// interval is 1.2.
TEST_F(LineRemesherTest, WalksFromTheCornerMetFirst) {
    const uuid& line = test::add_polyline(input_, {point_at(0), point_at(1.5), point_at(3.2)});
    test::add_corner_on(input_, line, 2);
    test::add_corner_on(input_, line, 0);
    const samples::ConstantSizeField<3> metric{1.};

    const LineRemesher& remesher = remesh(line, metric);

    expect_points_near(remesher.points, {point_at(3.2), point_at(2.2), point_at(1.2), point_at(0)});
    // The start is vertex 1 of edge 1, the point 3.2; the end is vertex 0 of edge 0, the point 0.
    EXPECT_EQ(remesher.start, (EdgeVertex{1, 1}));
    EXPECT_EQ(remesher.end, (EdgeVertex{0, 0}));
    // Three is the minimum for an open line; the closed-line tests expect four.
    EXPECT_EQ(remesher.min_points, 3U);
}

TEST_F(LineRemesherTest, LineWithOneCornerEndsAtItsFreeEnd) {
    // With the corner on vertex 0 the walk gives 0, 1, 2, 3, 3.5; with it on vertex 3 it gives
    // 3.5, 2.5, 1.5, 0.5, 0. The last candidate lies 0.5 from the free end and is kept in both, so
    // there are five points each time.
    for (const index_t corner_vertex : {0U, 3U}) {
        BRep model;
        const uuid& line =
            test::add_polyline(model, {point_at(0), point_at(1.1), point_at(2.4), point_at(3.5)});
        test::add_corner_on(model, line, corner_vertex);
        // Each pass replaces input_, and remesh prepares a new record from it.
        input_ = std::move(model);
        const samples::ConstantSizeField<3> metric{1.};

        const LineRemesher& remesher = remesh(line, metric);

        const double first = corner_vertex == 0 ? 0. : 3.5;
        const double last = 3.5 - first;
        EXPECT_EQ(remesher.points.front(), point_at(first));
        EXPECT_EQ(remesher.points.back(), point_at(last));
        EXPECT_EQ(remesher.points.size(), 5U);
    }
}

// Both corners sit on vertex 0. The expected points still run the whole 2.5 length to the free
// vertex 1 instead of stopping at vertex 0.
TEST_F(LineRemesherTest, TwoCornersOnOneVertexDoNotMakeAnEmptyWalk) {
    const uuid& line = test::add_polyline(input_, {point_at(0), point_at(2.5)});
    test::add_corner_on(input_, line, 0);
    test::add_corner_on(input_, line, 0);
    const samples::ConstantSizeField<3> metric{1.};

    const LineRemesher& remesher = remesh(line, metric);

    expect_points_near(remesher.points, {point_at(0), point_at(1), point_at(2), point_at(2.5)});
}

// A Y-shaped mesh between corners on two of its arms: the walk turns into the third arm and
// would go round a-c-d for ever.
TEST_F(LineRemesherTest, WalkThatCannotReachItsEndFails) {
    BRepBuilder builder{input_};
    const uuid& line = builder.add_line();
    {
        auto mesh = builder.line_mesh_builder(line);
        for (const auto& point : {point_at(0), point_at(1), point_at(2), point_at(1, 1)}) {
            const index_t v = mesh->create_point(point);
            // Each vertex gets its own new unique vertex; the corners added below then sit on
            // vertices 0 and 2, leaving vertex 3 as the free tip of the third arm.
            builder.set_unique_vertex(test::line_vertex(line, v), builder.create_unique_vertex());
        }
        mesh->create_edge(0, 1);
        mesh->create_edge(1, 2);
        mesh->create_edge(1, 3);
    }
    test::add_corner_on(input_, line, 0);
    test::add_corner_on(input_, line, 2);
    const samples::ConstantSizeField<3> metric{0.3};
    prepare(metric);
    LineRemesher& remesher = make_remesher(line);
    remesher.find_ends();

    // remesh must throw a CorvaneException rather than return or loop; only the message prefix is
    // checked.
    try {
        remesher.remesh();
        FAIL() << "the walk cannot reach its end";
    } catch (const CorvaneException& error) {
        EXPECT_THAT(error.what(), StartsWith("[LineRemesher] "));
    }
}

// A corner-bounded loop with a tail: the corner gives one end and the mesh has no other.
TEST_F(LineRemesherTest, LineWithASingleEndFails) {
    const uuid& line = test::add_polyline(
        input_, {point_at(-1, 0), point_at(0, 0), point_at(1, 0), point_at(1, 1)});
    test::add_corner_on(input_, line, 0);
    // Adds edge 3-1, which closes a loop 1-2-3 after the tail 0-1. Vertex 3 is no longer a free
    // end, so the corner on vertex 0 gives the only end.
    BRepBuilder{input_}.line_mesh_builder(line)->create_edge(3, 1);
    const samples::ConstantSizeField<3> metric{0.3};
    prepare(metric);
    LineRemesher& remesher = make_remesher(line);

    try {
        // The failure comes from find_ends, before any walk.
        remesher.find_ends();
        FAIL() << "only one end";
    } catch (const CorvaneException& error) {
        EXPECT_STREQ(error.what(), "[LineRemesher] Found a Line with a single end");
    }
}

// A 2 x 0.5 rectangle walked under a size of 2 gives three points: too few for a closed line.
TEST_F(LineRemesherTest, ClosedLineWithThreePointsIsSpacedEvenly) {
    // The {true, false} flags give a loop of four edges whose last one closes back to (0, 0), as
    // the four edge lists and end {3, 1} below show.
    const uuid& line = test::add_polyline(
        input_, {point_at(0, 0), point_at(2, 0), point_at(2, 0.5), point_at(0, 0.5)},
        {true, false});
    const samples::ConstantSizeField<3> metric{2.};
    prepare(metric);
    LineRemesher& walked = make_remesher(line);
    walked.find_ends();
    // Forcing min_points to 3 keeps the raw walk. From (2, 0), the point at distance 2 lies on the
    // top edge near x = 0.06, about 0.5 from the end, under 0.4 x 2 = 0.8, so it is dropped and
    // the walk gives (0, 0), (2, 0), (0, 0).
    walked.min_points = 3;
    walked.remesh();
    expect_points_near(walked.points, {point_at(0, 0), point_at(2, 0), point_at(0, 0)});

    // A second, regular run: remesh prepares a new record and a new remesher with the min_points
    // that find_ends sets.
    const LineRemesher& remesher = remesh(line, metric);

    EXPECT_EQ(remesher.min_points, 4U);
    EXPECT_EQ(remesher.start, (EdgeVertex{0, 0}));
    EXPECT_EQ(remesher.end, (EdgeVertex{3, 1}));
    // With four points required, the perimeter of 5 is split evenly by length. 5/3 along the
    // bottom gives (5/3, 0); 10/3 is 2 + 0.5 + 5/6, giving (2 - 5/6, 0.5) = (7/6, 0.5).
    expect_points_near(remesher.points, {point_at(0, 0), point_at(5. / 3., 0),
                                         point_at(7. / 6., 0.5), point_at(0, 0)});
    // The right edge carries no point, and the end (0, 0) is listed on the closing edge 3, not on
    // edge 0 with the start.
    EXPECT_EQ(edge_indices(remesher), (std::vector<std::vector<index_t>>{{0, 1}, {}, {2}, {3}}));
}

// Both inner positions, at a third and two thirds of the loop, lie on the edge from (1, 0) to
// (1, 4).
TEST_F(LineRemesherTest, EvenSpacingPlacesTwoPointsOnOneEdge) {
    // The perimeter is 2 + 1 + 4 + 1 + 2 = 10. A third, 10/3, lies 1/3 past (1, 0); two thirds,
    // 20/3, lies before (1, 4) at 7, so at (1, 11/3).
    const uuid& line = test::add_polyline(
        input_, {point_at(0, 2), point_at(0, 0), point_at(1, 0), point_at(1, 4), point_at(0, 4)},
        {true, false});
    // A size of 100 exceeds the whole loop, so even spacing sets the points.
    const samples::ConstantSizeField<3> metric{100.};

    const LineRemesher& remesher = remesh(line, metric);

    expect_points_near(remesher.points, {point_at(0, 2), point_at(1, 1. / 3.),
                                         point_at(1, 11. / 3.), point_at(0, 2)});
    EXPECT_EQ(edge_indices(remesher),
              (std::vector<std::vector<index_t>>{{0}, {}, {1, 2}, {}, {3}}));
}

TEST_F(LineRemesherTest, LoopWithoutCornerStartsAndEndsAtVertexZero) {
    const uuid& line = test::add_polyline(
        input_, {point_at(0, 0), point_at(1, 0), point_at(1, 1), point_at(0, 1)}, {true, false});
    const samples::ConstantSizeField<3> metric{0.3};

    const LineRemesher& remesher = remesh(line, metric);

    // Without a corner, the walk starts on the first edge around vertex 0 and ends on the last
    // one, so both ends are the point (0, 0).
    const auto& around = remesher.background_mesh.edges_around_vertex(0);
    EXPECT_EQ(remesher.start, around.front());
    EXPECT_EQ(remesher.end, around.back());
    EXPECT_EQ(remesher.points.front(), point_at(0, 0));
    EXPECT_EQ(remesher.points.back(), point_at(0, 0));
    // The steps are straight-line distances of 0.3 between points, which cut across the square's
    // corners, so the count is checked together with the spacing below.
    EXPECT_EQ(remesher.points.size(), 14U);
    expect_walk_spacing(remesher.points, 0.3);
}

TEST_F(LineRemesherTest, ClosedLineThroughItsCornerWalksTheLoopOnce) {
    const uuid& line = test::add_polyline(
        input_, {point_at(0, 0), point_at(1, 0), point_at(1, 1), point_at(0, 1)}, {true, false});
    // The corner on vertex 2 both starts and ends the loop, so the points begin and end at (1, 1).
    test::add_corner_on(input_, line, 2);
    const samples::ConstantSizeField<3> metric{0.45};

    const LineRemesher& remesher = remesh(line, metric);

    const auto& around = remesher.background_mesh.edges_around_vertex(2);
    EXPECT_EQ(remesher.start, around.front());
    EXPECT_EQ(remesher.end, around.back());
    EXPECT_EQ(remesher.min_points, 4U);
    EXPECT_EQ(remesher.points.front(), point_at(1, 1));
    EXPECT_EQ(remesher.points.back(), point_at(1, 1));
    // Every edge of the loop carries points: the walk went all the way round.
    for (const auto& indices : edge_indices(remesher)) {
        EXPECT_FALSE(indices.empty());
    }
    EXPECT_EQ(remesher.points.size(), 9U);
    expect_walk_spacing(remesher.points, 0.45);
}

// The mesh starts and ends on its corner with two vertices, as a circle cut at its corner.
TEST_F(LineRemesherTest, ClosedLineWithTwoVerticesOnItsCorner) {
    // Five points whose last repeats (0, 0), joined as an open polyline. Vertex 4 is a separate
    // mesh vertex that bind_to_corner ties to the corner on vertex 0.
    const uuid& line = test::add_polyline(
        input_, {point_at(0, 0), point_at(1, 0), point_at(1, 1), point_at(0, 1), point_at(0, 0)});
    const uuid& corner = test::add_corner_on(input_, line, 0);
    test::bind_to_corner(input_, line, 4, corner);
    const samples::ConstantSizeField<3> metric{0.45};

    const LineRemesher& remesher = remesh(line, metric);

    // The walk starts on vertex 0 of edge 0 and ends on vertex 1 of edge 3, the mesh vertex 4;
    // min_points is 4, as for the loops above.
    EXPECT_EQ(remesher.start, (EdgeVertex{0, 0}));
    EXPECT_EQ(remesher.end, (EdgeVertex{3, 1}));
    EXPECT_EQ(remesher.min_points, 4U);
    EXPECT_EQ(remesher.points.front(), point_at(0, 0));
    EXPECT_EQ(remesher.points.back(), point_at(0, 0));
    EXPECT_EQ(remesher.points.size(), 9U);
    expect_walk_spacing(remesher.points, 0.45);
}

TEST_F(LineRemesherTest, NullLengthLineFailsAndLeavesNothingListed) {
    // Three coincident points, so both edges have zero length.
    const uuid& line = test::add_polyline(input_, {point_at(1), point_at(1), point_at(1)});
    test::add_corner_on(input_, line, 0);
    test::add_corner_on(input_, line, 2);
    const samples::ConstantSizeField<3> metric{1.};
    prepare(metric);
    LineRemesher& remesher = make_remesher(line);
    remesher.find_ends();

    try {
        remesher.remesh();
        FAIL() << "a line of null length cannot be remeshed";
    } catch (const CorvaneException& error) {
        EXPECT_STREQ(error.what(), "[LineRemesher] Found a Line of null length");
    }
    // The failure leaves no points, and both background edges' lists stay empty.
    EXPECT_TRUE(remesher.points.empty());
    for (index_t e = 0; e < 2; ++e) {
        EXPECT_TRUE(remesher.remeshed_attribute->value_at(e).empty());
    }
}

TEST_F(LineRemesherTest, SecondRunSharesAndEmptiesTheAttribute) {
    const uuid& line = test::add_straight_line(input_, {0, 2.3, 5.1});
    double size = 0.5;
    // size is captured by reference, so changing it between runs changes the field the prepared
    // record was built with.
    const test::FunctionSizeField metric{[&size](const Point<3>&) { return size; }};
    prepare(metric);
    LineRemesher& first = make_remesher(line);
    first.find_ends();
    first.remesh();
    // A size of 0.5 gives 0, 0.5, ..., 4.5 and the end 5.1; the candidate 5.0 is only 0.1 from the
    // end and is dropped, which makes 11 points.
    ASSERT_EQ(first.points.size(), 11U);

    size = 1.3;
    LineRemesher& second = make_remesher(line);
    // Both remeshers hold the same attribute object on the background edges.
    EXPECT_EQ(second.remeshed_attribute, first.remeshed_attribute);
    second.find_ends();
    second.remesh();

    // A size of 1.3 gives 0, 1.3, 2.6, 3.9 and the end 5.1, which lies 1.2 from 3.9, less than the
    // size.
    ASSERT_EQ(second.points.size(), 5U);
    std::vector<index_t> listed;
    for (const auto& indices : edge_indices(second)) {
        listed.insert(listed.end(), indices.begin(), indices.end());
    }
    // Only the second run's indices 0 to 4 remain, in order across the edges, so the first run's
    // 11 entries were removed before the new ones were listed.
    EXPECT_THAT(listed, ElementsAreArray({0U, 1U, 2U, 3U, 4U}));
}

TEST_F(LineRemesherTest, AttributeNameHeldWithAnotherTypeIsRefused) {
    const uuid& line = test::add_straight_line(input_, {0, 1});
    const samples::ConstantSizeField<3> metric{1.};
    prepare(metric);
    // Takes the attribute name first with index_t values, so the remesher's lookup of that name
    // with its own storage type fails in the constructor.
    const auto other = prepared_->background_line(line)
                           .mesh()
                           .edge_attribute_manager()
                           .find_or_create_attribute<VariableAttribute, index_t>(
                               "remeshed_line_attribute", 0U, AttributeProperties{true, false});

    try {
        make_remesher(line);
        FAIL() << "the attribute name is taken";
    } catch (const CorvaneException& error) {
        EXPECT_STREQ(error.what(),
                     "[AttributeManager::find_or_create_attribute] Do not instantiate an "
                     "attribute if an instantiated attribute of the same name with different "
                     "storage already exists.");
    }
}

TEST_F(LineRemesherTest, MissingLineMappingsThrowOutOfRange) {
    const uuid& line = test::add_straight_line(input_, {0, 1});
    const samples::ConstantSizeField<3> metric{1.};
    for (const bool background : {true, false}) {
        prepare(metric);
        auto& mapping =
            background ? prepared_->data.background_mapping : prepared_->data.output_mapping;
        // Erasing the line from either mapping's source_to_copy makes the constructor throw
        // std::out_of_range; each pass prepares a fresh record, so the other mapping is intact.
        mapping.at(ComponentType{"Line"}).source_to_copy.erase(line);
        EXPECT_THROW(make_remesher(line), std::out_of_range) << background;
    }
}

struct BadSizeCase {
    std::string name;
    double size;
};

class BadSizeTest : public LineRemesherTest, public ::testing::WithParamInterface<BadSizeCase> {};

TEST_P(BadSizeTest, FailsInsteadOfLooping) {
    const uuid& line = test::add_straight_line(input_, {0, 1, 3});
    const double bad = GetParam().size;
    // Sensible near the start, so that the bad value is met inside the walk.
    const test::FunctionSizeField metric{
        [bad](const Point<3>& point) { return point.value(0) < 0.5 ? 0.7 : bad; }};
    prepare(metric);
    LineRemesher& remesher = make_remesher(line);
    remesher.find_ends();

    try {
        remesher.remesh();
        FAIL() << "size " << bad;
    } catch (const CorvaneException& error) {
        EXPECT_THAT(error.what(), StartsWith("[LineRemesher] "));
    }
}

// Zero, negative, NaN and infinite sizes, and 1e-300, which added to a coordinate of 0.7 leaves it
// unchanged in double arithmetic, so a step would not move the point.
INSTANTIATE_TEST_SUITE_P(
    LineRemesher, BadSizeTest,
    ::testing::Values(BadSizeCase{"Zero", 0.}, BadSizeCase{"Negative", -1.},
                      BadSizeCase{"NaN", std::numeric_limits<double>::quiet_NaN()},
                      BadSizeCase{"Infinite", std::numeric_limits<double>::infinity()},
                      BadSizeCase{"TooSmallToMove", 1e-300}),
    [](const ::testing::TestParamInfo<BadSizeCase>& info) { return info.param.name; });

TEST_F(LineRemesherTest, LineWithoutEdgeFails) {
    BRepBuilder builder{input_};
    const uuid& line = builder.add_line();
    // One point and no edge: find_ends has nothing to walk and throws.
    builder.line_mesh_builder(line)->create_point(point_at(0));
    const samples::ConstantSizeField<3> metric{1.};
    prepare(metric);
    LineRemesher& remesher = make_remesher(line);

    try {
        remesher.find_ends();
        FAIL() << "no edge to walk";
    } catch (const CorvaneException& error) {
        EXPECT_THAT(error.what(), StartsWith("[LineRemesher] "));
    }
}

// The expected values show the rule: the segment runs from its first point to its second, and of
// its crossings with the sphere, the one nearest the second point is returned, so swapping the
// ends moves the answer from 7 to 3.
TEST(IntersectionClosestToEnd, TakesTheCrossingNearestTheSegmentEnd) {
    // The sphere around 5 with radius 2 crosses [0, 10] at 3 and 7.
    EXPECT_EQ(detail::intersection_closest_to_end(point_at(0), point_at(10), point_at(5), 2.),
              point_at(7));
    // Reversed segment from 10 to 0: the crossing nearest its end 0 is 3.
    EXPECT_EQ(detail::intersection_closest_to_end(point_at(10), point_at(0), point_at(5), 2.),
              point_at(3));
    // One crossing only.
    EXPECT_EQ(detail::intersection_closest_to_end(point_at(4), point_at(10), point_at(5), 2.),
              point_at(7));
    // Tangent: the one point of contact.
    const Point<3> contact =
        detail::intersection_closest_to_end(point_at(0, 2), point_at(10, 2), point_at(5), 2.);
    EXPECT_TRUE(contact.inexact_equal(point_at(5, 2), 1e-9)) << contact;
}

TEST(IntersectionClosestToEnd, MissIsOutOfRange) {
    struct Case {
        const char* name;
        Point<3> start;
        Point<3> end;
    };
    // Neither segment crosses the sphere: the first passes at distance 3 from the centre, beyond
    // radius 2, and the second lies wholly inside, between 4 and 6.
    const std::vector<Case> cases{
        {"passing beside the sphere", point_at(0, 3), point_at(10, 3)},
        {"inside the sphere", point_at(4), point_at(6)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            detail::intersection_closest_to_end(c.start, c.end, point_at(5), 2.);
            ADD_FAILURE() << "no exception";
        } catch (const std::out_of_range& error) {
            // The lookup of the non-const list's message, not the const one's.
            EXPECT_STREQ(error.what(), "`InlinedVector::at(size_type)` failed bounds check");
        }
    }
}

// Unique vertices of the ends of a remeshed line.
class UniqueVertexEntriesTest : public LineRemesherTest {
protected:
    // Runs the full remesh and writes the output mesh vertices before asking for the entries,
    // which pair each output line vertex with a unique vertex or NO_UNIQUE_VERTEX.
    detail::UniqueVertexEntries entries(const uuid& line, double size) {
        const samples::ConstantSizeField<3>& metric = metrics_.emplace_back(size);
        LineRemesher& remesher = remesh(line, metric);
        write_output_mesh(remesher);
        return remesher.unique_vertex_entries();
    }

    // A deque keeps earlier elements at their addresses when a later call appends, so a field
    // handed to an earlier remesh stays in place when ClosedLines makes a second one.
    std::deque<samples::ConstantSizeField<3>> metrics_;
};

TEST_F(UniqueVertexEntriesTest, OpenLineEndsTakeTheOutputCorners) {
    const uuid& line = test::add_polyline(input_, {point_at(0), point_at(1.5), point_at(3.2)});
    const uuid& first = test::add_corner_on(input_, line, 0);
    const uuid& last = test::add_corner_on(input_, line, 2);

    const auto result = entries(line, 1.);

    ASSERT_EQ(result.size(), 4U);
    const uuid& output_line = prepared_->output_line(line).id();
    for (index_t v = 0; v < 4; ++v) {
        EXPECT_EQ(result[v].first, test::line_vertex(output_line, v));
    }
    EXPECT_EQ(result[0].second, prepared_->output_corner_unique_vertex(first));
    EXPECT_EQ(result[3].second, prepared_->output_corner_unique_vertex(last));
    EXPECT_NE(result[0].second, result[3].second);
    // Inner vertices take no unique vertex.
    EXPECT_EQ(result[1].second, NO_UNIQUE_VERTEX);
    EXPECT_EQ(result[2].second, NO_UNIQUE_VERTEX);
}

TEST_F(UniqueVertexEntriesTest, FreeEndTakesNone) {
    const uuid& line = test::add_polyline(input_, {point_at(0), point_at(1.5), point_at(3.2)});
    // The only corner is on vertex 2, so the walk starts there: the first entry takes that
    // corner's unique vertex, and the last, at the free end 0, takes none.
    const uuid& corner = test::add_corner_on(input_, line, 2);

    const auto result = entries(line, 1.);

    ASSERT_EQ(result.size(), 4U);
    EXPECT_EQ(result.front().second, prepared_->output_corner_unique_vertex(corner));
    EXPECT_EQ(result.back().second, NO_UNIQUE_VERTEX);
}

TEST_F(UniqueVertexEntriesTest, ClosedLines) {
    const std::vector<Point<3>> square{point_at(0, 0), point_at(1, 0), point_at(1, 1),
                                       point_at(0, 1)};
    const uuid& with_corner = test::add_polyline(input_, square, {true, false});
    const uuid& corner = test::add_corner_on(input_, with_corner, 1);
    const uuid& without_corner = test::add_polyline(input_, square, {true, false});

    // Both ends of the cornered loop lie on the same corner, so the front and back share its
    // unique vertex; the loop without a corner gives neither end one.
    const auto cornered = entries(with_corner, 0.3);
    EXPECT_EQ(cornered.front().second, prepared_->output_corner_unique_vertex(corner));
    EXPECT_EQ(cornered.back().second, prepared_->output_corner_unique_vertex(corner));

    const auto free = entries(without_corner, 0.3);
    EXPECT_EQ(free.front().second, NO_UNIQUE_VERTEX);
    EXPECT_EQ(free.back().second, NO_UNIQUE_VERTEX);
}

// Without unique vertices the ends lie on no corner: the walk uses the free ends of the mesh.
TEST_F(UniqueVertexEntriesTest, UnboundEndsTakeNone) {
    // No set_unique_vertex call: the corner is a boundary of the line but shares no unique vertex
    // with any line vertex.
    BRepBuilder builder{input_};
    const uuid& line = builder.add_line();
    {
        auto mesh = builder.line_mesh_builder(line);
        mesh->create_point(point_at(0));
        mesh->create_point(point_at(2.2));
        mesh->create_edge(0, 1);
    }
    const uuid& corner = builder.add_corner();
    builder.corner_mesh_builder(corner)->create_point(point_at(0));
    builder.add_corner_line_boundary(corner, line);

    const auto result = entries(line, 1.);

    ASSERT_EQ(result.size(), 3U);
    EXPECT_EQ(result.front().second, NO_UNIQUE_VERTEX);
    EXPECT_EQ(result.back().second, NO_UNIQUE_VERTEX);
}

TEST_F(UniqueVertexEntriesTest, FirstCornerOfASharedUniqueVertexDecides) {
    const uuid& line = test::add_polyline(input_, {point_at(0), point_at(2.2)});
    const uuid& first = test::add_corner_on(input_, line, 0);
    // Two corners on vertex 0: the entry takes the unique vertex of the first one added, which
    // differs from the second's.
    const uuid& second = test::add_corner_on(input_, line, 0);
    test::add_corner_on(input_, line, 1);

    const auto result = entries(line, 1.);

    EXPECT_EQ(result.front().second, prepared_->output_corner_unique_vertex(first));
    EXPECT_NE(result.front().second, prepared_->output_corner_unique_vertex(second));
}

TEST_F(UniqueVertexEntriesTest, MissingCornerMappingThrowsOutOfRange) {
    const uuid& line = test::add_straight_line(input_, {0, 2.2});
    const samples::ConstantSizeField<3> metric{1.};
    LineRemesher& remesher = remesh(line, metric);
    write_output_mesh(remesher);
    // Clearing the background Corner copy_to_source map makes the lookup from a background corner
    // to its source fail.
    prepared_->data.background_mapping.at(ComponentType{"Corner"}).copy_to_source.clear();

    try {
        remesher.unique_vertex_entries();
        FAIL() << "the background corner has no source";
    } catch (const std::out_of_range& error) {
        // Only the hash map's part of the message is checked.
        EXPECT_THAT(error.what(), HasSubstr("raw_hash_map"));
    }
}

}  // namespace
}  // namespace zelvar
