// Shadow maps through the pass tree on a recording device: the map's size,
// format and level from the shadow quality, casters drawn into it with the
// polygon offset, one map per spot or directional light and six faces per
// point light, once per frame also in stereo, the spot light's shadow
// matrix, and a map that cannot be made or drawn.
#include "scenegraph/renderer/ShadowMapRenderer.h"

#include "MapTestFixture.h"

#include "scenegraph/LightSource.h"
#include "scenegraph/renderer/LightRenderRecord.h"
#include "scenegraph/renderer/LightSetUtil.h"
#include "scenegraph/renderer/RenderStatePresets.h"
#include "scenegraph/renderer/ShapeRenderObject.h"

#include "render/ITextureObject.h"
#include "render/MaterialDesc.h"
#include "render/MaterialManager.h"
#include "render/RenderMapBudget.h"

#include "base/math/MathUtil.h"
#include "support/RecordingLogSink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace renderertest;

namespace {

LightSource* makeLight(Node* parent, const char* name, int type, const Vector3& position, const Vector3& euler)
{
    // A directional light reaches everything.
    const float range = type == LightSource::TYPE_DIRECTIONAL ? 1000.0f : 20.0f;
    LightSource* light = new LightSource(name, type, true, true, true, 0.005f, 0.25f, 0.02f, 512, false, range, 2,
                                         60.0f, 4.0f, 80.0f, 0.45f, 200.0f, 5.0f, Vector3(1, 1, 1),
                                         Vector3(1, 1, 1));
    light->setTranslation(position);
    light->setRotation(euler);
    parent->addChild(light);
    return light;
}

// Turned so that minus z points straight down.
const Vector3 DOWN(-MathUtil::PI / 2.0f, 0.0f, 0.0f);

class ShadowMapRendererTest : public MapTestFixture {
protected:
    void SetUp() override
    {
        MapTestFixture::SetUp();
        renderer_->getSettings().shadowQuality_ = &quality_;
        // The ground's bounds reach up around the box, as a floor's do.
        ground_ = addShadowShape("ground", Vector3(0, -2, -10), Shape::RECEIVES_SHADOWS, 3.0f);
        box_ = addShadowShape("box", Vector3(0, 0, -10), Shape::CASTS_SHADOWS, 1.0f);
        addShadowShape("bystander", Vector3(3, 0, -10), 0, 1.0f);
    }

    Shape* addShadowShape(const char* name, const Vector3& position, uint32_t flags, float radius)
    {
        Shape* s = addShape(name, position, nullptr, radius);
        s->addFlags(flags);
        return s;
    }
    static LightRenderRecord* record(LightSource* light)
    {
        return dynamic_cast<LightRenderRecord*>(light->getShadowState());
    }
    std::vector<std::string> faces() const { return device_.linesStartingWith("attach face"); }

    Shape* ground_ = nullptr;
    Shape* box_ = nullptr;
    float quality_ = 1.0f;
};

TEST_F(ShadowMapRendererTest, MapSizeFormatAndLevelFollowTheShadowQuality)
{
    struct Case {
        float quality;
        std::vector<int> formats;
        int lightType;
        int resolution;
        int size;
        unsigned level;
        int format;
    };
    const Case cases[] = {
        {2.0f, {PF_SHORT_RGBA64}, 2, 512, 1024, 3, PF_SHORT_RGBA64},
        {2.0f, {PF_DEPTH24, PF_SHORT_RGBA64}, 2, 512, 1024, 9, PF_DEPTH24},
        {0.5f, {PF_DEPTH24, PF_SHORT_RGBA64}, 0, 512, 256, 7, PF_DEPTH24},
        {1.0f, {PF_DEPTH24, PF_SHORT_RGBA64}, 0, 100, 128, 6, PF_DEPTH24},
        {1.0f, {PF_DEPTH24, PF_SHORT_RGBA64}, 1, 512, 512, 2, PF_SHORT_RGBA64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.quality) + " " + std::to_string(c.resolution));
        RenderStatePresets::reset();
        device_.supportedFormats = c.formats;
        RenderStatePresets::init(&device_);
        SceneRendererSettings settings(&device_, nullptr);
        settings.shadowQuality_ = &c.quality;
        LightRenderRecord light(nullptr);
        light.type_ = c.lightType;
        light.depthMapResolution_ = c.resolution;
        device_.textureDescs.clear();
        ShadowMapRenderer::setupLightShadowMap(light, settings);
        ASSERT_NE(nullptr, light.shadowTexture_);
        EXPECT_EQ(c.size, light.shadowTexture_->getWidth());
        EXPECT_EQ(c.format, light.shadowTexture_->getFormat());
        EXPECT_EQ(c.level, light.targetLevel_);
        ASSERT_NE(nullptr, settings.levelTargets_[c.level]) << "the level's target is made with the map";
        EXPECT_EQ(c.size, settings.levelTargets_[c.level]->getWidth());
        ASSERT_EQ(1u, device_.textureDescs.size());
        const TextureDesc& desc = device_.textureDescs[0];
        EXPECT_EQ(c.lightType == 1 ? TEX_CUBE : TEX_2D, desc.type);
        EXPECT_EQ(0, desc.mipLevels);
        EXPECT_EQ(unsigned(TextureDesc::USAGE_RENDER_TARGET), desc.usage);
        EXPECT_EQ(c.lightType == 1 ? WRAP_CLAMP_TO_EDGE : WRAP_CLAMP_TO_BORDER, desc.wrapS);
        if (c.lightType != 1) {
            EXPECT_EQ(1.0f, desc.borderColor[0]) << "outside the map is lit";
        }

        // Made once: a second call keeps the texture.
        ITextureObject* first = light.shadowTexture_;
        ShadowMapRenderer::setupLightShadowMap(light, settings);
        EXPECT_EQ(first, light.shadowTexture_);
        EXPECT_EQ(1u, device_.textureDescs.size());
    }
}

TEST_F(ShadowMapRendererTest, DirectionalLightDrawsItsCastersIntoTheMap)
{
    LightSource* sun = makeLight(root_, "sun", LightSource::TYPE_DIRECTIONAL, Vector3(0, 50, -10), DOWN);
    frame();
    LightRenderRecord* sunRecord = record(sun);
    ASSERT_NE(nullptr, sunRecord);
    ASSERT_NE(nullptr, sunRecord->shadowTexture_);
    EXPECT_EQ(512, sunRecord->shadowTexture_->getWidth());
    EXPECT_EQ(renderer_->getSettings().frameCounter_, sunRecord->frameStamp_);

    // Into the map: only the caster, with the slope bias, in the projective
    // depth pass type; then the window again.
    EXPECT_EQ(1, device_.countBetween("target target512", "target window", "draw"));
    EXPECT_EQ(1, device_.countBetween("target target512", "target window", "offset 0.25"));
    EXPECT_EQ(1, device_.countBetween("target target512", "target window", "offset off"));
    EXPECT_EQ(std::vector<std::string>{"attach face 0"}, faces());
    EXPECT_TRUE(renderer_->getRootPass().getShadowChild()->hasFlags(RenderPass::FLAG_PROJECTIVE_DEPTH));
    EXPECT_EQ(std::vector<std::string>({"target target512", "target window"}), device_.linesStartingWith("target"));

    // The receiver samples the map: its light set carries the shadow bit.
    ShapeRenderObject* ground = dynamic_cast<ShapeRenderObject*>(ground_->getRenderObject());
    ASSERT_NE(nullptr, ground);
    ASSERT_EQ(1u, ground->lightSets_.size());
    EXPECT_TRUE(ground->lightSets_[0].key & (1u << LightSetUtil::SHADOW_BIT));

    // The map covers the caster: its centre lands inside the texture.
    Vector3 p;
    MathUtil::transformPointHomogeneous(sunRecord->shadowMatrix_, Vector3(0, 0, -10), p);
    for (int i = 0; i < 3; ++i) {
        EXPECT_GE(p[i], 0.0f) << i;
        EXPECT_LE(p[i], 1.0f) << i;
    }
    // Nearer the light means smaller depth.
    Vector3 below;
    MathUtil::transformPointHomogeneous(sunRecord->shadowMatrix_, Vector3(0, -2, -10), below);
    EXPECT_GT(below.z, p.z);
}

TEST_F(ShadowMapRendererTest, SpotLightMatrixFromTheLight)
{
    LightSource* spot = makeLight(root_, "spot", LightSource::TYPE_SPOT, Vector3(0, 5, -10), DOWN);
    frame();
    EXPECT_EQ(std::vector<std::string>{"attach face 0"}, faces());
    EXPECT_EQ(1, device_.countBetween("target target512", "target window", "draw"));
    LightRenderRecord* r = record(spot);
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(20.0f, r->depthScale_);
    EXPECT_NEAR(1.0f / 20.0f, renderer_->getRootPass().getShadowChild()->getCamera().depthScale_, 1e-6f);

    // By hand: 5 below the light on its axis lies at the map's centre, at
    // the depth of a perspective with near 0.2 and far 20; the cone's edge
    // at that depth (tan 30 x 5 to the side) at the map's border. The light
    // view's right axis is world minus x.
    Vector3 centre, edge;
    MathUtil::transformPointHomogeneous(r->shadowMatrix_, Vector3(0, 0, -10), centre);
    EXPECT_NEAR(0.5f, centre.x, 1e-4f);
    EXPECT_NEAR(0.5f, centre.y, 1e-4f);
    const float ndc = (20.2f / 19.8f * 5.0f - 8.0f / 19.8f) / 5.0f;
    EXPECT_NEAR(0.5f * ndc + 0.5f, centre.z, 1e-4f);
    MathUtil::transformPointHomogeneous(r->shadowMatrix_,
                                        Vector3(5.0f * std::tan(30.0f * MathUtil::PI / 180.0f), 0, -10), edge);
    EXPECT_NEAR(0.0f, edge.x, 1e-4f);
    EXPECT_NEAR(0.5f, edge.y, 1e-4f);
}

TEST_F(ShadowMapRendererTest, PointLightRendersSixFacesInLinearDepth)
{
    LightSource* lamp = makeLight(root_, "lamp", LightSource::TYPE_POINT, Vector3(0, 1, -10), Vector3());
    frame();
    const std::vector<std::string> expected = {"attach face 0", "attach face 1", "attach face 2",
                                               "attach face 3", "attach face 4", "attach face 5"};
    EXPECT_EQ(expected, faces());
    EXPECT_FALSE(renderer_->getRootPass().getShadowChild()->hasFlags(RenderPass::FLAG_PROJECTIVE_DEPTH));
    EXPECT_EQ(0, device_.countBetween("target target512", "target window", "offset")) << "colour cube map";

    // Face 0 looks along +x from the light, with the range as far plane.
    RenderPass& shadowPass = *renderer_->getRootPass().getShadowChild();
    ShadowMapRenderer::setupPointLightFace(shadowPass, 0, *record(lamp), 512);
    const PassCamera& camera = shadowPass.getCamera();
    Vector3 ahead;
    MathUtil::transformPoint(camera.viewMatrix_, Vector3(1, 1, -10), ahead);
    EXPECT_NEAR(0.0f, ahead.x, 1e-5f);
    EXPECT_NEAR(0.0f, ahead.y, 1e-5f);
    EXPECT_NEAR(-1.0f, ahead.z, 1e-5f);
    EXPECT_NEAR(1.0f, camera.projectionMatrix_[0], 1e-5f) << "90 degrees";
    EXPECT_NEAR(-2.0f * 20.0f * 0.1f / 19.9f, camera.projectionMatrix_[14], 1e-5f);
    EXPECT_NEAR(1.0f / 20.0f, camera.depthScale_, 1e-6f);
    EXPECT_EQ(512u, camera.viewportWidth_);
}

TEST_F(ShadowMapRendererTest, MapsAreRenderedOncePerFrameAlsoInStereo)
{
    makeLight(root_, "spot", LightSource::TYPE_SPOT, Vector3(0, 5, -10), DOWN);
    renderer_->getSettings().setStereo(true);
    frame();
    EXPECT_EQ(1u, faces().size()) << "the second eye reuses the map";
    frame();
    EXPECT_EQ(1u, faces().size()) << "a new frame renders it again";
}

TEST_F(ShadowMapRendererTest, AmbientLightsAndShadowsOffRenderNoMap)
{
    makeLight(root_, "ambient", LightSource::TYPE_AMBIENT, Vector3(0, 5, -10), DOWN);
    frame();
    EXPECT_TRUE(faces().empty());
    quality_ = 0.0f;
    makeLight(root_, "spot", LightSource::TYPE_SPOT, Vector3(0, 5, -10), DOWN);
    frame();
    EXPECT_TRUE(faces().empty());
}

// A map the device cannot make, a missing level target and a target that
// refuses the map: one log line naming the light and what went wrong, no
// drawing into a target, the scene still drawn, and from the next frame on
// the light lights its receivers unshadowed and is not tried again.
TEST_F(ShadowMapRendererTest, AMapThatCannotBeMadeOrDrawnIsLoggedOnceAndTheLightGoesUnshadowed)
{
    struct Case {
        const char* name;
        bool failTextures;
        bool failRenderTextures;
        bool refuseAttachments;
        const char* reason;
        const char* shortLine; // the traditional one-word line, where there is one
    };
    const Case cases[] = {
        {"no texture", true, false, false, "the device can't make its shadow map of size 512", nullptr},
        {"no target", false, true, false,
         "the device can't make the render target (level 8) for its shadow map of size 512", "happend: 8\n"},
        {"refused", false, false, true, "its render target refuses its shadow map of size 512", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device_.failTextures = c.failTextures;
        device_.failRenderTextures = c.failRenderTextures;
        device_.refuseAttachments = c.refuseAttachments;
        LightSource* spot = makeLight(root_, "spot", LightSource::TYPE_SPOT, Vector3(0, 5, -10), DOWN);
        RecordingLogSink log;
        frame();
        const std::string line = std::string("Error: No shadows from light \"spot\": ") + c.reason +
                                 "; the light is drawn without shadows from now on\n";
        EXPECT_TRUE(log.contains(line)) << log.text();
        if (c.shortLine)
            EXPECT_TRUE(log.contains(c.shortLine)) << log.text();
        else
            EXPECT_FALSE(log.contains("happend")) << log.text();
        EXPECT_TRUE(device_.linesStartingWith("target target").empty()) << "nothing drawn into a target";
        EXPECT_EQ(3u, device_.linesStartingWith("draw").size()) << "the scene itself is still drawn";

        frame();
        EXPECT_EQ(log.text().find(line), log.text().rfind(line)) << "logged once: " << log.text();
        EXPECT_TRUE(device_.linesStartingWith("renderTexture").empty()) << "not tried again";
        EXPECT_TRUE(faces().empty());
        ShapeRenderObject* ground = dynamic_cast<ShapeRenderObject*>(ground_->getRenderObject());
        ASSERT_NE(nullptr, ground);
        ASSERT_EQ(1u, ground->lightSets_.size());
        EXPECT_FALSE(ground->lightSets_[0].key & (1u << LightSetUtil::SHADOW_BIT)) << "lit unshadowed";
        EXPECT_EQ(3u, device_.linesStartingWith("draw").size());
        delete spot;
    }
}

// Lamps of every kind, at every size and count, beside mirrors: every map
// the device makes (shadow maps 2D and cube, reflection maps) reserves from
// the one scene budget, so the most reserved at once stays within it;
// sizes below the smallest shadow map are made at that size with a line
// naming the lamp, not left without a map.
TEST_F(ShadowMapRendererTest, EveryMapOfEverySizeAndCountStaysWithinTheSceneBudget)
{
    device_.maxTextureSize = 16384; // as Mesa's software driver
    const int resolutions[] = {-1, 0, 3, 16, 512, 8192, 16384, 70000, 2147483647};
    const int types[] = {LightSource::TYPE_SPOT, LightSource::TYPE_POINT, LightSource::TYPE_DIRECTIONAL};
    struct Scene {
        float quality;
        int mirrors;
    };
    for (const Scene& scene : {Scene{1.0f, 0}, Scene{2.0f, 0}, Scene{1.0f, 2}, Scene{2.0f, 2}}) {
        const float quality = scene.quality;
        const int mirrors = scene.mirrors;
        quality_ = quality;
        for (int type : types) {
            for (int resolution : resolutions) {
                for (int count = 1; count <= 4; ++count) {
                    SCOPED_TRACE("quality " + std::to_string(quality) + " type " + std::to_string(type) +
                                 " resolution " + std::to_string(resolution) + " x" + std::to_string(count) +
                                 " mirrors " + std::to_string(mirrors));
                    const uint64_t before = RenderMapBudget::used();
                    RenderMapBudget::resetPeak();
                    RecordingLogSink log;
                    std::vector<Node*> added;
                    std::vector<LightSource*> lamps;
                    for (int i = 0; i < count; ++i) {
                        const std::string name = "lamp" + std::to_string(i);
                        LightSource* lamp = new LightSource(name, type, true, true, true, 0.005f, 0.25f, 0.02f,
                                                            resolution, false, 20.0f, 2, 60.0f, 4.0f, 80.0f, 0.45f,
                                                            200.0f, 5.0f, Vector3(1, 1, 1), Vector3(1, 1, 1));
                        lamp->setTranslation(Vector3(float(i), 5, -10));
                        lamp->setRotation(DOWN);
                        root_->addChild(lamp);
                        lamps.push_back(lamp);
                        added.push_back(lamp);
                    }
                    for (int i = 0; i < mirrors; ++i) {
                        MaterialDesc desc;
                        desc.setDefaults();
                        desc.hasReflectionMap = 1;
                        desc.reflectionResolution = 16384;
                        desc.cosPower = 20.0f + float(i);
                        added.push_back(addShape("mirror", Vector3(float(i), 0, -10),
                                                 MaterialManager::getInstance().getMaterial(desc)));
                    }
                    frame();
                    EXPECT_LE(RenderMapBudget::peak() - before, RenderMapBudget::SCENE_BYTES);
                    uint64_t made = 0;
                    for (LightSource* lamp : lamps) {
                        LightRenderRecord* r = record(lamp);
                        ASSERT_NE(nullptr, r);
                        if (!r->shadowTexture_) {
                            // Only the mirrors' maps, made first, leave a lamp
                            // without one, and it says so.
                            EXPECT_GT(mirrors, 0);
                            EXPECT_TRUE(log.contains(std::string("Error: No shadows from light \"") +
                                                     lamp->getName() + "\""))
                                << log.text();
                            continue;
                        }
                        const int side = r->shadowTexture_->getWidth();
                        EXPECT_GE(side, RenderMapBudget::SMALLEST_SIDE);
                        EXPECT_EQ(0, side & (side - 1)) << "a power of two: " << side;
                        made += RenderMapBudget::bytesOf(side, type == LightSource::TYPE_POINT);
                    }
                    EXPECT_LE(made, RenderMapBudget::SCENE_BYTES);
                    if (float(std::max(resolution, 1)) * quality < float(ShadowMapRenderer::SMALLEST_MAP_SIDE))
                        EXPECT_TRUE(log.contains("Error: light \"lamp0\": depthMapResolution " +
                                                 std::to_string(resolution) + " gives a shadow map of "))
                            << log.text();
                    for (Node* node : added)
                        delete node;
                    EXPECT_EQ(before, RenderMapBudget::used()) << "the room comes back with the scene";
                }
            }
        }
    }
}

} // namespace
