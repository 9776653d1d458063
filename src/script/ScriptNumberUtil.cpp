// Round-half-to-even conversion of script numbers with a fraction.
#include "script/ScriptNumberUtil.h"

#include <cmath>

int32_t ScriptNumberUtil::roundToInteger(double number)
{
    if (!(number > -2147483649.0 && number < 2147483648.0)) {
        return INT32_MIN;
    }
    double whole = std::floor(number);
    double fraction = number - whole;
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0.0)) {
        whole += 1.0;
    }
    if (whole > 2147483647.0) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(whole);
}
