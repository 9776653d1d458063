// Round-half-to-even conversion of script numbers.
#include "script/ScriptNumberUtil.h"

#include <cmath>

int32_t ScriptNumberUtil::toInteger(double number)
{
    if (!(number > -2147483649.0 && number < 2147483648.0)) {
        return INT32_MIN;
    }
    // Most script numbers are whole already: no rounding to decide.
    const int32_t truncated = static_cast<int32_t>(number);
    if (static_cast<double>(truncated) == number) {
        return truncated;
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

int32_t ScriptNumberUtil::toInteger(lua_State* state, int index)
{
    // lua_tonumber converts numeric texts and gives 0 for everything else.
    return toInteger(static_cast<double>(lua_tonumber(state, index)));
}
