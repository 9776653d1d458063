// Round-half-to-even conversion of script numbers with a fraction.
#include "script/ScriptNumberUtil.h"

#include <cmath>

int32_t ScriptNumberUtil::roundToInteger(double number)
{
    if (std::isnan(number)) {
        return INT32_MIN;
    }
    // Far out, saturated before rounding: from here on every value the
    // rounding sees holds its integers exactly, and every cast is in range.
    if (number < -2147483649.0) {
        return INT32_MIN;
    }
    if (number > 4294967296.0) {
        return INT32_MAX;
    }
    double whole = std::floor(number);
    double fraction = number - whole;
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0.0)) {
        whole += 1.0;
    }
    if (whole < -2147483648.0) {
        return INT32_MIN;
    }
    if (whole <= 2147483647.0) {
        return static_cast<int32_t>(whole);
    }
    // A script writes a 32-bit mask as 0xFFFFFFFF: the unsigned range keeps
    // its bits.
    if (whole <= 4294967295.0) {
        return static_cast<int32_t>(static_cast<int64_t>(whole) - 4294967296LL);
    }
    return INT32_MAX;
}
