/*
 * Checks that round_trip_string writes each double as the shortest text that strtod reads back to
 * the same number and sign. The cases cover fractions, large and tiny magnitudes, the smallest
 * subnormal, signed zeros, infinities and NaN. Points are checked to join their coordinates, each
 * written this way, with single spaces.
 */
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <zelvar/basic/round_trip_string.h>
#include <zelvar/geometry/point.h>

namespace zelvar {
namespace {

TEST(RoundTripString, WritesTheShortestTextThatReadsBackTheSameNumber) {
    struct Case {
        double value;
        std::string text;
    };
    const double infinity = std::numeric_limits<double>::infinity();
    const std::vector<Case> cases{
        {-0.2, "-0.2"},
        {-1.0, "-1"},
        {0.1, "0.1"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1.0 / 3.0, "0.3333333333333333"},
        {123456789012.0, "123456789012"},
        {1e15, "1e+15"},
        {1e-6, "1e-06"},
        {1e-300, "1e-300"},
        {std::numeric_limits<double>::denorm_min(), "5e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {-std::numeric_limits<double>::min(), "-2.2250738585072014e-308"},
        {0.0, "0"},
        {-0.0, "-0"},
        {infinity, "inf"},
        {-infinity, "-inf"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
    };
    for (const Case& c : cases) {
        const std::string text = round_trip_string(c.value);
        EXPECT_EQ(text, c.text);
        // Only finite values are read back, so inf and nan are checked by their text alone.
        if (std::isfinite(c.value)) {
            const double read = std::strtod(text.c_str(), nullptr);
            EXPECT_EQ(read, c.value) << text;
            // The sign is checked on its own because -0.0 == 0.0 is true, so the equality above
            // could not tell "-0" from "0".
            EXPECT_EQ(std::signbit(read), std::signbit(c.value)) << text;
        }
    }
}

TEST(RoundTripString, PointsWriteTheirCoordinatesSo) {
    EXPECT_EQ((Point3D{{0.5, -0.2, 1e15}}.string()), "0.5 -0.2 1e+15");
    EXPECT_EQ((Point2D{{1.0 / 3.0, -1.0}}.string()), "0.3333333333333333 -1");
}

}  // namespace
}  // namespace zelvar
