// Script timers from Lua: due order, re-arming, interval changes and
// removal from inside callbacks.
#include "support/ScriptApiTestFixture.h"

#include "base/log/TimerManager.h"
#include "base/util/Entity.h"
#include "support/RecordingLogSink.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

// Drives script timers by adding them from Lua and moving the engine's time forward by hand with
// advance(). The Lua function record appends names to the global fired, whose text then shows
// which callbacks ran and in what order. Timer ids are kept in Lua globals, and isRegistered()
// reads such a global to look up whether the listener still exists. The tests cover due order,
// re-arming, removal from inside callbacks, functions that can't be called, the ids shared with
// delete listeners, and delays that are refused.
class ScriptingTimerActionListenerTest : public ScriptApiTestFixture {
protected:
    void SetUp() override
    {
        ScriptApiTestFixture::SetUp();
        runOk("fired = ''\n"
              "function record(name) fired = fired .. name .. ' ' end");
    }
    void advance(float ms) { TimerManager::getInstance().update(ms); }
    bool isRegistered(const char* idName)
    {
        // Takes the name of a Lua global holding the id, not the id itself. The lookup gives null
        // once the listener is gone.
        return ScriptingActionListener::findListener(static_cast<int>(number(idName))) != nullptr;
    }
};

}  // namespace

TEST_F(ScriptingTimerActionListenerTest, TimersFireInDueOrderAndThenAreGone)
{
    runOk("function a() record('a') end function b() record('b') end function c() record('c') end\n"
          "ta = addTimer(100, 'a') tb = addTimer(50, 'b') tc = addTimer(100, 'c')");
    // At 60 ms only tb, due at 50, has fired. The next 40 ms reach 100, where ta and tc are both
    // due and fire in the order they were added.
    advance(60);
    EXPECT_EQ(text("fired"), "b ");
    advance(40);
    EXPECT_EQ(text("fired"), "b a c ");
    advance(1000);
    EXPECT_EQ(text("fired"), "b a c ");
    EXPECT_FALSE(isRegistered("ta"));
    EXPECT_FALSE(isRegistered("tb"));
    EXPECT_FALSE(isRegistered("tc"));
}

TEST_F(ScriptingTimerActionListenerTest, ATimerReturningTrueFiresOncePerUpdateAtMost)
{
    // With an interval of 0 the timer is due again as soon as it re-arms. It must still wait for
    // the next update, or a single update would never end.
    runOk("ticks = 0 function tick() ticks = ticks + 1 return true end\n"
          "t = addTimer(0, 'tick')");
    advance(16);
    advance(16);
    advance(16);
    EXPECT_EQ(number("ticks"), 3);
    EXPECT_TRUE(isRegistered("t"));
}

TEST_F(ScriptingTimerActionListenerTest, OnlyTheBooleanTrueReArms)
{
    struct Case { const char* result; };
    // Lua treats 1 and 'yes' as true in a condition, but neither re-arms the timer. A callback
    // that raises an error also ends its timer.
    const Case cases[] = {{"false"}, {"nil"}, {"1"}, {"'yes'"}, {"error('broken')"}};
    for (const Case& c : cases) {
        RecordingLogSink log;
        runOk(std::string("calls = 0 function once() calls = calls + 1 return ") + c.result + " end\n"
              "t = addTimer(10, 'once')");
        // The second step would fire the timer again had it re-armed, so calls staying at 1 shows
        // that it didn't.
        advance(10);
        advance(10);
        EXPECT_EQ(number("calls"), 1) << c.result;
        EXPECT_FALSE(isRegistered("t")) << c.result;
    }
}

TEST_F(ScriptingTimerActionListenerTest, SetTimerTimeTakesEffectAtTheNextReArm)
{
    runOk("function tick() record('t') return true end\n"
          "t = addTimer(100, 'tick') setTimerTime(t, 300)");
    advance(100);  // the pending firing keeps its time
    EXPECT_EQ(text("fired"), "t ");
    // The new interval counts from the firing at 100 ms, so the next one is due at 400. This step
    // only reaches 300, and the following one gets there.
    advance(200);
    EXPECT_EQ(text("fired"), "t ");
    advance(100);
    EXPECT_EQ(text("fired"), "t t ");
}

TEST_F(ScriptingTimerActionListenerTest, ATimerRemovingItselfIsNotCalledAgain)
{
    // The callback asks for a re-arm after removing its own timer. The removal wins.
    runOk("function selfish() record('s') removeTimer(t) return true end\n"
          "t = addTimer(10, 'selfish')");
    advance(10);
    advance(10);
    EXPECT_EQ(text("fired"), "s ");
    EXPECT_FALSE(isRegistered("t"));
    runOk("removeTimer(t) setTimerTime(t, 5)");  // an id that is gone does nothing
}

TEST_F(ScriptingTimerActionListenerTest, ATimerThatRemovedItselfStillReportsItsErrorUnderItsName)
{
    // The listener's name and reference stay valid until its callback ends.
    RecordingLogSink log;
    // The error is raised after the removal, so the log line can carry the function's name only if
    // the listener outlives its own removal.
    runOk("function removedThenBroken() removeTimer(t) error('after removal') end\n"
          "t = addTimer(10, 'removedThenBroken')");
    advance(10);
    EXPECT_TRUE(log.contains("Error running lua function: removedThenBroken\n")) << log.text();
    EXPECT_FALSE(isRegistered("t"));
}

TEST_F(ScriptingTimerActionListenerTest, ATimerRemovedByAnotherDueInTheSameUpdateIsNeverCalled)
{
    // All three are due at 10 ms, and first runs before second because it was added earlier. It
    // removes second while that one is already due, which must not disturb third.
    runOk("function first() record('first') removeTimer(secondId) return true end\n"
          "function second() record('second') return true end\n"
          "function third() record('third') end\n"
          "firstId = addTimer(10, 'first') secondId = addTimer(10, 'second') addTimer(10, 'third')");
    advance(10);
    advance(10);
    // The last entry comes from the second update: first re-armed by returning true, while third
    // returned nothing and was gone after one call.
    EXPECT_EQ(text("fired"), "first third first ");
    EXPECT_FALSE(isRegistered("secondId"));
    EXPECT_TRUE(isRegistered("firstId"));
}

TEST_F(ScriptingTimerActionListenerTest, ATimerOfAFunctionThatDoesNotExistFiresOnceAndIsGoneWithALine)
{
    struct Case {
        const char* add;
        const char* expected;  // after "Error: timer <id>: "
    };
    const Case cases[] = {
        {"t = addTimer(5, 'noSuchFunction')", "no function noSuchFunction to call, the timer is deleted\n"},
        {"notAFunction = 5 t = addTimer(5, 'notAFunction')",
         "no function notAFunction to call, the timer is deleted\n"},
        {"t = addTimer(5, 'nothing', {})", "no function nothing in its table to call, the timer is deleted\n"},
        {"t = addTimer(5, 'noTable.fn')", "no function noTable.fn to call, the timer is deleted\n"},
    };
    for (const Case& c : cases) {
        RecordingLogSink log;
        runOk(c.add);
        // addTimer accepts a name that leads to no function. The timer exists until it fires, and
        // only then is the function found missing.
        EXPECT_TRUE(isRegistered("t")) << c.add;
        const int id = static_cast<int>(number("t"));
        advance(5);
        EXPECT_FALSE(isRegistered("t")) << c.add;
        // The whole log is compared, so one line per case is allowed and nothing else.
        EXPECT_EQ(log.text(), "Error: timer " + std::to_string(id) + ": " + c.expected) << c.add;
    }
}

TEST_F(ScriptingTimerActionListenerTest, AMissingFunctionUnderStrictGlobalsIsLoggedAndTheTimerGoes)
{
    // The timer fires from the engine's timer update, outside any script:
    // the raising look-up must be caught there.
    runOk("function tick() ticked = 1 end\n"
          "t = addTimer(5, 'missingFn') u = addTimer(5, 'tick')\n"
          "setmetatable(_G, { __index = function(_, k) error('undeclared ' .. k, 2) end })");
    RecordingLogSink log;
    // Both timers are due in this update, and t fires first. Its look-up of missingFn runs into
    // the raising __index, while tick was defined before the metatable was set and is found
    // normally.
    advance(5);
    EXPECT_FALSE(isRegistered("t"));
    EXPECT_TRUE(log.contains("Error running lua function: missingFn\n")) << log.text();
    EXPECT_TRUE(log.contains("undeclared missingFn")) << log.text();
    EXPECT_EQ(number("ticked"), 1) << "the next timer of the same update still runs";
}

TEST_F(ScriptingTimerActionListenerTest, ATargetTableIsPassedFirst)
{
    // The function is reached in two ways, by its name in a table passed to addTimer and by a
    // dotted path. Both calls must pass clock as self and nothing after it, and together they
    // bring count to 2.
    runOk("clock = { count = 0 }\n"
          "function clock.tick(self, extra) self.count = self.count + 1 isSelf = (self == clock) "
          "  noExtra = (extra == nil) end\n"
          "addTimer(10, 'tick', clock)\n"
          "addTimer(10, 'clock.tick')");
    advance(10);
    runOk("count = clock.count");
    EXPECT_EQ(number("count"), 2);
    EXPECT_TRUE(boolean("isSelf"));
    EXPECT_TRUE(boolean("noExtra"));
}

TEST_F(ScriptingTimerActionListenerTest, TimersAndDeleteListenersShareOneIdCounter)
{
    Entity* entity = new Entity("holder", true);
    // The ids are consecutive across both kinds of listener, so an id alone doesn't tell a timer
    // from a delete listener. The named functions need not exist, since no time passes here.
    runOk("t = addTimer(10, 'x') d = addDeleteListener(" + std::to_string(entity->getId()) + ", 'y') "
          "t2 = addTimer(10, 'x')");
    EXPECT_EQ(number("d"), number("t") + 1);
    EXPECT_EQ(number("t2"), number("d") + 1);
    delete entity;
}

TEST_F(ScriptingTimerActionListenerTest, TimerFunctionsRefuseADeleteListenersId)
{
    Entity* entity = new Entity("holder", true);
    std::string id = std::to_string(entity->getId());
    runOk("told = 0 function onDelete() told = told + 1 end\n"
          "d = addDeleteListener(" + id + ", 'onDelete')");
    {
        RecordingLogSink log;
        // The id is valid but belongs to the other kind of listener, so both calls must log an
        // error and leave it alone.
        runOk("removeTimer(d) setTimerTime(d, 5)");
        EXPECT_TRUE(log.contains("Error: removeTimer: id "));
        EXPECT_TRUE(log.contains("is a delete listener, not a timer\n"));
        EXPECT_TRUE(log.contains("Error: setTimerTime: id "));
    }
    EXPECT_TRUE(isRegistered("d"));
    ASSERT_EQ(entity->getListeners().size(), 1u);
    // Deleting the entity from the script shows that the refused calls did no harm: the listener
    // is still attached and is told exactly once. The entity is gone after this, so the test
    // doesn't delete it.
    runOk("delete(" + id + ")");
    EXPECT_EQ(number("told"), 1);
}

// A delay or interval that is no finite number is refused with a line: the
// script gets no timer (nil), a running timer keeps its interval, and every
// other timer, those added later included, keeps firing.
TEST_F(ScriptingTimerActionListenerTest, DelaysThatAreNoFiniteNumberAreRefusedAndOtherTimersKeepFiring)
{
    // These expressions give NaN and infinity in Lua, each with both signs.
    const char* const cases[] = {"0/0", "-(0/0)", "1/0", "-1/0"};
    for (const char* expression : cases) {
        RecordingLogSink log;
        runOk(std::string("v = ") + expression + "\n"
              "ticks = 0 function tick() ticks = ticks + 1 return true end\n"
              "lates = 0 function late() lates = lates + 1 return true end\n"
              "function odd() record('odd') return true end\n"
              "fired = '' t = addTimer(50, 'tick') bad = addTimer(v, 'odd') setTimerTime(t, v)");
        std::ostringstream value;
        // The log line shows the value as a float, and the text for NaN or infinity can differ
        // between platforms. Formatting v the same way avoids spelling it out here.
        value << static_cast<float>(number("v"));
        EXPECT_TRUE(log.contains("Error: addTimer: delay " + value.str() +
                                 " is not a finite number, no timer added for odd\n"))
            << log.text();
        EXPECT_TRUE(log.contains("Error: setTimerTime: interval " + value.str() +
                                 " is not a finite number, the timer keeps 50\n"))
            << log.text();
        EXPECT_EQ(number("ticks"), 0);
        for (int i = 0; i < 4; ++i)
            advance(50);
        // Added after the refused calls, to show that they left the scheduler able to take and
        // fire new timers.
        runOk("late_t = addTimer(50, 'late')");
        for (int i = 0; i < 4; ++i)
            advance(50);
        // The timer t kept its interval of 50 and fires in each of the eight steps, while late_t
        // exists only for the last four. fired stays empty because odd never got a timer.
        EXPECT_EQ(number("ticks"), 8) << expression;
        EXPECT_EQ(number("lates"), 4) << expression;
        EXPECT_EQ(text("fired"), "") << expression;
        // Lua globals and timers outlive the loop body, so a timer left running would go on
        // calling tick during the next case and spoil its count.
        runOk("assert(bad == nil) removeTimer(t) removeTimer(late_t)");
    }
}

// A finite delay beyond the float range the scheduler keeps delays in is
// refused too, and the line names the number as the script passed it (not
// the infinity it would become); the largest float still makes a timer.
TEST_F(ScriptingTimerActionListenerTest, DelaysBeyondTheFloatRangeAreRefusedByTheNumberPassed)
{
    struct Case {
        const char* expression;
        const char* named;  // null: the timer is made
    };
    // 2^128 lies just above the largest float, about 3.4028e38, and is refused, while 3.4e38 lies
    // below it and makes a timer. The expected names are the numbers as Lua prints them, with 14
    // significant digits.
    const Case cases[] = {{"1e308", "1e+308"}, {"-1e308", "-1e+308"}, {"3.5e38", "3.5e+38"},
                          {"2^128", "3.4028236692094e+38"}, {"3.4e38", nullptr}};
    for (const Case& c : cases) {
        RecordingLogSink log;
        runOk(std::string("v = ") + c.expression + "\n"
              "function tick() return true end\n"
              "t = addTimer(50, 'tick') bad = addTimer(v, 'tick') setTimerTime(t, v)");
        if (c.named) {
            EXPECT_TRUE(log.contains(std::string("Error: addTimer: delay ") + c.named +
                                     " is beyond the largest a timer can take, no timer added for tick\n"))
                << log.text();
            EXPECT_TRUE(log.contains(std::string("Error: setTimerTime: interval ") + c.named +
                                     " is beyond the largest a timer can take, the timer keeps 50\n"))
                << log.text();
            // A number cast to float before being logged would show up as infinity, so that text
            // must not appear.
            EXPECT_FALSE(log.contains("inf")) << log.text();
            runOk("assert(bad == nil)");
        } else {
            // Here setTimerTime was given the same large value for t, so a clean log means that it
            // was accepted as an interval too.
            EXPECT_FALSE(log.contains("Error")) << log.text();
            runOk("assert(bad ~= nil) removeTimer(bad)");
        }
        runOk("removeTimer(t)");
    }
}
