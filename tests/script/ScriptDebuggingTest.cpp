// The debugging core of the script system, driven by a listener that records
// the reports and answers each stop on the scripts' own thread.
#include "script/LuaScriptSystem.h"

#include "script/DebugMessage.h"
#include "script/ScriptDebugListener.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Drives the debugging core with small Lua chunks and a listener that records what it is told. A
// test sets breakpoints and an answer, then runs a chunk. At a stop the system reports the break
// first and the globals last, and the globals report runs the answer, which resumes, steps or
// sends requests on the scripts' own thread. Reports caused by such requests come back into the
// same listener while the answer is still running, so two flags keep them apart from the stop's
// own. Afterwards the tests read the recorded stops and the globals the chunk left behind.
struct Stop {
    std::string file;
    // Counted from 0: a stop before a chunk's 10th line is recorded as 9.
    int32_t line = 0;
    std::vector<DebugStackEntry> callstack;
    std::vector<DebugVariable> locals;
    std::vector<DebugVariable> globals;
};

// Records every report; after the globals of a stop (the last report) it
// runs the test's answer, which must let the script go on.
class RecordingDebugListener : public ScriptDebugListener {
public:
    void onBreak(const std::string& file, int32_t line) override
    {
        // Opens the record that the callstack, locals and globals reports then fill through
        // stops.back(), so the break has to be reported before them.
        stops.emplace_back();
        stops.back().file = file;
        stops.back().line = line;
        inStop = true;
    }
    void onLocals(uint32_t count, const DebugVariable* variables) override
    {
        ++localsReports;
        std::vector<DebugVariable> copy(variables, variables + count);
        // Locals belong to the stop only until its globals have arrived and while no answer is
        // running. Locals requested from an answer go to lastLocals alone and leave the stop's
        // record as it was.
        if (!stops.empty() && stops.back().globals.empty() && !inAnswer) {
            stops.back().locals = copy;
        }
        lastLocals = copy;
    }
    void onCallstack(uint32_t count, const DebugStackEntry* entries) override
    {
        stops.back().callstack.assign(entries, entries + count);
    }
    void onGlobals(uint32_t count, const DebugVariable* variables) override
    {
        if (!inStop) {
            // The answer to an assigned global, not a stop's report.
            ++globalsAnswers;
            lastGlobals.assign(variables, variables + count);
            return;
        }
        // Cleared before the answer runs. If the answer assigns a global, the globals report that
        // follows must take the branch above; otherwise it would overwrite the stop's globals and
        // start the answer again.
        inStop = false;
        stops.back().globals.assign(variables, variables + count);
        inAnswer = true;
        if (answer) {
            answer(stops.size());
        }
        inAnswer = false;
    }
    void onReportTooLarge(uint8_t messageId) override
    {
        tooLarge.push_back(messageId);
        // The globals come last: a stop whose globals are given up is over.
        if (messageId == DBG_GLOBALS && answer) {
            // No globals report follows for this stop, so closing it and running the answer
            // happens here. Without this the script would wait with nothing to resume it.
            inStop = false;
            answer(stops.size());
        }
    }
    void onRefused(const std::string& reason) override { refusals.push_back(reason); }

    std::vector<Stop> stops;
    std::vector<DebugVariable> lastLocals;
    std::vector<DebugVariable> lastGlobals;
    std::vector<uint8_t> tooLarge;
    std::vector<std::string> refusals;
    // Counts the stops' own reports as well as the answers to requests.
    int localsReports = 0;
    int globalsAnswers = 0;
    bool inAnswer = false;
    bool inStop = false;
    // Given the number of the stop (1 for the first).
    std::function<void(size_t)> answer;
};

// Matches string keys only and returns the first match, or null if there is none. The pointer
// refers into the given vector and is valid only as long as that vector is unchanged.
const DebugVariable* find(const std::vector<DebugVariable>& variables, const std::string& name)
{
    for (const DebugVariable& variable : variables) {
        if (variable.key.type == DV_STRING && variable.key.text == name) {
            return &variable;
        }
    }
    return nullptr;
}

// Gives each test a fresh system with the recording listener attached. Tests that loop over cases
// call SetUp and TearDown themselves to get a new Lua state and an empty breakpoint list per case.
// The listener is not renewed by that, so those loops clear its stops by hand.
class ScriptDebuggingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        system_ = std::make_unique<LuaScriptSystem>(false);
        system_->setDebugListener(&listener_);
    }
    void TearDown() override
    {
        // The system is already gone when a looping test has called TearDown itself and the
        // framework then calls it again.
        if (system_) {
            system_->setDebugListener(nullptr);
        }
        system_.reset();
    }

    // Returns loadBuffer's status, 0 for success. The chunk name is what breakpoints are matched
    // against, after a leading @ is dropped.
    int run(const std::string& code, const char* chunkName)
    {
        return system_->loadBuffer(code.data(), code.size(), chunkName, nullptr);
    }
    // A missing or non-numeric global reads as 0, so a test should expect a value other than 0 to
    // prove that the script set it. The value is popped again to keep the Lua stack level.
    double number(const char* name)
    {
        lua_getglobal(system_->getState(), name);
        double value = lua_tonumber(system_->getState(), -1);
        lua_pop(system_->getState(), 1);
        return value;
    }
    std::vector<int32_t> stopLines() const
    {
        std::vector<int32_t> lines;
        for (const Stop& stop : listener_.stops) {
            lines.push_back(stop.line);
        }
        return lines;
    }

    // Declared before system_ and so destroyed after it: the listener outlives the system that
    // points to it.
    RecordingDebugListener listener_;
    std::unique_ptr<LuaScriptSystem> system_;
};

// Lines (1-based): the call on line 6 enters helper (lines 2 and 3).
const char* const STEP_SCRIPT =
    "local function helper(x)\n"
    "  local y = x * 2\n"
    "  return y\n"
    "end\n"
    "local a = 1\n"
    "local b = helper(a)\n"
    "local c = b + 1\n"
    "result = c\n";

}  // namespace

TEST_F(ScriptDebuggingTest, BreakpointStopsAndReportsWithoutTheAtSign)
{
    std::string code;
    for (int i = 1; i <= 12; ++i) {
        // Each line sets one global named after itself, so the globals present at a stop show how
        // far the chunk got.
        code += "line" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    }
    // Given without the @ that the chunk name carries. The stop reports the plain path too, while
    // the callstack entry keeps the @.
    system_->addBreakpoint("shared/scripts/a.lua", 9);
    listener_.answer = [this](size_t) { system_->resume(); };
    ASSERT_EQ(run(code, "@shared/scripts/a.lua"), 0);

    ASSERT_EQ(listener_.stops.size(), 1u);
    const Stop& stop = listener_.stops[0];
    EXPECT_EQ(stop.file, "shared/scripts/a.lua");
    EXPECT_EQ(stop.line, 9);
    // Stopped before the 10th line ran.
    EXPECT_NE(find(stop.globals, "line9"), nullptr);
    EXPECT_EQ(find(stop.globals, "line10"), nullptr);
    ASSERT_EQ(stop.callstack.size(), 1u);
    EXPECT_EQ(stop.callstack[0].source, "@shared/scripts/a.lua");
    EXPECT_EQ(stop.callstack[0].line, 9);
    EXPECT_EQ(number("line12"), 12);
    EXPECT_FALSE(system_->isPaused());
}

TEST_F(ScriptDebuggingTest, StepOverStaysInTheFunctionAndStepIntoEntersTheCallee)
{
    struct Case {
        const char* name;
        std::function<void(LuaScriptSystem&)> step;
        // The stops expected, counted from 0. The breakpoint at 5 is the call to helper: stepping
        // over it leads to 6, stepping into it leads to 1, the first line of helper's body.
        std::vector<int32_t> lines;
    };
    const Case cases[] = {
        {"over", [](LuaScriptSystem& s) { s.stepOver(); }, {5, 6}},
        {"into", [](LuaScriptSystem& s) { s.stepInto(); }, {5, 1}},
        // From line 6 of the main chunk there is no caller to go out to.
        {"out", [](LuaScriptSystem& s) { s.stepOut(); }, {5}},
    };
    for (const Case& c : cases) {
        SetUp();
        system_->addBreakpoint("step.lua", 5);
        // Only the first stop takes the step. Any later stop resumes, so the list of stops shows
        // where that single step ended.
        listener_.answer = [&](size_t stop) {
            if (stop == 1) {
                c.step(*system_);
            } else {
                system_->resume();
            }
        };
        ASSERT_EQ(run(STEP_SCRIPT, "step.lua"), 0) << c.name;
        EXPECT_EQ(stopLines(), c.lines) << c.name;
        // The script's result must not depend on the stepping: 1 * 2 + 1 = 3.
        EXPECT_EQ(number("result"), 3) << c.name;
        listener_.stops.clear();
        TearDown();
    }
}

TEST_F(ScriptDebuggingTest, StepOutStopsAtTheFirstLineAfterTheReturn)
{
    system_->addBreakpoint("step.lua", 1);  // inside helper
    listener_.answer = [this](size_t stop) {
        if (stop == 1) {
            system_->stepOut();
        } else {
            system_->resume();
        }
    };
    ASSERT_EQ(run(STEP_SCRIPT, "step.lua"), 0);
    EXPECT_EQ(stopLines(), (std::vector<int32_t>{1, 6}));
    ASSERT_EQ(listener_.stops[0].callstack.size(), 2u);
    EXPECT_EQ(listener_.stops[0].callstack[0].function, "helper");
    // Level 0 is the function that stopped. Level 1 is its caller, shown at the line of the call.
    EXPECT_EQ(listener_.stops[0].callstack[1].line, 5);
    EXPECT_EQ(listener_.stops[1].callstack.size(), 1u);
}

TEST_F(ScriptDebuggingTest, PauseStopsAtTheNextLine)
{
    system_->addBreakpoint("step.lua", 4);
    listener_.answer = [this](size_t stop) {
        if (stop == 1) {
            // Called at a stop, pause() also ends the wait: the script goes on and stops again at
            // its next line, 5. No resume() is needed here.
            system_->pause();
        } else {
            system_->resume();
        }
    };
    ASSERT_EQ(run(STEP_SCRIPT, "step.lua"), 0);
    EXPECT_EQ(stopLines(), (std::vector<int32_t>{4, 5}));
}

TEST_F(ScriptDebuggingTest, SharedTableIsSentOnceThenByReference)
{
    // The last line, so that all three locals are in scope when the stop is reported.
    system_->addBreakpoint("t.lua", 3);
    listener_.answer = [this](size_t) { system_->resume(); };
    ASSERT_EQ(run("local t = {k = 1}\n"
                  "local u = t\n"
                  "local other = {t}\n"
                  "done = true\n",
                  "t.lua"),
              0);
    ASSERT_EQ(listener_.stops.size(), 1u);
    const std::vector<DebugVariable>& locals = listener_.stops[0].locals;
    ASSERT_EQ(locals.size(), 3u);
    EXPECT_EQ(locals[0].key.text, "t");
    ASSERT_EQ(locals[0].value.type, DV_TABLE);
    // Tables are numbered from 0 in the order the report meets them. Here t is 0, u adds no number
    // because it is the same table, and other is 1.
    EXPECT_EQ(locals[0].value.tableId, 0u);
    ASSERT_EQ(locals[0].value.entries.size(), 1u);
    EXPECT_EQ(locals[0].value.entries[0].key.text, "k");
    EXPECT_EQ(locals[0].value.entries[0].value.intValue, 1);
    EXPECT_EQ(locals[1].key.text, "u");
    EXPECT_EQ(locals[1].value.type, DV_TABLE_REF);
    EXPECT_EQ(locals[1].value.tableId, 0u);
    // A new table gets the next id; inside it the first one is a reference.
    ASSERT_EQ(locals[2].value.type, DV_TABLE);
    EXPECT_EQ(locals[2].value.tableId, 1u);
    ASSERT_EQ(locals[2].value.entries.size(), 1u);
    EXPECT_EQ(locals[2].value.entries[0].value.type, DV_TABLE_REF);
    EXPECT_EQ(locals[2].value.entries[0].value.tableId, 0u);
}

TEST_F(ScriptDebuggingTest, ValueConversions)
{
    struct Case {
        const char* expression;
        DebugValueType type;
        // The string cases leave this at 0 and are checked by text instead.
        double number;  // int or float cases
        std::string text;
    };
    const Case cases[] = {
        {"3.0", DV_INT, 3, ""},
        {"-7", DV_INT, -7, ""},
        {"3.5", DV_FLOAT, 3.5, ""},
        {"-2147483648", DV_INT, -2147483648.0, ""},
        // Whole numbers a 32-bit integer cannot hold go as floats.
        {"2147483648", DV_FLOAT, 2147483648.0, ""},
        {"-2^40", DV_FLOAT, -1099511627776.0, ""},
        {"1/0", DV_FLOAT, HUGE_VAL, ""},
        {"-1/0", DV_FLOAT, -HUGE_VAL, ""},
        {"true", DV_BOOL, 1, ""},
        {"'a\\0b'", DV_STRING, 0, std::string("a\0b", 3)},
        {"nil", DV_STRING, 0, "Unknown data type"},
        {"print", DV_STRING, 0, "function"},
        {"newproxy()", DV_STRING, 0, "Unknown data type"},
    };
    for (const Case& c : cases) {
        SetUp();
        system_->addBreakpoint("v.lua", 1);
        listener_.answer = [this](size_t) { system_->resume(); };
        // The stop is on the second line because v comes into scope only after its own line has
        // run.
        ASSERT_EQ(run(std::string("local v = ") + c.expression + "\nlocal z = 0\n", "v.lua"), 0) << c.expression;
        ASSERT_EQ(listener_.stops.size(), 1u);
        const DebugVariable* v = find(listener_.stops[0].locals, "v");
        ASSERT_NE(v, nullptr) << c.expression;
        EXPECT_EQ(v->value.type, c.type) << c.expression;
        if (c.type == DV_INT) {
            EXPECT_EQ(v->value.intValue, static_cast<int32_t>(c.number)) << c.expression;
        } else if (c.type == DV_FLOAT) {
            // Both sides are compared as floats, exactly. That works for the infinities too, and
            // the powers of two here lose nothing in the cast.
            EXPECT_EQ(v->value.floatValue, static_cast<float>(c.number)) << c.expression;
        } else if (c.type == DV_BOOL) {
            EXPECT_TRUE(v->value.boolValue);
        } else {
            EXPECT_EQ(v->value.text, c.text) << c.expression;
        }
        listener_.stops.clear();
        TearDown();
    }
}

TEST_F(ScriptDebuggingTest, GlobalsLeaveOutFunctionsAndHiddenNames)
{
    // The third line: game and the number key are set by then, done is not.
    system_->addBreakpoint("g.lua", 2);
    listener_.answer = [this](size_t) { system_->resume(); };
    ASSERT_EQ(run("game = {score = 10}\n"
                  "_G[42] = 'answer'\n"
                  "done = true\n",
                  "g.lua"),
              0);
    ASSERT_EQ(listener_.stops.size(), 1u);
    const std::vector<DebugVariable>& globals = listener_.stops[0].globals;
    ASSERT_NE(find(globals, "game"), nullptr);
    EXPECT_EQ(find(globals, "game")->value.type, DV_TABLE);
    // find matches string keys only, so the key 42 has to be reported as text. Converting a number
    // key in place on the Lua stack would confuse lua_next, which is why a further global is
    // looked for below.
    ASSERT_NE(find(globals, "42"), nullptr);
    EXPECT_EQ(find(globals, "42")->value.text, "answer");
    // print is left out as a function. The others are tables that Lua's own libraries create,
    // which would crowd out the script's globals.
    for (const char* hidden : {"string", "math", "_G", "print", "table"}) {
        EXPECT_EQ(find(globals, hidden), nullptr) << hidden;
    }
    // The traversal survived the number key.
    EXPECT_NE(find(globals, "_VERSION"), nullptr);
}

TEST_F(ScriptDebuggingTest, SettingTheListenerAgainClearsBreakpoints)
{
    system_->addBreakpoint("a.lua", 3);
    system_->addBreakpoint("a.lua", 4);
    system_->removeBreakpoint("a.lua", 4);
    // Removing a breakpoint from a file that has none is accepted and changes nothing.
    system_->removeBreakpoint("missing.lua", 1);
    EXPECT_EQ(system_->getBreakpoints("a.lua"), (std::set<int32_t>{3}));
    system_->setDebugListener(&listener_);
    EXPECT_TRUE(system_->getBreakpoints("a.lua").empty());
    EXPECT_TRUE(system_->isDebugHookInstalled());
}

TEST_F(ScriptDebuggingTest, EveryRequestAtAStopIsAnsweredOnce)
{
    // Stopped in helper at "return y", called from the main chunk: levels
    // 0 and 1 exist.
    system_->addBreakpoint("step.lua", 2);
    DebugVariable setY;
    setY.key = DebugValue::makeString("y");
    setY.value = DebugValue::makeInt(40);
    DebugVariable setG;
    setG.key = DebugValue::makeString("fromDebugger");
    setG.value = DebugValue::makeInt(7);
    listener_.answer = [&](size_t) {
        // Levels 5 and 9 do not exist, and each gets a refusal naming the level. The script stays
        // stopped, so the requests after a refusal are still answered.
        system_->requestVariables(5);
        system_->requestVariables(1);
        system_->setLocalVariable(9, setY, 0, nullptr);
        // The stop is before "return y", so helper returns 40 in place of 2, and the main chunk
        // adds 1 to make 41.
        system_->setLocalVariable(0, setY, 0, nullptr);
        system_->setGlobalVariable(setG, 0, nullptr);
        system_->resume();
    };
    ASSERT_EQ(run(STEP_SCRIPT, "step.lua"), 0);
    // The stop's own report, level 1's, and level 0's after the assignment.
    EXPECT_EQ(listener_.localsReports, 3);
    EXPECT_EQ(listener_.refusals, (std::vector<std::string>{"no stack level 5", "no stack level 9"}));
    // Each locals report replaces lastLocals, so it holds level 0 as reported after the
    // assignment, not level 1 from the earlier request.
    ASSERT_NE(find(listener_.lastLocals, "y"), nullptr);
    EXPECT_EQ(find(listener_.lastLocals, "y")->value.intValue, 40);
    EXPECT_EQ(listener_.globalsAnswers, 1);
    ASSERT_NE(find(listener_.lastGlobals, "fromDebugger"), nullptr);
    EXPECT_EQ(find(listener_.lastGlobals, "fromDebugger")->value.intValue, 7);
    // helper returned the assigned y.
    EXPECT_EQ(number("result"), 41);
}

TEST_F(ScriptDebuggingTest, RequestsWhileRunningAreAnsweredNotPaused)
{
    DebugVariable variable;
    variable.key = DebugValue::makeString("x");
    variable.value = DebugValue::makeInt(1);
    // The requests come from a second thread while no script is stopped. Each of the three must be
    // refused with a reason and not dropped without an answer.
    std::thread debugger([&] {
        system_->requestVariables(0);
        system_->setLocalVariable(0, variable, 0, nullptr);
        system_->setGlobalVariable(variable, 0, nullptr);
    });
    // Joining first puts the other thread's writes to the listener before the reads below, as the
    // listener has no lock of its own.
    debugger.join();
    EXPECT_EQ(listener_.localsReports, 0);
    EXPECT_EQ(listener_.refusals, (std::vector<std::string>(3, "not paused")));
    // The refused assignment must not have reached the Lua state.
    lua_getglobal(system_->getState(), "x");
    EXPECT_TRUE(lua_isnil(system_->getState(), -1));
    lua_pop(system_->getState(), 1);
    // A global needs no stopped state: on the scripts' thread it is set.
    system_->setGlobalVariable(variable, 0, nullptr);
    EXPECT_EQ(number("x"), 1);
    EXPECT_EQ(listener_.refusals.size(), 3u);
}

TEST_F(ScriptDebuggingTest, AssignmentsWhileStopped)
{
    // The fifth line, which reads n, t.inner.value and type(t). Whatever is assigned at this stop
    // is seen by that line and the one after it.
    system_->addBreakpoint("s.lua", 4);
    listener_.answer = [this](size_t) {
        DebugVariable variable;
        // Both locals named n (the shadowed one too).
        variable.key = DebugValue::makeString("n");
        variable.value = DebugValue::makeInt(5);
        system_->setLocalVariable(0, variable, 0, nullptr);
        // t.inner.value = 9
        variable.key = DebugValue::makeString("value");
        variable.value = DebugValue::makeInt(9);
        const DebugValue path[] = {DebugValue::makeString("t"), DebugValue::makeString("inner")};
        // The path names the tables to walk through, starting at a local, and the variable's key
        // is the field set in the last one. Its length is passed separately, here 2.
        system_->setLocalVariable(0, variable, 2, path);
        // A path through a non-table assigns nothing.
        const DebugValue badPath[] = {DebugValue::makeString("n"), DebugValue::makeString("x")};
        // n holds the number 5 by now, so it cannot be walked into.
        system_->setLocalVariable(0, variable, 2, badPath);
        // A table value assigns nothing.
        variable.key = DebugValue::makeString("t");
        variable.value.type = DV_TABLE;
        // t must stay as it was. The script's type(t) is checked to be 'table' at the end.
        system_->setLocalVariable(0, variable, 0, nullptr);
        // Globals: plain, by path, with a float, and created when missing.
        variable.key = DebugValue::makeString("g");
        variable.value = DebugValue::makeFloat(2.5f);
        system_->setGlobalVariable(variable, 0, nullptr);
        variable.key = DebugValue::makeString("flag");
        variable.value = DebugValue::makeBool(true);
        const DebugValue globalPath[] = {DebugValue::makeString("config")};
        system_->setGlobalVariable(variable, 1, globalPath);
        variable.key = DebugValue::makeString("created");
        variable.value = DebugValue::makeString("yes");
        system_->setGlobalVariable(variable, 0, nullptr);
        // A nil key through a path must not raise.
        variable.key = DebugValue::makeTableRef(0);
        system_->setGlobalVariable(variable, 1, globalPath);
        system_->resume();
    };
    ASSERT_EQ(run("config = {}\n"
                  "local n = 1\n"
                  "local t = {inner = {}}\n"
                  "local n = 2\n"
                  "outerN, innerValue, tType = n, t.inner.value, type(t)\n"
                  "g2 = g\n",
                  "s.lua"),
              0);
    EXPECT_EQ(number("outerN"), 5);
    EXPECT_EQ(number("innerValue"), 9);
    // g did not exist before the stop, so g2 shows that the running chunk sees a global the
    // debugger created. 2.5 is exact as a float, which allows a plain comparison.
    EXPECT_EQ(number("g2"), 2.5);
    lua_State* state = system_->getState();
    // The remaining results are a boolean and strings, which number() cannot read, so Lua combines
    // them into one flag.
    EXPECT_EQ(system_->loadString("flagSet = config.flag == true and created == 'yes' and tType == 'table'"), 0);
    lua_getglobal(state, "flagSet");
    EXPECT_TRUE(lua_toboolean(state, -1));
    lua_pop(state, 1);
}

TEST_F(ScriptDebuggingTest, DetachAndStopDebuggingRemoveTheHook)
{
    for (bool stopOnly : {false, true}) {
        SetUp();
        system_->addBreakpoint("d.lua", 0);
        if (stopOnly) {
            system_->stopDebugging();
        } else {
            system_->detach();
        }
        EXPECT_FALSE(system_->isDebugHookInstalled());
        ASSERT_EQ(run("x = 1\n", "d.lua"), 0);
        EXPECT_TRUE(listener_.stops.empty());
        TearDown();
    }
}

TEST_F(ScriptDebuggingTest, ResumeFromAnotherThreadEndsTheWait)
{
    system_->addBreakpoint("w.lua", 0);
    std::thread debugger;
    // This answer returns without resuming, so the scripts' thread is left waiting until the
    // second thread ends the stop.
    listener_.answer = [&](size_t) {
        debugger = std::thread([this] {
            // The new thread may get ahead of the scripts' thread, so it holds back resume() until
            // the system says it is paused.
            while (!system_->isPaused()) {
                std::this_thread::yield();
            }
            system_->resume();
        });
    };
    ASSERT_EQ(run("x = 1\n", "w.lua"), 0);
    // The thread object is declared outside the answer so that it outlives it and can be joined
    // here. Destroying it unjoined would end the process.
    debugger.join();
    EXPECT_EQ(listener_.stops.size(), 1u);
    EXPECT_EQ(number("x"), 1);
}

TEST_F(ScriptDebuggingTest, BreakpointInsideACoroutineStops)
{
    // The yield line. Lua runs a coroutine on a lua_State of its own, so the hook has to work
    // there and not just on the main state.
    system_->addBreakpoint("c.lua", 1);
    listener_.answer = [this](size_t) { system_->resume(); };
    ASSERT_EQ(run("local co = coroutine.create(function()\n"
                  "  coroutine.yield(1)\n"
                  "  done = 3\n"
                  "end)\n"
                  "coroutine.resume(co)\n"
                  "coroutine.resume(co)\n",
                  "c.lua"),
              0);
    ASSERT_EQ(listener_.stops.size(), 1u);
    EXPECT_EQ(listener_.stops[0].line, 1);
    EXPECT_EQ(number("done"), 3);
}

TEST_F(ScriptDebuggingTest, ReportsTooLargeForAFrameAreGivenUpWhileTheyAreBuilt)
{
    // A million entries encode to megabytes, far past one frame; a thousand
    // fit in one. The tables are filled before the script runs (a million
    // hooked lines would take the time); "made" is local only.
    struct Case {
        const char* name;
        int bigEntries;
        int madeEntries;
        // The message ids expected in tooLarge. Giving up one report must not hold back the other:
        // with the locals given up, the globals still arrive and run the answer.
        std::vector<uint8_t> givenUp;
    };
    const Case cases[] = {
        {"a huge global table", 1000000, 2, {DBG_GLOBALS}},
        {"a huge local table", 1, 1000000, {DBG_LOCALS}},
        {"tables that fit", 1000, 1000, {}},
    };
    lua_State* state = system_->getState();
    // Builds a global array 1..count directly through the Lua API. lua_rawseti pops each value and
    // lua_setglobal pops the table, so the stack ends level.
    auto fill = [state](const char* name, int count) {
        lua_createtable(state, count, 0);
        for (int i = 1; i <= count; ++i) {
            lua_pushinteger(state, i);
            lua_rawseti(state, -2, i);
        }
        lua_setglobal(state, name);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        listener_ = RecordingDebugListener();
        // Setting the listener again also clears the previous case's breakpoint, as the system is
        // shared by all cases. The breakpoint therefore has to be added after this call.
        system_->setDebugListener(&listener_);
        system_->addBreakpoint("big.lua", 1); // 0-based: the second line
        listener_.answer = [this](size_t) { system_->resume(); };
        fill("big", c.bigEntries);
        fill("made", c.madeEntries);
        // Two statements share the first line: the table moves into t and the global made is
        // cleared. At the stop it can be reached only as a local, so its size does not count
        // towards the globals report.
        ASSERT_EQ(run("local t = made made = nil\ndone = true\n", "big.lua"), 0);
        ASSERT_EQ(listener_.stops.size(), 1u);
        EXPECT_EQ(listener_.tooLarge, c.givenUp);
        const Stop& stop = listener_.stops[0];
        const DebugVariable* big = find(stop.globals, "big");
        // 100000 only tells the huge cases from the small ones; it is not the size limit of a
        // frame.
        if (c.bigEntries > 100000) {
            EXPECT_TRUE(stop.globals.empty());
        } else {
            ASSERT_NE(big, nullptr);
            EXPECT_EQ(big->value.entries.size(), size_t(c.bigEntries));
        }
        const DebugVariable* t = find(stop.locals, "t");
        if (c.madeEntries > 100000) {
            EXPECT_TRUE(stop.locals.empty());
        } else {
            ASSERT_NE(t, nullptr);
            EXPECT_EQ(t->value.entries.size(), size_t(c.madeEntries));
        }
        // Lets go of the table so that Lua can collect it before the next case fills its own.
        lua_pushnil(system_->getState());
        lua_setglobal(system_->getState(), "big");
    }
}
