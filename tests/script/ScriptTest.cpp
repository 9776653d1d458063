// Script files as resources, with their compiled twins.
#include "support/ScriptTestFixture.h"

#include "base/io/FileSystem.h"
#include "base/io/NativeFileLoader.h"
#include "base/io/ResourceLoader.h"
#include "base/io/ResourceManager.h"
#include "script/Script.h"
#include "support/LuaChunkCompile.h"
#include "support/RecordingLogSink.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using scripttest::compileChunk;

// Loads scripts through the ResourceManager from a temporary directory and judges them by the
// globals they leave in the Lua state and the lines they log. load() passes the environment name
// in a ScriptDesc and keeps each resource it gets in held_, which TearDown releases before the
// file loaders and the base fixture go away. The tests write a .lua file, often with a .luc twin
// beside it, then check which one ran, how errors name it and what happens when one can't be used.
class ScriptResourceTest : public ScriptTestFixture {
protected:
    void SetUp() override
    {
        ScriptTestFixture::SetUp();
        ResourceManager::getInstance().registerLoader(
            Resource::TYPE_SCRIPT, new GenericResourceDescLoader<Script, ScriptDesc>(Resource::TYPE_SCRIPT));
        // With earlier loaders dropped, script names resolve only inside this test's temporary
        // directory.
        FileSystem::getInstance().removeAllLoaders();
        FileSystem::getInstance().addLoader(new NativeFileLoader(dir_.path(), 10));
    }
    void TearDown() override
    {
        // A resource loaded twice stands in the list twice, so the releases match the references
        // taken.
        for (Resource* resource : held_) {
            ResourceManager::getInstance().release(resource);
        }
        FileSystem::getInstance().removeAllLoaders();
        ScriptTestFixture::TearDown();
    }

    Resource* load(const std::string& name, const std::string& environment = "")
    {
        ScriptDesc desc;
        desc.environmentName_ = environment;
        Resource* resource = ResourceManager::getInstance().load(name, Resource::TYPE_SCRIPT, &desc, true);
        // A failed load gives null and took no reference, so there is nothing to release later.
        if (resource != nullptr) {
            held_.push_back(resource);
        }
        return resource;
    }

    TempDir dir_;
    std::vector<Resource*> held_;
};

}  // namespace

TEST_F(ScriptResourceTest, RunsOnceWhileHeldAndAgainOnReload)
{
    dir_.writeFile("scripts/count.lua", "runs = (runs or 0) + 1");
    Resource* first = load("scripts/count.lua");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(number("runs"), 1);
    Resource* second = load("scripts/count.lua");
    EXPECT_EQ(second, first);
    // The second load hands out the same object with one more reference and does not run the file
    // again, so runs stays at 1.
    EXPECT_EQ(first->getRefCount(), 2);
    EXPECT_EQ(number("runs"), 1);
    // Reloading runs the file in the same Lua state, so the count goes on from 1 to 2 instead of
    // starting over.
    EXPECT_TRUE(ResourceManager::getInstance().reload("scripts/count.lua"));
    EXPECT_EQ(number("runs"), 2);
    EXPECT_TRUE(first->isCreated());
}

TEST_F(ScriptResourceTest, CompiledTwinIsPreferredAndErrorsNameTheSource)
{
    dir_.writeFile("a.lua", "which = 'source'");
    // The chunk sets its global before it raises, so one load shows both which file ran and how
    // its error is named. The runtime error does not fail the load.
    dir_.writeFile("a.luc", compileChunk("which = 'compiled' error('from compiled')", "a.lua"));
    RecordingLogSink log;
    ASSERT_NE(load("a.lua"), nullptr);
    EXPECT_EQ(text("which"), "compiled");
    EXPECT_TRUE(log.contains("[string \"a.lua\"]:1: from compiled")) << log.text();
}

TEST_F(ScriptResourceTest, ACompiledFileIsNamedAfterItselfWhateverItWasCompiledFrom)
{
    // aN.luc compiled from b.lua: errors and the debugger's sources name
    // aN.lua, in the main chunk and in the functions inside it, nested too.
    struct Case {
        const char* what;
        const char* code;
        int line;
        const char* message;
    };
    const Case cases[] = {
        {"main chunk", "error('main')", 2, "main"},
        {"function", "local function f()\n error('inner')\nend\nf()", 3, "inner"},
        {"nested function", "local function f()\n return function()\n  error('deep')\n end\nend\nf()()", 4,
         "deep"},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string base = "a" + std::to_string(i++);
        // Records the source name as seen by the main chunk and by a function inside it. It takes
        // exactly one line, which the expected line numbers rely on.
        const std::string code = "sources = {debug.getinfo(1, 'S').source,"
                                 " (function() return debug.getinfo(1, 'S').source end)()}\n" +
                                 std::string(c.code);
        dir_.writeFile(base + ".lua", "which = 'source'");
        dir_.writeFile(base + ".luc", compileChunk(code, "b.lua"));
        RecordingLogSink log;
        ASSERT_NE(load(base + ".lua"), nullptr);
        EXPECT_TRUE(log.contains("[string \"" + base + ".lua\"]:" + std::to_string(c.line) + ": " + c.message))
            << log.text();
        EXPECT_FALSE(log.contains("b.lua")) << log.text();
        run("s1, s2 = sources[1], sources[2]");
        EXPECT_EQ(text("s1"), base + ".lua");
        EXPECT_EQ(text("s2"), base + ".lua");
    }
}

TEST_F(ScriptResourceTest, RefusedCompiledFileFallsBackToTheSource)
{
    std::string bytes = compileChunk("which = 'compiled'", "f.lua");
    ASSERT_GE(bytes.size(), 12u);
    struct Case { const char* what; std::string bytes; };
    std::string header32 = bytes;
    header32[8] = 4;  // size_t of a 32-bit build
    const Case cases[] = {
        {"32-bit header", header32},
        {"truncated", bytes.substr(0, bytes.size() / 2)},
        {"empty", ""},
        {"text", "which = 'text in a compiled file'"},
    };
    int i = 0;
    for (const Case& c : cases) {
        std::string base = "f" + std::to_string(i++);
        // The source writes its own base name, so a value left by the case before can't pass for
        // this one.
        dir_.writeFile(base + ".lua", "which = '" + base + "'");
        dir_.writeFile(base + ".luc", c.bytes);
        RecordingLogSink log;
        ASSERT_NE(load(base + ".lua"), nullptr) << c.what;
        EXPECT_EQ(text("which"), base) << c.what;
        // The log must name the refused .luc file and the .lua file used in its place, with the
        // reason between the brackets.
        EXPECT_TRUE(log.contains("Error: Can't use compiled script " + base + ".luc (")) << c.what << log.text();
        EXPECT_TRUE(log.contains("), loading " + base + ".lua instead\n")) << c.what;
    }
    RecordingLogSink log;
    dir_.writeFile("g.lua", "which = 'g'");
    dir_.writeFile("g.luc", header32);
    load("g.lua");
    EXPECT_TRUE(log.contains("bad header in precompiled chunk")) << log.text();
}

TEST_F(ScriptResourceTest, NameWithoutDotNeverLooksForACompiledFile)
{
    dir_.writeFile("plain", "which = 'plain source'");
    // The twin would set a different value, so the check below shows that it was passed over.
    dir_.writeFile("plain.luc", compileChunk("which = 'compiled'", "plain"));
    ASSERT_NE(load("plain"), nullptr);
    EXPECT_EQ(text("which"), "plain source");
}

TEST_F(ScriptResourceTest, EnvironmentNameOfAnExistingTableIsItsScope)
{
    run("Scope = { base = 2 }");
    dir_.writeFile("env.lua", "doubled = base * 2");
    ASSERT_NE(load("env.lua", "Scope"), nullptr);
    // The script's assignment landed in Scope, so no global of that name appears. Reading base
    // found 2 there, which gives 4.
    EXPECT_EQ(typeOf("doubled"), "nil");
    run("v = Scope.doubled");
    EXPECT_EQ(number("v"), 4);
}

TEST_F(ScriptResourceTest, SyntaxErrorStillGivesAHeldResource)
{
    dir_.writeFile("bad.lua", "this is not lua");
    RecordingLogSink log;
    Resource* resource = load("bad.lua");
    ASSERT_NE(resource, nullptr);
    // A script that doesn't compile still counts as created; the fault shows only in the log. A
    // missing file, in contrast, gives no resource.
    EXPECT_TRUE(resource->isCreated());
    EXPECT_TRUE(log.contains("bad.lua")) << log.text();
}

TEST_F(ScriptResourceTest, MissingFileFailsTheLoad)
{
    RecordingLogSink log;
    EXPECT_EQ(load("missing.lua"), nullptr);
    EXPECT_TRUE(log.contains("Error: Can't load resource: missing.lua\n")) << log.text();
}
