// Checked float-to-int conversions.
#include "base/math/FloatToIntUtil.h"

#include <cmath>
#include <limits>

int FloatToIntUtil::truncSaturated(double value)
{
    // NaN fails both range comparisons below and would otherwise reach the cast.
    if (std::isnan(value))
        return 0;
    const double truncated = std::trunc(value);
    // Both ends are exact doubles.
    if (truncated <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    if (truncated >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return static_cast<int>(truncated);
}

bool FloatToIntUtil::truncInRange(double value, int low, int high, int& out)
{
    if (std::isnan(value))
        return false;
    const double truncated = std::trunc(value);
    // The limits apply after truncation: with low 0 and high 10, both -0.5 and 10.9 pass, giving 0
    // and 10. As the limits are ints, the cast below is defined.
    if (!(truncated >= low && truncated <= high))
        return false;
    out = static_cast<int>(truncated);
    return true;
}
