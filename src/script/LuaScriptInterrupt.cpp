// Breaking into a running script on SIGINT or SIGTERM, the way the stock Lua
// interpreter does: the signal handler sets a count hook on the main state,
// and the hook raises "interrupted" with the stack in its message. Until the
// engine's call returns every further instruction raises it again, so a
// script that catches the error (pcall in a loop) cannot go on: the error
// reaches the engine's call, and the frame loop ends.
#include "script/LuaScriptSystem.h"

#include "platform/os/OsSignals.h"

#include <string>

std::atomic<lua_State*> LuaScriptSystem::interruptibleState_{nullptr};
volatile std::sig_atomic_t LuaScriptSystem::runningCalls_ = 0;
volatile std::sig_atomic_t LuaScriptSystem::interruptArmed_ = 0;

namespace {

const int INTERRUPT_MASK = LUA_MASKCALL | LUA_MASKRET | LUA_MASKCOUNT;

// The stack from the interrupted function outwards, one line a level, in
// the stock interpreter's traceback form.
std::string traceback(lua_State* state)
{
    std::string text = "stack traceback:";
    lua_Debug info;
    for (int level = 0; lua_getstack(state, level, &info) != 0; ++level) {
        lua_getinfo(state, "Sln", &info);
        text += "\n\t";
        text += info.short_src;
        text += ":";
        if (info.currentline > 0) {
            text += std::to_string(info.currentline) + ":";
        }
        if (info.namewhat != nullptr && *info.namewhat != '\0') {
            text += std::string(" in function '") + info.name + "'";
        } else if (info.what != nullptr && *info.what == 'm') {
            text += " in main chunk";
        } else if (info.what != nullptr && *info.what == 'C') {
            text += " ?";
        } else {
            text += std::string(" in function <") + info.short_src + ":" + std::to_string(info.linedefined) + ">";
        }
    }
    return text;
}

}  // namespace

LuaScriptSystem::RunningCall::RunningCall(LuaScriptSystem& system) : system_(system)
{
    runningCalls_ = runningCalls_ + 1;
}

LuaScriptSystem::RunningCall::~RunningCall()
{
    runningCalls_ = runningCalls_ - 1;
    if (runningCalls_ == 0 && interruptArmed_ != 0) {
        // The interrupted call is over: what runs next (the rest of the
        // frame, the shut-down's listeners) runs undisturbed.
        interruptArmed_ = 0;
        system_.restoreHook(system_.luaState_);
    }
}

void LuaScriptSystem::onInterruptSignal()
{
    // Signal context: only plain stores and lua_sethook. An idle game gets
    // no hook: the frame loop sees the signal before any script runs again.
    lua_State* state = interruptibleState_.load();
    if (state == nullptr || runningCalls_ == 0) {
        return;
    }
    interruptArmed_ = 1;
    lua_sethook(state, &LuaScriptSystem::interruptHook, INTERRUPT_MASK, 1);
}

void LuaScriptSystem::interruptHook(lua_State* state, lua_Debug*)
{
    // Stays set: RunningCall takes it off when the engine's call is over.
    lua_sethook(state, &LuaScriptSystem::interruptHook, LUA_MASKCOUNT, 1);
    {
        // Gone before the long jump of lua_error, which runs no destructor.
        luaL_where(state, 0);
        std::string message = lua_tostring(state, -1);
        lua_pop(state, 1);
        message += std::string("interrupted (") + OsSignals::getSignalName(OsSignals::getQuitSignal()) + ")\n" +
                   traceback(state);
        lua_pushlstring(state, message.data(), message.size());
    }
    lua_error(state);
}

void LuaScriptSystem::restoreHook(lua_State* state)
{
    bool debugging = false;
    {
        OsMutexLock guard(debugLock_);
        debugging = hookActive_;
    }
    if (debugging) {
        lua_sethook(state, &LuaScriptSystem::debugHook, DEBUG_HOOK_MASK, 0);
    } else {
        lua_sethook(state, nullptr, 0, 0);
    }
}

int LuaScriptSystem::protectedCall(int numArgs, int numResults)
{
    RunningCall running(*this);
    return lua_pcall(luaState_, numArgs, numResults, 0);
}
