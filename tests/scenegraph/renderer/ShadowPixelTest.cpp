// Real frames on the test display through the shipped shaders: a box
// floating above a floor, lit by one shadow-casting light of each type, seen
// from straight above. The floor is dark exactly where the box's shadow
// falls; everywhere else it matches the frame drawn with shadows off.
#include "scenegraph/renderer/SceneRenderer.h"

#include "support/QuadTestGeometry.h"
#include "support/RenderTestSupport.h"

#include "scenegraph/Camera.h"
#include "scenegraph/LightSource.h"
#include "scenegraph/Shape.h"
#include "scenegraph/renderer/LightRenderRecord.h"
#include "scenegraph/renderer/RenderStatePresets.h"
#include "scenegraph/renderer/ShadowMapRenderer.h"

#include "base/3d/PixelFormatUtil.h"
#include "base/io/FileSystem.h"
#include "base/io/NativeFileLoader.h"
#include "base/math/MathUtil.h"
#include "render/ITextureObject.h"
#include "render/MaterialManager.h"
#include "render/MaterialPassTable.h"
#include "render/RenderMapBudget.h"
#include "render/TextureResource.h"
#include "support/RecordingLogSink.h"
#include "support/TempDir.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <ostream>
#include <vector>

using rendertest::pixelAt;
using rendertest::Rgb;

namespace {

const std::string DEMO_DIR = ORV_TEST_DATA_DIR "/../../demo/";
const int SIZE = 128;

// One light of the table: where it is, which way it shines, and which floor
// columns (world x on the line z = 0) its box shadow covers.
struct LightCase {
    const char* name;
    int type;
    bool colorMaps;      // 2D maps in a colour format instead of depth textures
    Vector3 position;
    float range;
    std::vector<float> shadowed;
    std::vector<float> lit;
};

std::ostream& operator<<(std::ostream& out, const LightCase& c)
{
    return out << c.name;
}

// Every light shines along (1, -1, 0) / sqrt 2 through the box's centre.
// Column x 0 shows the box's top, which receives too and lies inside the
// map's depth range: it must read lit.
// The sun's shadow covers x 0.5 to 2.5; the shadow from a light at
// (-3, 4.5, 0) covers x 0.2 to 3.3.
const LightCase LIGHT_CASES[] = {
    {"DirectionalDepth", LightSource::TYPE_DIRECTIONAL, false, Vector3(0, 20, 0), 1000.0f, {1.0f, 1.8f},
     {-2.5f, -1.2f, 0.0f, 3.6f}},
    {"DirectionalColour", LightSource::TYPE_DIRECTIONAL, true, Vector3(0, 20, 0), 1000.0f, {1.0f, 1.8f},
     {-2.5f, -1.2f, 0.0f, 3.6f}},
    {"SpotDepth", LightSource::TYPE_SPOT, false, Vector3(-3, 4.5f, 0), 200.0f, {1.0f, 2.4f}, {-1.2f, 0.0f, 4.2f}},
    {"SpotColour", LightSource::TYPE_SPOT, true, Vector3(-3, 4.5f, 0), 200.0f, {1.0f, 2.4f}, {-1.2f, 0.0f, 4.2f}},
    {"Point", LightSource::TYPE_POINT, false, Vector3(-3, 4.5f, 0), 20.0f, {1.0f, 2.4f}, {-2.5f, -1.2f, 0.0f, 4.2f}},
};

class ShadowPixelTest : public ::testing::TestWithParam<LightCase> {
protected:
    void SetUp() override
    {
        const LightCase& c = GetParam();
        ASSERT_TRUE(window_.open(SIZE, SIZE));
        device_ = window_.device();
        FileSystem::getInstance().removeAllLoaders();
        FileSystem::getInstance().addLoader(new NativeFileLoader(DEMO_DIR, 10));
        savedTextures_ = Texture::getSettings();
        Texture::getSettings() = TextureSettings();
        Texture::getSettings().device = device_;
        MaterialManager::getInstance().setRenderDevice(device_, profile_.path());
        // The probe picks the shadow format once per device.
        RenderStatePresets::reset();
        RenderStatePresets::setDepthShadowFormatsAllowed(!c.colorMaps);

        renderer_.reset(new SceneRenderer(device_, nullptr));
        renderer_->getSettings().shadowQuality_ = &quality_;
        root_ = new TransformGroup("RootNode");
        renderer_->setRootNode(root_);
        // Straight above the origin, looking down; screen x is world x.
        Camera* camera = new Camera("default camera", 55.0f, 0.25f, 100.0f);
        camera->setVisible(false);
        camera->setTranslation(Vector3(0, 10, 0));
        camera->setRotation(Vector3(-MathUtil::PI / 2.0f, 0, 0));
        root_->addChild(camera);
        renderer_->setCamera(camera);

        // The floor only receives: the directional map, fitted to the
        // casters, ends above it, and it must still read lit beside the
        // shadow.
        Shape* floor = new Shape("floor", rendertest::quads(device_, {Vector3(0, 0, 0)}, {Vector3(0, 1, 0)}, 6.0f));
        floor->addMaterial(MaterialManager::getInstance().getDefaultMaterial());
        floor->addFlags(Shape::RECEIVES_SHADOWS);
        // Moved, so that its object space is not world space.
        floor->setTranslation(Vector3(0, 0, 3));
        root_->addChild(floor);
        box_ = new Shape("box", rendertest::box(device_, 0.5f));
        box_->addMaterial(MaterialManager::getInstance().getDefaultMaterial());
        box_->addFlags(Shape::CASTS_SHADOWS | Shape::RECEIVES_SHADOWS);
        box_->setTranslation(Vector3(0, 1.5f, 0));
        root_->addChild(box_);

        light_ = makeLight("light", 512);
    }
    // The case's light with a map resolution of its own, under the root.
    LightSource* makeLight(const char* name, int depthMapResolution)
    {
        const LightCase& c = GetParam();
        LightSource* light = new LightSource(name, c.type, true, false, true, 0.005f, 2.0f, 0.02f,
                                             depthMapResolution, false, c.range, 2, 90.0f, 4.0f, 80.0f, 0.45f, 200.0f,
                                             5.0f, Vector3(1, 1, 1), Vector3(0, 0, 0));
        light->setTranslation(c.position);
        light->setRotation(Vector3(-MathUtil::PI / 2.0f, 0, MathUtil::PI / 4.0f));
        root_->addChild(light);
        return light;
    }
    void TearDown() override
    {
        renderer_.reset();
        MaterialManager::getInstance().releaseDeviceObjects();
        MaterialManager::getInstance().setRenderDevice(nullptr, "");
        MaterialPassTable::setProvider(nullptr);
        RenderStatePresets::setDepthShadowFormatsAllowed(true);
        RenderStatePresets::reset();
        Texture::getSettings() = savedTextures_;
        FileSystem::getInstance().removeAllLoaders();
        window_.close();
    }

    void frame()
    {
        renderer_->render(SIZE, SIZE, 1.0f);
        device_->flush();
    }
    // The window column of a world x on the floor (10 below the camera).
    static int column(float x)
    {
        return SIZE / 2 + int(x / (10.0f * std::tan(27.5f * MathUtil::PI / 180.0f)) * SIZE / 2);
    }
    std::vector<Rgb> probe(const std::vector<float>& xs)
    {
        std::vector<Rgb> out;
        for (float x : xs)
            out.push_back(pixelAt(column(x), SIZE / 2));
        return out;
    }

    rendertest::TestWindow window_;
    IRenderDevice* device_ = nullptr;
    TempDir profile_;
    TextureSettings savedTextures_;
    std::unique_ptr<SceneRenderer> renderer_;
    TransformGroup* root_ = nullptr;
    Shape* box_ = nullptr;
    LightSource* light_ = nullptr;
    float quality_ = 1.0f;
};

TEST_P(ShadowPixelTest, BoxShadowDarkensOnlyTheFloorBehindTheBox)
{
    const LightCase& c = GetParam();
    frame();
    LightRenderRecord* record = dynamic_cast<LightRenderRecord*>(light_->getShadowState());
    ASSERT_NE(nullptr, record);
    ASSERT_NE(nullptr, record->shadowTexture_);
    EXPECT_EQ(c.type == LightSource::TYPE_POINT ? TEX_CUBE : TEX_2D, record->shadowTexture_->getType());
    if (c.type != LightSource::TYPE_POINT) {
        EXPECT_EQ(!c.colorMaps, PixelFormatUtil::isDepth(record->shadowTexture_->getFormat()));
    }
    const std::vector<Rgb> shadowed = probe(c.shadowed);
    const std::vector<Rgb> lit = probe(c.lit);

    // Shadows off: the same light, unshadowed.
    quality_ = 0.0f;
    frame();
    const std::vector<Rgb> shadowedOff = probe(c.shadowed);
    const std::vector<Rgb> litOff = probe(c.lit);

    // Ambient 0.2 alone is 51.
    for (size_t i = 0; i < c.shadowed.size(); ++i) {
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(51, shadowed[i][k], 12) << "shadowed x " << c.shadowed[i] << " channel " << k;
            EXPECT_GT(shadowedOff[i][k], 51 + 60) << "the light reaches x " << c.shadowed[i];
        }
    }
    for (size_t i = 0; i < c.lit.size(); ++i) {
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(litOff[i][k], lit[i][k], 8) << "lit x " << c.lit[i] << " channel " << k;
            EXPECT_GT(litOff[i][k], 51 + 60) << "the light reaches x " << c.lit[i];
        }
    }
}

// Resolutions below the smallest shadow map give the smallest map, with a
// line, and the box still shadows the floor behind
// it; four lamps asking for the largest maps the device has share the
// scene's render-map budget and each gets a map, the frames going by
// without a device error.
TEST_P(ShadowPixelTest, MapsOfEveryAskedSizeShadowWithinTheSceneBudget)
{
    const LightCase& c = GetParam();
    for (int resolution : {3, 0, -1}) {
        SCOPED_TRACE(resolution);
        delete light_;
        RecordingLogSink log;
        light_ = makeLight("small", resolution);
        frame();
        LightRenderRecord* record = dynamic_cast<LightRenderRecord*>(light_->getShadowState());
        ASSERT_NE(nullptr, record);
        ASSERT_NE(nullptr, record->shadowTexture_) << log.text();
        EXPECT_EQ(ShadowMapRenderer::SMALLEST_MAP_SIDE, record->shadowTexture_->getWidth());
        EXPECT_TRUE(log.contains("Error: light \"small\": depthMapResolution " + std::to_string(resolution) +
                                 " gives a shadow map of "))
            << log.text();
        // The middle of the shadow is dark even in the smallest map.
        const std::vector<Rgb> shadowed = probe({c.shadowed.front()});
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(51, shadowed[0][k], 16) << "shadowed x " << c.shadowed.front() << " channel " << k;
    }

    delete light_;
    light_ = nullptr;
    const uint64_t before = RenderMapBudget::used();
    RenderMapBudget::resetPeak();
    RecordingLogSink log;
    std::vector<LightSource*> lamps;
    for (int i = 0; i < 4; ++i)
        lamps.push_back(makeLight(("lamp" + std::to_string(i)).c_str(), 16384));
    for (int i = 0; i < 2; ++i)
        frame();
    EXPECT_LE(RenderMapBudget::peak() - before, RenderMapBudget::SCENE_BYTES);
    for (LightSource* lamp : lamps) {
        LightRenderRecord* record = dynamic_cast<LightRenderRecord*>(lamp->getShadowState());
        ASSERT_NE(nullptr, record);
        EXPECT_NE(nullptr, record->shadowTexture_) << lamp->getName() << ": " << log.text();
    }
    EXPECT_EQ(std::string::npos, log.text().find("GL error")) << log.text();
    EXPECT_EQ(std::string::npos, log.text().find("No shadows")) << log.text();
    for (LightSource* lamp : lamps)
        delete lamp;
    EXPECT_EQ(before, RenderMapBudget::used());
}

INSTANTIATE_TEST_SUITE_P(LightTypes, ShadowPixelTest, ::testing::ValuesIn(LIGHT_CASES),
                         [](const ::testing::TestParamInfo<LightCase>& info) { return std::string(info.param.name); });

} // namespace
