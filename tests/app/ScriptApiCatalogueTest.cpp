// The started script API against the engine's script API as listed in
// tests/data/script/script_api_catalogue.txt: every global a script sees
// (application level, engine globals, create functions, plain-class
// methods, constructor tables), every class with its parent and methods,
// and the functions of the constructor tables, both ways.
#include "app/ApplicationScriptFunctions.h"
#include "script/Class.h"
#include "script/ClassRegistry.h"
#include "script/LuaScriptSystem.h"
#include "script/ScriptApi.h"
#include "script/bindings/ScriptBindings.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Compares two accounts of the script API: a text catalogue, parsed into sets and maps, and what a
// Lua state and the class registry hold after registration. The fixture prepares both for each
// test and finds the engine's globals by comparing the state before and after. The tests mostly
// take set differences in both directions, so a missing name and an undocumented one both fail and
// are listed. The size checks guard the catalogue itself, since entries lost from it would weaken
// the rest.
struct Catalogue {
    std::set<std::string> appFunctions;
    std::set<std::string> globalFunctions;
    std::vector<std::pair<std::string, std::string>> classes;  // name, parent ("-" for none)
    // In the file the class comes first and the function second; the reader swaps them.
    std::map<std::string, std::string> createFunctions;       // name -> class
    std::map<std::string, std::set<std::string>> methods;     // class -> names
    // A constructor line creates the entry even if no tablemethod line follows, so the table
    // itself is still expected as a global.
    std::map<std::string, std::set<std::string>> tableFunctions;  // constructor class -> names
    std::vector<std::string> errors;                          // lines that did not parse
};

// Reads one entry per line: a kind, then one or two names. A line that fits no kind is kept with
// its number and reading goes on, so that TheCatalogueReadsWhole can report it. A file that can't
// be opened gives an empty catalogue and no error entry; the size checks catch that case.
Catalogue readCatalogue()
{
    Catalogue catalogue;
    std::ifstream file(std::string(ORV_TEST_DATA_DIR) + "/script/script_api_catalogue.txt");
    std::string line;
    int number = 0;
    while (std::getline(file, line)) {
        ++number;
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream words(line);
        std::string kind, first, second, rest;
        // Words the line lacks leave their strings empty, which the two tests below rely on.
        // "class A B" counts as two words, while "class A B C" also fills rest, counts as neither
        // and ends among the errors.
        words >> kind >> first >> second >> rest;
        const bool oneWord = !first.empty() && second.empty();
        const bool twoWords = !second.empty() && rest.empty();
        if (kind == "app" && oneWord)
            catalogue.appFunctions.insert(first);
        else if (kind == "global" && oneWord)
            catalogue.globalFunctions.insert(first);
        else if (kind == "class" && twoWords)
            catalogue.classes.emplace_back(first, second);
        else if (kind == "create" && twoWords)
            catalogue.createFunctions[second] = first;
        else if (kind == "method" && twoWords)
            catalogue.methods[first].insert(second);
        else if (kind == "constructor" && oneWord)
            catalogue.tableFunctions[first];
        else if (kind == "tablemethod" && twoWords)
            catalogue.tableFunctions[first].insert(second);
        else
            catalogue.errors.push_back(std::to_string(number) + ": " + line);
    }
    return catalogue;
}

// Every global of the state, by the address of its value.
std::map<std::string, const void*> globalsOf(lua_State* state)
{
    // lua_topointer tells functions and tables apart by address but gives null for numbers and
    // booleans, so a replaced value of those kinds would look unchanged.
    std::map<std::string, const void*> out;
    lua_pushnil(state);
    while (lua_next(state, LUA_GLOBALSINDEX) != 0) {
        // The type is checked before lua_tostring, which would turn a number key into a string in
        // place and confuse the next lua_next.
        if (lua_type(state, -2) == LUA_TSTRING)
            out[lua_tostring(state, -2)] = lua_topointer(state, -1);
        // Drops the value but leaves the key, from which lua_next continues.
        lua_pop(state, 1);
    }
    return out;
}

// Collects the string keys of a global table whose values are functions. A global that is missing
// or not a table gives an empty set, so the caller reports its functions as lacking instead of
// failing inside Lua.
std::set<std::string> tableFunctionsOf(lua_State* state, const std::string& table)
{
    std::set<std::string> out;
    lua_getglobal(state, table.c_str());
    if (lua_istable(state, -1)) {
        lua_pushnil(state);
        while (lua_next(state, -2) != 0) {
            if (lua_type(state, -2) == LUA_TSTRING && lua_isfunction(state, -1))
                out.insert(lua_tostring(state, -2));
            lua_pop(state, 1);
        }
    }
    // Removes the global itself, table or not, so the stack ends at the height it started with.
    lua_pop(state, 1);
    return out;
}

// Each name brings its own leading space, so the result can follow directly after a colon in a
// failure message.
std::string listOf(const std::set<std::string>& names)
{
    std::string out;
    for (const std::string& name : names)
        out += " " + name;
    return out.empty() ? " (none)" : out;
}

// The names in a that b lacks; the order of the arguments decides which side is reported.
std::set<std::string> minus(const std::set<std::string>& a, const std::set<std::string>& b)
{
    std::set<std::string> out;
    for (const std::string& name : a) {
        if (!b.count(name))
            out.insert(name);
    }
    return out;
}

class ScriptApiCatalogueTest : public ::testing::Test {
protected:
    // The API as the engine manager and the application start it, on a
    // fresh state; engineGlobals_ holds what the start added or replaced.
    void SetUp() override
    {
        catalogue_ = readCatalogue();
        system_ = std::make_unique<LuaScriptSystem>(false);
        // Has to be taken before any registration, so that the globals a new state already has are
        // not counted as the engine's.
        const std::map<std::string, const void*> before = globalsOf(system_->getState());
        ScriptBindings::registerTables();
        ScriptApi::registerScriptClasses();
        ScriptApi::registerScriptFunctions(*system_);
        ApplicationScriptFunctions::registerEngineScriptFunctions(*system_);
        // Comparing addresses as well as names also catches an engine function put in place of an
        // existing global.
        for (const auto& entry : globalsOf(system_->getState())) {
            auto old = before.find(entry.first);
            if (old == before.end() || old->second != entry.second)
                engineGlobals_.insert(entry.first);
        }
    }

    Catalogue catalogue_;
    std::unique_ptr<LuaScriptSystem> system_;
    std::set<std::string> engineGlobals_;
};

}  // namespace

TEST_F(ScriptApiCatalogueTest, TheCatalogueReadsWhole)
{
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(catalogue_.errors.empty()) << catalogue_.errors.front();
    // The documented sizes: 44 application functions, 55 global functions,
    // 24 classes, 7 create functions, 177 plain-class methods (Shape's
    // setEmittingState only says that a shape's id was given for its
    // particle system's), and the new and the 5 and 7 colon methods of the
    // two constructor classes.
    EXPECT_EQ(catalogue_.appFunctions.size(), 44u);
    EXPECT_EQ(catalogue_.globalFunctions.size(), 55u);
    EXPECT_EQ(catalogue_.classes.size(), 24u);
    EXPECT_EQ(catalogue_.createFunctions.size(), 7u);
    size_t methods = 0;
    for (const auto& entry : catalogue_.methods)
        methods += entry.second.size();
    EXPECT_EQ(methods, 177u);
    // The index operator makes an empty set for an unknown class, so a missing table shows up as
    // size 0.
    EXPECT_EQ(catalogue_.tableFunctions["FoliageConstructor"].size(), 6u);
    EXPECT_EQ(catalogue_.tableFunctions["JointConstructor"].size(), 8u);
}

TEST_F(ScriptApiCatalogueTest, TheStateHoldsExactlyTheDocumentedGlobals)
{
    // Methods of plain classes are globals as well, so a name shared by several classes is
    // expected once. Constructor classes add only the name of their table, because their functions
    // live inside it.
    std::set<std::string> expected = catalogue_.appFunctions;
    expected.insert(catalogue_.globalFunctions.begin(), catalogue_.globalFunctions.end());
    for (const auto& entry : catalogue_.createFunctions)
        expected.insert(entry.first);
    for (const auto& entry : catalogue_.methods)
        expected.insert(entry.second.begin(), entry.second.end());
    for (const auto& entry : catalogue_.tableFunctions)
        expected.insert(entry.first);

    EXPECT_EQ(minus(expected, engineGlobals_), std::set<std::string>())
        << "documented but not in the script state:" << listOf(minus(expected, engineGlobals_));
    EXPECT_EQ(minus(engineGlobals_, expected), std::set<std::string>())
        << "in the script state but not documented:" << listOf(minus(engineGlobals_, expected));

    // The function globals are functions, the constructor classes tables.
    lua_State* state = system_->getState();
    for (const std::string& name : engineGlobals_) {
        lua_getglobal(state, name.c_str());
        const bool isTable = catalogue_.tableFunctions.count(name) != 0;
        EXPECT_EQ(lua_type(state, -1), isTable ? LUA_TTABLE : LUA_TFUNCTION) << name;
        lua_pop(state, 1);
    }
}

TEST_F(ScriptApiCatalogueTest, EveryClassHasItsParentAndExactlyItsMethods)
{
    for (const auto& row : catalogue_.classes) {
        const Class* c = ClassRegistry::getInstance().findClass(row.first.c_str());
        // The pointer is used right below, so a missing class has to end the test here.
        ASSERT_NE(c, nullptr) << row.first;
        // "-" is how the catalogue marks a class without a parent.
        const std::string parent = c->getParent() != nullptr ? c->getParent()->getName() : "-";
        EXPECT_EQ(parent, row.second) << row.first;

        std::set<std::string> actual;
        for (const auto& method : c->getMethods())
            actual.insert(method.first);
        // A class with no method lines gets an empty set here, so each method it does have is
        // reported as undocumented.
        std::set<std::string> documented = catalogue_.methods[row.first];
        // The methods of a constructor class are listed on tablemethod lines, so that set takes
        // the place of the one above.
        auto table = catalogue_.tableFunctions.find(row.first);
        if (table != catalogue_.tableFunctions.end()) {
            documented = table->second;
            documented.erase("new");  // the table's constructor, not a method
        }
        EXPECT_EQ(minus(documented, actual), std::set<std::string>())
            << row.first << " lacks:" << listOf(minus(documented, actual));
        EXPECT_EQ(minus(actual, documented), std::set<std::string>())
            << row.first << " has undocumented:" << listOf(minus(actual, documented));
    }
}

TEST_F(ScriptApiCatalogueTest, CreateFunctionsBelongToTheirClasses)
{
    for (const auto& entry : catalogue_.createFunctions) {
        const ScriptClassRow* found = nullptr;
        for (const ScriptClassRow& row : ScriptApi::getClassRows()) {
            // Rows without a create function have a null name, which must not reach the string
            // comparison.
            if (row.createName_ != nullptr && entry.first == row.createName_)
                found = &row;
        }
        ASSERT_NE(found, nullptr) << entry.first;
        EXPECT_EQ(std::string(found->name_), entry.second) << entry.first;
    }
}

TEST_F(ScriptApiCatalogueTest, ConstructorTablesHoldNewAndTheirColonMethods)
{
    // Here "new" stays in the expected set, since the functions are read from the Lua table and
    // not from the class registry.
    for (const auto& entry : catalogue_.tableFunctions) {
        const std::set<std::string> actual = tableFunctionsOf(system_->getState(), entry.first);
        EXPECT_EQ(minus(entry.second, actual), std::set<std::string>())
            << entry.first << " lacks:" << listOf(minus(entry.second, actual));
        EXPECT_EQ(minus(actual, entry.second), std::set<std::string>())
            << entry.first << " has undocumented:" << listOf(minus(actual, entry.second));
    }
}
