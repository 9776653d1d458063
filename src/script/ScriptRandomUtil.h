// math.random and math.randomseed over the engine-wide generator, so scripts
// and engine code draw from one seeded sequence.
#pragma once

#include <lua.hpp>

class ScriptRandomUtil {
public:
    // Replaces the two functions in the state's "math" table (the standard
    // libraries must be open).
    static void install(lua_State* state);

    // The library functions themselves, with Lua 5.1's formulas:
    // random() = (r % MAX) / MAX, random(m) = floor(random()*m) + 1,
    // random(m, n) = floor(random()*(n-m+1)) + m.
    static int random(lua_State* state);
    static int randomSeed(lua_State* state);
};
