// Terrains drawn on the test display through the shipped shader templates:
// a two-layer terrain shows each layer's colour where its weight map puts it
// near the camera and the colour map far away, a ridge lit from one side is
// brighter on that side than on the other, a box above the ground shadows
// it, every patch of one to four layers under up to five directional
// lights, lit per pixel or per vertex, shows its layers lit as predicted,
// and tilted ground is lit by Lambert's law at any sample spacing.
#include "terrain/GeoMipMappingTerrain.h"
#include "terrain/GeoMipMappingTerrainPatch.h"
#include "terrain/TerrainDesc.h"
#include "terrain/TerrainMaterial.h"
#include "terrain/TerrainTransformGroup.h"

#include "TerrainTestSupport.h"

#include "base/3d/PixelFormatUtil.h"
#include "render/ITextureObject.h"
#include "render/MaterialManager.h"
#include "render/ShaderBuilder.h"
#include "render/TextureResource.h"
#include "scenegraph/Camera.h"
#include "scenegraph/LightSource.h"
#include "scenegraph/Shape.h"
#include "scenegraph/renderer/LightRenderRecord.h"
#include "scenegraph/renderer/RenderStatePresets.h"
#include "scenegraph/renderer/SceneRenderer.h"
#include "support/PixelSceneFixture.h"
#include "support/QuadTestGeometry.h"
#include "support/RecordingLogSink.h"

#include <gtest/gtest.h>
#include <rapidcheck.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <vector>

using rendertest::pixelAt;
using rendertest::Rgb;
using terraintest::writeImage;

namespace {

const int SIZE = 128;
const float HALF_PI = 1.5707964f;

class TerrainPixelTest : public PixelSceneFixture {
protected:
    TerrainPixelTest() : PixelSceneFixture(SIZE, 5) {}

    void SetUp() override
    {
        PixelSceneFixture::SetUp();
        if (HasFatalFailure())
            return;
        beforeRenderer();
        // High above the terrain's middle, looking straight down: +x to the
        // right of the picture, -z to its top.
        makeScene("default camera", Vector3(0, 30, 0), Vector3(-HALF_PI, 0, 0));
        camera_->setVisible(false);
    }

    // What a test must set before the renderer reads it.
    virtual void beforeRenderer() {}

    // A 33 x 33 terrain (32 x 32 units around the origin, 2 x 2 patches) of
    // the given raw heights with one layer per colour; by default layer 0
    // covers the left half (-x), layer 1 the right half, else weight (layer,
    // weight-map column) gives the weights of the 16 x 16 maps (8 x 8 texels
    // per patch, a texel 2 units wide). distanceColors are the layers'
    // colours in the colour map.
    TerrainDesc makeDesc(const std::function<int(int, int)>& raw, const std::vector<Rgb>& detailColors,
                         const std::vector<Rgb>& distanceColors,
                         const std::function<int(int, int)>& weight = nullptr, int weightSize = 16)
    {
        TerrainDesc desc;
        desc.heightMap = data_.file("height.png");
        EXPECT_TRUE(writeImage(desc.heightMap, 33, 33, 2, [&raw](int x, int y) {
            const int value = raw(x, y);
            return std::vector<uint8_t>{uint8_t(value >> 8), uint8_t(value & 0xff)};
        }));
        const int layers = static_cast<int>(detailColors.size());
        for (int i = 0; i < layers; ++i) {
            TerrainLayerDesc layer;
            layer.name = "layer" + std::to_string(i);
            layer.detailMap = data_.file(("detail" + std::to_string(i) + ".png").c_str());
            layer.weightMap = data_.file(("weight" + std::to_string(i) + ".png").c_str());
            const Rgb color = detailColors[i];
            EXPECT_TRUE(writeImage(layer.detailMap, 4, 4, 3, [color](int, int) {
                return std::vector<uint8_t>{uint8_t(color[0]), uint8_t(color[1]), uint8_t(color[2])};
            }));
            EXPECT_TRUE(writeImage(layer.weightMap, weightSize, weightSize, 1, [i, layers, &weight, weightSize](int x, int) {
                if (weight)
                    return std::vector<uint8_t>{uint8_t(weight(i, x))};
                const bool left = x < weightSize / 2;
                return std::vector<uint8_t>{uint8_t(layers == 1 || left == (i == 0) ? 255 : 0)};
            }));
            layer.unitSize = 4.0f;
            layer.hasColor = true;
            for (int c = 0; c < 3; ++c)
                layer.color[c] = uint8_t(distanceColors[i][c]);
            desc.layers.push_back(layer);
        }
        desc.unitsPerPixel = 1.0f;
        desc.heightScale = 16.0f;
        desc.patchSize = 17;
        desc.lodTextureSize = 64;
        return desc;
    }

    void addTerrain(const TerrainDesc& desc)
    {
        terrain_ = new TerrainTransformGroup("ground", desc);
        ASSERT_EQ(4u, terrain_->getNumOfChildren());
        root_->addChild(terrain_);
    }

    // A white directional light shining along its node's -z axis, turned by
    // the given rotation.
    LightSource* addSun(const Vector3& rotation, bool castShadowMap = false, float level = 0.8f)
    {
        LightSource* sun = new LightSource("sun", LightSource::TYPE_DIRECTIONAL, true, true, castShadowMap, 0.005f,
                                           2.0f, 0.02f, 512, false, 1000.0f, 2, 60.0f, 4.0f, 80.0f, 0.45f, 200.0f,
                                           5.0f, Vector3(level, level, level), Vector3(0, 0, 0));
        sun->setRotation(rotation);
        sun->setTranslation(Vector3(0, 50, 0));
        root_->addChild(sun);
        return sun;
    }

    void frame()
    {
        RecordingLogSink log;
        // Magenta: no layer or colour-map colour of these tests.
        renderer_->getSettings().backgroundColor_[0] = 1.0f;
        renderer_->getSettings().backgroundColor_[2] = 1.0f;
        renderer_->render(SIZE, SIZE, 1.0f);
        device_->flush();
        // The programs were built from the templates, with every injection
        // placed.
        EXPECT_FALSE(log.contains("Warning: the shader templates have no position")) << log.text();
        EXPECT_FALSE(log.contains("rror")) << log.text();
    }

    static int brightness(const Rgb& p) { return p[0] + p[1] + p[2]; }

    // The window column of a world x (or row of a world z) on the ground,
    // 30 below the camera.
    static int column(float x)
    {
        return SIZE / 2 + int(x / (30.0f * std::tan(27.5f * 3.1415927f / 180.0f)) * SIZE / 2);
    }

    TerrainTransformGroup* terrain_ = nullptr;
    float shadowQuality_ = 1.0f;
};

int flat(int, int)
{
    return 0;
}

// Sun straight down: a flat terrain is lit evenly.
const Vector3 SUN_DOWN(-HALF_PI, 0, 0);

TEST_F(TerrainPixelTest, NearLayersShowTheirColoursWhereTheirWeightsPutThem)
{
    addTerrain(makeDesc(flat, {{255, 0, 0}, {0, 255, 0}}, {{0, 0, 255}, {255, 255, 0}}));
    addSun(SUN_DOWN);
    frame();

    // A quarter in from either side: well inside one layer's half.
    const Rgb left = pixelAt(SIZE / 4, SIZE / 2);
    const Rgb right = pixelAt(3 * SIZE / 4, SIZE / 2);
    EXPECT_GT(left[0], 150) << "layer 0 is red";
    EXPECT_LT(left[1], 40);
    EXPECT_LT(left[2], 40) << "not the colour map's blue nor the background";
    EXPECT_GT(right[1], 150) << "layer 1 is green";
    EXPECT_LT(right[0], 40) << "not the colour map's yellow";
    EXPECT_LT(right[2], 40);
    // The same along the other axis: the weights vary with x only.
    EXPECT_GT(pixelAt(SIZE / 4, SIZE / 5)[0], 150);
    EXPECT_GT(pixelAt(3 * SIZE / 4, 4 * SIZE / 5)[1], 150);
}

TEST_F(TerrainPixelTest, FarPatchesShowTheColourMap)
{
    TerrainDesc desc = makeDesc(flat, {{255, 0, 0}, {0, 255, 0}}, {{0, 0, 255}, {255, 255, 0}});
    // Every patch is farther than the blend end (plus its radius) from the
    // camera: the far level, colour map only.
    desc.lodBlendStart = 0.5f;
    desc.lodBlendEnd = 1.0f;
    addTerrain(desc);
    addSun(SUN_DOWN);
    frame();

    const Rgb left = pixelAt(SIZE / 4, SIZE / 2);
    const Rgb right = pixelAt(3 * SIZE / 4, SIZE / 2);
    EXPECT_GT(left[2], 150) << "layer 0's distance colour, blue";
    EXPECT_LT(left[0], 40) << "not layer 0's red detail";
    EXPECT_LT(left[1], 40);
    EXPECT_GT(right[0], 150) << "layer 1's distance colour, yellow";
    EXPECT_GT(right[1], 150);
    EXPECT_LT(right[2], 40);
}

// The patch seam at x = 0 lies on a hard edge of the weight maps: the left
// patches' own texels are all layer 0 (red), the right patches' layer 1
// (green) but for a strip of layer 0 at their far side, so they blend both.
// Each patch's weights texture reaches one texel over the seam into its
// neighbour, and the ground there must neither darken nor jump in colour:
// red and green lit alike keep red + green the same wherever they blend.
TEST_F(TerrainPixelTest, APatchSeamOnAHardWeightEdgeKeepsTheGroundsBrightnessAndBlendsSmoothly)
{
    addTerrain(makeDesc(flat, {{255, 0, 0}, {0, 255, 0}}, {{0, 0, 255}, {255, 255, 0}}, [](int layer, int x) {
        const bool layer0 = x < 8 || x >= 14;
        return (layer == 0) == layer0 ? 255 : 0;
    }));
    GeoMipMappingTerrainPatch* right = terrain_->getTerrain().getPatch(1, 0);
    ASSERT_NE(nullptr, right->getChosenLayer(1)) << "the right patch blends two layers";
    addSun(SUN_DOWN);
    frame();

    // Along z = -8, through the middle of the upper patch row.
    const int row = column(-8.0f);
    const int reference = brightness(pixelAt(column(-8.0f), row));
    EXPECT_GT(reference, 150) << "the lit red layer";
    EXPECT_NEAR(reference, brightness(pixelAt(column(6.0f), row)), 12) << "the green layer as bright";
    const Rgb leftOfSeam = pixelAt(column(-1.5f), row);
    EXPECT_GT(leftOfSeam[0], 3 * leftOfSeam[1]) << "layer 0 ends at the seam";
    const Rgb rightOfSeam = pixelAt(column(1.5f), row);
    EXPECT_GT(rightOfSeam[1], 3 * rightOfSeam[0]) << "layer 1 starts there";
    int previousRed = -1;
    for (int x = column(-4.0f); x <= column(4.0f); ++x) {
        const Rgb p = pixelAt(x, row);
        EXPECT_NEAR(brightness(p), reference, reference / 10) << "window column " << x << " (seam at "
                                                               << column(0.0f) << ")";
        EXPECT_LT(p[2], 20) << "window column " << x;
        // A texel's blend spans 8 window columns, about 20 of red each; at
        // the seam each side leans a little to its own texels (the weights
        // textures hold their patch's texels and the frame in fewer texels),
        // but a patch that drew its own layer alone up to the seam would
        // drop all of red there.
        if (previousRed >= 0) {
            EXPECT_LT(std::abs(p[0] - previousRed), 80) << "a step in colour at window column " << x;
        }
        previousRed = p[0];
    }
}

// Lit per pixel (the default) and per vertex (game.xml's terrain switch):
// the slope facing the light is the brighter one either way.
class TerrainRidgeLightingTest : public TerrainPixelTest, public ::testing::WithParamInterface<bool> {
protected:
    void TearDown() override
    {
        GeoMipMappingTerrain::perVertexLightingSetting() = false;
        TerrainPixelTest::TearDown();
    }
};

TEST_P(TerrainRidgeLightingTest, TheSideOfARidgeFacingTheLightIsBrighter)
{
    GeoMipMappingTerrain::perVertexLightingSetting() = GetParam();
    // A ridge along z through the middle, 16 units high, slopes of 45
    // degrees; one white layer.
    auto ridge = [](int x, int) { return (16 - std::abs(x - 16)) * 4095; };
    addTerrain(makeDesc(ridge, {{255, 255, 255}}, {{255, 255, 255}}));
    ASSERT_EQ(GetParam(), terrain_->getTerrain().usesPerVertexLighting());
    // The patches' programs carry the lighting of the switch.
    auto* shape = static_cast<Shape*>(terrain_->getChildAt(0));
    auto* material = dynamic_cast<TerrainMaterial*>(shape->getMaterial(0));
    ASSERT_NE(nullptr, material);
    const DefineSet* set = MaterialManager::getInstance().getShaderBuilder()->getDefineSet(material->getDefineSet(0));
    ASSERT_NE(nullptr, set);
    std::string code;
    for (const ShaderCodeSnippet& snippet : set->snippets)
        code += snippet.code;
    EXPECT_EQ(GetParam(), code.find("VERTEXLIGHTING_TEXCOORD") != std::string::npos);
    camera_->setTranslation(Vector3(0, 60, 0));
    // From +x: shining along -x, onto the right-hand slope.
    addSun(Vector3(0, HALF_PI, 0));
    frame();

    const Rgb lit = pixelAt(5 * SIZE / 8, SIZE / 2);
    const Rgb unlit = pixelAt(3 * SIZE / 8, SIZE / 2);
    EXPECT_GT(unlit[0], 20) << "the dark slope still has the ambient light";
    EXPECT_NEAR(unlit[0], unlit[1], 12) << "grey, not the magenta background";
    EXPECT_GT(brightness(lit), brightness(unlit) + 150);
    // Both slopes are grey: the layer is white.
    EXPECT_NEAR(lit[0], lit[1], 12);
    EXPECT_NEAR(lit[1], lit[2], 12);
}

INSTANTIATE_TEST_SUITE_P(Lighting, TerrainRidgeLightingTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "perVertex" : "perPixel");
                         });

// A box floating above a raised terrain under a sun shining along
// (1, -1, 0) / sqrt 2: its shadow falls on the ground at x 1 to 5 (z -1 to
// 1), beside the box as the camera above sees it. Depth and colour shadow
// maps, each of the terrain material's levels (each binds its own textures
// before the shadow map), lighting per vertex, and a second light that casts
// no shadow (drawn in a pass of its own while the sun's is shadowed).
struct TerrainShadowCase {
    const char* name;
    bool colorMaps;
    float lodBlendStart;
    float lodBlendEnd;
    bool layersShow;     // the white layers, not the colour map's yellow
    bool colorMapShows;
    bool perVertexLighting;
    bool lamp;
    // Layers of the terrain, each patch holding all of them.
    int layers = 2;
};

std::ostream& operator<<(std::ostream& out, const TerrainShadowCase& c)
{
    return out << c.name;
}

const TerrainShadowCase TERRAIN_SHADOW_CASES[] = {
    {"nearDepthMaps", false, 100.0f, 220.0f, true, false, false, false},
    {"nearColourMaps", true, 100.0f, 220.0f, true, false, false, false},
    {"nearPerVertex", false, 100.0f, 220.0f, true, false, true, false},
    {"nearWithLamp", false, 100.0f, 220.0f, true, false, false, true},
    {"blendDepthMaps", false, 5.0f, 100.0f, true, true, false, false},
    {"farDepthMaps", false, 0.5f, 1.0f, false, true, false, false},
    {"farColourMaps", true, 0.5f, 1.0f, false, true, false, true},
    // Four layers, the sun's light term and the shadow coordinate need more
    // texture-coordinate sets than the device has: lit per pixel instead.
    {"nearPerVertexFourLayers", false, 100.0f, 220.0f, true, false, true, false, 4},
};

class TerrainShadowTest : public TerrainPixelTest, public ::testing::WithParamInterface<TerrainShadowCase> {
protected:
    void beforeRenderer() override
    {
        // The renderer probes the shadow format once per device.
        RenderStatePresets::reset();
        RenderStatePresets::setDepthShadowFormatsAllowed(!GetParam().colorMaps);
    }
    void SetUp() override
    {
        TerrainPixelTest::SetUp();
        if (renderer_)
            renderer_->getSettings().shadowQuality_ = &shadowQuality_;
        GeoMipMappingTerrain::perVertexLightingSetting() = GetParam().perVertexLighting;
    }
    void TearDown() override
    {
        renderer_.reset();
        GeoMipMappingTerrain::perVertexLightingSetting() = false;
        RenderStatePresets::setDepthShadowFormatsAllowed(true);
        RenderStatePresets::reset();
        TerrainPixelTest::TearDown();
    }

    static std::vector<Rgb> probe(const std::vector<float>& xs)
    {
        std::vector<Rgb> out;
        for (float x : xs)
            out.push_back(pixelAt(column(x), SIZE / 2));
        return out;
    }
};

TEST_P(TerrainShadowTest, ABoxAboveTheGroundShadowsItAndShadowsOffIsLit)
{
    const TerrainShadowCase& c = GetParam();
    // Two white layers, heights raised off zero, and the whole terrain
    // moved far enough that a shadow looked up in the patches' object space
    // instead of the world's would land beside the probes (which keep clear
    // of the patch seams, where the two halves' weights blend).
    auto raised = [](int, int) { return 8192; };
    TerrainDesc desc = c.layers == 2
                           ? makeDesc(raised, {{255, 255, 255}, {255, 255, 255}}, {{255, 255, 0}, {255, 255, 0}})
                           : makeDesc(raised, std::vector<Rgb>(c.layers, Rgb{255, 255, 255}),
                                      std::vector<Rgb>(c.layers, Rgb{255, 255, 0}), [&c](int layer, int x) {
                                          return (x % 8) * c.layers / 8 == layer ? 255 : 0;
                                      });
    desc.lodBlendStart = c.lodBlendStart;
    desc.lodBlendEnd = c.lodBlendEnd;
    addTerrain(desc);
    ASSERT_EQ(c.perVertexLighting, terrain_->getTerrain().usesPerVertexLighting());
    const float ground = 8192.0f / 65535.0f * 16.0f - 1.0f;
    terrain_->setTranslation(Vector3(-2.5f, -1.0f, 0));

    Shape* box = new Shape("box", rendertest::box(device_, 1.0f));
    box->addMaterial(MaterialManager::getInstance().getDefaultMaterial());
    box->addFlags(Shape::CASTS_SHADOWS);
    box->setTranslation(Vector3(0, ground + 3.0f, 0));
    root_->addChild(box);
    LightSource* sun = addSun(Vector3(-HALF_PI, 0, HALF_PI / 2.0f), true);
    if (c.lamp) {
        LightSource* lamp = new LightSource("lamp", LightSource::TYPE_POINT, true, false, false, 0.005f, 2.0f,
                                            0.02f, 512, false, 60.0f, 2, 60.0f, 4.0f, 80.0f, 0.45f, 200.0f, 5.0f,
                                            Vector3(0.2f, 0.2f, 0.2f), Vector3(0, 0, 0));
        lamp->setTranslation(Vector3(-4.0f, ground + 6.0f, 0));
        root_->addChild(lamp);
    }
    frame();

    LightRenderRecord* record = dynamic_cast<LightRenderRecord*>(sun->getShadowState());
    ASSERT_NE(nullptr, record);
    ASSERT_NE(nullptr, record->shadowTexture_);
    EXPECT_EQ(!c.colorMaps, PixelFormatUtil::isDepth(record->shadowTexture_->getFormat()));
    const std::vector<float> shadowedXs = {2.2f, 3.0f, 3.8f};
    const std::vector<float> litXs = {-6.0f, -3.0f, 7.0f, 9.0f};
    const std::vector<Rgb> shadowed = probe(shadowedXs);
    const std::vector<Rgb> lit = probe(litXs);

    shadowQuality_ = 0.0f;
    frame();
    const std::vector<Rgb> shadowedOff = probe(shadowedXs);
    const std::vector<Rgb> litOff = probe(litXs);

    for (size_t i = 0; i < litXs.size(); ++i) {
        const Rgb& p = litOff[i];
        EXPECT_NEAR(p[0], p[1], 12) << "the terrain, not the magenta background, at x " << litXs[i];
        EXPECT_GT(p[0], 100) << "the sun reaches x " << litXs[i];
        if (c.layersShow && !c.colorMapShows) {
            EXPECT_NEAR(p[0], p[2], 12) << "white layers";
        }
        if (c.colorMapShows && !c.layersShow) {
            EXPECT_LT(p[2], p[0] / 4) << "the yellow colour map";
        }
        if (c.colorMapShows && c.layersShow) {
            EXPECT_GT(p[2], p[0] / 4) << "layers and colour map blended";
            EXPECT_LT(p[2], p[0] - 12);
        }
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(p[k], lit[i][k], 8) << "lit x " << litXs[i] << " channel " << k;
    }
    // In the shadow the sun's light (0.8 x cos 45 degrees, about 145 of the
    // red both the white layers and the yellow colour map reflect whole) is
    // gone, and only there.
    for (size_t i = 0; i < shadowedXs.size(); ++i) {
        EXPECT_LT(shadowed[i][0] + 100, shadowedOff[i][0]) << "shadowed x " << shadowedXs[i];
        EXPECT_NEAR(shadowedOff[i][0], shadowedOff[i][1], 12) << "the terrain, not the background, at x "
                                                              << shadowedXs[i];
    }
}

INSTANTIATE_TEST_SUITE_P(LevelsAndFormats, TerrainShadowTest, ::testing::ValuesIn(TERRAIN_SHADOW_CASES),
                         [](const ::testing::TestParamInfo<TerrainShadowCase>& info) {
                             return std::string(info.param.name);
                         });

// A tilted plane of ground, one white layer, under one white sun of level
// SLOPE_SUN_LEVEL: Lambert's law gives every pixel of it 255 x (ambient +
// level x max(0, n . l)), with n the plane's normal in the world and l the
// direction towards the sun, whatever the sample spacing and the vertical
// scale (negative: the terrain drawn upside down) it is built with.
const float SLOPE_SUN_LEVEL = 0.6f;

struct TiltedGround {
    float spacing;       // unitsPerPixel
    float heightScale;   // the height of raw 65535
    int riseX, riseZ;    // raw steps a column and a row
};

class TerrainSlopeLightingTest : public TerrainPixelTest {
protected:
    // Builds the plane (centre raw 32768 at the origin), lights it, draws it
    // with the camera 12 units above its middle, and returns the pixel
    // Lambert's law predicts and the window's pixels around the middle.
    void drawTilted(const TiltedGround& g, const Vector3& sunRotation, int& predicted, std::vector<Rgb>& seen)
    {
        auto plane = [g](int x, int y) { return 32768 + g.riseX * (x - 16) + g.riseZ * (y - 16); };
        TerrainDesc desc = makeDesc(plane, {{255, 255, 255}}, {{255, 255, 255}});
        desc.unitsPerPixel = g.spacing;
        desc.heightScale = g.heightScale;
        terrain_ = new TerrainTransformGroup("ground", desc);
        root_->addChild(terrain_);
        LightSource* sun = addSun(sunRotation, false, SLOPE_SUN_LEVEL);
        const double step = double(g.heightScale) / 65535.0;
        camera_->setTranslation(Vector3(0, float(32768.0 * step + 12.0), 0));
        frame();
        const Matrix4& world = sun->getWorldMatrix();
        // The sun shines along its -z axis: towards it is +z.
        double l[3] = {world.m[8], world.m[9], world.m[10]};
        double n[3] = {-g.riseX * step / g.spacing, 1.0, -g.riseZ * step / g.spacing};
        const double ll = std::sqrt(l[0] * l[0] + l[1] * l[1] + l[2] * l[2]);
        const double nl = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        const double cosine = (n[0] * l[0] + n[1] * l[1] + n[2] * l[2]) / (ll * nl);
        predicted = int(std::lround(std::min(255.0, 255.0 * (AMBIENT_LEVEL + SLOPE_SUN_LEVEL * std::max(0.0, cosine)))));
        seen.clear();
        for (int dx : {-3, 0, 3})
            for (int dy : {-3, 0, 3})
                seen.push_back(pixelAt(SIZE / 2 + dx, SIZE / 2 + dy));
        root_->removeChild(sun, true);
        root_->removeChild(terrain_, true);
        terrain_ = nullptr;
    }

    static constexpr double AMBIENT_LEVEL = 0.2;
};

// Facets of 26.6 degrees (a rise of 0.5 a unit along x) lit by a sun
// straight above: 255 x (0.2 + 0.6 x cos 26.6) = 188 at every spacing.
TEST_F(TerrainSlopeLightingTest, AFacetIsLitByItsSlopeWhateverTheSampleSpacing)
{
    for (float spacing : {0.5f, 1.0f, 2.0f, 3.0f}) {
        const float heightScale = 64.0f * spacing;
        // 0.5 x spacing world units a column.
        const int rise = int(std::lround(0.5 * spacing * 65535.0 / heightScale));
        int predicted = 0;
        std::vector<Rgb> seen;
        drawTilted({spacing, heightScale, rise, 0}, SUN_DOWN, predicted, seen);
        EXPECT_NEAR(predicted, 188, 1);
        for (const Rgb& p : seen)
            EXPECT_NEAR(p[0], predicted, 6) << "spacing " << spacing;
    }
}

TEST_F(TerrainSlopeLightingTest, GeneratedTiltedGroundIsLitByLambertsLawOracleLambert)
{
    const bool ok = rc::check("a tilted plane at any spacing and scale is lit as Lambert's law says", [this] {
        // World slopes up to 2 (63 degrees) each way.
        const double gx = *rc::gen::inRange(-200, 201) / 100.0;
        const double gz = *rc::gen::inRange(-200, 201) / 100.0;
        const double spacing = *rc::gen::inRange(40, 401) / 100.0;
        // Large enough that the plane stays within the raw range: 16
        // samples either side of 32768.
        const double least = std::max(16.0, 34.0 * (std::fabs(gx) + std::fabs(gz)) * spacing);
        const double size = least * (1.0 + *rc::gen::inRange(0, 101) / 100.0);
        const double heightScale = *rc::gen::arbitrary<bool>() ? -size : size;
        const TiltedGround g{float(spacing), float(heightScale),
                             int(std::lround(gx * spacing * 65535.0 / heightScale)),
                             int(std::lround(gz * spacing * 65535.0 / heightScale))};
        RC_PRE(std::abs(g.riseX) * 16 + std::abs(g.riseZ) * 16 <= 32767);
        // Any turn of the sun, below the horizon too (ambient only then).
        const Vector3 sunRotation(*rc::gen::inRange(-314, 315) / 100.0f, *rc::gen::inRange(-314, 315) / 100.0f,
                                  *rc::gen::inRange(-314, 315) / 100.0f);
        int predicted = 0;
        std::vector<Rgb> seen;
        drawTilted(g, sunRotation, predicted, seen);
        for (const Rgb& p : seen) {
            RC_ASSERT(std::abs(p[0] - predicted) <= 6);
            RC_ASSERT(std::abs(p[1] - p[0]) <= 3);
        }
    });
    EXPECT_TRUE(ok);
}

// The matrix of views: C layers (1 to 4) side by side in bands across
// every patch, under L directional lights (0 to 5), each of its own level
// and slant, lit per pixel or per vertex. The ground is flat, so both ways
// of lighting give each band its layer's colour times the ambient 0.2 plus
// every light's level times the cosine of its slant.
struct TerrainLightCase {
    int layers;
    int lights;
    bool perVertex;
};

std::ostream& operator<<(std::ostream& out, const TerrainLightCase& c)
{
    return out << c.layers << " layers, " << c.lights << " lights, " << (c.perVertex ? "per vertex" : "per pixel");
}

std::vector<TerrainLightCase> terrainLightCases()
{
    std::vector<TerrainLightCase> cases;
    for (int perVertex = 0; perVertex < 2; ++perVertex) {
        for (int layers = 1; layers <= 4; ++layers) {
            for (int lights = 0; lights <= 5; ++lights)
                cases.push_back({layers, lights, perVertex == 1});
        }
    }
    return cases;
}

const Rgb LAYER_COLOURS[4] = {{220, 40, 40}, {40, 220, 40}, {40, 40, 220}, {200, 200, 40}};
const float LIGHT_LEVELS[5] = {0.12f, 0.10f, 0.14f, 0.16f, 0.11f};
const float LIGHT_SLANTS_DEGREES[5] = {0.0f, 30.0f, 45.0f, 60.0f, 20.0f};
const float AMBIENT = 0.2f;

// Weight maps of 64 x 64 texels: 32 a patch, half a unit each.
const int MATRIX_WEIGHT_TEXELS = 64;
const int PATCH_TEXELS = 32;

// The layer of weight-map texel column x: each patch holds every layer in
// a band of its own.
int bandOf(int x, int layers)
{
    return (x % PATCH_TEXELS) * layers / PATCH_TEXELS;
}

class TerrainLightMatrixTest : public TerrainPixelTest, public ::testing::WithParamInterface<TerrainLightCase> {
protected:
    void TearDown() override
    {
        GeoMipMappingTerrain::perVertexLightingSetting() = false;
        TerrainPixelTest::TearDown();
    }
};

TEST_P(TerrainLightMatrixTest, EveryPatchShowsItsLayersLitAsPredicted)
{
    const TerrainLightCase& c = GetParam();
    GeoMipMappingTerrain::perVertexLightingSetting() = c.perVertex;
    const std::vector<Rgb> colours(LAYER_COLOURS, LAYER_COLOURS + c.layers);
    addTerrain(makeDesc(
        flat, colours, colours, [&c](int layer, int x) { return bandOf(x, c.layers) == layer ? 255 : 0; },
        MATRIX_WEIGHT_TEXELS));
    ASSERT_EQ(c.perVertex, terrain_->getTerrain().usesPerVertexLighting());
    for (int px = 0; px < 2; ++px) {
        for (int pz = 0; pz < 2; ++pz) {
            GeoMipMappingTerrainPatch* patch = terrain_->getTerrain().getPatch(px, pz);
            for (int layer = 0; layer < c.layers; ++layer)
                ASSERT_NE(nullptr, patch->getChosenLayer(layer)) << "patch " << px << ", " << pz << " holds " << c.layers;
        }
    }
    // A shape is lit by the first four lights of the scene: a fifth one
    // adds nothing.
    float light = AMBIENT;
    for (int i = 0; i < c.lights; ++i) {
        const float slant = LIGHT_SLANTS_DEGREES[i] * 3.1415927f / 180.0f;
        addSun(Vector3(-HALF_PI, 0, slant), false, LIGHT_LEVELS[i]);
        if (i < 4)
            light += LIGHT_LEVELS[i] * std::cos(slant);
    }
    frame();

    for (int patchX = 0; patchX < 2; ++patchX) {
        for (float z : {-8.0f, 8.0f}) {
            for (int layer = 0; layer < c.layers; ++layer) {
                // The middle of the layer's band in this patch, in world x.
                int first = 0;
                while (bandOf(first, c.layers) != layer)
                    ++first;
                int last = first;
                while (last + 1 < PATCH_TEXELS && bandOf(last + 1, c.layers) == layer)
                    ++last;
                const float x = -16.0f + 16.0f * patchX + 0.5f * 0.5f * (first + last + 1);
                const Rgb p = pixelAt(column(x), column(z));
                for (int k = 0; k < 3; ++k) {
                    const int predicted = static_cast<int>(std::lround(LAYER_COLOURS[layer][k] * light));
                    EXPECT_NEAR(p[k], predicted, 8)
                        << "layer " << layer << " at x " << x << ", z " << z << ", channel " << k;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(LayersAndLights, TerrainLightMatrixTest, ::testing::ValuesIn(terrainLightCases()),
                         [](const ::testing::TestParamInfo<TerrainLightCase>& info) {
                             return std::to_string(info.param.layers) + "Layers" + std::to_string(info.param.lights) +
                                    "Lights" + (info.param.perVertex ? "PerVertex" : "PerPixel");
                         });

}  // namespace
