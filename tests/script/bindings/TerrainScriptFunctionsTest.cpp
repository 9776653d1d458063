// The TerrainTransformGroup script methods from Lua: the height below a
// world point of a moved terrain node.
#include "BindingTestFixture.h"

#include "support/RenderTestSupport.h"

#include "base/io/FileSystem.h"
#include "base/io/NativeFileLoader.h"
#include "base/io/ResourceLoader.h"
#include "base/io/ResourceManager.h"
#include "render/MaterialManager.h"
#include "render/TextureResource.h"
#include "support/TempDir.h"
#include "support/TestImageUtil.h"
#include "terrain/TerrainDesc.h"
#include "terrain/TerrainTransformGroup.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Calls a terrain height query from Lua and compares the answers with heights worked out by hand.
// SetUp points process-wide singletons (file system, texture settings, material manager, resource
// manager) at a small window's device and a temporary folder. The test then builds the node into
// node_, and call() writes the script text around that node's id. TearDown drops the node first,
// while the device is still set and the window open, and only then unhooks the singletons and
// closes the window.
class TerrainScriptFunctionsTest : public BindingTestFixture {
protected:
    void SetUp() override
    {
        BindingTestFixture::SetUp();
        ASSERT_TRUE(window_.open(32, 32));
        FileSystem::getInstance().removeAllLoaders();
        FileSystem::getInstance().addLoader(new NativeFileLoader(data_.path(), 10));
        for (const char* name : {"shared.cg", "functions_vs.cg", "functions_fs.cg", "shaderbuilder.cg"})
            data_.writeFile(std::string("shared/shader/") + name, "\n");
        Texture::getSettings().device = window_.device();
        MaterialManager::getInstance().setRenderDevice(window_.device(), data_.path());
        ResourceManager::getInstance().registerLoader(
            Resource::TYPE_TEXTURE, new GenericResourceLoader<Texture>(Resource::TYPE_TEXTURE));
    }
    void TearDown() override
    {
        node_.reset();
        MaterialManager::getInstance().releaseDeviceObjects();
        MaterialManager::getInstance().setRenderDevice(nullptr, "");
        Texture::getSettings().device = nullptr;
        FileSystem::getInstance().removeAllLoaders();
        window_.close();
        BindingTestFixture::TearDown();
    }

    // The node id goes in front of the given arguments, so node_ must be set before this is used.
    std::string call(const char* method, const std::string& args)
    {
        return std::string(method) + "(" + std::to_string(node_->getId()) + ", " + args + ")";
    }

    TempDir data_;
    rendertest::TestWindow window_;
    std::unique_ptr<TerrainTransformGroup> node_;
};

TEST_F(TerrainScriptFunctionsTest, HeightBelowAWorldPointOfAMovedTerrain)
{
    // 33 x 33 samples 2 units apart; the raw height of a sample is its row.
    TerrainDesc desc;
    desc.heightMap = data_.file("h.png");
    // 33 samples have 32 gaps of 2 units, so the terrain spans 64 units and its middle row, 16,
    // lies at local z 0.
    ASSERT_TRUE(TestImageUtil::writeSquarePng(desc.heightMap, 33, 1, [](int, int y) { return uint8_t(y); }));
    ASSERT_TRUE(TestImageUtil::writeSquarePng(data_.file("t.png"), 2, 3, [](int, int) { return uint8_t(90); }));
    ASSERT_TRUE(TestImageUtil::writeSquarePng(data_.file("w.png"), 8, 1, [](int, int) { return uint8_t(255); }));
    TerrainLayerDesc layer;
    layer.name = "grass";
    layer.detailMap = data_.file("t.png");
    layer.weightMap = data_.file("w.png");
    desc.layers.push_back(layer);
    desc.unitsPerPixel = 2.0f;
    desc.heightScale = 65535.0f * 0.5f;  // half a world unit per raw step
    desc.lodTextureSize = 16;
    node_ = std::make_unique<TerrainTransformGroup>("Island", desc);
    ASSERT_EQ(node_->getNumOfChildren(), 4u);
    // The y translation of 10 does not show up in the expected heights: the script gets 9.5, not
    // 19.5.
    node_->setTranslation(Vector3(-50.0f, 10.0f, 20.0f));

    // World z 26 is local z 6: row 16 + 3 = 19, height 9.5. The y argument
    // only passes through the inverse transform; a point off the terrain
    // gives 0.
    runOk("h = " + call("getTerrainHeightAtWorldPos", "-50, 999, 26") + "\n" +
          "h2 = " + call("getTerrainHeightAtWorldPos", "-45, -3, 27") + "\n" +
          "off = " + call("getTerrainHeightAtWorldPos", "500, 0, 0") + "\n");
    EXPECT_NEAR(number("h"), 9.5, 1e-5);
    // World z 27 is local z 7, or 3.5 rows past the middle: row 19.5 is interpolated and gives
    // 9.75. The different x has no effect because the heights vary by row only.
    EXPECT_NEAR(number("h2"), 9.75, 1e-5);
    EXPECT_EQ(number("off"), 0.0);
}

}  // namespace
