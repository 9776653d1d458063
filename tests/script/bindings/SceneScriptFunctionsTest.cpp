// The scene renderer's script functions from Lua: camera and root by id,
// projection both ways, fog blocks, ambient colour, the view-distance
// coefficient and the stereo switches with their draw buffers.
#include "SceneBindingFixture.h"

#include "base/util/EntityRegistry.h"

#include "support/RecordingLogSink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The engine's view-distance coefficient starts at 1.5, not a default, so
// that what the getter reads is seen to be the engine's.
class SceneScriptFunctionsTest : public SceneBindingFixture {
protected:
    SceneScriptFunctionsTest() : SceneBindingFixture(1.5f) {}

    SceneRendererSettings& settings() { return renderer_->getSettings(); }
    // Passes a number to Lua as a global, so that the script text can use a name in place of a
    // pasted id.
    void set(const char* name, int value)
    {
        lua_pushinteger(state(), value);
        lua_setglobal(state(), name);
    }
};

TEST_F(SceneScriptFunctionsTest, CameraAndRootById)
{
    // Hanging the camera below root_ gives it an owner: it goes when the renderer deletes its
    // root.
    Camera* other = new Camera("other", 40.0f, 1.0f, 100.0f);
    root_->addChild(other);
    set("other", other->getId());
    set("group", root_->getId());
    runOk("before = getCamera()\n"
          "setCamera(other) after = getCamera()\n"
          "setCamera(group) afterGroup = getCamera()\n"  // not a camera: nothing
          "setCamera(999999) afterUnknown = getCamera()\n"
          "root = getRootNode()");
    EXPECT_EQ(camera_->getId(), int(number("before")));
    EXPECT_EQ(other->getId(), int(number("after")));
    EXPECT_EQ(other->getId(), int(number("afterGroup")));
    EXPECT_EQ(other->getId(), int(number("afterUnknown")));
    EXPECT_EQ(root_->getId(), int(number("root")));

    // The old root is put under the new one before the switch, so root_ and both cameras stay in
    // the tree that the renderer deletes at the end.
    TransformGroup* newRoot = new TransformGroup("scene");
    newRoot->addChild(root_);
    set("newRoot", newRoot->getId());
    // 424242 is the id of no node, so the second call must leave the root as it was and root3 has
    // to equal root2.
    runOk("setRootNode(newRoot) root2 = getRootNode() setRootNode(424242) root3 = getRootNode()");
    EXPECT_EQ(newRoot->getId(), int(number("root2")));
    EXPECT_EQ(newRoot->getId(), int(number("root3")));

    renderer_->setCamera(nullptr);
    runOk("none = getCamera()");
    EXPECT_EQ("nil", typeOf("none"));
}

TEST_F(SceneScriptFunctionsTest, ProjectAndUnProjectSpeakInViewportFractions)
{
    // A frame of 800 by 400 is rendered before anything is projected. The point straight ahead
    // then has to give 0.5, 0.5, and not the pixel position 400, 200.
    renderer_->render(800, 400, 2.0f);
    runOk("x, y, z = project(0, 0, -10)\n"
          "rx, ry, rz = project(1, 0, -10)\n"
          "wx, wy, wz = unProject(x, y, z)");
    EXPECT_NEAR(0.5, number("x"), 1e-5);
    EXPECT_NEAR(0.5, number("y"), 1e-5);
    // With the near plane at 0.25 and the far plane at 10000, a point 10 units away has a depth of
    // about 1 - 0.25 / 10 = 0.975 on a scale from 0 to 1, hence these bounds.
    EXPECT_GT(number("z"), 0.9);
    EXPECT_LT(number("z"), 1.0);
    EXPECT_GT(number("rx"), 0.5);
    EXPECT_NEAR(0.0, number("wx"), 1e-3);
    // Depth is squeezed towards 1, so an error in z grows by about 10 * 10 / 0.25 = 400 times on
    // the way back. This check therefore has a wider tolerance than the one on x.
    EXPECT_NEAR(-10.0, number("wz"), 1e-2);
}

TEST_F(SceneScriptFunctionsTest, FogModesAndColours)
{
    struct Case {
        const char* mode;
        int expected;
    };
    // The names are case-sensitive, and an unknown one selects mode 0. The two unknown names come
    // after "exp2" has set 3, so the 0 shows that the mode is reset and not merely left alone.
    const Case cases[] = {{"linear", 1}, {"exp", 2}, {"exp2", 3}, {"Linear", 0}, {"fog", 0}};
    for (const Case& c : cases) {
        runOk(std::string("setFog('") + c.mode + "', 5, 50, 0.1, 0.2, 0.3)\n" + "setVolumeFog('" + c.mode +
              "', 0.5, 9, -2, 0.4, 0.5, 0.6)");
        EXPECT_EQ(c.expected, settings().fogMode_) << c.mode;
        EXPECT_EQ(c.expected, settings().volumeFogMode_) << c.mode;
    }
    // The numbers are the same in each pass, so one check after the loop is enough.
    EXPECT_FLOAT_EQ(5.0f, settings().fogStart_);
    EXPECT_FLOAT_EQ(50.0f, settings().fogEnd_);
    EXPECT_FLOAT_EQ(0.3f, settings().fogColor_[2]);
    // The script passes three colour components; the fourth is expected to be 0.
    EXPECT_FLOAT_EQ(0.0f, settings().fogColor_[3]);
    EXPECT_FLOAT_EQ(0.5f, settings().volumeFogStart_);
    EXPECT_FLOAT_EQ(9.0f, settings().volumeFogEnd_);
    EXPECT_FLOAT_EQ(-2.0f, settings().volumeFogPlane_);
    EXPECT_FLOAT_EQ(0.6f, settings().volumeFogColor_[2]);
    EXPECT_FLOAT_EQ(0.0f, settings().volumeFogColor_[3]);
}

TEST_F(SceneScriptFunctionsTest, AmbientAndViewDistance)
{
    runOk("setAmbientColor(0.5, 0.25, 1)\n"
          "before = getViewDistanceCoeff()\n"
          "setViewDistanceCoeff(0.5)\n"
          "after = getViewDistanceCoeff()");
    EXPECT_FLOAT_EQ(0.25f, settings().ambientColor_[1]);
    EXPECT_FLOAT_EQ(1.0f, settings().ambientColor_[2]);
    EXPECT_EQ(1.5, number("before")) << "the engine's coefficient";
    EXPECT_EQ(0.5, number("after"));
    // One call has to change two places: the engine's variable, reached through the pointer the
    // fixture handed over, and the renderer's own copy in its settings.
    EXPECT_FLOAT_EQ(0.5f, engineCoeff_);
    EXPECT_FLOAT_EQ(0.5f, settings().viewDistanceCoeff_);
}

TEST_F(SceneScriptFunctionsTest, QualityCoefficientsRoundTripAndReachTheRenderer)
{
    // The script functions get pointers to these locals. They have to be detached before the test
    // ends, or later calls would use variables that no longer exist.
    float terrainLod = 1.0f, foliage = 1.0f, shadow = 1.0f;
    SceneScriptFunctions::EngineCoefficients coefficients;
    coefficients.terrainLodDistance = &terrainLod;
    coefficients.foliageViewDistance = &foliage;
    coefficients.shadowQuality = &shadow;
    SceneScriptFunctions::setEngineCoefficients(coefficients);
    // The renderer reads the engine's shadow quality through its settings.
    settings().shadowQuality_ = &shadow;

    runOk("setTerrainLODDistanceCoeff(1.5) lod = getTerrainLODDistanceCoeff()\n"
          "setFoliageViewDistanceCoeff(0.75) foliage = getFoliageViewDistanceCoeff()\n"
          "setShadowQuality(2) shadow = getShadowQuality()");
    EXPECT_EQ(1.5, number("lod"));
    EXPECT_EQ(0.75, number("foliage"));
    EXPECT_EQ(2.0, number("shadow"));
    EXPECT_FLOAT_EQ(1.5f, terrainLod);
    EXPECT_FLOAT_EQ(0.75f, foliage);
    EXPECT_FLOAT_EQ(2.0f, settings().getShadowQuality());
    runOk("setShadowQuality(0)");
    EXPECT_FLOAT_EQ(0.0f, settings().getShadowQuality()) << "quality 0 switches shadows off";

    // Values that are no finite number in range are refused and logged.
    struct Case {
        const char* call;
        const char* function;
    };
    // For the shadow quality, 0 and 2 were accepted above, while -1 and 5 are out of range. In Lua
    // 0/0 gives a NaN and 1/0 infinity, and 'far' is a string that cannot be read as a number.
    const Case refused[] = {
        {"setShadowQuality(-1)", "setShadowQuality"},
        {"setShadowQuality(5)", "setShadowQuality"},
        {"setShadowQuality(0/0)", "setShadowQuality"},
        {"setTerrainLODDistanceCoeff(1/0)", "setTerrainLODDistanceCoeff"},
        {"setFoliageViewDistanceCoeff(-0.5)", "setFoliageViewDistanceCoeff"},
        {"setFoliageViewDistanceCoeff('far')", "setFoliageViewDistanceCoeff"},
    };
    for (const Case& c : refused) {
        // A new sink for each call, so that the error of one case cannot satisfy the check of the
        // next.
        RecordingLogSink log;
        runOk(c.call);
        EXPECT_TRUE(log.contains(std::string("Error: ") + c.function)) << c.call << ": " << log.text();
    }
    // The refused calls must leave the last accepted values in place: 0, 1.5 and 0.75.
    EXPECT_FLOAT_EQ(0.0f, shadow);
    EXPECT_FLOAT_EQ(1.5f, terrainLod);
    EXPECT_FLOAT_EQ(0.75f, foliage);

    // Empty coefficients take the pointers to the locals away again, and the renderer's own
    // pointer is cleared for the same reason. Without a variable behind it the getter gives nil.
    SceneScriptFunctions::setEngineCoefficients(SceneScriptFunctions::EngineCoefficients());
    settings().shadowQuality_ = nullptr;
    runOk("none = getShadowQuality()");
    EXPECT_EQ("nil", typeOf("none"));
}

TEST_F(SceneScriptFunctionsTest, StereoSwitchesSetTheFlagAndTheDrawBuffers)
{
    runOk("setStereoRendering(true)");
    EXPECT_TRUE(settings().stereo_);
    EXPECT_TRUE(device_.linesStartingWith("drawBuffer").empty()) << "switching on touches no buffer";

    runOk("setInvertStereoRendering(true)");
    // Inverting swaps the pair: the left eye goes to buffer 2 and the right eye to buffer 1. The
    // device sees this only when a frame is rendered, left eye first.
    EXPECT_EQ(2, settings().leftDrawBuffer_);
    EXPECT_EQ(1, settings().rightDrawBuffer_);
    renderer_->render(64, 64, 1.0f);
    const std::vector<std::string> inverted = {"drawBuffer 2", "drawBuffer 1"};
    EXPECT_EQ(inverted, device_.linesStartingWith("drawBuffer"));

    // The device keeps adding lines, so they are cleared before each step to leave only what that
    // step records.
    device_.lines.clear();
    runOk("setInvertStereoRendering(false)");
    EXPECT_EQ(1, settings().leftDrawBuffer_);
    EXPECT_EQ(2, settings().rightDrawBuffer_);
    renderer_->render(64, 64, 1.0f);
    const std::vector<std::string> normal = {"drawBuffer 1", "drawBuffer 2"};
    EXPECT_EQ(normal, device_.linesStartingWith("drawBuffer"));

    device_.lines.clear();
    runOk("setStereoRendering(false)");
    EXPECT_FALSE(settings().stereo_);
    // Switching stereo off selects buffer 0 at once, without waiting for a frame. The lines are
    // not cleared before the next render, so finding the same single line again proves that the
    // mono frame added none.
    EXPECT_EQ(std::vector<std::string>{"drawBuffer 0"}, device_.linesStartingWith("drawBuffer"));
    renderer_->render(64, 64, 1.0f);
    EXPECT_EQ(std::vector<std::string>{"drawBuffer 0"}, device_.linesStartingWith("drawBuffer"))
        << "mono frames leave the buffer alone";
}

TEST_F(SceneScriptFunctionsTest, WithoutARendererNothingHappens)
{
    // Cuts the script functions off while renderer_ itself stays alive, so its settings can still
    // be read to show that no call got through.
    SceneScriptFunctions::setRenderer(nullptr, nullptr);
    runOk("setFog('linear', 1, 2, 3, 4, 5) setStereoRendering(true) setCamera(1)\n"
          "cam = getCamera() x, y, z = project(0, 0, 0)");
    EXPECT_EQ("nil", typeOf("cam"));
    EXPECT_EQ("nil", typeOf("x"));
    EXPECT_EQ(0, settings().fogMode_);
    EXPECT_FALSE(settings().stereo_);
}

} // namespace
