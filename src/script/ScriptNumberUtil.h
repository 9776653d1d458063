// The one conversion of script numbers to 32-bit integers used by the whole
// script host (entity ids, integer arguments, the math library's ranges).
#pragma once

#include <lua.hpp>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstdint>

class ScriptNumberUtil {
public:
    // Rounds to the nearest integer, halves to even (2.5 gives 2, 3.5 gives
    // 4, -2.5 gives -2), as the engine's 32-bit build did; lua_tointeger
    // truncates on 64-bit builds, so it is never used for this. Results from
    // 2^31 up to 2^32 - 1 wrap to the same 32 bits (a mask written as
    // 0xFFFFFFFF is every bit, -1); further out they saturate to INT32_MIN
    // or INT32_MAX. NaN gives INT32_MIN, the x86 "integer indefinite" value.
    static int32_t toInteger(double number)
    {
        // Most script numbers are whole and in range: no rounding to
        // decide, and no call (this runs for every integer argument).
#if defined(__SSE2__)
        // The SSE2 truncation is defined for every input: out of range and
        // NaN give INT32_MIN, which equals the number only when the number
        // is INT32_MIN itself, so no range test is needed before it.
        const int32_t truncated = _mm_cvttsd_si32(_mm_set_sd(number));
        if (static_cast<double>(truncated) == number) {
            return truncated;
        }
#else
        if (number > -2147483649.0 && number < 2147483648.0) {
            const int32_t truncated = static_cast<int32_t>(number);
            if (static_cast<double>(truncated) == number) {
                return truncated;
            }
        }
#endif
        return roundToInteger(number);
    }
    // The value at a stack index: a number, or a numeric text converted as
    // Lua converts it; any other value gives 0.
    static int32_t toInteger(lua_State* state, int index)
    {
        // lua_tonumber converts numeric texts and gives 0 for everything else.
        return toInteger(static_cast<double>(lua_tonumber(state, index)));
    }

private:
    // The rounding itself, for numbers with a fraction or out of range.
    static int32_t roundToInteger(double number);
};
