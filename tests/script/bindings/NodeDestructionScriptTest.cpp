// Delete listeners that reach back into a subtree while it is being
// destroyed: the dying nodes are refused with a log line, never cast, deleted
// twice or attached anywhere, and a listener cannot grow the dying subtree.
#include "BindingTestFixture.h"

#include "support/RecordingLogSink.h"
#include "support/RecordingRenderDevice.h"

#include "base/util/EntityRegistry.h"
#include "scenegraph/Camera.h"
#include "scenegraph/TransformGroup.h"
#include "scenegraph/renderer/SceneRenderer.h"
#include "script/bindings/SceneScriptFunctions.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

class NodeDestructionScriptTest : public BindingTestFixture {
protected:
    void SetUp() override
    {
        BindingTestFixture::SetUp();
        renderer_.reset(new SceneRenderer(&device_, nullptr));
        root_ = new TransformGroup("RootNode");
        renderer_->setRootNode(root_);
        camera_ = new Camera("default camera", 55.0f, 0.25f, 10000.0f);
        root_->addChild(camera_);
        renderer_->setCamera(camera_);
        SceneScriptFunctions::setRenderer(renderer_.get(), &engineCoeff_);
    }
    void TearDown() override
    {
        SceneScriptFunctions::setRenderer(nullptr, nullptr);
        renderer_.reset();  // deletes its root
        BindingTestFixture::TearDown();
    }

    renderertest::RecordingRenderDevice device_;
    std::unique_ptr<SceneRenderer> renderer_;
    TransformGroup* root_ = nullptr;
    Camera* camera_ = nullptr;
    float engineCoeff_ = 1.0f;
};

struct DyingCase {
    const char* name;
    const char* listenerOf;  // "P", the deleted camera, or "c", its child
    const char* body;        // the delete listener's body
    const char* refusal;     // a log text the refusal must write
};

}  // namespace

TEST_F(NodeDestructionScriptTest, ListenersCannotReachADyingSubtree)
{
    const DyingCase cases[] = {
        {"delete the dying parent", "c", "delete(P)", "delete refused for"},
        {"link the dying parent", "c", "link(getRootNode(), P)", "link refused for entity"},
        {"link the dying node itself", "P", "link(getRootNode(), P)", "link refused for entity"},
        {"make the dying camera current", "c", "setCamera(P)", "setCamera refused for entity"},
        {"make itself current while dying", "P", "setCamera(P)", "setCamera refused for entity"},
        {"read the dying parent", "c", "seen = getNumOfChildren(P)", "getNumOfChildren refused for entity"},
        {"take the sibling that is still to go out", "c", "unlink(d)", "unlink refused for entity"},
        {"link the sibling that is still to go", "c", "link(getRootNode(), d)", "link refused for entity"},
        {"respawn below the dying parent", "c",
         "spawned = spawned + 1\n"
         "if spawned < 50 then\n"
         "  local n = createTransformGroup('respawned')\n"
         "  respawns[#respawns + 1] = n\n"
         "  addDeleteListener(n, 'onGone')\n"
         "  link(P, n)\n"
         "end",
         "link refused for entity"},
    };
    for (const DyingCase& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingLogSink sink;
        const size_t entitiesBefore = EntityRegistry::getInstance().getSize();
        runOk("P = createCamera('P', 60, 0.5, 500)\n"
              "link(getRootNode(), P)\n"
              "c = createTransformGroup('c') link(P, c)\n"
              "d = createTransformGroup('d') link(P, d)\n"
              "rootChildren = getNumOfChildren(getRootNode())\n"
              "spawned, respawns, seen = 0, {}, nil\n"
              "function onGone()\n" + std::string(c.body) + "\nend\n"
              "addDeleteListener(" + c.listenerOf + ", 'onGone')\n"
              "delete(P)\n"
              "rootChildrenAfter = getNumOfChildren(getRootNode())\n"
              "function onGone() end\n"
              "for _, n in ipairs(respawns) do delete(n) end");
        const int id = int(number("P"));
        EXPECT_EQ(nullptr, EntityRegistry::getInstance().findEntity(id));
        EXPECT_EQ(number("rootChildren") - 1, number("rootChildrenAfter"));
        EXPECT_EQ(camera_, renderer_->getCamera());
        EXPECT_EQ(camera_->getParent(), root_);
        EXPECT_LE(number("spawned"), 1);
        EXPECT_EQ("nil", typeOf("seen"));
        EXPECT_TRUE(sink.contains(c.refusal)) << sink.text();
        EXPECT_EQ(entitiesBefore, EntityRegistry::getInstance().getSize());
    }
}

TEST_F(NodeDestructionScriptTest, TheEntityMethodsStillWorkOnADyingNode)
{
    // A listener may still read the dying object's class and drop another
    // listener of it; delete and addDeleteListener are refused by their own
    // rules.
    RecordingLogSink sink;
    runOk("P = createTransformGroup('P')\n"
          "c = createTransformGroup('c') link(P, c)\n"
          "told = ''\n"
          "function other() told = told .. 'other ' end\n"
          "function onGone()\n"
          "  told = told .. 'gone ' .. tostring(getClassName(P)) .. ' '\n"
          "  removeDeleteListener(P, otherId)\n"
          "  addDeleteListener(P, 'other')\n"
          "end\n"
          "otherId = addDeleteListener(P, 'other')\n"
          "addDeleteListener(c, 'onGone')\n"
          "delete(P)");
    // Told once, with the class the object still has (whatever part of it
    // is left), and the removed listener never.
    EXPECT_EQ(0u, text("told").find("gone ")) << text("told");
    EXPECT_EQ(std::string::npos, text("told").find("other")) << text("told");
    EXPECT_TRUE(sink.contains("addDeleteListener refused for entity")) << sink.text();
}
