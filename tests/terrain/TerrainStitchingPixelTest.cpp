// Bumpy ground over a red plane, drawn by the scene renderer through the
// shipped shader templates and the shipped detail-layer custom shader on the
// real device and seen at a slant: wherever two patches meet, whatever level
// each is drawn at (the patches under a detail layer's cells at full detail,
// the others by distance), no red shows through the ground.
#include "TerrainTestSupport.h"

#include "terrain/DensityMap.h"
#include "terrain/TerrainDesc.h"
#include "terrain/TerrainTransformGroup.h"
#include "terrain/detail/TerrainDetailTransformGroup.h"

#include "render/CustomShader.h"
#include "render/MaterialDesc.h"
#include "scenegraph/Camera.h"
#include "scenegraph/LightSource.h"
#include "scenegraph/Shape.h"
#include "scenegraph/renderer/SceneRenderer.h"
#include "support/PixelSceneFixture.h"
#include "support/QuadTestGeometry.h"
#include "support/RecordingLogSink.h"

#include <cstdint>
#include <ostream>
#include <string>

using rendertest::pixelAt;
using rendertest::Rgb;
using terraintest::writeImage;

namespace {

const int SIZE = 256;
// 257 x 257 heights one unit apart: 16 x 16 patches of 16 units.
const int SIDE = 257;

struct StitchCase {
    const char* name;
    float layerViewDistance;  // 0: no detail layer
    float maxLODDistance;
    float eyeHeight;
};

void PrintTo(const StitchCase& c, std::ostream* os)
{
    *os << c.name;
}

// Heights up to three units that change from every sample to the next, so
// that a coarser strip's edge leaves the finer one's vertices far behind.
uint8_t bump(int x, int z)
{
    const uint32_t h = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(z) * 19349663u;
    return static_cast<uint8_t>((h ^ (h >> 13)) & 0xff);
}

bool isRed(const Rgb& p)
{
    return p[0] > 150 && p[1] < 60 && p[2] < 60;
}

bool isGreen(const Rgb& p)
{
    return p[1] > 150 && p[0] < 60 && p[2] < 60;
}

class TerrainStitchingPixelTest : public PixelSceneFixture, public ::testing::WithParamInterface<StitchCase> {
protected:
    TerrainStitchingPixelTest() : PixelSceneFixture(SIZE) {}

    void SetUp() override
    {
        PixelSceneFixture::SetUp();
        if (HasFatalFailure())
            return;
        // At one side of the middle, looking along -z and 20 degrees down:
        // from 30 units up the ground reaches from below the eye to past the
        // distance of the layer's last cells.
        makeScene("eye", Vector3(0.0f, GetParam().eyeHeight, 60.0f), Vector3(-0.3490658f, 0.0f, 0.0f));
        renderer_->getSettings().ambientColor_ = Vector3(1.0f, 1.0f, 1.0f);
    }
    void TearDown() override
    {
        renderer_.reset();
        layerDesc_.setDefaults();
        PixelSceneFixture::TearDown();
    }

    // White light straight down: the ground is lit evenly.
    void addSun()
    {
        LightSource* sun = new LightSource("sun", LightSource::TYPE_DIRECTIONAL, true, true, false, 0.005f, 2.0f,
                                           0.02f, 512, false, 1000.0f, 2, 60.0f, 4.0f, 80.0f, 0.45f, 200.0f, 5.0f,
                                           Vector3(1.0f, 1.0f, 1.0f), Vector3(0, 0, 0));
        sun->setRotation(Vector3(-1.5707964f, 0.0f, 0.0f));
        sun->setTranslation(Vector3(0, 50, 0));
        root_->addChild(sun);
    }

    void addRedPlane()
    {
        MaterialManager& manager = MaterialManager::getInstance();
        MaterialDesc desc;
        desc.baseMap = manager.getSingleColorTexture(1.0f, 0.0f, 0.0f, 1.0f, false);
        Material* material = manager.getMaterial(desc);
        ASSERT_NE(nullptr, material);
        // Just inside the terrain's edges and below its lowest point.
        Shape* plane = new Shape("plane", rendertest::quads(device_, {Vector3(0.0f, -1.0f, 0.0f)},
                                                            {Vector3(0.0f, 1.0f, 0.0f)}, 126.0f));
        plane->addMaterial(material);  // the shape takes over the reference
        root_->addChild(plane);
    }

    void addTerrain(float maxLODDistance)
    {
        TerrainDesc desc;
        desc.heightMap = data_.file("ground.png");
        ASSERT_TRUE(writeImage(desc.heightMap, SIDE, SIDE, 1,
                               [](int x, int z) { return std::vector<uint8_t>{bump(x, z)}; }));
        // White ground, near (its detail map) and far (its colour).
        TerrainLayerDesc layer;
        layer.name = "white";
        layer.detailMap = data_.file("white.png");
        layer.weightMap = data_.file("weight.png");
        ASSERT_TRUE(writeImage(layer.detailMap, 2, 2, 3, [](int, int) { return std::vector<uint8_t>{255, 255, 255}; }));
        ASSERT_TRUE(writeImage(layer.weightMap, 64, 64, 1, [](int, int) { return std::vector<uint8_t>{255}; }));
        layer.hasColor = true;
        layer.color[0] = layer.color[1] = layer.color[2] = 255;
        desc.layers.push_back(layer);
        desc.unitsPerPixel = 1.0f;
        desc.heightScale = 3.0f * 65535.0f / 255.0f;
        desc.lodTextureSize = 16;
        desc.maxLODDistance = maxLODDistance;
        terrain_ = new TerrainTransformGroup("ground", desc);
        root_->addChild(terrain_);
    }

    // A green layer over every cell of the ground within its view distance.
    void addLayer(float viewDistance)
    {
        ASSERT_TRUE(writeImage(data_.file("density.png"), SIDE - 1, SIDE - 1, 1,
                               [](int, int) { return std::vector<uint8_t>{1}; }));
        DensityMapDesc mapDesc;
        mapDesc.numChannels = 4;
        DensityMap* map = new DensityMap(data_.file("density.png"), DensityMap::RESOURCE_TYPE, mapDesc);
        ASSERT_TRUE(map->load());
        layerDesc_.setDensityMap(map);
        layerDesc_.densityMapChannelOffset = 0;
        layerDesc_.numDensityMapChannels = 1;
        layerDesc_.densityMapShaderName = "densityMap";
        layerDesc_.cellSize = 16.0f;
        MaterialManager& manager = MaterialManager::getInstance();
        MaterialDesc desc;
        desc.baseMap = manager.getSingleColorTexture(0.0f, 1.0f, 0.0f, 1.0f, false);
        desc.customShader = manager.getCustomShader("shared/materials/detailLayer.xml");
        Material* material = manager.getMaterial(desc);
        ASSERT_NE(nullptr, material);
        layerDesc_.setMaterial(material);
        manager.releaseMaterial(material);
        layerDesc_.viewDistance = viewDistance;
        terrain_->addChild(new TerrainDetailTransformGroup("moss", terrain_, layerDesc_, true));
    }

    void frame()
    {
        RecordingLogSink log;
        renderer_->render(SIZE, SIZE, 1.0f);
        device_->flush();
        EXPECT_FALSE(log.contains("rror")) << log.text();
    }

    TerrainTransformGroup* terrain_ = nullptr;
    FoliageLayerDesc layerDesc_;
};

TEST_P(TerrainStitchingPixelTest, NoRedShowsThroughTheGround)
{
    const StitchCase& c = GetParam();
    addSun();
    addRedPlane();
    addTerrain(c.maxLODDistance);
    if (c.layerViewDistance > 0.0f)
        addLayer(c.layerViewDistance);
    // The layer's cells are built over the first frames.
    for (int i = 0; i < 6; ++i)
        frame();

    int red = 0, green = 0, ground = 0;
    std::string where;
    for (int y = 0; y < SIZE; ++y)
        for (int x = 0; x < SIZE; ++x) {
            const Rgb p = pixelAt(x, y);
            if (isRed(p)) {
                if (red < 10)
                    where += " (" + std::to_string(x) + ", " + std::to_string(y) + ")";
                ++red;
            }
            green += isGreen(p);
            ground += p[0] > 150 && p[1] > 150 && p[2] > 150;
        }
    EXPECT_EQ(0, red) << "red pixels, the first at" << where;
    // The ground is in the picture, and so is the layer where there is one.
    EXPECT_GT(ground + green, SIZE * SIZE / 3);
    if (c.layerViewDistance > 0.0f)
        EXPECT_GT(green, SIZE * SIZE / 10);
}

INSTANTIATE_TEST_SUITE_P(Ground, TerrainStitchingPixelTest,
                         ::testing::Values(StitchCase{"layerReachingOneHundred", 100.0f, 160.0f, 30.0f},
                                           StitchCase{"layerReachingOneHundredAtACoarserLod", 100.0f, 40.0f, 30.0f},
                                           StitchCase{"noLayerAtAMuchCoarserLod", 0.0f, 12.0f, 6.0f}),
                         [](const ::testing::TestParamInfo<StitchCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
