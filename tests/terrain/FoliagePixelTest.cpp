// Foliage drawn by the scene renderer through the shipped shaders on the
// real device: plants stand near the camera, none beyond the layer's view
// distance, and a density edit clears the edited ground by the next frame.
// The terrain's own patches are hidden so that only plants are drawn over
// the black clear colour.
#include "TerrainTestSupport.h"

#include "terrain/DensityMap.h"
#include "terrain/TerrainDesc.h"
#include "terrain/TerrainPatchShape.h"
#include "terrain/TerrainTransformGroup.h"
#include "terrain/foliage/FoliageTransformGroup.h"

#include "render/MaterialDesc.h"
#include "scenegraph/Camera.h"
#include "scenegraph/LightSource.h"
#include "scenegraph/renderer/SceneRenderer.h"
#include "support/FakePerformanceCounter.h"
#include "support/PixelSceneFixture.h"

using rendertest::pixelAt;
using rendertest::Rgb;
using terraintest::addGroundLayer;
using terraintest::hidePatches;
using terraintest::writeImage;

namespace {

const int SIZE = 128;

class FoliagePixelTest : public PixelSceneFixture {
protected:
    FoliagePixelTest() : PixelSceneFixture(SIZE) {}

    void SetUp() override
    {
        PixelSceneFixture::SetUp();
        if (HasFatalFailure())
            return;
        // Six units above the terrain centre, looking 30 degrees down along -z.
        makeScene("eye", Vector3(0.0f, 6.0f, 0.0f), Vector3(-0.5235988f, 0.0f, 0.0f));
        // Only the ambient light, green: plants are green on black.
        renderer_->getSettings().ambientColor_ = Vector3(0.0f, 1.0f, 0.0f);

        ASSERT_TRUE(writeImage(data_.file("density.png"), 128, 128, 1, [](int, int) { return std::vector<uint8_t>{1}; }));
        DensityMapDesc mapDesc;
        mapDesc.numChannels = 4;
        DensityMap* map = new DensityMap(data_.file("density.png"), DensityMap::RESOURCE_TYPE, mapDesc);
        ASSERT_TRUE(map->load());
        layerDesc_.setDensityMap(map);
        Material* material = MaterialManager::getInstance().getMaterial(MaterialDesc());
        layerDesc_.setMaterial(material);
        MaterialManager::getInstance().releaseMaterial(material);
        layerDesc_.cellSize = 8.0f;
        layerDesc_.numBlocksPerUnit = 0.5f;
    }
    void TearDown() override
    {
        renderer_.reset();
        layerDesc_.setDefaults();
        PixelSceneFixture::TearDown();
    }

    // 129 x 129 heights one unit apart (raw 16-bit values of height(x, z),
    // 16 units at 65535): the ground reaches 64 units on every side, far
    // past the view distance. Flat unless a test asks for another.
    void makeTerrain(const std::function<int(int, int)>& height)
    {
        TerrainDesc desc;
        desc.heightMap = data_.file("height.png");
        ASSERT_TRUE(writeImage(desc.heightMap, 129, 129, 2, [&height](int x, int z) {
            const int value = height(x, z);
            return std::vector<uint8_t>{uint8_t(value >> 8), uint8_t(value & 0xff)};
        }));
        ASSERT_TRUE(addGroundLayer(desc, data_.path()));
        desc.unitsPerPixel = 1.0f;
        desc.heightScale = 16.0f;
        desc.lodTextureSize = 16;
        terrain_ = new TerrainTransformGroup("terrain", desc);
        hidePatches(terrain_);
        root_->addChild(terrain_);
    }
    FoliageTransformGroup* plant(float viewDistance)
    {
        if (terrain_ == nullptr)
            makeTerrain([](int, int) { return 0; });
        layerDesc_.viewDistance = viewDistance;
        FoliageTransformGroup* group = new FoliageTransformGroup("grass", terrain_, layerDesc_);
        terrain_->addChild(group);
        return group;
    }
    void frame()
    {
        renderer_->render(SIZE, SIZE, 1.0f);
        device_->flush();
    }
    // Green pixels in the rows [firstRow, lastRow) (row 0 at the bottom).
    int greenPixels(int firstRow, int lastRow, int firstColumn = 0, int lastColumn = SIZE)
    {
        int count = 0;
        for (int y = firstRow; y < lastRow; ++y)
            for (int x = firstColumn; x < lastColumn; ++x) {
                const Rgb p = pixelAt(x, y);
                count += p[1] > 100 && p[0] < 40 && p[2] < 40;
            }
        return count;
    }

    TerrainTransformGroup* terrain_ = nullptr;
    FoliageLayerDesc layerDesc_;
};

// The top rows of the view see the ground from about 26 units on (a plant
// there reaches at most 3.9 units below the eye): with a view distance of 20
// they stay black, with one of 60 plants fill them.
const int FAR_BAND_FIRST_ROW = SIZE - 14;

TEST_F(FoliagePixelTest, PlantsNearTheCameraAndNoneBeyondTheViewDistance)
{
    plant(20.0f);
    frame();
    EXPECT_GT(greenPixels(0, SIZE / 2), SIZE * SIZE / 8) << "the near half of the view is full of plants";
    EXPECT_EQ(greenPixels(FAR_BAND_FIRST_ROW, SIZE), 0) << "nothing grows past the view distance";
}

TEST_F(FoliagePixelTest, AFartherViewDistanceFillsTheFarBand)
{
    plant(60.0f);
    frame();
    EXPECT_GT(greenPixels(FAR_BAND_FIRST_ROW, SIZE), SIZE);
}

TEST_F(FoliagePixelTest, ADensityEditClearsTheEditedGroundByTheNextFrame)
{
    FoliageTransformGroup* grass = plant(20.0f);
    frame();
    // The lower left quarter of the view looks at the ground left of the
    // camera and in front of it.
    ASSERT_GT(greenPixels(0, SIZE / 3, 0, SIZE / 3), 200);
    int count = 0;
    grass->setDensityParallelogram(-30.0f, -30.0f, 30.0f, 0.0f, 0.0f, 30.0f, 0, 1, 0, count);
    EXPECT_GT(count, 0);
    frame();
    EXPECT_EQ(greenPixels(0, SIZE / 3, 0, SIZE / 4), 0) << "the edited region is bare";
    EXPECT_GT(greenPixels(0, SIZE / 3, SIZE * 2 / 3, SIZE), 200) << "the rest keeps its plants";
}

// A growing layer painted in state 0 (available, no plant yet): nothing
// shows until the sweep raises the plants to state 1, and from the frame
// whose step ends the sweep every plant in view shows, the camera never
// moving. The sweep takes half the growth period, after a whole one.
TEST_F(FoliagePixelTest, PlantsPaintedInStateZeroShowOnceTheSweepRaisesThemWithTheCameraAtRest)
{
    layerDesc_.numDensityMapChannels = 3;
    layerDesc_.growthNumStates = 3;
    layerDesc_.growthStateTime = 400.0f;
    layerDesc_.separateAvailabilityChannel = true;
    FoliageTransformGroup* grass = plant(20.0f);
    FakePerformanceCounter clock;
    grass->setTimeSource(&clock);
    float frameMs = 16.0f;
    renderer_->getSettings().frameTimeMs_ = &frameMs;
    DensityMap* map = layerDesc_.getDensityMap();
    // The texel under the middle of the near half of the view.
    auto grownState = [map] { return map->getChannelValue(64, 58, 1, 2); };
    int grownAt = -1;  // the frame whose sweep ended (every cell grown)
    bool sweeping = false;
    for (int f = 0; f < 80; ++f) {
        clock.advanceMs(frameMs);
        frame();
        const int green = greenPixels(0, SIZE / 2);
        sweeping = sweeping || grass->getGrowthCursor() != 0;
        if (!sweeping) {
            EXPECT_EQ(green, 0) << "frame " << f << ": no plant in state 0";
            continue;
        }
        if (grownAt < 0 && grass->getGrowthCursor() == 0) {
            grownAt = f;
            EXPECT_EQ(grownState(), 1u);
        }
        if (grownAt >= 0) {
            EXPECT_GT(green, SIZE * SIZE / 16) << "frame " << f << ", sweep ended at frame " << grownAt;
        }
    }
    EXPECT_GE(grownAt, 0) << "the plants grew";
}

// The plants carry the normal of the ground under them: in a valley along z
// lit from +x, the plants on the slope facing the light (left of the
// valley) are brighter than those on the slope facing away.
TEST_F(FoliagePixelTest, PlantsOnTheSlopeFacingTheLightAreBrighter)
{
    // Slopes of 1 in 2 down to the valley floor along x = 0.
    makeTerrain([](int x, int) { return std::min(std::abs(x - 64) * 2048, 65535); });
    camera_->setTranslation(Vector3(0.0f, 8.0f, 10.0f));
    renderer_->getSettings().ambientColor_ = Vector3(0.2f, 0.2f, 0.2f);
    LightSource* sun = new LightSource("sun", LightSource::TYPE_DIRECTIONAL, true, false, false, 0.0f, 0.0f, 0.0f,
                                       512, false, 1000.0f, 2, 60.0f, 4.0f, 80.0f, 0.45f, 200.0f, 5.0f,
                                       Vector3(0.8f, 0.8f, 0.8f), Vector3(0.0f, 0.0f, 0.0f));
    // Shining along -x.
    sun->setRotation(Vector3(0.0f, 1.5707964f, 0.0f));
    root_->addChild(sun);
    plant(20.0f);
    frame();

    struct Side {
        int pixels = 0;
        int brightness = 0;
    };
    auto side = [](int firstColumn, int lastColumn) {
        Side s;
        for (int y = 0; y < SIZE; ++y)
            for (int x = firstColumn; x < lastColumn; ++x) {
                const Rgb p = pixelAt(x, y);
                if (p[0] > 15) {
                    ++s.pixels;
                    s.brightness += p[0];
                }
            }
        return s;
    };
    const Side lit = side(0, SIZE / 3);
    const Side away = side(SIZE * 2 / 3, SIZE);
    ASSERT_GT(lit.pixels, 500);
    ASSERT_GT(away.pixels, 500);
    const int litMean = lit.brightness / lit.pixels;
    const int awayMean = away.brightness / away.pixels;
    // Ambient alone gives 51; the light adds 0.8 x 0.45 of 255 facing it.
    EXPECT_GT(litMean, awayMean + 60) << litMean << " against " << awayMean;
    EXPECT_NEAR(awayMean, 51, 12) << "the far side has the ambient light only";
}

// A textured plant shows its picture once across each quad: the lower half
// of the picture (red) at the foot of the plants, the upper half (blue) at
// their top. The texture's first row is the picture's top.
TEST_F(FoliagePixelTest, TexturedPlantsShowTheirPictureUpright)
{
    ASSERT_TRUE(writeImage(data_.file("plant.png"), 32, 32, 3, [](int, int row) {
        return row < 16 ? std::vector<uint8_t>{0, 0, 255} : std::vector<uint8_t>{255, 0, 0};
    }));
    Texture* texture = new Texture(data_.file("plant.png"), Resource::TYPE_TEXTURE);
    ASSERT_TRUE(texture->load() && texture->upload());
    texture->addRef();
    MaterialDesc desc;
    desc.baseMap = texture;
    Material* material = MaterialManager::getInstance().getMaterial(desc);
    layerDesc_.setMaterial(material);
    MaterialManager::getInstance().releaseMaterial(material);
    renderer_->getSettings().ambientColor_ = Vector3(1.0f, 1.0f, 1.0f);
    plant(20.0f);
    frame();

    int red = 0, blue = 0, other = 0;
    long redRows = 0, blueRows = 0;
    for (int y = 0; y < SIZE; ++y)
        for (int x = 0; x < SIZE; ++x) {
            const Rgb p = pixelAt(x, y);
            if (p[0] > 150 && p[1] < 40 && p[2] < 40) {
                ++red;
                redRows += y;
            } else if (p[2] > 150 && p[0] < 40 && p[1] < 40) {
                ++blue;
                blueRows += y;
            } else if (p[0] + p[1] + p[2] > 60) {
                ++other;
            }
        }
    ASSERT_GT(red, 500);
    ASSERT_GT(blue, 500);
    // Filtered edges and the far plants' mipmaps mix the two; a picture
    // repeated across the quad would mix everything.
    EXPECT_LT(other, (red + blue) / 5) << "the picture is not repeated across the quad";
    EXPECT_LT(redRows / red + 3, blueRows / blue) << "red at the foot, blue at the top (row 0 at the bottom)";
}

}  // namespace
