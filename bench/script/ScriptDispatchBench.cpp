// The cost of a script call through the engine's dispatch (by name, with the
// arguments converted into a call frame) beside a plain C function that Lua
// calls directly, in the same ten-million-call script loop.
#include "base/util/Entity.h"
#include "script/Class.h"
#include "script/ClassRegistry.h"
#include "script/LuaScriptSystem.h"
#include "script/Method.h"
#include "script/ScriptCallFrame.h"
#include "script/ScriptNumberUtil.h"
#include "script/ScriptStubUtil.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace {

constexpr int CALLS = 10000000;

void bitAndNative(void*, ScriptCallFrame& frame)
{
    frame.result(0).setInt(frame.arg(0).getInt() & frame.arg(1).getInt());
}

int bitAndPlain(lua_State* state)
{
    int a = ScriptNumberUtil::toInteger(state, 1);
    int b = ScriptNumberUtil::toInteger(state, 2);
    lua_pushnumber(state, static_cast<lua_Number>(a & b));
    return 1;
}

class BenchEntity : public Entity {
public:
    BenchEntity() : Entity("bench", true) {}
    const char* getClassName() const override { return "BenchLeaf"; }
};

// Seconds for the loop calling `call` (a Lua expression in i).
double timeLoop(LuaScriptSystem& system, const std::string& call)
{
    std::string code = "local sum = 0 for i = 1, " + std::to_string(CALLS) + " do sum = sum + " + call +
                       " end result = sum";
    auto start = std::chrono::steady_clock::now();
    system.loadString(code.c_str());
    auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(end - start).count();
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
    BenchEntity entity;
    lua_pushnumber(system.getState(), entity.getId());
    lua_setglobal(system.getState(), "benchId");

    double global = 0, method = 0, plain = 0;
    for (auto _ : state) {
        global = timeLoop(system, "bitAND(i, 255)");
        method = timeLoop(system, "benchMethod(benchId, i, 255)");
        plain = timeLoop(system, "plainBitAND(i, 255)");
        state.SetIterationTime(global + method + plain);
    }
    state.counters["global_ns_per_call"] = global * 1e9 / CALLS;
    state.counters["method_ns_per_call"] = method * 1e9 / CALLS;
    state.counters["plain_ns_per_call"] = plain * 1e9 / CALLS;
    state.counters["global_vs_plain"] = global / plain;
    state.counters["method_vs_plain"] = method / plain;
    std::printf("10M calls: dispatched global %.3f s, dispatched method %.3f s, plain lua_CFunction %.3f s; "
                "ratio global/plain %.2f, method/plain %.2f\n",
                global, method, plain, global / plain, method / plain);
    IScriptSystem::instancePointer() = nullptr;
}

}  // namespace

BENCHMARK(BM_DispatchVsPlainCFunction)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
