// A terrain over a private folder of generated images, with a real render
// device for the textures the terrain makes.
#pragma once

#include "terrain/BaseTerrain.h"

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
#include "support/TempDir.h"
#include "support/TestImageUtil.h"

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

class TerrainFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(window_.open(64, 64));
        FileSystem::getInstance().removeAllLoaders();
        FileSystem::getInstance().addLoader(new NativeFileLoader(dir_.path(), 10));
        Texture::getSettings().device = window_.device();
        MaterialManager::getInstance().setRenderDevice(window_.device(), dir_.path());
        ResourceManager::getInstance().registerLoader(
            Resource::TYPE_TEXTURE, new GenericResourceLoader<Texture>(Resource::TYPE_TEXTURE));
    }
    void TearDown() override
    {
        terrain_.reset();
        MaterialManager::getInstance().setRenderDevice(nullptr, "");
        Texture::getSettings().device = nullptr;
        FileSystem::getInstance().removeAllLoaders();
        window_.close();
    }

    std::string file(const char* name) { return dir_.file(name); }

    rendertest::TestWindow window_;
    TempDir dir_;
    std::unique_ptr<DataOnlyTerrain> terrain_ = std::make_unique<DataOnlyTerrain>();
};

}  // namespace terraintest
