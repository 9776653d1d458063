// The script math library's random functions on LcgRandom.
#include "script/ScriptRandomUtil.h"

#include "base/math/LcgRandom.h"
#include "script/ScriptNumberUtil.h"

#include <cmath>

namespace {

// luaL_checkint, but with the engine's rounding instead of truncation.
int checkInt(lua_State* state, int index)
{
    // luaL_checknumber raises a Lua error for a value that is not a number, so the conversion only
    // ever sees a number; 2.5 becomes 2.
    return ScriptNumberUtil::toInteger(static_cast<double>(luaL_checknumber(state, index)));
}

}  // namespace

void ScriptRandomUtil::install(lua_State* state)
{
    lua_getglobal(state, "math");
    // Without a math table nothing is replaced, and the pop below still removes the one value
    // pushed by lua_getglobal.
    if (lua_istable(state, -1)) {
        lua_pushcfunction(state, &ScriptRandomUtil::random);
        lua_setfield(state, -2, "random");
        lua_pushcfunction(state, &ScriptRandomUtil::randomSeed);
        lua_setfield(state, -2, "randomseed");
    }
    lua_pop(state, 1);
}

int ScriptRandomUtil::random(lua_State* state)
{
    // The remainder is below MAX, so r stays below 1. The draw comes before the argument checks,
    // so even a call that fails advances the shared sequence.
    lua_Number r = static_cast<lua_Number>(LcgRandom::next() % LcgRandom::MAX) /
                   static_cast<lua_Number>(LcgRandom::MAX);
    switch (lua_gettop(state)) {
    case 0:
        lua_pushnumber(state, r);
        break;
    case 1: {
        int upper = checkInt(state, 1);
        luaL_argcheck(state, 1 <= upper, 1, "interval is empty");
        // With r = 0.5, random(6) gives floor(3) + 1 = 4.
        lua_pushnumber(state, std::floor(r * upper) + 1);
        break;
    }
    case 2: {
        int lower = checkInt(state, 1);
        int upper = checkInt(state, 2);
        luaL_argcheck(state, lower <= upper, 2, "interval is empty");
        // In lua_Number, so a range wider than int cannot overflow.
        lua_Number width = static_cast<lua_Number>(upper) - lower + 1;
        // With r = 0.5, random(-2, 2) has width 5 and gives floor(2.5) - 2 = 0.
        lua_pushnumber(state, std::floor(r * width) + lower);
        break;
    }
    default:
        return luaL_error(state, "wrong number of arguments");
    }
    return 1;
}

int ScriptRandomUtil::randomSeed(lua_State* state)
{
    // A negative seed wraps to unsigned: -1 seeds with 4294967295.
    LcgRandom::seed(static_cast<unsigned int>(checkInt(state, 1)));
    return 0;
}
