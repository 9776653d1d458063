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
#include "render/MaterialPassTable.h"
#include "scenegraph/Camera.h"
#include "scenegraph/renderer/SceneRenderer.h"

using rendertest::pixelAt;
using rendertest::Rgb;
using terraintest::writeImage;

namespace {

const std::string DEMO_DIR = ORV_TEST_DATA_DIR "/../../demo/";
const int SIZE = 128;

class FoliagePixelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(window_.open(SIZE, SIZE));
        device_ = window_.device();
        FileSystem::getInstance().removeAllLoaders();
        FileSystem::getInstance().addLoader(new NativeFileLoader(DEMO_DIR, 10));
        FileSystem::getInstance().addLoader(new NativeFileLoader(dir_.path(), 20));
        savedTextures_ = Texture::getSettings();
        Texture::getSettings() = TextureSettings();
        Texture::getSettings().device = device_;
        MaterialManager::getInstance().setRenderDevice(device_, profile_.path());
        ResourceManager::getInstance().registerLoader(
            Resource::TYPE_TEXTURE, new GenericResourceLoader<Texture>(Resource::TYPE_TEXTURE));

        renderer_.reset(new SceneRenderer(device_, nullptr));
        root_ = new TransformGroup("RootNode");
        renderer_->setRootNode(root_);
        // Six units above the terrain centre, looking 30 degrees down along -z.
        camera_ = new Camera("eye", 55.0f, 0.25f, 1000.0f);
        camera_->setTranslation(Vector3(0.0f, 6.0f, 0.0f));
        camera_->setRotation(Vector3(-0.5235988f, 0.0f, 0.0f));
        root_->addChild(camera_);
        renderer_->setCamera(camera_);
        // Only the ambient light, green: plants are green on black.
        renderer_->getSettings().ambientColor_ = Vector3(0.0f, 1.0f, 0.0f);

        // 129 x 129 flat heights, one unit apart: the ground reaches 64 units
        // on every side, far past the view distance.
        TerrainDesc desc;
        desc.heightMap = dir_.file("height.png");
        ASSERT_TRUE(writeImage(desc.heightMap, 129, 129, 1, [](int, int) { return std::vector<uint8_t>{0}; }));
        ASSERT_TRUE(writeImage(dir_.file("detail.png"), 2, 2, 3, [](int, int) { return std::vector<uint8_t>{9, 9, 9}; }));
        ASSERT_TRUE(writeImage(dir_.file("weight.png"), 8, 8, 1, [](int, int) { return std::vector<uint8_t>{255}; }));
        TerrainLayerDesc layer;
        layer.name = "ground";
        layer.detailMap = dir_.file("detail.png");
        layer.weightMap = dir_.file("weight.png");
        desc.layers.push_back(layer);
        desc.unitsPerPixel = 1.0f;
        desc.lodTextureSize = 16;
        terrain_ = new TerrainTransformGroup("terrain", desc);
        for (Node* child : terrain_->getChildren())
            if (child->getKindBits() & EntityKind::TERRAIN_PATCH_SHAPE)
                static_cast<ScenegraphNode*>(child)->setVisible(false);
        root_->addChild(terrain_);

        ASSERT_TRUE(writeImage(dir_.file("density.png"), 128, 128, 1, [](int, int) { return std::vector<uint8_t>{1}; }));
        DensityMapDesc mapDesc;
        mapDesc.numChannels = 4;
        DensityMap* map = new DensityMap(dir_.file("density.png"), DensityMap::RESOURCE_TYPE, mapDesc);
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
        MaterialManager::getInstance().releaseDeviceObjects();
        MaterialManager::getInstance().setRenderDevice(nullptr, "");
        MaterialPassTable::setProvider(nullptr);
        Texture::getSettings() = savedTextures_;
        FileSystem::getInstance().removeAllLoaders();
        window_.close();
    }

    FoliageTransformGroup* plant(float viewDistance)
    {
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

    rendertest::TestWindow window_;
    IRenderDevice* device_ = nullptr;
    TempDir dir_;
    TempDir profile_;
    TextureSettings savedTextures_;
    std::unique_ptr<SceneRenderer> renderer_;
    TransformGroup* root_ = nullptr;
    Camera* camera_ = nullptr;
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

}  // namespace
