// Rounding of script numbers to integers.
#include "script/ScriptNumberUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <lua.hpp>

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

TEST(ScriptNumberUtil, OutOfRangeAndNanGiveIntegerIndefinite)
{
    for (double in : {2147483648.0, 2147483647.6, -2147483649.0, -2147483648.6, 1e300, -1e300, HUGE_VAL, -HUGE_VAL,
                      std::nan("")}) {
        EXPECT_EQ(ScriptNumberUtil::toInteger(in), INT32_MIN) << in;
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
    lua_pushboolean(state, 1);
    EXPECT_EQ(ScriptNumberUtil::toInteger(state, -1), 0);
    lua_close(state);
}
