// Loading code into the script state, environments, error reporting and
// compiled-script writing.
#include "support/ScriptTestFixture.h"

#include "script/Method.h"
#include "script/ScriptCallFrame.h"
#include "script/ScriptStubUtil.h"
#include "support/RecordingLogSink.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sys/resource.h>
#include <unistd.h>

using LuaScriptSystemTest = ScriptTestFixture;

TEST_F(LuaScriptSystemTest, LoadStringDefinesGlobalsAndNamesTheChunkAfterItsText)
{
    EXPECT_EQ(run("x = 41 + 1"), 0);
    EXPECT_EQ(number("x"), 42);

    RecordingLogSink log;
    const char* code = "local a = nil; a.b = 1";
    EXPECT_NE(run(code), 0);
    EXPECT_TRUE(log.contains("[string \"local a = nil; a.b = 1\"]:1:")) << log.text();
}

TEST_F(LuaScriptSystemTest, SyntaxErrorGoesToTheLogAndRunsNothing)
{
    RecordingLogSink log;
    int status = run("y = 1\nthis is not lua");
    EXPECT_EQ(status, LUA_ERRSYNTAX);
    EXPECT_EQ(typeOf("y"), "nil");
    // The message and its line end reach the sink as two separate pieces, in that order.
    ASSERT_EQ(log.pieces().size(), 2u);
    EXPECT_NE(log.pieces()[0].find(":2:"), std::string::npos) << log.pieces()[0];
    EXPECT_EQ(log.pieces()[1], "\n");
    // An error path that left its message on the Lua stack would make the stack grow with each
    // failing load.
    EXPECT_EQ(lua_gettop(state()), 0);
}

TEST_F(LuaScriptSystemTest, SyntaxErrorGoesToAlertWhenItIsAFunction)
{
    run("alerts = {} function _ALERT(m) alerts[#alerts + 1] = m end");
    RecordingLogSink log;
    EXPECT_NE(run("(("), 0);
    EXPECT_EQ(log.text(), "");
    // The helpers read globals by name, so the table's length and first entry are copied into
    // globals first. A count of 1 shows the error was reported once.
    run("count = #alerts first = alerts[1]");
    EXPECT_EQ(number("count"), 1);
    EXPECT_NE(text("first").find("unexpected symbol"), std::string::npos) << text("first");
    EXPECT_EQ(lua_gettop(state()), 0);
}

TEST_F(LuaScriptSystemTest, AnErrorInsideAlertIsCaughtAndBothMessagesLogged)
{
    run("function _ALERT(m) error('alert broke') end");
    RecordingLogSink log;
    // The status is that of the script's own error; the second failure, inside _ALERT, does not
    // replace it.
    EXPECT_EQ(run("error('first failure')"), LUA_ERRRUN);
    EXPECT_TRUE(log.contains("first failure")) << log.text();
    EXPECT_TRUE(log.contains("Error in _ALERT: ")) << log.text();
    EXPECT_TRUE(log.contains("alert broke")) << log.text();
    EXPECT_EQ(lua_gettop(state()), 0);
    // The state is still usable.
    EXPECT_EQ(run("after = 1"), 0);
    EXPECT_EQ(number("after"), 1);
}

TEST_F(LuaScriptSystemTest, AStrictGlobalsTableNeitherEndsErrorReportsNorNewEnvironments)
{
    // A common game pattern: reading an unknown global is an error. The
    // engine's own look-ups ("_ALERT", an environment's name) must survive
    // it.
    run("setmetatable(_G, { __index = function(t, k) error('undeclared ' .. k, 2) end })");
    RecordingLogSink log;
    EXPECT_EQ(run("error('first failure')"), LUA_ERRRUN);
    EXPECT_TRUE(log.contains("first failure")) << log.text();
    // A plain look-up of the absent _ALERT would run __index and raise "undeclared _ALERT", which
    // would then show up here.
    EXPECT_FALSE(log.contains("_ALERT")) << log.text();
    EXPECT_EQ(lua_gettop(state()), 0);

    const char* code = "defined = 5";
    // StrictEnv does not exist yet, so looking it up by name meets the same __index.
    EXPECT_EQ(system_->loadBuffer(code, strlen(code), "env.lua", "StrictEnv"), 0) << log.text();
    EXPECT_EQ(run("rawset(_G, 'fromEnv', rawget(_G, 'StrictEnv').defined)"), 0);
    EXPECT_EQ(number("fromEnv"), 5);
    EXPECT_EQ(lua_gettop(state()), 0);
}

TEST_F(LuaScriptSystemTest, AnEnvironmentThatCannotBeMadeFailsTheLoadWithItsError)
{
    run("setmetatable(_G, { __newindex = function(t, k) error('no new global ' .. k, 2) end })");
    RecordingLogSink log;
    const char* code = "ran = true";
    EXPECT_NE(system_->loadBuffer(code, strlen(code), "env.lua", "FrozenEnv"), 0);
    // The name in the message tells where the load stopped: had the chunk run against the globals,
    // __newindex would have complained about ran instead.
    EXPECT_TRUE(log.contains("no new global FrozenEnv")) << log.text();
    EXPECT_EQ(typeOf("ran"), "nil");
    EXPECT_EQ(lua_gettop(state()), 0);
}

TEST_F(LuaScriptSystemTest, AFunctionBoundAfterTheGameForbadeNewGlobalsIsBoundWithALogLine)
{
    run("setmetatable(_G, { __newindex = function(t, k) error('assign to undeclared ' .. k, 2) end })");
    RecordingLogSink log;
    // No script is running here, so the error __newindex raises for the new name has to be caught
    // by the registration itself. It is logged and the function is bound all the same.
    system_->registerFunction(&ScriptStubUtil::globalFunction, "boundLate");
    EXPECT_TRUE(log.contains("Warning: script function boundLate bound past")) << log.text();
    EXPECT_TRUE(log.contains("assign to undeclared boundLate")) << log.text();
    EXPECT_EQ(lua_gettop(state()), 0);
    // kind is a new global too, so a plain assignment would be refused by __newindex; rawset goes
    // round it.
    EXPECT_EQ(run("rawset(_G, 'kind', type(boundLate))"), 0);
    EXPECT_EQ(text("kind"), "function");
}

TEST_F(LuaScriptSystemTest, NonTextErrorValuesAreNamedByTheirType)
{
    // Level 0 keeps Lua from putting the chunk position in front of the message, so the whole log
    // can be compared exactly. The number 12 is logged as its text, not named by its type.
    const std::pair<const char*, const char*> cases[] = {
        {"error({})", "(error object is a table value)\n"},
        {"error(nil)", "(error object is a nil value)\n"},
        {"error(12, 0)", "12\n"},
        {"error('plain', 0)", "plain\n"},
    };
    for (const auto& c : cases) {
        RecordingLogSink log;
        EXPECT_NE(run(c.first), 0);
        EXPECT_EQ(log.text(), c.second) << c.first;
    }
}

TEST_F(LuaScriptSystemTest, NewEnvironmentTableFallsBackToGlobals)
{
    const char* code = "defined = 5; seen = string.format('%d', 7)";
    EXPECT_EQ(system_->loadBuffer(code, strlen(code), "env.lua", "Env"), 0);
    EXPECT_EQ(typeOf("defined"), "nil");
    // The chunk's assignments land in Env, while its call to string.format works only because
    // names missing there are looked up in _G.
    run("envDefined = Env.defined envSeen = Env.seen envIndexIsG = getmetatable(Env).__index == _G");
    EXPECT_EQ(number("envDefined"), 5);
    EXPECT_EQ(text("envSeen"), "7");
    EXPECT_EQ(typeOf("envIndexIsG"), "boolean");
    // typeOf gives "boolean" for false as well, so the value is turned into 1 or 0 to check that
    // it is true.
    run("ok = envIndexIsG and 1 or 0");
    EXPECT_EQ(number("ok"), 1);
}

TEST_F(LuaScriptSystemTest, TwoChunksWithOneEnvironmentNameShareIt)
{
    const char* a = "shared = 1";
    // This adds to what the first chunk stored: 1 + 1 = 2. With a fresh table for each load,
    // shared would be nil here and the addition would fail.
    const char* b = "shared = shared + 1";
    system_->loadBuffer(a, strlen(a), "a.lua", "Shared");
    system_->loadBuffer(b, strlen(b), "b.lua", "Shared");
    run("value = Shared.shared");
    EXPECT_EQ(number("value"), 2);
}

TEST_F(LuaScriptSystemTest, EnvironmentNameOfANonTableGlobalReplacesIt)
{
    run("Slot = 12");
    const char* code = "inside = true";
    system_->loadBuffer(code, strlen(code), "c.lua", "Slot");
    EXPECT_EQ(typeOf("Slot"), "table");
    run("flag = Slot.inside and 1 or 0");
    EXPECT_EQ(number("flag"), 1);
}

TEST_F(LuaScriptSystemTest, ExistingTableIsUsedAsItIs)
{
    run("Existing = { keep = 3 }");
    // keep is found in the table itself, so added becomes 3.
    const char* code = "added = keep";
    system_->loadBuffer(code, strlen(code), "d.lua", "Existing");
    // No fallback to the globals was installed: the chunk saw only the table.
    run("v = Existing.added has = getmetatable(Existing) == nil and 1 or 0");
    EXPECT_EQ(number("v"), 3);
    EXPECT_EQ(number("has"), 1);
}

TEST_F(LuaScriptSystemTest, RegisterMethodKeepsTheFirstDescriptor)
{
    auto f = [](void*, ScriptCallFrame&) {};
    auto g = [](void*, ScriptCallFrame&) {};
    system_->registerMethod(&ScriptStubUtil::globalFunction, Method("twice", f, {SV_INT}));
    system_->registerMethod(&ScriptStubUtil::globalFunction, Method("twice", g, {SV_FLOAT, SV_FLOAT}));
    const Method* m = system_->findGlobalFunction("twice");
    ASSERT_NE(m, nullptr);
    // The two registrations differ in argument count, 1 against 2, so this shows which descriptor
    // was kept; the function pointer confirms it.
    EXPECT_EQ(m->numArgs_, 1);
    EXPECT_EQ(m->function_, static_cast<ScriptFunction>(f));
    EXPECT_EQ(typeOf("twice"), "function");
}

TEST_F(LuaScriptSystemTest, TableSettersFillTheGlobalTable)
{
    run("T = {}");
    // The pushed table stays on the stack as the target of the three setters, which take the value
    // first and the key second. It must be popped afterwards to leave the stack empty.
    system_->pushGlobal("T");
    system_->setTableString("text", "s");
    system_->setTableFloat(0.5f, "f");
    system_->setTableInt(-3, "i");
    system_->pop();
    EXPECT_EQ(lua_gettop(state()), 0);
    run("s = T.s f = T.f i = T.i");
    EXPECT_EQ(text("s"), "text");
    EXPECT_EQ(number("f"), 0.5);
    EXPECT_EQ(number("i"), -3);
}

TEST_F(LuaScriptSystemTest, StandardLibraryNamesAreHidden)
{
    for (const char* name : {"package", "io", "os", "coroutine", "string", "_G", "table", "math", "debug"}) {
        EXPECT_EQ(system_->getHiddenGlobalNames().count(name), 1u) << name;
    }
    EXPECT_EQ(system_->getCompiledExtension(), std::string(".luc"));
}

// Runs with install(true) and with a temporary directory as the working directory, because chunk
// names are relative paths and the compiled file is written beside the name given. TearDown
// changes back before dir_ is destroyed.
class CompiledScriptTest : public ScriptTestFixture {
protected:
    void SetUp() override
    {
        install(true);
        char buffer[4096];
        ASSERT_NE(getcwd(buffer, sizeof buffer), nullptr);
        oldDir_ = buffer;
        ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    }
    void TearDown() override
    {
        ASSERT_EQ(chdir(oldDir_.c_str()), 0);
        ScriptTestFixture::TearDown();
    }
    bool exists(const std::string& name) { return std::ifstream(dir_.file(name)).good(); }

    TempDir dir_;
    std::string oldDir_;
};

TEST_F(CompiledScriptTest, SourceChunkNameGetsACompiledTwinThatRuns)
{
    dir_.writeFile("scripts/keep", "");  // the folder
    const char* code = "compiled = 6 * 7";
    system_->loadBuffer(code, strlen(code), "scripts/a.lua", nullptr);
    ASSERT_TRUE(exists("scripts/a.luc"));
    std::string bytes = dir_.readFile("scripts/a.luc");
    ASSERT_GE(bytes.size(), 12u);
    // Precompiled Lua code starts with the escape character followed by "Lua".
    EXPECT_EQ(bytes.substr(0, 4), "\x1bLua");

    install(false);
    // The length comes from the string, not strlen, as compiled code can hold zero bytes. The
    // chunk name still ends in .lua, so the content alone marks it as compiled.
    system_->loadBuffer(bytes.data(), bytes.size(), "scripts/a.lua", nullptr);
    EXPECT_EQ(number("compiled"), 42);
}

TEST_F(CompiledScriptTest, OnlyChunksNamingALuaFileAreWritten)
{
    // loadString's chunk name is the script text: it must not become a file.
    run("v = 1 -- x.lua");
    system_->loadBuffer("w = 1", 5, "x", nullptr);
    system_->loadBuffer("w = 2", 5, "notes.txt", nullptr);
    std::string listing;
    // Besides the plain names, these are what swapping the last character for c would give without
    // checking the ending: "notes.txt" would become "notes.txc" and "x" would become "c".
    for (const char* name : {"v = 1 -- x.luc", "x", "c", "notes.txc", "notes.txt"}) {
        EXPECT_FALSE(exists(name)) << name;
    }
}

TEST_F(CompiledScriptTest, ChunkThatFailsToCompileWritesNothing)
{
    RecordingLogSink log;
    system_->loadBuffer("((", 2, "broken.lua", nullptr);
    EXPECT_FALSE(exists("broken.luc"));
}

TEST_F(CompiledScriptTest, FailedWriteLeavesNoTruncatedCompiledFile)
{
    // A file-size limit makes the write fail part-way (EFBIG, with SIGXFSZ
    // ignored).
    rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default SIGXFSZ ends the process; ignored, it lets the write return an error instead.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Eight bytes let the file be started but not finished. Only the soft limit is lowered,
    // because an ordinary process cannot raise its hard limit again.
    small.rlim_cur = 8;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const char* code = "big = 'a fairly long constant so the chunk is well past eight bytes'";
    system_->loadBuffer(code, strlen(code), "big.lua", nullptr);
    // The limit and the signal handler hold for the whole process, so both are put back before the
    // checks, which may write output of their own.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(exists("big.luc"));
    EXPECT_FALSE(text("big").empty());  // the chunk still ran
}
