// The cost of the debug hook: a script loop with no debugger attached and
// with one attached but no breakpoint set (every call, return and line event
// then takes the debug lock and looks the line up); and one stop at a
// breakpoint beside a global table of a million entries, whose report
// cannot fit a message.
#include "script/LuaScriptSystem.h"

#include "script/DebugMessage.h"
#include "script/ScriptDebugListener.h"

#include <benchmark/benchmark.h>

namespace {

class SilentListener : public ScriptDebugListener {
public:
    void onBreak(const std::string&, int32_t) override {}
    void onLocals(uint32_t, const DebugVariable*) override {}
    void onCallstack(uint32_t, const DebugStackEntry*) override {}
    void onGlobals(uint32_t, const DebugVariable*) override {}
    void onReportTooLarge(uint8_t) override {}
    void onRefused(const std::string&) override {}
};

const char* const LOOP =
    "local function f(x) return x + 1 end\n"
    "local s = 0\n"
    "for i = 1, 10000 do\n"
    "  s = f(s)\n"
    "end\n";

void runLoop(benchmark::State& state, bool attached)
{
    LuaScriptSystem system(false);
    SilentListener listener;
    if (attached) {
        system.setDebugListener(&listener);
        system.addBreakpoint("elsewhere.lua", 1);
    }
    const std::string code = LOOP;
    for (auto _ : state) {
        system.loadBuffer(code.data(), code.size(), "loop.lua", nullptr);
    }
    system.setDebugListener(nullptr);
    state.SetItemsProcessed(state.iterations() * 10000);
}

void BM_LoopWithoutDebugger(benchmark::State& state)
{
    runLoop(state, false);
}
BENCHMARK(BM_LoopWithoutDebugger);

void BM_LoopWithDebuggerAttached(benchmark::State& state)
{
    runLoop(state, true);
}
BENCHMARK(BM_LoopWithDebuggerAttached);

// Lets the script go on once the last report of a stop is in.
class ResumingListener : public SilentListener {
public:
    explicit ResumingListener(LuaScriptSystem& system) : system_(system) {}
    void onGlobals(uint32_t, const DebugVariable*) override { system_.resume(); }
    void onReportTooLarge(uint8_t messageId) override
    {
        if (messageId == DBG_GLOBALS)
            system_.resume();
    }

private:
    LuaScriptSystem& system_;
};

void BM_StopBesideAMillionEntryGlobalTable(benchmark::State& state)
{
    LuaScriptSystem system(false);
    lua_State* lua = system.getState();
    lua_createtable(lua, 1000000, 0);
    for (int i = 1; i <= 1000000; ++i) {
        lua_pushinteger(lua, i);
        lua_rawseti(lua, -2, i);
    }
    lua_setglobal(lua, "big");
    ResumingListener listener(system);
    system.setDebugListener(&listener);
    const std::string code = "local a = 1\nlocal b = 2\n";
    for (auto _ : state) {
        system.addBreakpoint("stop.lua", 1);
        system.loadBuffer(code.data(), code.size(), "stop.lua", nullptr);
    }
    system.setDebugListener(nullptr);
}
BENCHMARK(BM_StopBesideAMillionEntryGlobalTable)->Unit(benchmark::kMillisecond);

}  // namespace
