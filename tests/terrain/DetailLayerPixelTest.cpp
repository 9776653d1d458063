// A detail layer drawn by the scene renderer through the shipped shader
// templates and the shipped detail-layer custom shader on the real device:
// the layer's colour shows where its density channel is set, not where it is
// clear, and not past its view distance. The terrain's own patches are hidden
// so that only the layer is drawn over the black clear colour.
#include "TerrainTestSupport.h"

#include "terrain/DensityMap.h"
#include "terrain/TerrainDesc.h"
#include "terrain/TerrainTransformGroup.h"
#include "terrain/detail/TerrainDetailTransformGroup.h"

#include "render/CustomShader.h"
#include "render/MaterialDesc.h"
#include "scenegraph/Camera.h"
#include "scenegraph/renderer/SceneRenderer.h"
#include "support/PixelSceneFixture.h"
#include "support/RecordingLogSink.h"

#include <ostream>

using rendertest::pixelAt;
using rendertest::Rgb;
using terraintest::addGroundLayer;
using terraintest::hidePatches;
using terraintest::writeImage;

namespace {

const int SIZE = 128;
const float HALF_PI = 1.5707964f;
// 30 units above the ground with a field of view of 55 degrees: the picture
// spans 31.2 units of ground, 4.1 pixels a unit.
const float EYE_HEIGHT = 30.0f;
const float PIXELS_PER_UNIT = SIZE / (2.0f * EYE_HEIGHT * 0.5205671f);

class DetailLayerPixelTest : public PixelSceneFixture {
protected:
    DetailLayerPixelTest() : PixelSceneFixture(SIZE) {}

    void SetUp() override
    {
        PixelSceneFixture::SetUp();
        if (HasFatalFailure())
            return;
        // Straight down onto the terrain's middle: +x to the right of the
        // picture, -z to its top.
        makeScene("eye", Vector3(0.0f, EYE_HEIGHT, 0.0f), Vector3(-HALF_PI, 0.0f, 0.0f));
        renderer_->getSettings().ambientColor_ = Vector3(1.0f, 1.0f, 1.0f);

        // 129 x 129 flat heights one unit apart: 64 units on every side.
        TerrainDesc desc;
        desc.heightMap = data_.file("height.png");
        ASSERT_TRUE(writeImage(desc.heightMap, 129, 129, 1, [](int, int) { return std::vector<uint8_t>{0}; }));
        ASSERT_TRUE(addGroundLayer(desc, data_.path()));
        desc.unitsPerPixel = 1.0f;
        desc.lodTextureSize = 16;
        terrain_ = new TerrainTransformGroup("terrain", desc);
        hidePatches(terrain_);
        root_->addChild(terrain_);

        // One texel a unit. Channel 1 (bit 0) set left of x = -2, in the
        // middle of a column of cells, bit 1 everywhere: the layer reads bit
        // 0 only.
        ASSERT_TRUE(writeImage(data_.file("density.png"), 128, 128, 1,
                               [](int x, int) { return std::vector<uint8_t>{uint8_t(x < 62 ? 3 : 2)}; }));
        DensityMapDesc mapDesc;
        mapDesc.numChannels = 4;
        DensityMap* map = new DensityMap(data_.file("density.png"), DensityMap::RESOURCE_TYPE, mapDesc);
        ASSERT_TRUE(map->load());
        layerDesc_.setDensityMap(map);
        layerDesc_.densityMapChannelOffset = 0;
        layerDesc_.numDensityMapChannels = 1;
        layerDesc_.densityMapShaderName = "densityMap";
        layerDesc_.cellSize = 4.0f;
    }
    void TearDown() override
    {
        renderer_.reset();
        layerDesc_.setDefaults();
        PixelSceneFixture::TearDown();
    }

    // The layer material: red through a one-texel base map (with alpha when
    // blended), the shipped detail-layer custom shader.
    void useMaterial(bool blended)
    {
        MaterialManager& manager = MaterialManager::getInstance();
        MaterialDesc desc;
        desc.baseMap = manager.getSingleColorTexture(1.0f, 0.0f, 0.0f, blended ? 0.99f : 1.0f, blended);
        desc.alphaBlending = blended ? 1 : 0;
        desc.customShader = manager.getCustomShader("shared/materials/detailLayer.xml");
        ASSERT_EQ(1, desc.customShader->getNumLodLevels());
        Material* material = manager.getMaterial(desc);
        ASSERT_NE(nullptr, material);
        layerDesc_.setMaterial(material);
        manager.releaseMaterial(material);
    }
    TerrainDetailTransformGroup* addLayer(float viewDistance)
    {
        layerDesc_.viewDistance = viewDistance;
        auto* group = new TerrainDetailTransformGroup("moss", terrain_, layerDesc_, true);
        terrain_->addChild(group);
        return group;
    }
    void frame()
    {
        RecordingLogSink log;
        renderer_->render(SIZE, SIZE, 1.0f);
        device_->flush();
        EXPECT_FALSE(log.contains("rror")) << log.text();
        EXPECT_FALSE(log.contains("Warning")) << log.text();
    }
    // The pixel over the ground point (x, z); row 0 at the bottom.
    static Rgb ground(float x, float z)
    {
        return pixelAt(int(SIZE / 2 + x * PIXELS_PER_UNIT), int(SIZE / 2 + z * PIXELS_PER_UNIT));
    }
    static bool isRed(const Rgb& p) { return p[0] > 150 && p[1] < 40 && p[2] < 40; }
    static bool isBlack(const Rgb& p) { return p[0] < 20 && p[1] < 20 && p[2] < 20; }

    TerrainTransformGroup* terrain_ = nullptr;
    FoliageLayerDesc layerDesc_;
};

// Opaque (cut at half coverage) and blended materials.
class DetailLayerBlendingTest : public DetailLayerPixelTest, public ::testing::WithParamInterface<bool> {};

TEST_P(DetailLayerBlendingTest, TheLayerShowsWhereItsDensityIsSetWithinItsViewDistance)
{
    useMaterial(GetParam());
    addLayer(10.0f);
    frame();

    for (float z : {-5.0f, 0.0f, 5.0f}) {
        SCOPED_TRACE(z);
        EXPECT_TRUE(isRed(ground(-6.0f, z))) << "density set";
        // The cell [-4, 0) holds the density edge: its density texture
        // draws the line.
        EXPECT_TRUE(isRed(ground(-3.0f, z))) << "density set, in the edge cell";
        EXPECT_TRUE(isBlack(ground(-1.0f, z))) << "density clear, in the edge cell";
        EXPECT_TRUE(isBlack(ground(3.0f, z))) << "density clear";
    }
    // Past the view distance (cell centres farther than 10 units): nothing.
    for (float z : {-2.0f, 0.0f, 2.0f})
        EXPECT_TRUE(isBlack(ground(-14.5f, z))) << "beyond the far ring: z " << z;
}

TEST_P(DetailLayerBlendingTest, AFartherViewDistanceReachesTheEdgeOfThePicture)
{
    useMaterial(GetParam());
    addLayer(40.0f);
    frame();
    EXPECT_TRUE(isRed(ground(-14.5f, 0.0f)));
    EXPECT_TRUE(isBlack(ground(14.5f, 0.0f)));
}

INSTANTIATE_TEST_SUITE_P(Material, DetailLayerBlendingTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "blended" : "opaque");
                         });

TEST_F(DetailLayerPixelTest, ADensityEditShowsByTheNextFrame)
{
    useMaterial(false);
    TerrainDetailTransformGroup* moss = addLayer(10.0f);
    frame();
    ASSERT_TRUE(isBlack(ground(3.0f, 0.0f)));
    ASSERT_TRUE(isRed(ground(-6.0f, 0.0f)));
    int count = 0;
    // Sets channel 1 on 2 <= x <= 6, clears it on -7 <= x <= -5 (texels
    // whose centres the parallelograms cover, over all z).
    moss->setDensityParallelogram(2.0f, -20.0f, 4.0f, 0.0f, 0.0f, 40.0f, 0, 1, 1, count);
    EXPECT_GT(count, 0);
    moss->setDensityParallelogram(-7.0f, -20.0f, 2.0f, 0.0f, 0.0f, 40.0f, 0, 1, 0, count);
    EXPECT_GT(count, 0);
    frame();
    EXPECT_TRUE(isRed(ground(4.0f, 0.0f))) << "the new moss";
    EXPECT_TRUE(isBlack(ground(-6.0f, 0.0f))) << "the moss taken away";
    EXPECT_TRUE(isRed(ground(-3.0f, 0.0f))) << "untouched moss";
}

// The layer's base map repeats over the ground once a world unit: seen from
// close by, its two halves (red left, blue right) stand side by side.
TEST_F(DetailLayerPixelTest, TheBaseMapRepeatsOverTheGround)
{
    ASSERT_TRUE(writeImage(data_.file("moss.png"), 8, 8, 3, [](int column, int) {
        return column < 4 ? std::vector<uint8_t>{255, 0, 0} : std::vector<uint8_t>{0, 0, 255};
    }));
    Texture* texture = new Texture(data_.file("moss.png"), Resource::TYPE_TEXTURE);
    ASSERT_TRUE(texture->load() && texture->upload());
    texture->addRef();
    MaterialManager& manager = MaterialManager::getInstance();
    MaterialDesc desc;
    desc.baseMap = texture;
    desc.customShader = manager.getCustomShader("shared/materials/detailLayer.xml");
    Material* material = manager.getMaterial(desc);
    layerDesc_.setMaterial(material);
    manager.releaseMaterial(material);
    // Four units above x = -6: about four units of moss across the picture.
    camera_->setTranslation(Vector3(-6.0f, 4.0f, 0.0f));
    addLayer(10.0f);
    frame();

    int red = 0, blue = 0;
    for (int y = 0; y < SIZE; ++y)
        for (int x = 0; x < SIZE; ++x) {
            const Rgb p = pixelAt(x, y);
            red += p[0] > 150 && p[1] < 40 && p[2] < 40;
            blue += p[2] > 150 && p[0] < 40 && p[1] < 40;
        }
    EXPECT_GT(red, SIZE * SIZE / 4);
    EXPECT_GT(blue, SIZE * SIZE / 4);
}

}  // namespace

namespace {

// The terrain's patches drawn under the layer, which lies on them at the
// default offset 0. Flat ground; and ground of spikes two units high on
// every second texel, with patches far past their full-detail distance, so
// that their coarse levels (spanning the spikes) would lie above the layer.
struct GroundCase {
    const char* name;
    bool spiky;
    float maxLODDistance;
};

void PrintTo(const GroundCase& c, std::ostream* os)
{
    *os << c.name;
}

class DetailLayerOnDrawnGroundTest : public DetailLayerPixelTest, public ::testing::WithParamInterface<GroundCase> {};

TEST_P(DetailLayerOnDrawnGroundTest, TheLayerShowsOverTheGroundWhereItsDensityIsSet)
{
    const GroundCase& c = GetParam();
    terrain_->setVisible(false);
    TerrainDesc desc;
    desc.heightMap = data_.file("ground.png");
    ASSERT_TRUE(writeImage(desc.heightMap, 129, 129, 1, [&c](int x, int z) {
        return std::vector<uint8_t>{uint8_t(c.spiky && x % 2 == 0 && z % 2 == 0 ? 255 : 0)};
    }));
    ASSERT_TRUE(addGroundLayer(desc, data_.path()));
    desc.unitsPerPixel = 1.0f;
    desc.heightScale = 2.0f * 65535.0f / 255.0f;
    desc.lodTextureSize = 16;
    desc.maxLODDistance = c.maxLODDistance;
    terrain_ = new TerrainTransformGroup("ground", desc);
    root_->addChild(terrain_);
    useMaterial(false);
    addLayer(10.0f);
    frame();
    frame();

    // Inside the cells [-8, -4) x [-4, 4), all within the view distance.
    std::string missing;
    for (float x = -7.5f; x <= -4.5f; x += 0.5f) {
        for (float z = -3.5f; z <= 3.5f; z += 0.5f) {
            if (!isRed(ground(x, z)))
                missing += " (" + std::to_string(x) + ", " + std::to_string(z) + ")";
        }
    }
    EXPECT_TRUE(missing.empty()) << "the layer is missing where its density is set:" << missing;
    EXPECT_FALSE(isRed(ground(4.0f, 0.0f))) << "the ground where it is clear";
}

INSTANTIATE_TEST_SUITE_P(Ground, DetailLayerOnDrawnGroundTest,
                         ::testing::Values(GroundCase{"flat", false, 160.0f},
                                           GroundCase{"spikyAtCoarseLevels", true, 10.0f}),
                         [](const ::testing::TestParamInfo<GroundCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
