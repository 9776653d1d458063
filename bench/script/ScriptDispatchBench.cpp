// The cost of a script call through the engine's dispatch (by name, with the
// arguments converted into a call frame) beside a plain C function that Lua
// calls directly, in the same million-call script loop. The plain functions
// do what any binding of this engine must do with the same call: check each
// argument's kind before reading it (a numeric text is a text, a missing or
// wrong argument is 0, never a script error), convert whole numbers the
// engine's one way, and push the result. A method call is also set beside a
// plain function called the same way (entity id and two numbers) that finds
// its entity and checks its kind, as a hand-written method binding must. The
// unchecked plain function (lua_tonumber only, so "5" reads as 5 and nil as
// 0) is kept as a reference figure. The loops take turns for several rounds
// and each figure is its fastest round in the thread's CPU time, so a loaded
// machine disturbs the ratio less.
#include "base/util/Entity.h"
#include "base/util/EntityRegistry.h"
#include "script/Class.h"
#include "script/ClassRegistry.h"
#include "script/LuaScriptSystem.h"
#include "script/Method.h"
#include "script/ScriptCallFrame.h"
#include "script/ScriptNumberUtil.h"
#include "script/ScriptStubUtil.h"

#include "support/BenchSink.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <string>

namespace {

constexpr int CALLS = 1000000;
constexpr int ROUNDS = 7;

void bitAndNative(void*, ScriptCallFrame& frame)
{
    frame.result(0).setInt(frame.arg(0).getInt() & frame.arg(1).getInt());
}

// An integer argument as a checked binding reads it: a number converted,
// anything else (a numeric text included) 0.
int32_t checkedInteger(lua_State* state, int index)
{
    return lua_type(state, index) == LUA_TNUMBER ? ScriptNumberUtil::toInteger(state, index) : 0;
}

int bitAndPlain(lua_State* state)
{
    int a = checkedInteger(state, 1);
    int b = checkedInteger(state, 2);
    lua_pushnumber(state, static_cast<lua_Number>(a & b));
    return 1;
}

// Without the kind checks: reads numeric texts as numbers and nil as 0,
// which no binding of the engine may do. A reference figure only.
int bitAndUnchecked(lua_State* state)
{
    int a = ScriptNumberUtil::toInteger(state, 1);
    int b = ScriptNumberUtil::toInteger(state, 2);
    lua_pushnumber(state, static_cast<lua_Number>(a & b));
    return 1;
}

constexpr uint32_t BENCH_KIND = EntityKind::TRANSFORM_GROUP;

// What a hand-written binding of the method does with the same arguments:
// it too must turn the id (a number or a text) into its entity and make sure
// the entity is of its class before it can act on it, but it knows its one
// class and so looks up nothing else.
int bitAndPlainMethod(lua_State* state)
{
    const int idType = lua_type(state, 1);
    if (idType != LUA_TNUMBER && idType != LUA_TSTRING) {
        return 0;
    }
    Entity* entity = EntityRegistry::getInstance().findEntity(ScriptNumberUtil::toInteger(state, 1));
    if (entity == nullptr || (entity->getKindBits() & BENCH_KIND) == 0) {
        return 0;
    }
    int a = checkedInteger(state, 2);
    int b = checkedInteger(state, 3);
    lua_pushnumber(state, static_cast<lua_Number>(a & b));
    return 1;
}

// The Lua API calls the dispatch cannot do without, and nothing else: the
// name constant read from the stub's upvalue and each argument's kind before
// its value (a numeric text must stay a text; past the stack top the kind
// reads as none, so the argument count is not needed). The floor under the
// global call's ratio while calls go through the public API.
int bitAndApiFloor(lua_State* state)
{
    BenchSink::keep(lua_touserdata(state, lua_upvalueindex(1)));
    lua_pushnumber(state, static_cast<lua_Number>(checkedInteger(state, 1) & checkedInteger(state, 2)));
    return 1;
}

class BenchEntity : public Entity {
public:
    BenchEntity() : Entity("bench", true) { addKindBits(BENCH_KIND); }
    const char* getClassName() const override { return "BenchLeaf"; }
};

double threadSeconds()
{
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// CPU seconds for the loop calling `call` (a Lua expression in i).
double timeLoop(LuaScriptSystem& system, const std::string& call)
{
    std::string code = "local sum = 0 for i = 1, " + std::to_string(CALLS) + " do sum = sum + " + call +
                       " end result = sum";
    const double start = threadSeconds();
    system.loadString(code.c_str());
    return threadSeconds() - start;
}

void BM_DispatchVsPlainCFunction(benchmark::State& state)
{
    // A three-level class chain, so the method lookup climbs two parents.
    static bool registered = false;
    if (!registered) {
        registered = true;
        Class* base = new Class("BenchBase", nullptr, nullptr);
        base->addMethod(Method("benchMethod", &bitAndNative, {SV_INT, SV_INT}, {SV_INT}));
        ClassRegistry::getInstance().registerClass(base);
        Class* middle = new Class("BenchMiddle", nullptr, base);
        ClassRegistry::getInstance().registerClass(middle);
        ClassRegistry::getInstance().registerClass(new Class("BenchLeaf", nullptr, middle));
    }
    LuaScriptSystem system(false);
    IScriptSystem::instancePointer() = &system;
    system.registerMethod(&ScriptStubUtil::globalFunction, Method("bitAND", &bitAndNative, {SV_INT, SV_INT}, {SV_INT}));
    system.registerFunction(&ScriptStubUtil::classMethod, "benchMethod");
    lua_register(system.getState(), "plainBitAND", &bitAndPlain);
    lua_register(system.getState(), "plainMethodBitAND", &bitAndPlainMethod);
    lua_register(system.getState(), "uncheckedBitAND", &bitAndUnchecked);
    lua_pushlightuserdata(system.getState(), const_cast<char*>("bitAND"));
    lua_pushcclosure(system.getState(), &bitAndApiFloor, 1);
    lua_setglobal(system.getState(), "apiFloorBitAND");
    BenchEntity entity;
    lua_pushnumber(system.getState(), entity.getId());
    lua_setglobal(system.getState(), "benchId");

    double global = 0, method = 0, plain = 0, plainMethod = 0, apiFloor = 0, unchecked = 0;
    for (auto _ : state) {
        global = method = plain = plainMethod = apiFloor = unchecked = 1e9;
        for (int round = 0; round < ROUNDS; ++round) {
            global = std::min(global, timeLoop(system, "bitAND(i, 255)"));
            method = std::min(method, timeLoop(system, "benchMethod(benchId, i, 255)"));
            plain = std::min(plain, timeLoop(system, "plainBitAND(i, 255)"));
            plainMethod = std::min(plainMethod, timeLoop(system, "plainMethodBitAND(benchId, i, 255)"));
            apiFloor = std::min(apiFloor, timeLoop(system, "apiFloorBitAND(i, 255)"));
            unchecked = std::min(unchecked, timeLoop(system, "uncheckedBitAND(i, 255)"));
        }
        state.SetIterationTime(global + method + plain + plainMethod + apiFloor + unchecked);
    }
    state.counters["global_ns_per_call"] = global * 1e9 / CALLS;
    state.counters["method_ns_per_call"] = method * 1e9 / CALLS;
    state.counters["plain_ns_per_call"] = plain * 1e9 / CALLS;
    state.counters["plain_method_ns_per_call"] = plainMethod * 1e9 / CALLS;
    state.counters["api_floor_ns_per_call"] = apiFloor * 1e9 / CALLS;
    state.counters["unchecked_plain_ns_per_call"] = unchecked * 1e9 / CALLS;
    state.counters["global_vs_plain"] = global / plain;
    state.counters["method_vs_plain"] = method / plain;
    state.counters["method_vs_plain_method"] = method / plainMethod;
    std::printf("1M calls, best of %d: dispatched global %.3f s, dispatched method %.3f s, plain lua_CFunction %.3f s, "
                "plain method-shaped %.3f s, API floor %.3f s, unchecked plain %.3f s; ratio global/plain %.2f, "
                "method/plain %.2f, method/plain method %.2f, API floor/plain %.2f\n",
                ROUNDS, global, method, plain, plainMethod, apiFloor, unchecked, global / plain, method / plain,
                method / plainMethod, apiFloor / plain);
    IScriptSystem::instancePointer() = nullptr;
}

}  // namespace

BENCHMARK(BM_DispatchVsPlainCFunction)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
