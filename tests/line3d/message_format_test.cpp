/*
 * Runs remesh_lines with a size field that gives a bad length and checks the exact text of the
 * CorvaneException it throws. Each number is written in its shortest form, for example -0.2 and
 * not a padded form, and non-finite values are written as inf and nan. The point where the size
 * field was asked is written as three space-separated coordinates.
 */
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <zelvar/basic/corvane_exception.h>
#include <zelvar/line3d/remesh_lines.h>

#include "remesh_test_support.h"

namespace zelvar {
namespace {

TEST(MessageFormat, SizeFieldFailureWritesTheShortestNumbers) {
    struct Case {
        double size;
        std::string message;
    };
    const double infinity = std::numeric_limits<double>::infinity();
    // The field gives 0.5 below x = 0.2, so the walk's first step reaches x = 0.5, which is where
    // each message places the bad value.
    const std::vector<Case> cases{
        {-1.0, "[LineRemesher] The size field gives -1 at 0.5 0 0, not a positive finite length"},
        {-0.2,
         "[LineRemesher] The size field gives -0.2 at 0.5 0 0, not a positive finite "
         "length"},
        {0.0, "[LineRemesher] The size field gives 0 at 0.5 0 0, not a positive finite length"},
        {infinity,
         "[LineRemesher] The size field gives inf at 0.5 0 0, not a positive finite length"},
        {std::numeric_limits<double>::quiet_NaN(),
         "[LineRemesher] The size field gives nan at 0.5 0 0, not a positive finite length"},
    };
    for (const Case& c : cases) {
        BRep input;
        test::add_straight_line(input, {0, 3});
        // Sensible at the start, the bad value where the walk asks next.
        const test::FunctionSizeField metric{
            [&c](const Point<3>& point) { return point.value(0) < 0.2 ? 0.5 : c.size; }};
        test::PreparedRemeshing prepared{input, metric};
        try {
            remesh_lines(prepared.data);
            // This is reached only when remesh_lines returns without throwing for a bad size.
            ADD_FAILURE() << "no failure for " << c.size;
        } catch (const CorvaneException& error) {
            // The whole message is compared, including the "[LineRemesher]" prefix and the
            // coordinates.
            EXPECT_EQ(std::string{error.what()}, c.message);
        }
    }
}

}  // namespace
}  // namespace zelvar
