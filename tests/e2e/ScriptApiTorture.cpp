// The script-API torture test: the real engine runs a script that calls
// every bound engine function with hostile arguments (see
// tests/data/e2e/scriptApiTorture.lua), renders frames and exits. The run
// must end with code 0, and every function of the registration tables must
// have been called, or be listed by the script as skipped or excluded with
// its reason.
#include "GameRun.h"
#include "TortureTerrainMaps.h"

#include "app/ApplicationScriptFunctions.h"
#include "app/ScriptTestHooks.h"
#include "base/io/ImageUtil.h"
#include "base/io/NativeFile.h"
#include "script/ScriptApi.h"
#include "script/bindings/ScriptBindings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string luaTypes(const Method& method)
{
    std::ostringstream out;
    out << "{";
    for (int i = 0; i < method.numArgs_; ++i)
        out << (i ? "," : "") << method.argTypes_[i];
    out << "}";
    return out.str();
}

struct Catalogue {
    std::set<std::string> names;  // every name the script must account for
    std::string lua;              // TORTURE_CATALOGUE as a Lua chunk
};

// The functions the engine binds at start-up, with the argument types and
// (for methods) the classes they belong to.
Catalogue buildCatalogue()
{
    ScriptBindings::registerTables();
    Catalogue catalogue;
    std::ostringstream classes, globals, creates, constructors, fixtureClasses;
    std::map<std::string, std::string> methods;  // name -> list of rows

    auto addGlobals = [&](const MethodTable& table) {
        for (const Method& method : table) {
            if (method.function_ == nullptr)
                continue;
            catalogue.names.insert(method.name_);
            globals << "  " << method.name_ << " = " << luaTypes(method) << ",\n";
        }
    };
    for (const MethodTable* table : ScriptApi::getGlobalFunctionTables())
        addGlobals(*table);
    addGlobals(ApplicationScriptFunctions::getFunctions());
    addGlobals(ScriptTestHooks::getFunctions());

    for (const ScriptClassRow& row : ScriptApi::getClassRows()) {
        classes << "  " << row.name_ << " = " << (row.parentName_ ? "\"" + std::string(row.parentName_) + "\"" : "false")
                << ",\n";
        if (row.isConstructorClass_) {
            std::ostringstream members;
            if (row.newFunction_ != nullptr)
                catalogue.names.insert(std::string(row.name_) + ".new");
            for (const MethodTable* table : row.methodTables_)
                for (const Method& method : *table)
                    if (method.function_ != nullptr) {
                        catalogue.names.insert(std::string(row.name_) + "." + method.name_);
                        members << "    " << method.name_ << " = " << luaTypes(method) << ",\n";
                    }
            constructors << "  " << row.name_ << " = { methods = {\n" << members.str() << "  } },\n";
            continue;
        }
        if (row.createName_ != nullptr && row.createFunction_ != nullptr) {
            catalogue.names.insert(row.createName_);
            creates << "  " << row.createName_ << " = \"" << row.name_ << "\",\n";
        }
        bool hasMethods = false;
        for (const MethodTable* table : row.methodTables_)
            for (const Method& method : *table)
                if (method.function_ != nullptr) {
                    hasMethods = true;
                    catalogue.names.insert(method.name_);
                    methods[method.name_] +=
                        "    { class = \"" + std::string(row.name_) + "\", args = " + luaTypes(method) + " },\n";
                }
        // The fixture must hold an object of every class with methods of
        // its own, or those methods never reach their native code.
        if (hasMethods)
            fixtureClasses << "\"" << row.name_ << "\", ";
    }

    std::ostringstream lua;
    lua << "TORTURE_CATALOGUE = {\nclasses = {\n" << classes.str() << "},\nglobals = {\n" << globals.str()
        << "},\ncreates = {\n" << creates.str() << "},\nmethods = {\n";
    for (const auto& entry : methods)
        lua << "  " << entry.first << " = {\n" << entry.second << "  },\n";
    lua << "},\nconstructors = {\n" << constructors.str() << "},\nfixtureClasses = { " << fixtureClasses.str()
        << "},\n}\n";
    catalogue.lua = lua.str();
    return catalogue;
}

// The lines of text that start with prefix, without the prefix.
std::vector<std::string> linesAfter(const std::string& text, const std::string& prefix)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const size_t at = line.find(prefix);
        if (at != std::string::npos)
            lines.push_back(line.substr(at + prefix.size()));
    }
    return lines;
}

std::string tail(const std::string& text, size_t bytes = 20000)
{
    return text.size() <= bytes ? text : "..." + text.substr(text.size() - bytes);
}

} // namespace

// Runs the torture script after prelude (Lua that sets the run's switches)
// and checks the run and its accounting; each of expectedLogTexts must be in
// the log, to show the run did what its switches ask.
void runTorture(const std::string& prelude, const std::vector<std::string>& expectedLogTexts = {})
{
    const Catalogue catalogue = buildCatalogue();
    ASSERT_GT(catalogue.names.size(), 200u) << "the registration tables look empty";

    // ORV_TORTURE_ONLY=name,name... tortures only those (for finding which
    // one breaks); the completeness check then fails, as it should.
    std::string only;
    if (const char* names = std::getenv("ORV_TORTURE_ONLY")) {
        only = "TORTURE_ONLY = {}\n";
        std::istringstream list(names);
        std::string name;
        while (std::getline(list, name, ','))
            only += "TORTURE_ONLY[\"" + name + "\"] = true\n";
    }

    const std::string script =
        catalogue.lua + only + prelude + GameRun::readFile(std::string(ORV_TEST_DATA_DIR) + "/e2e/scriptApiTorture.lua");
    // ORV_TORTURE_SCRIPT_OUT=file writes the whole script there instead of
    // running it, to run the game by hand (under a debugger, say).
    if (const char* out = std::getenv("ORV_TORTURE_SCRIPT_OUT")) {
        std::ofstream(out) << script;
        GTEST_SKIP() << "script written to " << out;
    }

    GameRun game;
    game.writeGameXml(false, true);
    game.writeGameFile("scenes/torture.oxs",
                       GameRun::readFile(std::string(ORV_TEST_DATA_DIR) + "/e2e/torture.oxs"));
    ASSERT_TRUE(TortureTerrainMaps::write(game.gameFolder() + "scenes/torture/"));
    game.writeGameFile("scripts/torture.lua", script);

    RunResult result = game.run({"-script", "scripts/torture.lua"}, 1500.0);
    const std::string log = game.readLog();
    ASSERT_EQ(0, result.exitCode) << tail(result.output) << "\n--- log ---\n" << tail(log);

    const std::vector<std::string> summary = linesAfter(log, "torture: done, ");
    ASSERT_EQ(1u, summary.size()) << tail(log);
    const std::vector<std::string> found = linesAfter(log, "torture: ");
    ASSERT_FALSE(found.empty());
    // The fixture holds a live object of every class with methods of its
    // own, so every method reaches its native code on a real instance.
    EXPECT_NE(std::string::npos, found.front().find("fixture lacks: []")) << found.front();

    for (const std::string& line : linesAfter(log, "torture: harness error in "))
        ADD_FAILURE() << "the torture script itself failed in " << line;

    // Every catalogued function is accounted for, skips and exclusions with
    // a reason.
    std::set<std::string> accounted;
    for (const std::string& line : linesAfter(log, "torture: called "))
        accounted.insert(line.substr(0, line.find(' ')));
    for (const char* kind : {"torture: skipped ", "torture: excluded "})
        for (const std::string& line : linesAfter(log, kind)) {
            const size_t colon = line.find(": ");
            ASSERT_NE(std::string::npos, colon) << line;
            EXPECT_GT(line.size(), colon + 10) << "a skip names its reason: " << line;
            accounted.insert(line.substr(0, colon));
            std::cout << kind << line << "\n";
        }
    for (const std::string& name : catalogue.names)
        EXPECT_TRUE(accounted.count(name)) << name << " was never called";
    for (const std::string& expected : expectedLogTexts)
        EXPECT_NE(std::string::npos, log.find(expected)) << expected;
    std::cout << "torture: " << summary.front() << "\n";
}

TEST(ScriptApiTortureTest, EveryScriptFunctionSurvivesHostileArguments)
{
    runTorture("");
}

// The same under a globals table that raises on every unknown name (the
// engine's look-ups of callbacks the game lacks raise inside the engine),
// with fixture nodes whose delete listeners delete, link, make current and
// respawn into the dying scene.
TEST(ScriptApiTortureTest, EveryScriptFunctionSurvivesStrictGlobalsAndHostileDeleteListeners)
{
    // A refused call on a dying node, and a callback look-up that raised
    // inside the engine and was caught.
    runTorture("TORTURE_HOSTILE = true\n",
               {"refused for entity", "it is being destroyed", "undeclared global"});
}
