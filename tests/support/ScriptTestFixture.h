// A fresh script system per test, installed as the process-wide one so the
// dispatch stubs reach it.
#pragma once

#include "script/LuaScriptSystem.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

// Each test gets its own LuaScriptSystem: SetUp installs one, run() feeds it snippets, and the
// readers fetch globals the snippets left behind. The system is owned here, while
// IScriptSystem::instancePointer() holds only a plain pointer to it, so the two must change
// together.
class ScriptTestFixture : public ::testing::Test {
protected:
    void SetUp() override { install(false); }
    void TearDown() override
    {
        IScriptSystem::instancePointer() = nullptr;
        system_.reset();
    }

    void install(bool saveCompiledScripts)
    {
        // The shared pointer is cleared before its target is destroyed, and the old system goes
        // before the new one is made, so two never exist at once.
        IScriptSystem::instancePointer() = nullptr;
        system_.reset();
        system_ = std::make_unique<LuaScriptSystem>(saveCompiledScripts);
        IScriptSystem::instancePointer() = system_.get();
    }

    lua_State* state() const { return system_->getState(); }

    int run(const std::string& code) { return system_->loadString(code.c_str()); }

    // The global as a number, text or type name.
    double number(const char* name)
    {
        lua_getglobal(state(), name);
        double value = lua_tonumber(state(), -1);
        lua_pop(state(), 1);
        return value;
    }
    std::string text(const char* name)
    {
        lua_getglobal(state(), name);
        const char* value = lua_tostring(state(), -1);
        // The copy is made before the pop, because Lua may free the string once it leaves the
        // stack.
        std::string result = value != nullptr ? value : "";
        lua_pop(state(), 1);
        return result;
    }
    std::string typeOf(const char* name)
    {
        lua_getglobal(state(), name);
        std::string result = lua_typename(state(), lua_type(state(), -1));
        lua_pop(state(), 1);
        return result;
    }

    std::unique_ptr<LuaScriptSystem> system_;
};
