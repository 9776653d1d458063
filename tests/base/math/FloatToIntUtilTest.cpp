// Float-to-int conversions of outside values: truncation toward zero inside
// the range, the range's ends beyond it, 0 or a refusal for NaN.
#include "base/math/FloatToIntUtil.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <ostream>

namespace {

// One input with its expected result from both conversions. inRange matters only when inByteRange
// is true.
struct ConvertCase {
    double value;
    int saturated;
    bool inByteRange;  // [-128, 127]
    int inRange;
};

// GoogleTest finds this by argument lookup and prints the value instead of the raw bytes of the
// struct.
void PrintTo(const ConvertCase& c, std::ostream* os) { *os << c.value; }

class FloatToIntUtilTest : public ::testing::TestWithParam<ConvertCase> {};

TEST_P(FloatToIntUtilTest, TruncatesSaturatesAndRefuses)
{
    const ConvertCase& c = GetParam();
    EXPECT_EQ(FloatToIntUtil::truncSaturated(c.value), c.saturated) << c.value;
    // A marker outside the byte range: if it survives, a refusal has left the output untouched.
    int out = 12345;
    EXPECT_EQ(FloatToIntUtil::truncInRange(c.value, -128, 127, out), c.inByteRange) << c.value;
    EXPECT_EQ(out, c.inByteRange ? c.inRange : 12345) << c.value;
}

const double kInf = std::numeric_limits<double>::infinity();

// The range is checked after truncation: 127.99 becomes 127 and -128.5 becomes -128, both
// accepted, while 128.0 and -129.0 are refused. The saturated form clamps only at the int limits
// and turns NaN into 0.
INSTANTIATE_TEST_SUITE_P(
    Extremes, FloatToIntUtilTest,
    ::testing::Values(ConvertCase{0.0, 0, true, 0}, ConvertCase{-0.0, 0, true, 0}, ConvertCase{2.9, 2, true, 2},
                      ConvertCase{-2.9, -2, true, -2}, ConvertCase{127.99, 127, true, 127},
                      ConvertCase{128.0, 128, false, 0}, ConvertCase{-128.5, -128, true, -128},
                      ConvertCase{-129.0, -129, false, 0}, ConvertCase{1e-45, 0, true, 0},
                      ConvertCase{-1e-30, 0, true, 0}, ConvertCase{2147483647.0, INT_MAX, false, 0},
                      ConvertCase{2147483647.9, INT_MAX, false, 0}, ConvertCase{2147483648.0, INT_MAX, false, 0},
                      ConvertCase{-2147483648.0, INT_MIN, false, 0}, ConvertCase{-2147483649.0, INT_MIN, false, 0},
                      ConvertCase{1e30, INT_MAX, false, 0}, ConvertCase{3e38, INT_MAX, false, 0},
                      ConvertCase{-3e38, INT_MIN, false, 0}, ConvertCase{kInf, INT_MAX, false, 0},
                      ConvertCase{-kInf, INT_MIN, false, 0},
                      ConvertCase{std::numeric_limits<double>::quiet_NaN(), 0, false, 0}));

TEST(FloatToIntUtil, TheWholeIntRangeIsReachable)
{
    int out = 0;
    // The input lies above INT_MAX but truncates to it, so comparing the raw value with the limit
    // would wrongly refuse it. A double holds the half exactly at this size. The same applies at
    // the lower end.
    EXPECT_TRUE(FloatToIntUtil::truncInRange(2147483647.5, INT_MIN, INT_MAX, out));
    EXPECT_EQ(out, INT_MAX);
    EXPECT_TRUE(FloatToIntUtil::truncInRange(-2147483648.5, INT_MIN, INT_MAX, out));
    EXPECT_EQ(out, INT_MIN);
    // One whole step above INT_MAX is the first value refused.
    EXPECT_FALSE(FloatToIntUtil::truncInRange(2147483648.0, INT_MIN, INT_MAX, out));
}

}  // namespace
