/*
 * Checks segment_sphere_intersection against a table of 3D cases, then for accuracy far from the
 * origin, then on bad input, then in 2D. Each case compares the returned crossings, in order,
 * against expected points within a tolerance. The table covers a segment passing through the
 * sphere, a reversed segment, a start inside the sphere, a tangent, endpoints lying on the sphere,
 * a zero radius and a zero length. Non-finite input gives an empty result, and a negative radius
 * throws.
 */
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include <zelvar/geometry/distance.h>
#include <zelvar/intersection/segment_sphere_intersection.h>

namespace zelvar {
namespace {

// One table row: the segment from start to end, the sphere, and the crossings expected in order
// from start to end, empty when there are none.
struct Case {
    const char* name;
    Point3D start;
    Point3D end;
    Point3D centre;
    double radius;
    std::vector<Point3D> expected;
};

TEST(SegmentSphereIntersection, CrossingsInOrderAlongTheSegment) {
    // The unit circle meets the diagonal from (0, 0, 0) to (1, 1, 0) at (r, r, 0), since r² + r² =
    // 0.5 + 0.5 = 1.
    const double r = std::sqrt(0.5);
    // "through" and "reversed" expect the same two points in opposite order, so the order follows
    // the segment's direction, not the axis. A tangent or an endpoint touching the sphere counts
    // as one crossing.
    const std::vector<Case> cases{
        {"through", {{-2, 0, 0}}, {{2, 0, 0}}, {{0, 0, 0}}, 1.0, {{{-1, 0, 0}}, {{1, 0, 0}}}},
        {"reversed", {{2, 0, 0}}, {{-2, 0, 0}}, {{0, 0, 0}}, 1.0, {{{1, 0, 0}}, {{-1, 0, 0}}}},
        {"start inside", {{0, 0, 0}}, {{3, 0, 0}}, {{0, 0, 0}}, 1.0, {{{1, 0, 0}}}},
        {"centre at start", {{0, 0, 0}}, {{4, 0, 0}}, {{0, 0, 0}}, 2.5, {{{2.5, 0, 0}}}},
        {"inside", {{-0.5, 0, 0}}, {{0.5, 0, 0}}, {{0, 0, 0}}, 1.0, {}},
        {"outside", {{-2, 2, 0}}, {{2, 2, 0}}, {{0, 0, 0}}, 1.0, {}},
        {"tangent", {{-2, 1, 0}}, {{2, 1, 0}}, {{0, 0, 0}}, 1.0, {{{0, 1, 0}}}},
        {"end on sphere", {{3, 0, 0}}, {{1, 0, 0}}, {{0, 0, 0}}, 1.0, {{{1, 0, 0}}}},
        {"ends on sphere",
         {{-1, 0, 0}},
         {{1, 0, 0}},
         {{0, 0, 0}},
         1.0,
         {{{-1, 0, 0}}, {{1, 0, 0}}}},
        {"short of sphere", {{3, 0, 0}}, {{1.5, 0, 0}}, {{0, 0, 0}}, 1.0, {}},
        {"oblique", {{0, 0, 0}}, {{1, 1, 0}}, {{0, 0, 0}}, 1.0, {{{r, r, 0}}}},
        {"zero radius on segment", {{-1, 0, 0}}, {{1, 0, 0}}, {{0, 0, 0}}, 0.0, {{{0, 0, 0}}}},
        {"zero radius off segment", {{-1, 0, 0}}, {{1, 0, 0}}, {{0, 1, 0}}, 0.0, {}},
        {"zero length on sphere", {{1, 0, 0}}, {{1, 0, 0}}, {{0, 0, 0}}, 1.0, {{{1, 0, 0}}}},
        {"zero length inside", {{0.5, 0, 0}}, {{0.5, 0, 0}}, {{0, 0, 0}}, 1.0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result =
            segment_sphere_intersection(Segment<3>{c.start, c.end}, Sphere<3>{c.centre, c.radius});
        // The assert ends this case before the loop below indexes past a result that is too short.
        ASSERT_EQ(result.result.size(), c.expected.size());
        // has_intersection must agree with whether any crossing was returned.
        EXPECT_EQ(result.has_intersection(), !c.expected.empty());
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_TRUE(result.result[i].inexact_equal(c.expected[i], 1e-12))
                << result.result[i] << " vs " << c.expected[i];
        }
    }
}

// Far from the origin, cancellation could move the crossings off the sphere, so each crossing must
// lie within 1e-9 of the radius.
TEST(SegmentSphereIntersection, CrossingsLieOnTheSphere) {
    // A long, slightly tilted segment through a small sphere far from the origin.
    const Point3D centre{{1000.25, -500.5, 3.0}};
    const double radius = 0.125;
    const Segment<3> segment{Point3D{{990.0, -500.5, 3.0}}, Point3D{{1010.0, -500.45, 3.001}}};
    const auto result = segment_sphere_intersection(segment, Sphere<3>{centre, radius});
    ASSERT_EQ(result.result.size(), 2u);
    for (const auto& crossing : result.result) {
        EXPECT_NEAR(point_point_distance(crossing, centre), radius, 1e-9);
    }
    // The segment runs from x = 990 to x = 1010, so the crossing met first has the smaller x.
    EXPECT_LT(result.result[0].value(0), result.result[1].value(0));
}

// NaN or infinite coordinates and a NaN radius give an empty result, while a negative radius
// throws CorvaneException.
TEST(SegmentSphereIntersection, BadInput) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Point3D origin{{0, 0, 0}};
    const Point3D far{{2, 0, 0}};
    EXPECT_TRUE(
        segment_sphere_intersection(Segment<3>{Point3D{{nan, 0, 0}}, far}, Sphere<3>{origin, 1.0})
            .result.empty());
    EXPECT_TRUE(segment_sphere_intersection(Segment<3>{origin, Point3D{{inf, 0, 0}}},
                                            Sphere<3>{origin, 1.0})
                    .result.empty());
    EXPECT_TRUE(segment_sphere_intersection(Segment<3>{origin, far}, Sphere<3>{origin, nan})
                    .result.empty());
    EXPECT_THROW(segment_sphere_intersection(Segment<3>{origin, far}, Sphere<3>{origin, -1.0}),
                 CorvaneException);
}

// The circle is centred at (0, 1) with radius 2, and the line y = 1 runs through its centre, so it
// crosses at x = -2 and x = 2.
TEST(SegmentSphereIntersection, TwoDimensions) {
    const auto result = segment_sphere_intersection(Segment<2>{Point2D{{-3, 1}}, Point2D{{3, 1}}},
                                                    Sphere<2>{Point2D{{0, 1}}, 2.0});
    ASSERT_EQ(result.result.size(), 2u);
    EXPECT_TRUE(result.result[0].inexact_equal(Point2D{{-2, 1}}, 1e-12));
    EXPECT_TRUE(result.result[1].inexact_equal(Point2D{{2, 1}}, 1e-12));
}

}  // namespace
}  // namespace zelvar
