#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include <zelvar/geometry/distance.h>

namespace zelvar {
namespace {

constexpr char division_message[] =
    "[Point::operator/] Cannot divide Point by something close to zero";

TEST(PointDivision, GuardIsAbsoluteAndRejectsNotANumber) {
    const Point3D point{{1.0, -2.0, 4.0}};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const double divisor : {0.0, -0.0, 1e-30, -1e-30, 1e-31, nan}) {
        try {
            (void)(point / divisor);
            ADD_FAILURE() << "no exception for divisor " << divisor;
        } catch (const CorvaneException& error) {
            EXPECT_STREQ(error.what(), division_message);
        }
    }
    for (const double divisor : {2e-30, -2e-30, 2.0, std::numeric_limits<double>::infinity()}) {
        const Point3D quotient = point / divisor;
        for (local_index_t i = 0; i < 3; ++i) {
            EXPECT_EQ(quotient.value(i), point.value(i) / divisor);
        }
    }
}

TEST(PointArithmetic, SumAndDifferenceAreCoordinateWise) {
    const Point2D a{{1.5, -2.0}};
    const Point2D b{{0.25, 4.0}};
    EXPECT_EQ(a + b, Point2D({1.75, 2.0}));
    EXPECT_EQ(a - b, Point2D({1.25, -6.0}));
    EXPECT_EQ((a + b) / 2.0, Point2D({0.875, 1.0}));
    EXPECT_EQ(2.0 * a, Point2D({3.0, -4.0}));
}

TEST(Distance, EuclideanAndTriangleArea) {
    EXPECT_DOUBLE_EQ(point_point_distance(Point3D{{0, 0, 0}}, Point3D{{1, 2, 2}}), 3.0);
    EXPECT_DOUBLE_EQ(point_point_distance(Point2D{{-1, 1}}, Point2D{{2, 5}}), 5.0);
    const Point3D p0{{0, 0, 1}}, p1{{2, 0, 1}}, p2{{0, 3, 1}};
    EXPECT_DOUBLE_EQ(triangle_area(Triangle<3>{p0, p1, p2}), 3.0);
    const Point2D q0{{0, 0}}, q1{{0, 3}}, q2{{2, 0}};
    EXPECT_DOUBLE_EQ(triangle_area(Triangle<2>{q0, q1, q2}), 3.0);
}

TEST(Triangle, RefersToThePointsItWasBuiltOn) {
    Point3D p0{{0, 0, 0}}, p1{{1, 0, 0}}, p2{{0, 1, 0}};
    const Triangle<3> triangle{p0, p1, p2};
    p1.set_value(0, 5.0);
    EXPECT_EQ(&triangle.vertices()[1].get(), &p1);
    EXPECT_EQ(triangle.vertices()[1].get().value(0), 5.0);
}

}  // namespace
}  // namespace zelvar
