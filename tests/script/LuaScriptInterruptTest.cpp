// Breaking into a running script from another thread, as the quit signals'
// handler does: the call ends with "interrupted" and the stack in the log,
// also when the script catches the error, and the next call runs normally.
#include "support/ScriptTestFixture.h"

#include "platform/os/OsSignals.h"
#include "script/ScriptCallFrame.h"
#include "support/RecordingLogSink.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>
#include <thread>

namespace {

class LuaScriptInterruptTest : public ScriptTestFixture {
protected:
    void TearDown() override
    {
        OsSignals::clearQuitRequest();
        ScriptTestFixture::TearDown();
    }

    // Calls name while another thread sends the signal's work until the
    // call has returned (the interruption only arms while a call runs).
    bool callInterrupted(const char* name)
    {
        std::atomic<bool> returned{false};
        std::thread signaller([&] {
            while (!returned.load()) {
                OsSignals::simulateQuitSignal(SIGTERM);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        ScriptCallFrame frame;
        frame.clear();
        const bool ran = system_->callFunction(name, frame, 0, 0, nullptr);
        returned = true;
        signaller.join();
        return ran;
    }
};

TEST_F(LuaScriptInterruptTest, EndlessLoopsEndWithTheirStackInTheLog)
{
    struct Case {
        const char* name;
        const char* code;
        std::vector<std::string> logged;
    };
    const Case cases[] = {
        {"plain", "local function inner() while true do end end\nfunction plain() inner() end",
         {"Error running lua function: plain\n", ":1: interrupted (SIGTERM)\nstack traceback:\n",
          ":1: in function 'inner'\n", ":2: in function <"}},
        {"catching", "function catching() while true do pcall(function() while true do end end) end end",
         {"Error running lua function: catching\n", "interrupted (SIGTERM)\nstack traceback:\n"}},
        {"throughC", "function throughC() table.sort({3, 2, 1}, function(a, b) while true do end end) end",
         {"Error running lua function: throughC\n", "[C]: in function 'sort'\n"}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(system_->loadBuffer(c.code, std::strlen(c.code), "loop.lua", nullptr), 0) << c.name;
        RecordingLogSink log;
        EXPECT_FALSE(callInterrupted(c.name)) << c.name;
        for (const std::string& text : c.logged)
            EXPECT_TRUE(log.contains(text)) << c.name << ": " << text << "\n" << log.text();
        OsSignals::clearQuitRequest();
        // The next call (the rest of the frame, the shut-down) is not broken
        // into.
        run("function after() afterRan = (afterRan or 0) + 1 end");
        ScriptCallFrame frame;
        frame.clear();
        EXPECT_TRUE(system_->callFunction("after", frame, 0, 0, nullptr)) << c.name;
        EXPECT_EQ(lua_gethook(state()), nullptr) << c.name;
    }
    EXPECT_EQ(number("afterRan"), 3);
}

TEST_F(LuaScriptInterruptTest, NoCallRunningMeansNoHook)
{
    OsSignals::simulateQuitSignal(SIGINT);
    EXPECT_TRUE(OsSignals::isQuitRequested());
    EXPECT_EQ(lua_gethook(state()), nullptr);
    run("function idle() ran = 1 end");
    ScriptCallFrame frame;
    frame.clear();
    RecordingLogSink log;
    EXPECT_TRUE(system_->callFunction("idle", frame, 0, 0, nullptr));
    EXPECT_EQ(log.text(), "");
}

} // namespace
