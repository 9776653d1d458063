// The general global script functions, called from Lua.
#include "support/ScriptApiTestFixture.h"

#include "base/io/FileSystem.h"
#include "base/io/NativeFileLoader.h"
#include "base/io/ResourceLoader.h"
#include "base/io/ResourceManager.h"
#include "support/ScriptedHttpServer.h"
#include "script/Script.h"
#include "support/RecordingLogSink.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Files written to dir_ can be loaded by their bare name, because the fixture makes that directory
// the only place the file system searches.
class GeneralScriptFunctionsTest : public ScriptApiTestFixture {
protected:
    void SetUp() override
    {
        ScriptApiTestFixture::SetUp();
        // The first loader of a type stays; later tests reuse it.
        ResourceManager::getInstance().registerLoader(
            Resource::TYPE_SCRIPT, new GenericResourceDescLoader<Script, ScriptDesc>(Resource::TYPE_SCRIPT));
        // Loaders left from elsewhere would be searched as well, so they go first.
        FileSystem::getInstance().removeAllLoaders();
        FileSystem::getInstance().addLoader(new NativeFileLoader(dir_.path(), 10));
    }
    void TearDown() override
    {
        // The loader points into dir_, so it is removed while the directory still exists.
        FileSystem::getInstance().removeAllLoaders();
        ScriptApiTestFixture::TearDown();
    }

    // The log lines a snippet writes.
    std::string logOf(const std::string& code)
    {
        // The sink lives just for this call, so the text holds what this snippet logged and
        // nothing from before.
        RecordingLogSink log;
        runOk(code);
        return log.text();
    }

    // As a member it exists before SetUp asks for its path and is destroyed only after TearDown.
    TempDir dir_;
};

}  // namespace

TEST_F(GeneralScriptFunctionsTest, BitAndOfThirtyTwoBitIntegers)
{
    // 61680 is 0xF0F0 and 4080 is 0x0FF0, which share 0x00F0, or 240. Negative numbers act as
    // two's complement, and the result is signed again: -1 and -2 give -2. Fractions are rounded,
    // not cut: 3.7 becomes 4, and 4 & 6 is 4, where 3 & 6 would be 2.
    struct Case { const char* a; const char* b; double expected; };
    const Case cases[] = {
        {"6", "3", 2}, {"-1", "5", 5}, {"61680", "4080", 240}, {"-1", "-2", -2}, {"3.7", "6", 4},
    };
    for (const Case& c : cases) {
        runOk(std::string("r = bitAND(") + c.a + ", " + c.b + ")");
        EXPECT_EQ(number("r"), c.expected) << c.a << " & " << c.b;
    }
}

TEST_F(GeneralScriptFunctionsTest, PrintJoinsItsFirstSixArgumentsWithoutSeparators)
{
    // Nil, tables and functions print nothing but still use up one of the six places: in the third
    // case 2 is the sixth argument and 'seventh' is dropped. Numbers keep six significant digits,
    // so 1234567 turns into 1.23457e+06 while 100000 stays whole.
    struct Case { const char* call; const char* expected; };
    const Case cases[] = {
        {"print(1, 'a', true)", "1atrue\n"},
        {"print()", "\n"},
        {"print(1.5, nil, {}, false, 'x', 2, 'seventh')", "1.5falsex2\n"},
        {"print(0.1, 100000, 1234567)", "0.11000001.23457e+06\n"},
        {"print(print, -3)", "-3\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(logOf(c.call), c.expected) << c.call;
    }
}

TEST_F(GeneralScriptFunctionsTest, SourceRunsAFileOnceAndKeepsIt)
{
    // Loaded scripts stay in the resource manager, so each test here uses a file name of its own;
    // a repeated name would not run again.
    dir_.writeFile("source_once.lua", "runs = (runs or 0) + 1\n");
    runOk("source('source_once.lua') source('source_once.lua')");
    EXPECT_EQ(number("runs"), 1);
    // find itself adds no reference, or the count below would be 3.
    Resource* script = ResourceManager::getInstance().find("source_once.lua");
    ASSERT_NE(script, nullptr);
    // Kept by the first load, counted again by the second.
    EXPECT_EQ(script->getRefCount(), 2);
}

TEST_F(GeneralScriptFunctionsTest, SourceRunsInTheNamedEnvironment)
{
    // The call to math.floor shows that the environment still reaches the globals for reading,
    // while the assignment lands in the environment's own table.
    dir_.writeFile("source_env.lua", "defined = math.floor(2.5)\n");
    runOk("source('source_env.lua', 'sourceEnv') inEnv = sourceEnv.defined");
    EXPECT_EQ(number("inEnv"), 2);
    EXPECT_EQ(typeOf("defined"), "nil");
}

TEST_F(GeneralScriptFunctionsTest, SourceOfAMissingFileLogsTheFailedLoad)
{
    EXPECT_NE(logOf("source('source_missing.lua')").find("Error: Can't load resource: source_missing.lua"),
              std::string::npos);
    // A failed load must not leave an entry that a later source would take for a loaded script.
    EXPECT_EQ(ResourceManager::getInstance().find("source_missing.lua"), nullptr);
}

TEST_F(GeneralScriptFunctionsTest, SourceOfABrokenFileUnderStrictGlobalsIsLoggedInsideTheCall)
{
    // The load's error report looks "_ALERT" up below the script's call to
    // source: under a globals table that raises on unknown names that
    // look-up must not unwind through the loader.
    dir_.writeFile("source_bad.lua", "this is not lua\n");
    const std::string log =
        logOf("setmetatable(_G, { __index = function(_, k) error('undeclared ' .. k, 2) end })\n"
              "ok = pcall(source, 'source_bad.lua')\n"
              "after = 1");
    // source logs a broken file and returns normally, so pcall reports success. Assigning the new
    // globals "ok" and "after" is allowed, as __index only concerns reads.
    EXPECT_TRUE(boolean("ok"));
    EXPECT_EQ(number("after"), 1);
    EXPECT_NE(log.find("\"source_bad.lua\"]:1:"), std::string::npos) << "the compiler's message: " << log;
}

TEST_F(GeneralScriptFunctionsTest, PrintCallstackNamesEachLevelsCall)
{
    std::string log = logOf("function inner() printCallstack() end\n"
                            "function outer() inner() end\n"
                            "outer()");
    EXPECT_EQ(log.find("Callstack:\n"), 0u) << log;
    // Level 1 is printCallstack itself and level 2 the function that called it.
    EXPECT_NE(log.find("@1 (printCallstack)\n"), std::string::npos) << log;
    EXPECT_NE(log.find("@2 (inner)\n"), std::string::npos) << log;
}

TEST_F(GeneralScriptFunctionsTest, GetMD5GivesTheDigestBytesUpToTheFirstZero)
{
    // The digest comes back as raw bytes, so the script turns each into two hex digits to compare
    // them as text.
    runOk("function hex(s) local t = {} for i = 1, #s do t[i] = string.format('%02x', s:byte(i)) end "
          "return table.concat(t) end\n"
          "empty = hex(getMD5(''))\n"
          "abc = hex(getMD5('abc'))\n"
          "digest = hex(getMD5('message digest'))\n"
          "notText = getMD5(5) == nil");
    // A whole digest has 16 bytes, or 32 digits, as in the two checks below. This one has a zero
    // as its sixth byte and ends after five.
    EXPECT_EQ(text("empty"), "d41d8cd98f");
    EXPECT_EQ(text("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(text("digest"), "f96b697d7cb7938d525a2f31aaf161d0");
}

TEST_F(GeneralScriptFunctionsTest, GetFilesCallsTheFunctionForEachEntry)
{
    TempDir folder;
    folder.writeFile("a.txt", "a");
    folder.writeFile("b.dat", "b");
    folder.writeFile("sub/inner.txt", "c");
    // The results are stored by name because the order of the entries is not fixed.
    runOk("seen = {} calls = 0\n"
          "function onEntry(name, isDirectory) seen[name] = isDirectory calls = calls + 1 end\n"
          "count = getFiles('" + folder.path() + "', 'onEntry')\n"
          "summary = tostring(seen['a.txt']) .. tostring(seen['b.dat']) .. tostring(seen['sub'])");
    // The folder "sub" counts as one entry and the file inside it is not visited.
    EXPECT_EQ(number("count"), 3);
    EXPECT_EQ(number("calls"), 3);
    EXPECT_EQ(text("summary"), "falsefalsetrue");
}

TEST_F(GeneralScriptFunctionsTest, GetFilesCallsTheTargetTableWithItselfFirst)
{
    TempDir folder;
    folder.writeFile("only.txt", "x");
    // "add" exists only in the table, which has to arrive as self ahead of the name and the
    // directory flag.
    runOk("collector = { names = '' }\n"
          "function collector.add(self, name, isDirectory) self.names = self.names .. name .. tostring(isDirectory) end\n"
          "count = getFiles('" + folder.path() + "', 'add', collector)\n"
          "names = collector.names");
    EXPECT_EQ(number("count"), 1);
    EXPECT_EQ(text("names"), "only.txtfalse");
}

TEST_F(GeneralScriptFunctionsTest, GetFilesWithoutTextArgumentsListsNothing)
{
    TempDir folder;
    folder.writeFile("a.txt", "a");
    // In turn: a function name that is a number, a folder that is nil, a folder that does not
    // exist, and a function that does not exist. None of them raises an error, as runOk covers all
    // four.
    runOk("calls = 0 function onEntry() calls = calls + 1 end\n"
          "a = getFiles('" + folder.path() + "', 5)\n"
          "b = getFiles(nil, 'onEntry')\n"
          "c = getFiles('" + folder.path() + "missing/', 'onEntry')\n"
          "d = getFiles('" + folder.path() + "', 'noSuchFunction')");
    EXPECT_EQ(number("a"), 0);
    EXPECT_EQ(number("b"), 0);
    EXPECT_EQ(number("c"), 0);
    EXPECT_EQ(number("d"), 1);  // a call was made, though it found nothing to run
    EXPECT_EQ(number("calls"), 0);
}

TEST_F(GeneralScriptFunctionsTest, HttpGetReturnsTheBodyOfALocalServer)
{
    ScriptedHttpServer server({{"HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\nhello world"}});
    runOk("body = httpGet('" + server.url("/score?id=7") + "')");
    EXPECT_EQ(text("body"), "hello world");
    // rfind from position 0 tests for a prefix: the path and its query must reach the server
    // unchanged.
    EXPECT_EQ(server.request().rfind("GET /score?id=7 HTTP/1.1\r\n", 0), 0u);
}

TEST_F(GeneralScriptFunctionsTest, HttpGetStopsAtTheFirstZeroByte)
{
    // The length is given because the literal contains a zero byte, at which the string would
    // otherwise end: 38 bytes of header and 5 of body. It must be adapted when the response is
    // edited.
    ScriptedHttpServer server({{std::string("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nab\0cd", 43)}});
    runOk("body = httpGet('" + server.url("/") + "')");
    EXPECT_EQ(text("body"), "ab");
}

TEST_F(GeneralScriptFunctionsTest, HttpGetOfABodyStartingWithAZeroByteIsNil)
{
    ScriptedHttpServer server({{std::string("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n\0ab", 41)}});
    runOk("body = httpGet('" + server.url("/") + "')");
    // With nothing before the zero the script gets nil and not an empty string, the same as for a
    // failed request.
    EXPECT_EQ(typeOf("body"), "nil");
}

TEST_F(GeneralScriptFunctionsTest, HttpGetOfARefusedConnectionIsNil)
{
    // Neither a refused connection nor an unsupported scheme raises an error in the script; both
    // calls just return nil.
    RefusingPort port;
    runOk("body = httpGet('http://127.0.0.1:" + std::to_string(port.port()) + "/') "
          "bad = httpGet('ftp://127.0.0.1/')");
    EXPECT_EQ(typeOf("body"), "nil");
    EXPECT_EQ(typeOf("bad"), "nil");
}
