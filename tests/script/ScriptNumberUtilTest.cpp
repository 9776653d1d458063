// Rounding of script numbers to integers.
#include "script/ScriptNumberUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <lua.hpp>

// Pins down how ScriptNumberUtil::toInteger turns a double or a Lua stack value into an int32_t.
// Two tables pair doubles with expected results, first halves going to the even neighbour, then
// values outside the signed range. The last test pushes one value at a time onto a bare Lua state
// and reads it at index -1.
TEST(ScriptNumberUtil, RoundsHalvesToEven)
{
    struct Case { double in; int32_t out; };
    for (Case c : {Case{2.5, 2}, Case{3.5, 4}, Case{3.7, 4}, Case{-2.5, -2}, Case{-3.5, -4}, Case{-3.7, -4},
                   Case{0.49999, 0}, Case{2.0, 2}, Case{-0.5, 0}, Case{1.5, 2}, Case{2147483647.0, 2147483647},
                   Case{-2147483648.0, INT32_MIN}, Case{-2147483648.4, INT32_MIN}, Case{-2147483647.5, -2147483648},
                   Case{2147483646.5, 2147483646}, Case{-0.0, 0}}) {
        EXPECT_EQ(ScriptNumberUtil::toInteger(c.in), c.out) << c.in;
    }
}

TEST(ScriptNumberUtil, TheUnsignedRangeWrapsAndFurtherOutSaturates)
{
    struct Case { double in; int32_t out; };
    // The results follow from rounding first and choosing the range afterwards: 2147483647.6
    // becomes 2147483648, which wraps by 2^32 to INT32_MIN, while 4294967295.5 becomes 4294967296,
    // one past the unsigned range, and saturates. Below INT32_MIN nothing wraps.
    for (Case c : {Case{2147483648.0, INT32_MIN}, Case{2147483647.6, INT32_MIN}, Case{4294967295.0, -1},
                   Case{4294967294.6, -1}, Case{3221225472.0, -1073741824}, Case{2147483649.5, -2147483646},
                   Case{4294967295.5, INT32_MAX}, Case{4294967296.0, INT32_MAX}, Case{4294967299.0, INT32_MAX},
                   Case{9007199254740992.0, INT32_MAX}, Case{1e300, INT32_MAX}, Case{HUGE_VAL, INT32_MAX},
                   Case{-2147483648.6, INT32_MIN}, Case{-2147483649.0, INT32_MIN}, Case{-2147483649.5, INT32_MIN},
                   Case{-4294967295.0, INT32_MIN}, Case{-1e300, INT32_MIN}, Case{-HUGE_VAL, INT32_MIN},
                   Case{std::nan(""), INT32_MIN}}) {
        EXPECT_EQ(ScriptNumberUtil::toInteger(c.in), c.out) << std::setprecision(17) << c.in;
    }
}

TEST(ScriptNumberUtil, StackValuesConvertNumericTexts)
{
    lua_State* state = luaL_newstate();
    struct Case { const char* text; int32_t out; };
    for (Case c : {Case{"3.5", 4}, Case{"2.5", 2}, Case{" 7 ", 7}, Case{"0x10", 16}, Case{"abc", 0}, Case{"", 0}}) {
        lua_pushstring(state, c.text);
        EXPECT_EQ(ScriptNumberUtil::toInteger(state, -1), c.out) << c.text;
        lua_pop(state, 1);
    }
    lua_pushnumber(state, 3.7);
    EXPECT_EQ(ScriptNumberUtil::toInteger(state, -1), 4);
    // A boolean is neither a number nor a numeric text, so it gives 0 just as "abc" does.
    lua_pushboolean(state, 1);
    EXPECT_EQ(ScriptNumberUtil::toInteger(state, -1), 0);
    lua_close(state);
}
