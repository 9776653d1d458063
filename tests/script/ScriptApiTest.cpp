// The class tree and the binding of the script API names.
#include "support/ScriptTestFixture.h"

#include "script/Class.h"
#include "script/ClassRegistry.h"
#include "script/ScriptApi.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Compares the script API's row tables with what they produce: the class tree in the registry, the
// create names, and the globals bound in Lua. Classes are registered once for the whole suite,
// while the tests that look at Lua bind the functions into their own system_ first. Most
// expectations are read from the rows themselves, so a row without a native function is accepted
// as long as its name stays nil in Lua.
class ScriptApiTest : public ScriptTestFixture {
protected:
    // Runs once, before the suite's first test, as the classes go into the ClassRegistry singleton
    // and not into a test's own system.
    static void SetUpTestSuite() { ScriptApi::registerScriptClasses(); }
};

}  // namespace

TEST_F(ScriptApiTest, BuildsTheTwentyFourClassesWithTheirParents)
{
    struct Row { const char* name; const char* parent; };
    // Rows are compared by index, so this list must keep the order of getClassRows(). Each parent
    // stands above its children.
    const Row tree[] = {
        {"Entity", nullptr},
        {"Properties", "Entity"},
        {"XMLConfigFile", "Properties"},
        {"Node", "Entity"},
        {"ScenegraphNode", "Node"},
        {"RawTransformGroup", "ScenegraphNode"},
        {"TransformGroup", "RawTransformGroup"},
        {"Light", "TransformGroup"},
        {"Camera", "TransformGroup"},
        {"Shape", "TransformGroup"},
        {"AudioSource", "TransformGroup"},
        {"TerrainDetailTransformGroup", "TransformGroup"},
        {"FoliageTransformGroup", "TerrainDetailTransformGroup"},
        {"TerrainTransformGroup", "TransformGroup"},
        {"CharacterSet", "Entity"},
        {"Overlay", "Entity"},
        {"StreamedSample", "Entity"},
        {"Sample", "Entity"},
        {"ParticleSystem", "Entity"},
        {"Precipitation", "Entity"},
        {"Stream", "Entity"},
        {"FoliageConstructor", nullptr},
        {"JointConstructor", nullptr},
        {"NavigationPath", "Entity"},
    };
    const auto& rows = ScriptApi::getClassRows();
    // This has to end the test on a mismatch: the loop below indexes tree with the row number, and
    // a longer catalogue would read past its 24 entries.
    ASSERT_EQ(rows.size(), 24u);
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_STREQ(rows[i].name_, tree[i].name) << i;
        Class* c = ClassRegistry::getInstance().findClass(tree[i].name);
        ASSERT_NE(c, nullptr) << tree[i].name;
        if (tree[i].parent == nullptr) {
            EXPECT_EQ(c->getParent(), nullptr) << tree[i].name;
        } else {
            ASSERT_NE(c->getParent(), nullptr) << tree[i].name;
            EXPECT_STREQ(c->getParent()->getName(), tree[i].parent);
        }
    }
}

TEST_F(ScriptApiTest, CreateNamesBelongToTheirClasses)
{
    // Class and create name are joined, so a create name that moves to another class is a mismatch
    // even though the name still exists.
    std::set<std::string> expected = {"TransformGroup:createTransformGroup", "Camera:createCamera",
                                      "AudioSource:createAudioSource",       "Overlay:createOverlay",
                                      "StreamedSample:createStreamedSample", "Sample:createSample",
                                      "NavigationPath:createNavPath"};
    std::set<std::string> found;
    for (const ScriptClassRow& row : ScriptApi::getClassRows()) {
        if (row.createName_ != nullptr) {
            found.insert(std::string(row.name_) + ":" + row.createName_);
        }
        // The flag has to be set on these two classes and clear on the other rows.
        EXPECT_EQ(row.isConstructorClass_,
                  std::string(row.name_) == "FoliageConstructor" || std::string(row.name_) == "JointConstructor");
    }
    EXPECT_EQ(found, expected);
}

TEST_F(ScriptApiTest, NamesWithoutANativeFunctionAreNotBound)
{
    ScriptApi::registerScriptFunctions(*system_);
    // Every bound name has a row with a function; every other row's name is nil.
    for (const ScriptClassRow& row : ScriptApi::getClassRows()) {
        if (row.createName_ != nullptr) {
            EXPECT_EQ(typeOf(row.createName_), row.createFunction_ != nullptr ? "function" : "nil") << row.createName_;
        }
        // The methods of constructor classes are not checked as plain globals. These classes
        // become global tables, which the next test looks at.
        if (row.isConstructorClass_) {
            continue;
        }
        for (const MethodTable* table : row.methodTables_) {
            for (const Method& method : *table) {
                EXPECT_EQ(typeOf(method.name_), method.function_ != nullptr ? "function" : "nil") << method.name_;
            }
        }
    }
    for (const MethodTable* table : ScriptApi::getGlobalFunctionTables()) {
        for (const Method& method : *table) {
            EXPECT_EQ(typeOf(method.name_), method.function_ != nullptr ? "function" : "nil") << method.name_;
            EXPECT_EQ(system_->findGlobalFunction(method.name_) != nullptr, method.function_ != nullptr);
        }
    }
}

TEST_F(ScriptApiTest, ConstructorClassesBecomeGlobalTables)
{
    ScriptApi::registerScriptFunctions(*system_);
    EXPECT_EQ(typeOf("FoliageConstructor"), "table");
    EXPECT_EQ(typeOf("JointConstructor"), "table");
    EXPECT_EQ(system_->getHiddenGlobalNames().count("JointConstructor"), 1u);
    run("hasNew = JointConstructor.new ~= nil");
    bool hasNew = text("hasNew") == "true";
    Class* joint = ClassRegistry::getInstance().findClass("JointConstructor");
    ASSERT_NE(joint, nullptr);
    // The class may or may not have a native new function. Either way, the Lua table must show the
    // same answer as the class.
    EXPECT_EQ(hasNew, joint->getNewFunction() != nullptr);
}
