// Culling of a known scene by object mask, frustum, clip and view distance,
// visibility, level of detail and the override switches; the render events
// of visible nodes; and the shape of the pass tree.
#include "scenegraph/renderer/RenderPass.h"

#include "support/RecordingRenderDevice.h"
#include "RendererTestScene.h"

#include "scenegraph/Camera.h"
#include "scenegraph/LODTransformGroup.h"
#include "scenegraph/LightSource.h"
#include "scenegraph/renderer/LightRenderRecord.h"
#include "scenegraph/renderer/RenderQueue.h"
#include "scenegraph/renderer/SceneRenderer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace renderertest;

namespace {

// Keeps the order of the list, so a comparison of its result checks the order in which shapes were
// queued as well as which ones were.
std::vector<std::string> names(const std::vector<Shape*>& shapes)
{
    std::vector<std::string> out;
    for (const Shape* s : shapes)
        out.push_back(s->getName());
    return out;
}

// The scene is built so that each shape meets at most one reason to be dropped, and a name that
// goes missing or turns up in the list points at a single culling rule. The camera stays at the
// origin looking along negative z, so depths can be read off the z values. A new shape under root_
// changes the expected lists of most tests, which name every survivor in scene order.
class RenderPassCullingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        renderer_.reset(new SceneRenderer(&device_, nullptr));
        root_ = new TransformGroup("root");
        renderer_->setRootNode(root_);
        camera_ = new Camera("camera", 55.0f, 0.25f, 1000.0f);
        camera_->setVisible(false);
        root_->addChild(camera_);
        renderer_->setCamera(camera_);

        geometry_ = new TriangleGeometry();
        shape(root_, "front", Vector3(0, 0, -10), geometry_)->addRenderListener(&events_);
        shape(root_, "behind", Vector3(0, 0, 10), geometry_);
        // 500 units is still inside the camera's far plane of 1000; only the global clip distance
        // of 100 set below rejects this shape.
        shape(root_, "far", Vector3(0, 0, -500), geometry_);
        // At 20 units with a reach of 5 this shape fails on its own view distance alone. The
        // numbers are paired so that a coefficient of 4 brings the reach to exactly 20.
        shape(root_, "short", Vector3(0, 0, -20), geometry_)->setViewDistance(5.0f);
        // 0x100 shares no bit with the pass mask 0x1 set at the end of the setup, although the
        // shape stands in the same place as "front".
        shape(root_, "masked", Vector3(0, 0, -10), geometry_)->setObjectMask(0x100);
        Shape* hidden = shape(root_, "hidden", Vector3(0, 0, -10), geometry_);
        hidden->setVisible(false);
        // Visible in itself, so it can only drop out because the walk does not go below an
        // invisible parent.
        shape(hidden, "hiddenChild", Vector3(0, 0, 0), geometry_);
        Shape* ghost = shape(root_, "ghost", Vector3(0, 0, -10), geometry_);
        // Unlike invisibility, this flag takes out just the shape itself: the walk still goes on
        // to "ghostChild".
        ghost->addFlags(Shape::NOT_RENDERABLE);
        ghost->addRenderListener(&events_);
        shape(ghost, "ghostChild", Vector3(0, 0, 0), geometry_);
        // At 10 units the group lies between 0 and 50, which selects the first child; moved to 60
        // it lies between 50 and 200, which selects the second.
        const float distances[] = {0.0f, 50.0f, 200.0f};
        lod_ = new LODTransformGroup("lod", distances, 3);
        lod_->setTranslation(Vector3(0, 0, -10));
        root_->addChild(lod_);
        shape(lod_, "lod0", Vector3(0, 0, 0), geometry_);
        shape(lod_, "lod1", Vector3(0, 0, 0), geometry_);
        // Same spot as "behind", so the override flag is the only thing that can keep it in the
        // list.
        shape(root_, "override", Vector3(0, 0, 10), geometry_)->setCullOverride(true);
        root_->addRenderListener(&events_);

        renderer_->getSettings().globalClipDistance_ = 100.0f;
        // No test of this fixture calls render(), so the camera of the root pass is prepared by
        // hand. This has to come before cull(), which measures distances from the position_ found
        // in that camera.
        pass().getCamera().viewportWidth_ = 800;
        renderer_->setupCamera(800.0f / 600.0f, pass().getCamera(), true);
        pass().objectMask_ = 0x1;
    }

    RenderPass& pass() { return renderer_->getRootPass(); }
    // Runs the ordinary walk, not the caster one, with the pass camera as the reference point.
    // Tests change nodes and settings first, because the list reflects their state at the time of
    // the call.
    std::vector<std::string> cull()
    {
        pass().cullShapes(root_, false, pass().getCamera().position_);
        return names(pass().getMainList());
    }

    RecordingRenderDevice device_;
    std::unique_ptr<SceneRenderer> renderer_;
    TransformGroup* root_ = nullptr;
    Camera* camera_ = nullptr;
    LODTransformGroup* lod_ = nullptr;
    TriangleGeometry* geometry_ = nullptr;
    RenderEventCounter events_;
};

TEST_F(RenderPassCullingTest, KnownScene)
{
    // The order is that of a depth-first walk over the children as they were added, which is why
    // "ghostChild" stands where its undrawn parent was.
    const std::vector<std::string> expected = {"front", "ghostChild", "lod0", "override"};
    EXPECT_EQ(expected, cull());
    EXPECT_EQ(1, events_.counts["front"]);
    EXPECT_EQ(1, events_.counts["root"]) << "groups that pass fire their render event too";
    EXPECT_EQ(0, events_.counts["ghost"]) << "a non-renderable shape is not announced";
    EXPECT_EQ(&pass().getCamera(), events_.lastCamera);
    // Counted: every renderable shape that passed culling.
    EXPECT_EQ(4u, renderer_->getSettings().stats_[SceneRendererSettings::STAT_OBJECTS]);
}

TEST_F(RenderPassCullingTest, LevelOfDetailFollowsTheReference)
{
    // 60 is past the 50 boundary but still short of the clip distance of 100, so the group changes
    // level without being culled.
    lod_->setTranslation(Vector3(0, 0, -60));
    const std::vector<std::string> expected = {"front", "ghostChild", "lod1", "override"};
    EXPECT_EQ(expected, cull());
}

TEST_F(RenderPassCullingTest, HiddenLevelOfDetailChildHidesTheGroup)
{
    // The group stays at 10 units, so distance still selects "lod0". Visibility is applied to the
    // selected child and has no say in the selection.
    static_cast<Shape*>(lod_->findChild("lod0"))->setVisible(false);
    const std::vector<std::string> expected = {"front", "ghostChild", "override"};
    EXPECT_EQ(expected, cull()) << "the other level is not drawn instead";
}

TEST_F(RenderPassCullingTest, ViewDistanceCoefficientScalesEveryNode)
{
    renderer_->getSettings().viewDistanceCoeff_ = 4.0f; // "short" reaches 20
    // "short" returns in its scene position, right after "front", since 5 x 4 matches its distance
    // of 20. "far" at 500 stays out.
    const std::vector<std::string> expected = {"front", "short", "ghostChild", "lod0", "override"};
    EXPECT_EQ(expected, cull());
}

TEST_F(RenderPassCullingTest, GlobalCullOverrideKeepsEverythingVisible)
{
    renderer_->getSettings().globalCullOverride_ = true;
    // The switch lifts the frustum and distance tests, which brings back "behind", "far" and
    // "short". "masked", "hidden", "hiddenChild", "ghost" and the unselected "lod1" remain absent.
    const std::vector<std::string> expected = {"front", "behind", "far", "short", "ghostChild", "lod0", "override"};
    EXPECT_EQ(expected, cull()) << "masks, visibility, LOD and non-renderable still apply";
}

TEST_F(RenderPassCullingTest, CasterModeQueuesOnlyShadowCasters)
{
    // Only this shape gets the flag. The others that an ordinary walk would queue, "override"
    // among them, show that a cull override does not stand in for casting shadows.
    static_cast<Shape*>(root_->findChild("front"))->addFlags(Shape::CASTS_SHADOWS);
    pass().cullShapes(root_, true, pass().getCamera().position_);
    EXPECT_EQ(std::vector<std::string>{"front"}, names(pass().getMainList()));
}

TEST_F(RenderPassCullingTest, ExcludedShapeIsNeverQueued)
{
    pass().excludedShape_ = static_cast<Shape*>(root_->findChild("front"));
    const std::vector<std::string> expected = {"ghostChild", "lod0", "override"};
    EXPECT_EQ(expected, cull());
}

TEST_F(RenderPassCullingTest, LightsAreCulledByTheirInfluence)
{
    LightSource* near = new LightSource("near", LightSource::TYPE_POINT, true, true, false, 0.005f, 0.005f, 0.02f, 512,
                                        false, 5.0f, 2, 60.0f, 4.0f, 80.0f, 0.45f, 200.0f, 5.0f, Vector3(1, 1, 1),
                                        Vector3(1, 1, 1));
    near->setTranslation(Vector3(0, 0, -10));
    root_->addChild(near);
    LightSource* behind = new LightSource("behind", LightSource::TYPE_POINT, true, true, false, 0.005f, 0.005f, 0.02f,
                                          512, false, 5.0f, 2, 60.0f, 4.0f, 80.0f, 0.45f, 200.0f, 5.0f,
                                          Vector3(1, 1, 1), Vector3(1, 1, 1));
    // With a range of 5 the light reaches from z 25 to z 35, entirely behind the camera, so no
    // part of its influence touches the frustum.
    behind->setTranslation(Vector3(0, 0, 30));
    root_->addChild(behind);
    // The root already has the same listener from the setup, so its count staying at 0 below is a
    // real result and not a missing registration.
    near->addRenderListener(&events_);
    pass().cullLights(root_);
    ASSERT_EQ(1u, pass().getLightQueue()->getLights().size());
    EXPECT_EQ(near, pass().getLightQueue()->getLights()[0]->light_);
    EXPECT_FLOAT_EQ(5.0f, pass().getLightQueue()->getLights()[0]->distance_); // 10 to the centre, range 5
    EXPECT_EQ(1, events_.counts["near"]);
    EXPECT_EQ(0, events_.counts["root"]) << "only lights fire in the light walk";
}

TEST(RenderPassTreeTest, FlagsAndDepths)
{
    RecordingRenderDevice device;
    SceneRendererSettings settings(&device, nullptr);
    RenderPass root(&settings, RenderPass::ROOT_FLAGS | RenderPass::FLAG_PARENT_DISTANCES, 0, nullptr);
    EXPECT_EQ(0x0Fu, root.getFlags()) << "depth 0 drops the parent-distance bit";
    ASSERT_NE(nullptr, root.getShadowChild());
    ASSERT_NE(nullptr, root.getReflectionChild());
    EXPECT_NE(nullptr, root.getLightQueue());

    RenderPass& shadow = *root.getShadowChild();
    // A shadow pass has no use for lights, so it gets no light queue, and its camera is marked for
    // shadow generation from the start.
    EXPECT_EQ(0xB0u, shadow.getFlags());
    EXPECT_EQ(1u, shadow.getDepth());
    EXPECT_EQ(&root, shadow.getParent());
    EXPECT_EQ(nullptr, shadow.getLightQueue());
    EXPECT_TRUE(shadow.getCamera().shadowGeneration_);

    RenderPass& reflection = *root.getReflectionChild();
    EXPECT_EQ(0x12u, reflection.getFlags());
    EXPECT_NE(nullptr, reflection.getLightQueue());
    EXPECT_EQ(nullptr, reflection.getShadowChild());
    EXPECT_FALSE(reflection.getCamera().shadowGeneration_);
    EXPECT_EQ(&root, reflection.getRootPass());

    // Going from 0x87 to 0x82 clears 0x05 and nothing else, and both child pointers are null as a
    // result. The limit keeps passes from nesting without end.
    RenderPass deep(&settings, 0x87, 2, &reflection);
    EXPECT_EQ(0x82u, deep.getFlags()) << "no children from depth 2 on";
    EXPECT_EQ(nullptr, deep.getShadowChild());
    EXPECT_EQ(nullptr, deep.getReflectionChild());
}

} // namespace
