// A script system with the engine's script API registered, for tests that
// call the API from Lua snippets. Timers a test leaves behind are removed, so
// none fires into the next test's script state.
#pragma once

#include "support/ScriptTestFixture.h"

#include "script/ScriptApi.h"
#include "script/ScriptingActionListener.h"
#include "script/ScriptingTimerActionListener.h"

#include <map>
#include <vector>

class ScriptApiTestFixture : public ScriptTestFixture {
protected:
    static void SetUpTestSuite() { ScriptApi::registerScriptClasses(); }

    void SetUp() override
    {
        ScriptTestFixture::SetUp();
        ScriptApi::registerScriptFunctions(*system_);
    }

    void TearDown() override
    {
        std::vector<ScriptingTimerActionListener*> timers;
        for (const auto& entry : ScriptingActionListener::getRegistry()) {
            if (entry.second->getKind() == ScriptingActionListener::KIND_TIMER) {
                timers.push_back(static_cast<ScriptingTimerActionListener*>(entry.second));
            }
        }
        for (ScriptingTimerActionListener* timer : timers) {
            timer->cancel();
        }
        ScriptTestFixture::TearDown();
    }

    // Runs a snippet and fails the test when it does not run cleanly.
    void runOk(const std::string& code) { ASSERT_EQ(run(code), 0) << code; }

    bool boolean(const char* name)
    {
        lua_getglobal(state(), name);
        bool value = lua_toboolean(state(), -1) != 0;
        lua_pop(state(), 1);
        return value;
    }
};
