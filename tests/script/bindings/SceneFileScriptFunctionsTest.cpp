// loadOXSFile from Lua: the root's id, 0 for a file that cannot be loaded,
// the physics switch and the onCreate callbacks.
#include "BindingTestFixture.h"

#include "base/io/FileSystem.h"
#include "base/io/NativeFileLoader.h"
#include "audio/node/AudioSource.h"
#include "base/util/EntityRegistry.h"
#include "physics/PhysicsNodeHooks.h"
#include "physics/PhysicsRBObject.h"
#include "script/bindings/SceneFileScriptFunctions.h"
#include "scenegraph/TransformGroup.h"
#include "scenefile/OxsLoader.h"
#include "support/RecordingLogSink.h"
#include "support/TempDir.h"

#include <string>
#include <vector>

namespace {

// Runs loadOXSFile from Lua on scene files written to a temporary directory and checks what
// reaches the engine: the entity tree behind the returned id, the calls of the physics hook, and
// the log. SetUp replaces the loader's global hooks with a set that holds only recordPhysics; the
// tests on rigid bodies and sounds install more hooks on top of it. A loaded root hangs in no
// scene, so the tests pass its id through loaded(), and TearDown deletes what was collected there.
std::vector<std::string> gPhysicsRoots;

// The hook is a plain function pointer that carries no test object, which is why the names go to a
// global list.
void recordPhysics(TransformGroup* root)
{
    gPhysicsRoots.push_back(root->getName());
}

} // namespace

class SceneFileScriptFunctionsTest : public BindingTestFixture {
protected:
    void SetUp() override
    {
        BindingTestFixture::SetUp();
        FileSystem::getInstance().removeAllLoaders();
        FileSystem::getInstance().addLoader(new NativeFileLoader(data_.path(), 10));
        // The hooks outlive a single test, so they are saved before the reset and put back in
        // TearDown. Starting from an empty set keeps hooks installed elsewhere out of these loads.
        savedHooks_ = OxsLoader::hooks();
        OxsLoader::hooks() = OxsLoader::Hooks();
        OxsLoader::hooks().addToPhysics = &recordPhysics;
        gPhysicsRoots.clear();
        // The attribute section lists node 2 before node 1, against the order of the nodes in the
        // scene, so the order of the callbacks tells which of the two lists they follow.
        data_.writeFile("maps/level.oxs",
                        "<oxS version=\"1.5\" name=\"level\"><Scene>"
                        "<TransformGroup name=\"door\" nodeId=\"1\"/><TransformGroup name=\"lamp\" nodeId=\"2\"/>"
                        "</Scene><UserAttributes>"
                        "<UserAttribute nodeId=\"2\"><Attribute name=\"onCreate\" type=\"scriptCallback\" "
                        "value=\"created\"/></UserAttribute>"
                        "<UserAttribute nodeId=\"1\"><Attribute name=\"onCreate\" type=\"scriptCallback\" "
                        "value=\"created\"/></UserAttribute>"
                        "</UserAttributes></oxS>");
        // Each callback appends the class name and id of its node, as in "TransformGroup:7 ".
        // Asking for the class name inside the callback also shows that the node can already be
        // found by its id then.
        runOk("created_names = ''\n"
              "function created(id) created_names = created_names .. getClassName(id) .. ':' .. id .. ' ' end\n");
    }

    void TearDown() override
    {
        // These roots have no parent that would delete them, so it is done here, while the base
        // fixture is still up.
        for (int id : roots_)
            delete EntityRegistry::getInstance().findEntity(id);
        OxsLoader::hooks() = savedHooks_;
        FileSystem::getInstance().removeAllLoaders();
        BindingTestFixture::TearDown();
    }

    // Reads a root id from a Lua global and notes it for deletion. It has to follow each load,
    // since the next load into the same global overwrites the id. The 0 of a failed load is
    // returned but not noted.
    int loaded(const char* global)
    {
        int id = static_cast<int>(number(global));
        if (id != 0)
            roots_.push_back(id);
        return id;
    }

    TempDir data_;
    OxsLoader::Hooks savedHooks_;
    std::vector<int> roots_;
};

TEST_F(SceneFileScriptFunctionsTest, GivesTheRootIdAndRunsOnCreateInDocumentOrder)
{
    runOk("root = loadOXSFile('maps/level.oxs')");
    const int root = loaded("root");
    ASSERT_NE(0, root);
    TransformGroup* node = static_cast<TransformGroup*>(EntityRegistry::getInstance().findEntity(root));
    ASSERT_NE(nullptr, node);
    EXPECT_STREQ("level", node->getName());
    EXPECT_EQ(nullptr, node->getParent()) << "the subtree is not linked anywhere";
    ASSERT_EQ(2u, node->getNumOfChildren());
    const std::string door = std::to_string(node->getChildAt(0)->getId());
    const std::string lamp = std::to_string(node->getChildAt(1)->getId());
    // The lamp, node 2, comes first because its UserAttribute stands first in the file.
    EXPECT_EQ("TransformGroup:" + lamp + " TransformGroup:" + door + " ", text("created_names"));
    EXPECT_EQ((std::vector<std::string>{"level"}), gPhysicsRoots) << "a missing switch adds the scene to physics";
}

TEST_F(SceneFileScriptFunctionsTest, PhysicsOnlyForTheBooleanTrue)
{
    // An explicit nil counts as a missing argument and leaves physics on. The number 1 and the
    // string 'true' switch it off, although Lua itself treats both as true in a condition.
    const std::pair<const char*, bool> cases[] = {
        {"loadOXSFile('maps/level.oxs', true)", true},  {"loadOXSFile('maps/level.oxs', nil)", true},
        {"loadOXSFile('maps/level.oxs', false)", false}, {"loadOXSFile('maps/level.oxs', 1)", false},
        {"loadOXSFile('maps/level.oxs', 'true')", false},
    };
    for (const auto& c : cases) {
        gPhysicsRoots.clear();
        runOk(std::string("created_names = ''\nroot = ") + c.first);
        ASSERT_NE(0, loaded("root")) << c.first;
        EXPECT_EQ(c.second, !gPhysicsRoots.empty()) << c.first;
        EXPECT_NE("", text("created_names")) << "onCreate runs either way: " << c.first;
    }
}

TEST_F(SceneFileScriptFunctionsTest, GivesZeroForAMissingOrBrokenFile)
{
    // Three ways to fail: a file that does not exist, one with version 1.4, where 1.5 and 1.6 load
    // in the other tests, and a call without a name. None may run a callback or reach the physics
    // hook.
    data_.writeFile("maps/old.oxs", "<oxS version=\"1.4\"><Scene/></oxS>");
    runOk("missing = loadOXSFile('maps/nothing.oxs')\n"
          "old = loadOXSFile('maps/old.oxs')\n"
          "noName = loadOXSFile()\n");
    EXPECT_EQ(0, loaded("missing"));
    EXPECT_EQ(0, loaded("old"));
    EXPECT_EQ(0, loaded("noName"));
    EXPECT_EQ("", text("created_names"));
    EXPECT_TRUE(gPhysicsRoots.empty());
}

TEST_F(SceneFileScriptFunctionsTest, RigidBodySettingsBecomeTheNodesPhysicsObject)
{
    // Both installs come after SetUp has emptied the hooks; done earlier, the loader's part would
    // be wiped again.
    PhysicsNodeHooks::install();
    SceneFileScriptFunctions::installLoaderHooks();
    ASSERT_EQ(&recordPhysics, OxsLoader::hooks().addToPhysics) << "a hook set before is kept";
    data_.writeFile("maps/bodies.oxs",
                    "<oxS version=\"1.6\"><Scene>"
                    "<TransformGroup name=\"wall\" static=\"true\" collision=\"false\" restitution=\"0.25\" "
                    "collisionMask=\"6\" density=\"3\"/>"
                    "<TransformGroup name=\"ball\" dynamic=\"true\" trigger=\"true\" solverIterationCount=\"9\"/>"
                    "<TransformGroup name=\"plain\"/>"
                    "</Scene></oxS>");
    // Physics is switched off here, yet the nodes get their physics objects: these are made while
    // the file is read, apart from the addToPhysics step.
    runOk("root = loadOXSFile('maps/bodies.oxs', false)");
    const int root = loaded("root");
    ASSERT_NE(0, root);
    TransformGroup* node = static_cast<TransformGroup*>(EntityRegistry::getInstance().findEntity(root));
    // The dynamic_cast gives null for a node without a physics object, which is the result
    // expected of "plain".
    auto body = [&](const char* name) {
        return dynamic_cast<PhysicsRBObject*>(static_cast<TransformGroup*>(node->findChild(name))->getPhysicsObject());
    };
    PhysicsRBObject* wall = body("wall");
    ASSERT_NE(nullptr, wall);
    // Only the low byte is compared. The wall has collision="false", so FLAG_COLLISION is absent
    // from its flags, while its changed bit records that the file set it. The ball names no
    // collision attribute and has the flag all the same.
    EXPECT_EQ(PhysicsObject::FLAG_RIGID_BODY | PhysicsObject::FLAG_STATIC, wall->flags_ & 0xff);
    EXPECT_TRUE(wall->changed_ & PhysicsObject::FLAG_COLLISION);
    EXPECT_TRUE(wall->changed_ & PhysicsRBObject::CHANGED_RESTITUTION);
    EXPECT_FLOAT_EQ(0.25f, wall->restitution_);
    EXPECT_EQ(6u, wall->collisionMask_);
    EXPECT_FLOAT_EQ(3.0f, wall->density_);
    EXPECT_FALSE(wall->changed_ & PhysicsRBObject::CHANGED_DENSITY) << "density sets no changed bit while loading";

    PhysicsRBObject* ball = body("ball");
    ASSERT_NE(nullptr, ball);
    EXPECT_EQ(PhysicsObject::FLAG_RIGID_BODY | PhysicsObject::FLAG_DYNAMIC | PhysicsObject::FLAG_COLLISION |
                  PhysicsObject::FLAG_TRIGGER,
              ball->flags_ & 0xff);
    EXPECT_EQ(9u, ball->solverIterationCount_);
    EXPECT_EQ(nullptr, body("plain"));
}

TEST_F(SceneFileScriptFunctionsTest, AudioSourcesNeedAFileThatResolves)
{
    SceneFileScriptFunctions::installLoaderHooks();
    // One source points to an entry in Files, one names a file that is not found, and one names
    // none. No hum.wav is written to the directory, so the entry alone is enough for the first
    // source to be made.
    data_.writeFile("maps/sound.oxs",
                    "<oxS version=\"1.6\"><Files><File fileId=\"1\" filename=\"hum.wav\"/></Files><Scene>"
                    "<AudioSource name=\"hum\" fileId=\"1\" range=\"20\" volume=\"0.5\" translation=\"1 0 0\"/>"
                    "<AudioSource name=\"lost\" file=\"nothing\"/>"
                    "<AudioSource name=\"noFile\"/>"
                    "</Scene></oxS>");
    RecordingLogSink sink;
    runOk("root = loadOXSFile('maps/sound.oxs', false)");
    const int root = loaded("root");
    ASSERT_NE(0, root);
    TransformGroup* node = static_cast<TransformGroup*>(EntityRegistry::getInstance().findEntity(root));
    // The two other sources are left out of the tree, "lost" with a warning and "noFile" silently.
    ASSERT_EQ(1u, node->getNumOfChildren());
    AudioSource* hum = dynamic_cast<AudioSource*>(node->getChildAt(0));
    ASSERT_NE(nullptr, hum);
    EXPECT_STREQ("hum", hum->getName());
    EXPECT_FLOAT_EQ(20.0f, hum->getRange());
    // The file gives no inner range; the expected value is 0.33 times the range, 20 * 0.33 = 6.6.
    EXPECT_FLOAT_EQ(6.6f, hum->getInnerRange());
    EXPECT_FLOAT_EQ(0.5f, hum->getVolume());
    EXPECT_EQ(Vector3(1.0f, 0.0f, 0.0f), hum->getTranslation());
    EXPECT_TRUE(sink.contains("Warning: AudioSource lost file not found.\n")) << sink.text();
    EXPECT_FALSE(sink.contains("noFile")) << sink.text();
}
