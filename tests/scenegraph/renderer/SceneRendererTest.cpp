// The frame on a recording device: what an empty scene clears, mono and
// stereo draw buffers and eye cameras, the audible-walk timer, the shadow
// hook, and frames without a camera or root.
#include "scenegraph/renderer/SceneRenderer.h"

#include "support/RecordingRenderDevice.h"
#include "RendererTestScene.h"

#include "scenegraph/Camera.h"
#include "scenegraph/LightSource.h"
#include "scenegraph/renderer/LightRenderRecord.h"

#include "support/RecordingLogSink.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace renderertest;

namespace {

// countWalk is a free function with no fixture to write to, so its count lives at file scope.
// SetUp zeroes it, or counts would carry over between tests run in one process.
int walks = 0;
void countWalk(Node*, SceneRendererSettings&)
{
    ++walks;
}

// One entry per hook call, each a copy of the light list that call received. The copy holds
// pointers, not records, so a test that follows them after the frame relies on the renderer still
// keeping those records.
std::vector<std::vector<LightRenderRecord*>> shadowCalls;
void recordShadowMaps(RenderPass& scenePass, RenderPass& shadowPass, Node*, const std::vector<LightRenderRecord*>& lights)
{
    // Checked inside the call: the shadow pass must already be linked under its scene pass when
    // the hook runs.
    EXPECT_EQ(scenePass.getShadowChild(), &shadowPass);
    shadowCalls.push_back(lights);
}

// Each test gets a new renderer on a recording device, with a root and one camera, and draws
// through frame(). What a frame did is then read from the recorded lines, the settings and the two
// file-scope counters.
class SceneRendererTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        walks = 0;
        shadowCalls.clear();
        renderer_.reset(new SceneRenderer(&device_, nullptr));
        root_ = new TransformGroup("RootNode");
        renderer_->setRootNode(root_);
        camera_ = new Camera("default camera", 55.0f, 0.25f, 10000.0f);
        camera_->setVisible(false);
        root_->addChild(camera_);
        renderer_->setCamera(camera_);
        // The settings keep the address, not the value: a test changes frameTime_ between frames
        // and the next frame reads the new time.
        settings().frameTimeMs_ = &frameTime_;
    }
    void TearDown() override
    {
        // The walk and the pass hooks are not tied to one renderer, so they would stay set for the
        // next test unless cleared here.
        SceneRenderer::audibleWalk = nullptr;
        RenderPass::hooks() = RenderPassHooks();
    }

    SceneRendererSettings& settings() { return renderer_->getSettings(); }
    void frame() { renderer_->render(640, 480, 640.0f / 480.0f); }

    // Declared before renderer_, which holds its address: members are destroyed in reverse order,
    // so the renderer goes first, while the device still exists.
    RecordingRenderDevice device_;
    std::unique_ptr<SceneRenderer> renderer_;
    TransformGroup* root_ = nullptr;
    Camera* camera_ = nullptr;
    float frameTime_ = 16.0f;
};

TEST_F(SceneRendererTest, EmptySceneClearsOnceWithTheBackground)
{
    settings().backgroundColor_[0] = 0.25f;
    frame();
    // Comparing the whole list also fails on a second clear or another mask.
    EXPECT_EQ(std::vector<std::string>{"clear 3"}, device_.linesStartingWith("clear"));
    ASSERT_EQ(4u, device_.lastClearColor.size());
    EXPECT_FLOAT_EQ(0.25f, device_.lastClearColor[0]);
    EXPECT_FLOAT_EQ(1.0f, device_.lastClearColor[3]);
    // The viewport has to be the first thing recorded, ahead of the clear.
    EXPECT_EQ("viewport 640x480", device_.lines.front());
    EXPECT_TRUE(device_.linesStartingWith("drawBuffer").empty()) << "mono leaves the draw buffer alone";
    EXPECT_EQ(1u, settings().frameCounter_);
    EXPECT_EQ(640u, settings().viewportWidth_);
    EXPECT_EQ(480u, renderer_->getRootPass().getCamera().viewportHeight_);
}

TEST_F(SceneRendererTest, StereoDrawBuffersAndEyes)
{
    struct Case {
        bool inverted;
        std::vector<std::string> buffers;
    };
    const Case cases[] = {{false, {"drawBuffer 1", "drawBuffer 2"}}, {true, {"drawBuffer 2", "drawBuffer 1"}}};
    for (const Case& c : cases) {
        // The renderer and device are reused across the cases, so old lines are dropped and each
        // comparison sees one frame.
        device_.lines.clear();
        settings().setStereo(true);
        settings().setInvertStereo(c.inverted);
        frame();
        EXPECT_EQ(c.buffers, device_.linesStartingWith("drawBuffer")) << c.inverted;
        EXPECT_EQ(2u, device_.linesStartingWith("clear").size()) << "each eye draws the scene";
    }
    // After the frame the second eye's camera stands half the separation to
    // the right of the camera node: its view moves the world to the left.
    EXPECT_NEAR(-0.05f, device_.view[12], 1e-6f);
    EXPECT_NEAR(0.0f, settings().cameraPosition_.x, 1e-6f) << "the centre between the eyes";

    device_.lines.clear();
    settings().setStereo(false);
    // No frame is drawn after the clear, so this line comes from setStereo(false) itself, which
    // restores the draw buffer at once.
    EXPECT_EQ(std::vector<std::string>{"drawBuffer 0"}, device_.lines);
    EXPECT_FALSE(settings().stereo_);
}

TEST_F(SceneRendererTest, StereoFocalDistanceBelowNearClipActsAsNearClip)
{
    settings().setStereo(true);
    // Equal to the near clip the camera was made with in SetUp. The later 0.01 lies below it and
    // must give the same projection, while 3.0 must differ, which proves the focal distance is
    // used at all.
    camera_->setFocalDistance(0.25f);
    frame();
    const Matrix4 atNear = device_.projection;
    camera_->setFocalDistance(0.01f);
    frame();
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(atNear[i], device_.projection[i]) << i;
    camera_->setFocalDistance(3.0f);
    frame();
    EXPECT_NE(atNear[8], device_.projection[8]) << "the off-centre shift depends on the focal distance";
}

// The timer adds the frame time, and a frame walks at most once, taking 100 off. Here 0 + 250
// walks and leaves 150, 150 + 0 walks and leaves 50, and 50 + 0 is too little to walk.
TEST_F(SceneRendererTest, AudibleWalkEveryHundredMilliseconds)
{
    SceneRenderer::audibleWalk = &countWalk;
    frameTime_ = 250.0f;
    frame();
    EXPECT_EQ(1, walks);
    EXPECT_FLOAT_EQ(150.0f, renderer_->getAudioTimer());
    frameTime_ = 0.0f;
    frame();
    EXPECT_EQ(2, walks) << "the remainder carries over";
    EXPECT_FLOAT_EQ(50.0f, renderer_->getAudioTimer());
    frame();
    EXPECT_EQ(2, walks);
}

TEST_F(SceneRendererTest, NothingWithoutCameraOrRoot)
{
    SceneRenderer::audibleWalk = &countWalk;
    // Enough time for a walk, so the zero timer and zero walks show that the frame stops before
    // time is added.
    frameTime_ = 500.0f;
    renderer_->setCamera(nullptr);
    frame();
    EXPECT_TRUE(device_.lines.empty());
    EXPECT_EQ(0u, settings().frameCounter_);
    EXPECT_FLOAT_EQ(0.0f, renderer_->getAudioTimer());
    EXPECT_EQ(0, walks);
}

// The renderer deletes its root: a node owned by a parent cannot be one.
TEST_F(SceneRendererTest, RootNodeWithAParentIsRefused)
{
    TransformGroup* child = new TransformGroup("child");
    root_->addChild(child);
    // Must exist before the call whose message it is to catch.
    RecordingLogSink log;
    renderer_->setRootNode(child);
    EXPECT_EQ(root_, renderer_->getRootNode());
    EXPECT_TRUE(log.contains("Error: setRootNode: node \"child\" has a parent and cannot be the root node\n"))
        << log.text();
}

TEST_F(SceneRendererTest, DeletedCameraIsForgotten)
{
    // Deleted while still the renderer's current camera: the renderer must drop its pointer
    // without being told, and the next frame then draws nothing.
    delete camera_;
    EXPECT_EQ(nullptr, renderer_->getCamera());
    frame();
    EXPECT_TRUE(device_.lines.empty());
}

TEST_F(SceneRendererTest, ShadowMapsOncePerScenePass)
{
    RenderPass::hooks().renderShadowMaps = &recordShadowMaps;
    // The settings hold the address of this local, so it must outlive the frames drawn here;
    // setting it to 0 below takes effect on the next frame.
    float quality = 1.0f;
    settings().shadowQuality_ = &quality;
    LightSource* light = new LightSource("lamp", LightSource::TYPE_POINT, true, true, true, 0.005f, 0.005f, 0.02f,
                                         512, false, 5.0f, 2, 60.0f, 4.0f, 80.0f, 0.45f, 200.0f, 5.0f,
                                         Vector3(1, 1, 1), Vector3(1, 1, 1));
    light->setTranslation(Vector3(0, 0, -10));
    root_->addChild(light);
    frame();
    ASSERT_EQ(1u, shadowCalls.size()) << "two shadow pass types, one render";
    // Asserted, not just expected, because the next line indexes into the list.
    ASSERT_EQ(1u, shadowCalls[0].size());
    EXPECT_EQ(light, shadowCalls[0][0]->light_);

    quality = 0.0f;
    frame();
    EXPECT_EQ(1u, shadowCalls.size()) << "no shadow lights while shadows are off";
}

TEST_F(SceneRendererTest, DebugBuffersAreFlushedByMaskAndAlwaysEmptied)
{
    settings().debugView_ = true;
    settings().debugDraw_.categoryMask_ = DebugDraw::CATEGORY_SHAPES;
    shape(root_, "box", Vector3(0, 0, -10), new TriangleGeometry());
    frame();
    // The root's and the box's spheres (radius 1: three circles of 8
    // segments each).
    EXPECT_EQ(std::vector<std::string>{"lines 48"}, device_.linesStartingWith("lines"));
    EXPECT_TRUE(settings().debugDraw_.getLines().empty());
    device_.lines.clear();
    // With no category selected nothing is drawn, yet the buffer must still be emptied, or lines
    // would pile up from frame to frame.
    settings().debugDraw_.categoryMask_ = 0;
    frame();
    EXPECT_TRUE(device_.linesStartingWith("lines").empty());
    EXPECT_TRUE(settings().debugDraw_.getLines().empty());
}

} // namespace
