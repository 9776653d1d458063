// A terrain over a private folder of generated images, with a real render
// device for the textures the terrain makes.
#pragma once

#include "terrain/BaseTerrain.h"
#include "terrain/TerrainDesc.h"
#include "terrain/TerrainTransformGroup.h"

#include "support/RenderTestSupport.h"

#include "base/io/FileSystem.h"
#include "base/io/ImageInfo.h"
#include "base/io/ImageUtil.h"
#include "base/io/NativeFileLoader.h"
#include "base/io/Resource.h"
#include "base/io/ResourceLoader.h"
#include "base/io/ResourceManager.h"
#include "render/MaterialManager.h"
#include "render/TextureResource.h"
#include "support/TestDataFolder.h"
#include "support/TestImageUtil.h"
#include "support/TextureDeviceScope.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace terraintest {

// The region operations of the patch grid are not part of the data.
class DataOnlyTerrain : public BaseTerrain {
public:
    void updateWeightRegion(int, int, int, int, int) override {}
    bool regionUsesLayer(int, int, int, int, int) override { return false; }
    void updateHeightRegion(int, int, int, int) override {}
    void getPatchWeightMapRect(int, int, int&, int&, int&, int&) override {}
};

// Writes a PNG whose pixel (x, y) has the channels pixel(x, y) gives.
inline bool writeImage(const std::string& path, int width, int height, int channels,
                       const std::function<std::vector<uint8_t>(int, int)>& pixel)
{
    return TestImageUtil::writePng(path, width, height, channels, [&](int x, int y, uint8_t* out) {
        const std::vector<uint8_t> value = pixel(x, y);
        for (int c = 0; c < channels; ++c)
            out[c] = value[c];
    });
}

// The one plain layer ("ground": a grey detail map, full weight) of a terrain
// that only carries what grows on it; the images go into folder.
inline bool addGroundLayer(TerrainDesc& desc, const std::string& folder)
{
    TerrainLayerDesc layer;
    layer.name = "ground";
    layer.detailMap = folder + "detail.png";
    layer.weightMap = folder + "weight.png";
    if (!writeImage(layer.detailMap, 2, 2, 3, [](int, int) { return std::vector<uint8_t>{9, 9, 9}; }) ||
        !writeImage(layer.weightMap, 8, 8, 1, [](int, int) { return std::vector<uint8_t>{255}; }))
        return false;
    desc.layers.push_back(layer);
    return true;
}

// Hides the terrain's own patches, so that only what grows on it is drawn.
inline void hidePatches(TerrainTransformGroup* terrain)
{
    for (Node* child : terrain->getChildren())
        if (child->getKindBits() & EntityKind::TERRAIN_PATCH_SHAPE)
            static_cast<ScenegraphNode*>(child)->setVisible(false);
}

class TerrainFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(window_.open(64, 64));
        textures_.attach(window_.device(), dir_.path());
    }
    void TearDown() override
    {
        terrain_.reset();
        textures_.detach();
        window_.close();
    }

    std::string file(const char* name) { return dir_.file(name); }

    rendertest::TestWindow window_;
    TestDataFolder dir_;
    TextureDeviceScope textures_;
    std::unique_ptr<DataOnlyTerrain> terrain_ = std::make_unique<DataOnlyTerrain>();
};

}  // namespace terraintest
