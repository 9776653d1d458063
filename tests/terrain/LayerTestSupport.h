// A terrain node with a density map of generated images, for the detail and
// foliage layer tests: a 33 x 33 heightmap at one world unit per texel
// (whose height grows along +x), one terrain layer, and a density map whose
// first byte per texel the test chooses; and the colour-pass render events
// that make a layer build its cells around the camera.
#pragma once

#include "TerrainTestSupport.h"

#include "terrain/DensityMap.h"
#include "terrain/TerrainDesc.h"
#include "terrain/TerrainTransformGroup.h"
#include "terrain/detail/FoliageLayerDesc.h"
#include "terrain/detail/LocalGeometryTransformGroup.h"

#include "render/Material.h"
#include "render/MaterialDesc.h"
#include "scenegraph/renderer/PassCamera.h"
#include "scenegraph/renderer/SceneRendererSettings.h"

namespace terraintest {

class LayerFixture : public TerrainFixture {
protected:
    void SetUp() override
    {
        TerrainFixture::SetUp();
        dir_.writeStubShaders(false);
    }
    void TearDown() override
    {
        camera_.reset();
        settings_.reset();
        layers_.clear();
        desc_.setDefaults();
        terrainNode_.reset();
        MaterialManager::getInstance().releaseDeviceObjects();
        TerrainFixture::TearDown();
    }

    // side x side heights, height(x, y) as the first byte of each pixel.
    TerrainTransformGroup* makeTerrain(int side = 33, const std::function<uint8_t(int, int)>& height = nullptr)
    {
        TerrainDesc desc;
        desc.heightMap = file("height.png");
        EXPECT_TRUE(writeImage(desc.heightMap, side, side, 1, [&](int x, int y) {
            return std::vector<uint8_t>{height ? height(x, y) : uint8_t(0)};
        }));
        EXPECT_TRUE(writeImage(file("detail.png"), 2, 2, 3, [](int, int) { return std::vector<uint8_t>{90, 90, 90}; }));
        EXPECT_TRUE(writeImage(file("weight.png"), 8, 8, 1, [](int, int) { return std::vector<uint8_t>{255}; }));
        TerrainLayerDesc layer;
        layer.name = "ground";
        layer.detailMap = file("detail.png");
        layer.weightMap = file("weight.png");
        desc.layers.push_back(layer);
        desc.unitsPerPixel = 1.0f;
        desc.heightScale = 65535.0f; // one world unit per raw step
        desc.patchSize = 17;
        desc.lodTextureSize = 16;
        terrainNode_ = std::make_unique<TerrainTransformGroup>("terrain", desc);
        return terrainNode_.get();
    }

    // A density map of size x size texels and bits bits, loaded from an
    // image whose first byte is pixel(x, y); held by the description.
    DensityMap* makeDensityMap(int size, int bits, const std::function<uint8_t(int, int)>& pixel,
                               const char* name = "density.png")
    {
        EXPECT_TRUE(writeImage(file(name), size, size, 1,
                               [&](int x, int y) { return std::vector<uint8_t>{pixel(x, y)}; }));
        DensityMapDesc mapDesc;
        mapDesc.numChannels = bits;
        DensityMap* map = new DensityMap(file(name), DensityMap::RESOURCE_TYPE, mapDesc);
        EXPECT_TRUE(map->load());
        desc_.setDensityMap(map);
        return map;
    }

    Material* makeMaterial()
    {
        MaterialDesc desc;
        Material* material = MaterialManager::getInstance().getMaterial(desc);
        desc_.setMaterial(material);
        MaterialManager::getInstance().releaseMaterial(material);
        return material;
    }

    // One colour-pass render event with the camera at (x, 0, z); the
    // renderer's settings (and their statistics) last from the first to the
    // end of the test.
    void frame(LocalGeometryTransformGroup* group, float x = 0.0f, float z = 0.0f)
    {
        if (!settings_) {
            settings_ = std::make_unique<SceneRendererSettings>(window_.device(), nullptr);
            camera_ = std::make_unique<PassCamera>(settings_.get());
        }
        ++settings_->frameCounter_;
        settings_->cameraPosition_ = Vector3(x, 0.0f, z);
        group->onAction(nullptr, ScenegraphNode::renderEventId, nullptr, camera_.get());
    }
    // The cell of the finest level at grid coordinates (cellX, cellZ), or
    // null when the grid does not reach there.
    static const LocalGeometryShape* cell(const LocalGeometryTransformGroup* group, int cellX, int cellZ)
    {
        for (const LocalGeometryShape* c : group->getLevels()[0].cells)
            if (c->cellX_ == cellX && c->cellZ_ == cellZ)
                return c;
        return nullptr;
    }

    std::unique_ptr<TerrainTransformGroup> terrainNode_;
    FoliageLayerDesc desc_;
    // Layers built by a test, deleted before the terrain (they are not
    // linked below it).
    std::vector<std::unique_ptr<TransformGroup>> layers_;
    std::unique_ptr<SceneRendererSettings> settings_;
    std::unique_ptr<PassCamera> camera_;
};

}  // namespace terraintest
