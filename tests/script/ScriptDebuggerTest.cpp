// Replacing the process-wide script system.
#include "script/LuaScriptSystem.h"
#include "script/ScriptDebugger.h"

#include <gtest/gtest.h>

// Replaces a script system through a pointer that recreateScriptSystem both fills and returns,
// first with a pointer local to the test, then with the process-wide one. The caller deletes the
// last system.
TEST(ScriptDebugger, RecreateReplacesTheSystem)
{
    IScriptSystem* pointer = nullptr;
    IScriptSystem* first = ScriptDebugger::recreateScriptSystem(pointer, false);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(pointer, first);
    // The global lives only in the first system's Lua state, so reading nil later shows that the
    // state was replaced too.
    static_cast<LuaScriptSystem*>(first)->loadString("marker = 1");
    IScriptSystem* second = ScriptDebugger::recreateScriptSystem(pointer, true);
    EXPECT_EQ(pointer, second);
    auto* lua = static_cast<LuaScriptSystem*>(second);
    EXPECT_TRUE(lua->getSaveCompiledScripts());
    lua_getglobal(lua->getState(), "marker");
    EXPECT_TRUE(lua_isnil(lua->getState(), -1));  // a new state
    lua_pop(lua->getState(), 1);
    delete pointer;
}

TEST(ScriptDebugger, DeletedSystemIsNoLongerTheProcessWideOne)
{
    IScriptSystem* system = ScriptDebugger::recreateScriptSystem(IScriptSystem::instancePointer(), false);
    EXPECT_EQ(IScriptSystem::getInstance(), system);
    delete system;
    EXPECT_EQ(IScriptSystem::getInstance(), nullptr);
}
