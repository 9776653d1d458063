// Depth-blend maps through the pass tree on a recording device: made once
// for each shape whose material needs one, from a top-down camera, with the
// shape lowered and the depth-blend settings on meanwhile, everything given
// back afterwards; a target refusing the map moves nothing.
#include "scenegraph/renderer/DepthBlendMapRenderer.h"

#include "MapTestFixture.h"

#include "base/math/MathUtil.h"
#include "base/util/ActionListener.h"
#include "support/RecordingLogSink.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace renderertest;

namespace {

// What the scene looks like while the reflection pass announces a node.
class DepthBlendWatcher : public ActionListener {
public:
    // Keeps references only, so the renderer and the pond must outlive the watcher.
    DepthBlendWatcher(SceneRenderer& renderer, Shape& pond) : renderer_(renderer), pond_(pond) {}
    void onAction(Entity*, int eventId, void*, void* camera) override
    {
        // The watched node is also drawn in the window; comparing the camera with the reflection
        // child's lets only the map's rendering through.
        if (eventId != ScenegraphNode::renderEventId ||
            camera != &renderer_.getRootPass().getReflectionChild()->getCamera())
            return;
        ++renders;
        const SceneRendererSettings& s = renderer_.getSettings();
        depthBlendRendering = s.depthBlendRendering_;
        // Copied, not referenced, because the renderer puts the settings back before the test can
        // look at them.
        background.assign(s.backgroundColor_, s.backgroundColor_ + 4);
        // Element 13 is the y translation of the column-major world matrix.
        pondY = pond_.getWorldMatrix()[13];
    }
    int renders = 0;
    bool depthBlendRendering = false;
    std::vector<float> background;
    float pondY = 0.0f;

private:
    SceneRenderer& renderer_;
    Shape& pond_;
};

class DepthBlendMapRendererTest : public MapTestFixture {
protected:
    // The cosine power is a parameter so that two calls can describe different materials. Of the
    // three blend distances the largest, 1.5, is the depth by which the shape is expected to be
    // lowered.
    Material* waterMaterial(float cosPower)
    {
        MaterialDesc desc;
        desc.setDefaults();
        desc.cosPower = cosPower;
        desc.hasDepthBlendMap = 1;
        desc.depthBlendResolution = 256;
        desc.blendDistances[0] = 0.5f;
        desc.blendDistances[1] = 1.5f;
        desc.blendDistances[2] = 1.0f;
        Material* material = MaterialManager::getInstance().getMaterial(desc);
        EXPECT_NE(nullptr, material);
        return material;
    }
    // Counts the bindings of the 256 map target in the device's record. The tests read it as a
    // count for the latest frame, while the watcher's count runs on over all frames.
    int maps() const { return static_cast<int>(device_.linesStartingWith("target target256").size()); }
};

TEST_F(DepthBlendMapRendererTest, MadeOnceWithTheShapeLoweredAndTheSettingsOn)
{
    Shape* pond = addShape("pond", Vector3(1, -2, -10), waterMaterial(20.0f), 2.0f);
    Shape* rock = addShape("rock", Vector3(1, -3, -10));
    DepthBlendWatcher watcher(*renderer_, *pond);
    // The watcher listens on the rock, which stays in place, and reads the pond's height at the
    // moment the rock is drawn into the map.
    rock->addRenderListener(&watcher);
    SceneRendererSettings& settings = renderer_->getSettings();
    // A blue background differs from the black expected during the map's rendering, so the checks
    // can tell both that it was replaced and that it came back.
    settings.backgroundColor_[2] = 1.0f;

    frame();
    EXPECT_EQ(1, maps());
    EXPECT_EQ(1, watcher.renders);
    EXPECT_TRUE(watcher.depthBlendRendering);
    EXPECT_EQ(std::vector<float>({0, 0, 0, 1}), watcher.background);
    // The pond stands at y = -2 and its largest blend distance is 1.5: -2 - 1.5 = -3.5.
    EXPECT_NEAR(-3.5f, watcher.pondY, 1e-5f) << "lowered by the deepest extent";
    // Given back.
    EXPECT_NEAR(-2.0f, pond->getWorldMatrix()[13], 1e-5f);
    EXPECT_NEAR(-2.0f, pond->getTranslation().y, 1e-5f);
    EXPECT_FALSE(settings.depthBlendRendering_);
    EXPECT_EQ(1.0f, settings.backgroundColor_[2]);
    EXPECT_EQ(10.0f, settings.depthBlendRange_);
    // The inverse extents are the reciprocals of the blend distances: 1 / 0.5 = 2, then 1 / 1.5.
    EXPECT_NEAR(2.0f, settings.depthBlendInvExtent_[0], 1e-5f);
    EXPECT_NEAR(1.0f / 1.5f, settings.depthBlendInvExtent_[1], 1e-5f);
    // Order matters: the map is filled first, then the window is bound again for the frame itself.
    EXPECT_EQ(std::vector<std::string>({"target target256", "target window"}), device_.linesStartingWith("target"));
    EXPECT_EQ(0, RenderPass::getCurrentDepth());

    frame();
    EXPECT_EQ(0, maps()) << "later frames reuse the map";
    EXPECT_EQ(1, watcher.renders);

    addShape("lake", Vector3(-3, -2, -10), waterMaterial(21.0f), 2.0f);
    frame();
    EXPECT_EQ(1, maps()) << "a new shape gets its own map";
    // The watcher is a local of this test, so it is detached before it goes out of scope and
    // leaves the rock with a dangling listener.
    rock->removeRenderListener(&watcher);
}

// A target that refuses the map: logged, and the shape and the settings
// are left as they were.
TEST_F(DepthBlendMapRendererTest, RefusedAttachmentIsLoggedAndNothingIsMoved)
{
    device_.refuseAttachments = true;
    Shape* pond = addShape("pond", Vector3(1, -2, -10), waterMaterial(20.0f), 2.0f);
    Shape* rock = addShape("rock", Vector3(1, -3, -10));
    DepthBlendWatcher watcher(*renderer_, *pond);
    rock->addRenderListener(&watcher);
    RecordingLogSink log;
    frame();
    EXPECT_TRUE(log.contains("Error: Can't attach a depth-blend map of size 256 to its render target\n"))
        << log.text();
    EXPECT_EQ(0, maps());
    EXPECT_EQ(0, watcher.renders);
    EXPECT_NEAR(-2.0f, pond->getTranslation().y, 1e-5f);
    EXPECT_FALSE(renderer_->getSettings().depthBlendRendering_);
    // One draw for each shape; a map rendered despite the refusal would add more.
    EXPECT_EQ(2u, device_.linesStartingWith("draw").size()) << "pond and rock in the window";
    rock->removeRenderListener(&watcher);
}

TEST(DepthBlendCameraTest, TopDownCameraAndOrthographicExtent)
{
    Matrix4 shapeWorld;
    // The scale of 2 is there to show that the camera ignores it: with it, the camera would stand
    // at y = -2 + 20 = 18 instead of 8.
    MathUtil::composeTransform(shapeWorld, Vector3(1, -2, -10), Vector3(0, 0, 0), Vector3(2, 2, 2));
    const Matrix4 world = DepthBlendMapRenderer::computeCameraWorld(shapeWorld);
    // 10 up the shape's y axis, looking down it, without the shape's scale.
    EXPECT_NEAR(1.0f, world[12], 1e-5f);
    EXPECT_NEAR(8.0f, world[13], 1e-5f);
    EXPECT_NEAR(-10.0f, world[14], 1e-5f);
    // Elements 8 to 10 hold the camera's z axis and 4 to 6 its y axis, so index 9 is the y part of
    // the first and index 6 the z part of the second.
    EXPECT_NEAR(1.0f, world[9], 1e-5f) << "the camera's z axis is the shape's y axis";
    EXPECT_NEAR(1.0f, world[0], 1e-5f);
    EXPECT_NEAR(-1.0f, world[6], 1e-5f) << "its y axis is the shape's minus z";

    const Matrix4 projection = DepthBlendMapRenderer::computeProjection(2.0f);
    const float h = std::sqrt(2.0f);
    EXPECT_NEAR(1.0f / h, projection[0], 1e-5f);
    EXPECT_NEAR(1.0f / h, projection[5], 1e-5f);
    // An orthographic projection has -2 / (far - near) here, so the depth range spans 999 units.
    EXPECT_NEAR(-2.0f / 999.0f, projection[10], 1e-6f);
}

} // namespace
