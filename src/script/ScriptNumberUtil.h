// The one conversion of script numbers to 32-bit integers used by the whole
// script host (entity ids, integer arguments, the math library's ranges).
#pragma once

#include <lua.hpp>

#include <cstdint>

class ScriptNumberUtil {
public:
    // Rounds to the nearest integer, halves to even (2.5 gives 2, 3.5 gives
    // 4, -2.5 gives -2), as the engine's 32-bit build did; lua_tointeger
    // truncates on 64-bit builds, so it is never used for this. NaN and
    // results outside the 32-bit range give INT32_MIN, the x86 "integer
    // indefinite" value.
    static int32_t toInteger(double number);
    // The value at a stack index: a number, or a numeric text converted as
    // Lua converts it; any other value gives 0.
    static int32_t toInteger(lua_State* state, int index);
};
