// Engine-to-script calls by name and the call stack listing.
#include "support/ScriptTestFixture.h"

#include "script/Method.h"
#include "script/ScriptCallFrame.h"
#include "script/ScriptStubUtil.h"
#include "support/RecordingLogSink.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The tests call script functions through system_->callFunction() with this one frame: arguments
// go into arg(i) before the call and results are read from result(i) after it. Scripts leave what
// they received in globals, which number(), text() and typeOf() read back.
class CallFunctionTest : public ScriptTestFixture {
protected:
    void SetUp() override
    {
        ScriptTestFixture::SetUp();
        frame_.clear();
    }
    ScriptCallFrame frame_;
};

}  // namespace

TEST_F(CallFunctionTest, GlobalReceivesConvertedArgumentsAndResultsComeBackAsFloats)
{
    // The script stores its arguments in got and returns three values. The pointer is stored as
    // its type name, because a script can do nothing else with it.
    run("function f(i, b, x, s, p, n) got = {i, b, x, s, type(p), n} return i + 1, b, 'x' == 'x' end");
    // The text has to come from new[], since setOwnedString() hands the array over and the test
    // does not delete it.
    char* owned = new char[4];
    std::strcpy(owned, "own");
    frame_.arg(0).setInt(41);
    frame_.arg(1).setBool(true);
    frame_.arg(2).setFloat(0.5f);
    frame_.arg(3).setOwnedString(owned);  // consumed by the call
    frame_.arg(4).setPointer(&frame_);
    // The slot is filled by hand so that it claims a table but has a null box. The call has to
    // cope with that pointer, and the script sees nil.
    frame_.arg(5).type_ = SV_TABLE_REF;  // no way to pass tables: nil
    frame_.arg(5).value_.tableRef_ = nullptr;
    // Six arguments go in, three results are asked for, and the null last argument means that no
    // table supplies the function.
    ASSERT_TRUE(system_->callFunction("f", frame_, 6, 3, nullptr));
    EXPECT_EQ(system_->getCurrentFunctionName(), "f");
    EXPECT_EQ(frame_.arg(3).type_, SV_NONE);
    // tostring() turns the boolean and the nil into text that text() can read. got[4] still holds
    // "own" after the array is gone, because Lua keeps its own copy of a string.
    run("a = got[1] b = tostring(got[2]) c = got[3] d = got[4] e = got[5] f6 = tostring(got[6])");
    EXPECT_EQ(number("a"), 41);
    EXPECT_EQ(text("b"), "true");
    EXPECT_EQ(number("c"), 0.5);
    EXPECT_EQ(text("d"), "own");
    EXPECT_EQ(text("e"), "userdata");
    EXPECT_EQ(text("f6"), "nil");
    EXPECT_EQ(frame_.result(0).type_, SV_FLOAT);  // never SV_INT
    EXPECT_FLOAT_EQ(frame_.result(0).getFloat(), 42.0f);
    EXPECT_EQ(frame_.result(1).type_, SV_BOOL);
    EXPECT_TRUE(frame_.result(1).value_.bool_);
    EXPECT_EQ(frame_.result(2).type_, SV_BOOL);
    EXPECT_EQ(lua_gettop(state()), 0);
}

TEST_F(CallFunctionTest, ResultsOfOtherKindsLeaveTheSlotAsTheCallerSetIt)
{
    run("function f() return {}, nil, print end");
    // Values set beforehand act as defaults: a table, a nil and a function have no conversion
    // here, so 1, 2 and 3 must survive the call.
    frame_.result(0).setInt(1);
    frame_.result(1).setInt(2);
    frame_.result(2).setInt(3);
    ASSERT_TRUE(system_->callFunction("f", frame_, 0, 3, nullptr));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(frame_.result(i).type_, SV_INT);
        EXPECT_EQ(frame_.result(i).value_.int_, i + 1);
    }
}

TEST_F(CallFunctionTest, StringResultIsRefused)
{
    run("function named() return 'text' end");
    RecordingLogSink log;
    // The call still counts as successful, so a true return does not mean that a requested text
    // arrived. The slot then holds the placeholder text checked below.
    ASSERT_TRUE(system_->callFunction("named", frame_, 0, 1, nullptr));
    EXPECT_EQ(log.text(), "Error running lua function: String not allowed as return value named\n");
    EXPECT_EQ(frame_.result(0).type_, SV_STRING);
    EXPECT_STREQ(frame_.result(0).value_.text_, "NULL");
}

TEST_F(CallFunctionTest, ScriptErrorLogsTwoLinesAndLeavesTheStack)
{
    const char* code = "function update(ms) error('boom ' .. ms) end";
    // The chunk name has no "@" in front, so Lua writes the error position as [string
    // "main.lua"]:1:.
    system_->loadBuffer(code, strlen(code), "main.lua", nullptr);
    frame_.arg(0).setFloat(16.0f);
    RecordingLogSink log;
    EXPECT_FALSE(system_->callFunction("update", frame_, 1, 0, nullptr));
    EXPECT_EQ(log.text(), "Error running lua function: update\n[string \"main.lua\"]:1: boom 16\n");
    // The error message must have been popped as well, or the stack would grow with every failing
    // call.
    EXPECT_EQ(lua_gettop(state()), 0);
    // The next frame goes on.
    run("function update(ms) last = ms end");
    EXPECT_TRUE(system_->callFunction("update", frame_, 1, 0, nullptr));
    EXPECT_EQ(number("last"), 16);
}

TEST_F(CallFunctionTest, ErrorValuesOfEveryTypeAreNamedWithTheCallback)
{
    // What the stock interpreter says of a value that is no message; a
    // number is a message, in Lua's own number format.
    const std::pair<const char*, const char*> cases[] = {
        {"error({})", "(error object is a table value)"},
        {"error(nil)", "(error object is a nil value)"},
        {"error()", "(error object is a nil value)"},
        {"error(false)", "(error object is a boolean value)"},
        {"error(print)", "(error object is a function value)"},
        {"error(coroutine.create(function() end))", "(error object is a thread value)"},
        {"error(newproxy())", "(error object is a userdata value)"},
        {"error(setmetatable({}, {__tostring = function() return 'shown' end}))",
         "(error object is a table value)"},
        {"error(12, 0)", "12"},
        {"error(0.1, 0)", "0.1"},
        {"error(2^53, 0)", "9.007199254741e+15"},
        {"error('text', 0)", "text"},
    };
    // Level 0 keeps error() from putting a position in front of the message. Lua prints numbers
    // with 14 significant digits, so 2^53 = 9007199254740992 becomes 9.007199254741e+15. A
    // __tostring metamethod is not consulted, so that table is reported like a plain one.
    for (const auto& c : cases) {
        run((std::string("function onHit() ") + c.first + " end").c_str());
        // A sink for each case, created after run(), lets the whole log be compared with the two
        // lines of this one call.
        RecordingLogSink log;
        EXPECT_FALSE(system_->callFunction("onHit", frame_, 0, 0, nullptr)) << c.first;
        EXPECT_EQ(log.text(), std::string("Error running lua function: onHit\n") + c.second + "\n") << c.first;
        EXPECT_EQ(lua_gettop(state()), 0);
    }
}

TEST_F(CallFunctionTest, DottedNameCallsTheTablesFunctionWithTheTableFirst)
{
    // The name is split into the global Game and its field step, and Game goes in before the
    // frame's arguments. With x = 2 the result is 5 + 2 = 7.
    run("Game = { value = 5 } function Game.step(self, x) seenSelf = (self == Game) return self.value + x end");
    frame_.arg(0).setInt(2);
    ASSERT_TRUE(system_->callFunction("Game.step", frame_, 1, 1, nullptr));
    EXPECT_EQ(typeOf("seenSelf"), "boolean");
    // The boolean is turned into 1 or 0 so that number() can check its value, not just its type.
    run("ok = seenSelf and 1 or 0");
    EXPECT_EQ(number("ok"), 1);
    EXPECT_FLOAT_EQ(frame_.result(0).getFloat(), 7.0f);
    EXPECT_EQ(system_->getCurrentFunctionName(), "Game.step");
    EXPECT_EQ(lua_gettop(state()), 0);
}

TEST_F(CallFunctionTest, DottedNameRightPartMayContainDots)
{
    // __index runs because A has no such field, and it records the key it was asked for. The name
    // is split at the first dot, so "b.c" is one key and not a walk through two tables.
    run("A = setmetatable({}, { __index = function(t, k) lastKey = k return function() end end })");
    EXPECT_TRUE(system_->callFunction("A.b.c", frame_, 0, 0, nullptr));
    EXPECT_EQ(text("lastKey"), "b.c");
}

TEST_F(CallFunctionTest, MissingFunctionsFailSilentlyAndKeepTheStack)
{
    run("NotTable = 3 Holder = { field = 4 } notFunction = 1");
    lua_pushnumber(state(), 77);  // something the caller had on the stack
    RecordingLogSink log;
    // The names fail at different steps: the left part is a number, the field is a number, the
    // field is missing, the left global is missing, the global is a number, the global is missing.
    for (const char* name : {"NotTable.f", "Holder.field", "Holder.missing", "Nowhere.f", "notFunction", "nothing"}) {
        EXPECT_FALSE(system_->callFunction(name, frame_, 0, 0, nullptr)) << name;
        // Only the 77 may be left: the call neither leaves its look-up values behind nor pops the
        // caller's.
        EXPECT_EQ(lua_gettop(state()), 1) << name;
        // The current name is set even when no function is found.
        EXPECT_EQ(system_->getCurrentFunctionName(), name);
    }
    EXPECT_EQ(log.text(), "");
    lua_pop(state(), 1);
}

TEST_F(CallFunctionTest, OwnedTextArgumentsAreConsumedAlsoWhenNothingIsCalled)
{
    char* owned = new char[2];
    std::strcpy(owned, "x");
    frame_.arg(0).setOwnedString(owned);
    // The caller gives the array away whether or not a function is found, so it need not look at
    // the return value to decide who deletes it.
    EXPECT_FALSE(system_->callFunction("nothing", frame_, 1, 0, nullptr));
    EXPECT_EQ(frame_.arg(0).type_, SV_NONE);
}

namespace {
// Owned by the test once capture() has run, and given back with releaseReference().
int* capturedBox = nullptr;
void capture(void*, ScriptCallFrame& frame)
{
    // Taking the box out of the frame keeps the reference alive after the native call returns; a
    // box left in the frame is released then.
    capturedBox = frame.arg(0).takeTableRef();
}
}  // namespace

TEST_F(CallFunctionTest, ReferencedTableSuppliesTheFunctionAndTheFirstArgument)
{
    // The one declared argument, SV_NONE, is needed for the table to be converted at all;
    // arguments beyond the declared ones are ignored.
    system_->registerMethod(&ScriptStubUtil::globalFunction, Method("capture", &capture, {SV_NONE}));
    run("target = { n = 1 } function target.onEvent(self, v) self.n = self.n + v end capture(target)");
    ASSERT_NE(capturedBox, nullptr);
    frame_.arg(0).setInt(4);
    // With a box, the name is looked up in the referenced table instead of the globals, and that
    // table becomes self: n goes from 1 to 1 + 4 = 5.
    EXPECT_TRUE(system_->callFunction("onEvent", frame_, 1, 0, capturedBox));
    run("n = target.n");
    EXPECT_EQ(number("n"), 5);
    EXPECT_FALSE(system_->callFunction("absent", frame_, 0, 0, capturedBox));
    EXPECT_EQ(lua_gettop(state()), 0);
    system_->releaseReference(capturedBox);
    // The variable outlives the test, so it must not keep pointing at the released box.
    capturedBox = nullptr;
}

TEST_F(CallFunctionTest, PrintCallstackNamesEachLevelsCall)
{
    system_->registerMethod(&ScriptStubUtil::globalFunction,
                            Method("where", [](void*, ScriptCallFrame&) { IScriptSystem::getInstance()->printCallstack(); }, {}));
    // printCallstack() walks the system's own state, where the script runs.
    RecordingLogSink log;
    const char* code = "function inner()\n  where()\nend\nfunction outer()\n  inner()\nend\nouter()\n";
    system_->loadBuffer(code, strlen(code), "stack.lua", nullptr);
    EXPECT_EQ(log.text(), "Callstack:\n"
                          "  stack.lua@2 (printCallstack)\n"
                          "    stack.lua@5 (inner)\n"
                          "      stack.lua@7 (outer)\n");
}

TEST_F(CallFunctionTest, ACallbackSeesOnlyTheGamesFramesBelowIt)
{
    // The engine calls update: the listing ends at update's own frame, with
    // no frame of the engine's call under it; a global and a target table's
    // function alike.
    system_->registerMethod(&ScriptStubUtil::globalFunction,
                            Method("where", [](void*, ScriptCallFrame&) { IScriptSystem::getInstance()->printCallstack(); }, {}));
    const char* code = "function inner()\n  where()\nend\nfunction update()\n  inner()\nend\n"
                       "Game = {}\nfunction Game.update(self)\n  inner()\nend\n";
    system_->loadBuffer(code, strlen(code), "frames.lua", nullptr);
    struct Case {
        const char* name;
        int callerLine;
    };
    for (const Case& c : {Case{"update", 5}, Case{"Game.update", 9}}) {
        RecordingLogSink log;
        ASSERT_TRUE(system_->callFunction(c.name, frame_, 0, 0, nullptr)) << c.name;
        // Comparing the whole text also proves that no further level follows the callback's own.
        EXPECT_EQ(log.text(), "Callstack:\n"
                              "  frames.lua@2 (printCallstack)\n"
                              "    frames.lua@" + std::to_string(c.callerLine) + " (inner)\n")
            << c.name;
        EXPECT_EQ(lua_gettop(state()), 0);
    }
}

TEST_F(CallFunctionTest, LookUpsThatRaiseAreCaughtLoggedWithTheNameAndKeepTheStack)
{
    // A game that makes unknown globals an error, and tables whose look-ups
    // raise: the engine's call must catch them, as it catches the errors of
    // the function itself.
    run("Raising = setmetatable({}, { __index = function(t, k) error('no field ' .. k) end })\n"
        "target = Raising\n"
        "setmetatable(_G, { __index = function(t, k) error('undeclared ' .. k, 2) end })");
    lua_getglobal(state(), "target");
    // luaL_ref() pops the table and returns its registry number. The number goes into a heap int,
    // the form in which callFunction() and releaseReference() take references.
    int* reference = new int(luaL_ref(state(), LUA_REGISTRYINDEX));
    struct Case {
        const char* name;
        const int* reference;
        const char* message;
    };
    // The rows raise at different look-ups: a plain global, the left part of a dotted name, its
    // right part, and a field of the referenced table.
    const Case cases[] = {
        {"keyEvent", nullptr, "undeclared keyEvent"},
        {"Missing.f", nullptr, "undeclared Missing"},
        {"Raising.f", nullptr, "no field f"},
        {"onHit", reference, "no field onHit"},
    };
    lua_pushnumber(state(), 77);  // something the caller had on the stack
    for (const Case& c : cases) {
        RecordingLogSink log;
        // A new array for each case, because the previous call has consumed the last one.
        char* owned = new char[2]{'x', '\0'};
        frame_.arg(0).setOwnedString(owned);
        EXPECT_FALSE(system_->callFunction(c.name, frame_, 1, 1, c.reference)) << c.name;
        EXPECT_EQ(lua_gettop(state()), 1) << c.name;
        EXPECT_EQ(frame_.arg(0).type_, SV_NONE) << "the owned text is consumed: " << c.name;
        EXPECT_TRUE(log.contains(std::string("Error running lua function: ") + c.name + "\n")) << log.text();
        EXPECT_TRUE(log.contains(c.message)) << log.text();
    }
    lua_pop(state(), 1);
    system_->releaseReference(reference);
    // The state goes on working.
    run("rawset(_G, 'after', 1)");
    EXPECT_EQ(number("after"), 1);
}
