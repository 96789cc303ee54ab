/*
 * Checks Point division and arithmetic, point_point_distance, triangle_area, and Triangle's hold
 * on its points. Distance cases build 2D and 3D points from the leading coordinates of the same
 * arrays through first_coordinates and expect_distance, and compare finite results within a few
 * epsilons. Non-finite results are compared through same(), which matches bits or requires both
 * values to be not a number. A seeded random sweep compares the distance with the square root of
 * point_point_squared_distance bit for bit.
 */
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <zelvar/geometry/distance.h>

namespace zelvar {
namespace {

// Compared exactly with STREQ, so any change to the text fails the test.
constexpr char division_message[] =
    "[Point::operator/] Cannot divide Point by something close to zero";

// Divisors of magnitude up to 1e-30 and NaN must throw while ±2e-30 must not, which puts a fixed
// bound between the two that does not depend on the point's coordinates.
TEST(PointDivision, GuardIsAbsoluteAndRejectsNotANumber) {
    const Point3D point{{1.0, -2.0, 4.0}};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const double divisor : {0.0, -0.0, 1e-30, -1e-30, 1e-31, nan}) {
        try {
            (void)(point / divisor);
            // Reached only when the division did not throw.
            ADD_FAILURE() << "no exception for divisor " << divisor;
        } catch (const CorvaneException& error) {
            EXPECT_STREQ(error.what(), division_message);
        }
    }
    // Dividing by infinity gives coordinates of ±0; EXPECT_EQ treats those as equal to the
    // expected quotient.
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
    // (1.75, 2.0) / 2 gives (0.875, 1.0).
    EXPECT_EQ((a + b) / 2.0, Point2D({0.875, 1.0}));
    EXPECT_EQ(2.0 * a, Point2D({3.0, -4.0}));
}

TEST(Distance, EuclideanAndTriangleArea) {
    // 1² + 2² + 2² = 9, giving 3; in 2D the differences 3 and 4 give 5.
    EXPECT_DOUBLE_EQ(point_point_distance(Point3D{{0, 0, 0}}, Point3D{{1, 2, 2}}), 3.0);
    EXPECT_DOUBLE_EQ(point_point_distance(Point2D{{-1, 1}}, Point2D{{2, 5}}), 5.0);
    const Point3D p0{{0, 0, 1}}, p1{{2, 0, 1}}, p2{{0, 3, 1}};
    EXPECT_DOUBLE_EQ(triangle_area(Triangle<3>{p0, p1, p2}), 3.0);
    const Point2D q0{{0, 0}}, q1{{0, 3}}, q2{{2, 0}};
    // q0, q1, q2 run clockwise (cross product -6) yet must still give area 3, so the area is
    // unsigned.
    EXPECT_DOUBLE_EQ(triangle_area(Triangle<2>{q0, q1, q2}), 3.0);
}

// Equal bits, or both not a number (whose sign and payload the hardware picks).
bool same(double a, double b) {
    // NaN never compares equal, even to itself, so it is handled before the bit comparison, which
    // also tells +0 from -0.
    if (std::isnan(a) || std::isnan(b)) {
        return std::isnan(a) && std::isnan(b);
    }
    std::uint64_t a_bits = 0;
    std::uint64_t b_bits = 0;
    // memcpy reads the bit pattern without breaking aliasing rules.
    std::memcpy(&a_bits, &a, sizeof(a));
    std::memcpy(&b_bits, &b, sizeof(b));
    return a_bits == b_bits;
}

template <index_t dim>
Point<dim> first_coordinates(const std::array<double, 3>& values) {
    Point<dim> point;
    for (local_index_t i = 0; i < dim; ++i) {
        point.set_value(i, values[i]);
    }
    return point;
}

template <index_t dim>
void expect_distance(const std::array<double, 3>& a, const std::array<double, 3>& b,
                     double expected) {
    // For an expected 0 the tolerance is 0, so the coincident case must be exact. Distance must
    // also be symmetric and equal to length(p - q) bit for bit.
    const Point<dim> p = first_coordinates<dim>(a);
    const Point<dim> q = first_coordinates<dim>(b);
    const double distance = point_point_distance(p, q);
    if (std::isfinite(expected)) {
        // A few roundings: the differences, the sum of squares and the square root.
        EXPECT_NEAR(distance, expected, 4 * std::numeric_limits<double>::epsilon() * expected)
            << dim;
    } else {
        EXPECT_TRUE(same(distance, expected)) << dim << ": " << distance;
    }
    EXPECT_TRUE(same(point_point_distance(q, p), distance)) << dim;
    EXPECT_TRUE(same(length(p - q), distance)) << dim;
}

TEST(Distance, NoOverflowOrUnderflowForFiniteCoordinates) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double largest = std::numeric_limits<double>::max();
    const double denormal = std::numeric_limits<double>::denorm_min();
    struct Case {
        std::string name;
        std::array<double, 3> a;
        std::array<double, 3> b;
        // Between the first two coordinates, then all three.
        double expected_2d;
        double expected_3d;
    };
    const std::vector<Case> cases{
        {"1e200 apart", {{1e200, -1e200, 0}}, {{-2e200, 3e200, 1.2e201}}, 5e200, 1.3e201},
        {"just past the square root of the largest double",
         {{0, 0, 0}},
         {{1e154, 1e154, 1e154}},
         std::sqrt(2.0) * 1e154,
         std::sqrt(3.0) * 1e154},
        {"the largest double", {{largest, 0, 0}}, {{0, 0, 0}}, largest, largest},
        {"1e-200 apart", {{1e-200, 0, 1}}, {{4e-200, 4e-200, 1}}, 5e-200, 5e-200},
        {"subnormal differences",
         {{0, 0, 0}},
         {{3 * denormal, 4 * denormal, 12 * denormal}},
         5 * denormal,
         13 * denormal},
        {"beyond the largest double", {{0, 0, 0}}, {{largest, largest, 0}}, inf, inf},
        {"a difference that overflows", {{1.5e308, 0, 0}}, {{-1.5e308, 0, 0}}, inf, inf},
        {"infinite coordinate", {{1, inf, 2}}, {{0, 0, 0}}, inf, inf},
        {"minus infinity", {{0, 0, -inf}}, {{1, 1, 1}}, std::sqrt(2.0), inf},
        {"infinity on both sides", {{inf, 0, 0}}, {{inf, 1, 0}}, nan, nan},
        {"not a number", {{0, nan, 0}}, {{1e300, 1e300, 0}}, nan, nan},
        {"coincident", {{1e-300, 7, -2}}, {{1e-300, 7, -2}}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_distance<2>(c.a, c.b, c.expected_2d);
        expect_distance<3>(c.a, c.b, c.expected_3d);
    }
    // Where the squared distance is a normal number, the square root of it, to the bit.
    std::mt19937_64 random{7};
    std::uniform_real_distribution<double> mantissa{-1.0, 1.0};
    std::uniform_int_distribution<int> exponent{-450, 450};
    // ldexp gives a value in (-1, 1) times 2^e, with e from -450 to 450.
    const auto coordinate = [&] { return std::ldexp(mantissa(random), exponent(random)); };
    for (int k = 0; k < 1000; ++k) {
        const Point3D a{{coordinate(), coordinate(), coordinate()}};
        const Point3D b{{coordinate(), coordinate(), coordinate()}};
        const Point2D p{{a.value(0), a.value(1)}};
        const Point2D q{{b.value(0), b.value(1)}};
        EXPECT_TRUE(same(point_point_distance(a, b), std::sqrt(point_point_squared_distance(a, b))))
            << a << ", " << b;
        EXPECT_TRUE(same(point_point_distance(p, q), std::sqrt(point_point_squared_distance(p, q))))
            << p << ", " << q;
    }
}

TEST(Distance, TriangleAreaAtLargeAndSmallScales) {
    // Legs of 2 and 3 along x and y: an area of 3 times the scale squared.
    for (const double scale : {1e100, 1e-100, 1e150}) {
        SCOPED_TRACE(scale);
        // The legs are 2·scale and 3·scale, so the area is 3·scale². At 1e150 the squared
        // cross-product length, 36e600, would exceed the double range; at 1e-100 it would
        // underflow.
        const Point3D p0{{scale, scale, scale}};
        const Point3D p1{{3 * scale, scale, scale}};
        const Point3D p2{{scale, 4 * scale, scale}};
        const double expected = 3 * scale * scale;
        EXPECT_NEAR(triangle_area(Triangle<3>{p0, p1, p2}), expected,
                    4 * std::numeric_limits<double>::epsilon() * expected);
    }
}

TEST(Triangle, RefersToThePointsItWasBuiltOn) {
    Point3D p0{{0, 0, 0}}, p1{{1, 0, 0}}, p2{{0, 1, 0}};
    const Triangle<3> triangle{p0, p1, p2};
    // Changing p1 after construction shows through the triangle, so it must not outlive the points
    // it was built on.
    p1.set_value(0, 5.0);
    EXPECT_EQ(&triangle.vertices()[1].get(), &p1);
    EXPECT_EQ(triangle.vertices()[1].get().value(0), 5.0);
}

}  // namespace
}  // namespace zelvar
