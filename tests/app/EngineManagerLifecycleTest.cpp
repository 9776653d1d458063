// The engine manager's start-up and shut-down on a real window with the demo
// data: what textures and materials are handed at start-up, the texture
// loader, the texture font, and what shut-down takes back.
#include "AppTestSupport.h"

#include "app/EngineManager.h"
#include "base/io/FileSystem.h"
#include "base/io/ImageInfo.h"
#include "base/io/ImageUtil.h"
#include "base/io/NativeFileLoader.h"
#include "base/io/Resource.h"
#include "base/io/ResourceLoader.h"
#include "base/io/ResourceManager.h"
#include "base/io/XMLConfigFile.h"
#include "base/log/StatsOverlayList.h"
#include "render/IRenderWindow.h"
#include "render/MaterialManager.h"
#include "render/RenderWindowSettings.h"
#include "render/SdlGLRenderDevice.h"
#include "render/TextureFont.h"
#include "render/TextureResource.h"
#include "scenegraph/TransformGroup.h"
#include "scenefile/OxsLoader.h"
#include "scenegraph/renderer/SceneRenderer.h"
#include "script/IScriptSystem.h"
#include "terrain/DensityMap.h"
#include "terrain/DensityMapDesc.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(EngineManagerLifecycleTest, StartUpHandsTexturesAndMaterialsTheDeviceAndShutDownTakesItBack)
{
    ensureFolderLoader();
    // physics.xml, the performance reference and the font's program come
    // from the demo data, behind every other loader.
    FileSystem::getInstance().addLoader(
        new NativeFileLoader(std::string(ORV_TEST_DATA_DIR) + "/../../demo/", 1));
    TempDir dir;
    dir.writeFile("game.xml", "<game/>");
    XMLConfigFile config(dir.path() + "game.xml", "ConfigFile", false);
    ASSERT_TRUE(config.isLoaded());

    EngineManager& engine = EngineManager::getInstance();
    EngineManagerDesc desc;
    desc.configFile = &config;
    desc.userProfileAppPath = dir.path();
    desc.applicationName = "Lifecycle";
    desc.loadFoundationScripts = false;
    desc.defaultFontFile = std::string(ORV_TEST_DATA_DIR) + "/../../demo/shared/font/defaultFont.xml";
    ASSERT_TRUE(engine.init(desc));
    ASSERT_NE(nullptr, IScriptSystem::getInstance());

    auto device = std::make_unique<SdlGLRenderDevice>();
    ASSERT_TRUE(device->init(false));
    RenderWindowSettings settings;
    settings.width = 320;
    settings.height = 240;
    settings.fullscreen = false;
    settings.windowMode = 1;
    settings.verticalSync = false;
    std::unique_ptr<IRenderWindow> window(device->createRenderWindow(settings));
    ASSERT_NE(nullptr, window);

    engine.trilinearFiltering_ = true;
    engine.anisotropy_ = 4.0f;
    engine.initGraphics(device.get(), window.get());

    // The font is built from the demo's file, and its description emptied.
    auto* font = dynamic_cast<TextureFont*>(engine.textRenderer_.get());
    ASSERT_NE(nullptr, font);
    EXPECT_TRUE(font->isValid());
    EXPECT_NE(nullptr, font->getProgram());
    EXPECT_TRUE(engine.fontDesc_.pixels.empty());

    // Textures read the device and the class's settings (llvmpipe is the
    // low class: one mip level skipped, class textures off).
    const TextureSettings& textures = Texture::getSettings();
    EXPECT_EQ(device.get(), textures.device);
    EXPECT_EQ(engine.gpuSettings_.skipMipmaps, textures.skipMipmaps);
    EXPECT_EQ(engine.gpuSettings_.classTextureFlag, textures.classTextureFlag);
    EXPECT_TRUE(textures.trilinear);
    EXPECT_EQ(4.0f, textures.anisotropy);
    EXPECT_EQ(device.get(), MaterialManager::getInstance().getRenderDevice());

    // Type 0 loads an image file as a texture on the device.
    ImageInfo image;
    image.width = image.height = 4;
    image.bitDepth = 8;
    image.channels = 4;
    image.componentType = 1;
    image.layout = IL_RGBA;
    image.data.assign(4 * 4 * 4, 200);
    const std::string path = dir.path() + "tile.png";
    ASSERT_TRUE(ImageUtil::savePNG(image, path.c_str()));
    ResourceManager& resources = ResourceManager::getInstance();
    auto* texture = dynamic_cast<Texture*>(resources.load(path, Resource::TYPE_TEXTURE));
    ASSERT_NE(nullptr, texture);
    EXPECT_NE(nullptr, texture->getTextureObject());
    EXPECT_EQ(textures.classTextureFlag, texture->getClassTextureFlag());
    resources.release(texture);

    // Every resource type 0 to 4 has its loader: a second one is refused.
    class NoLoader : public ResourceLoader {
    public:
        explicit NoLoader(int type) : ResourceLoader(type) {}
        Resource* create(const std::string&, const void*) override { return nullptr; }
    };
    for (int type = Resource::TYPE_TEXTURE; type <= Resource::TYPE_DENSITY_MAP; ++type)
        EXPECT_FALSE(resources.registerLoader(type, new NoLoader(type))) << "type " << type;

    // Type 4 makes density maps; the scene files' density maps are looked
    // for in the terrain load folder first, by file name.
    ImageInfo density;
    density.width = density.height = 8;
    density.bitDepth = 8;
    density.channels = 1;
    density.componentType = 1;
    density.layout = IL_LUMINANCE;
    density.data.assign(8 * 8, 0xff);
    dir.writeFile("terrain/grass.png", "");
    const std::string densityPath = dir.path() + "terrain/grass.png";
    ASSERT_TRUE(ImageUtil::savePNG(density, densityPath.c_str()));
    engine.terrainLoadFolder_ = dir.path() + "terrain";
    EXPECT_EQ(densityPath, OxsLoader::densityMapName("maps/grass.png"));
    EXPECT_EQ("maps/other.png", OxsLoader::densityMapName("maps/other.png"));
    engine.terrainLoadFolder_.clear();
    EXPECT_EQ("maps/grass.png", OxsLoader::densityMapName("maps/grass.png"));
    DensityMapDesc densityDesc;
    auto* map = dynamic_cast<DensityMap*>(resources.load(densityPath, Resource::TYPE_DENSITY_MAP, &densityDesc));
    ASSERT_NE(nullptr, map);
    EXPECT_EQ(8, map->getSize());
    resources.release(map);

    // The root: named RootNode, with every object-mask bit.
    ASSERT_NE(nullptr, engine.sceneRenderer_);
    auto* root = dynamic_cast<TransformGroup*>(engine.sceneRenderer_->getRootNode());
    ASSERT_NE(nullptr, root);
    EXPECT_STREQ("RootNode", root->getName());
    EXPECT_EQ(0xFFFFFFFFu, root->getObjectMask());

    engine.shutdown();
    EXPECT_EQ(nullptr, engine.textRenderer_);
    EXPECT_EQ(nullptr, IScriptSystem::getInstance());
    // Nothing made after shut-down may reach the device deleted next.
    EXPECT_EQ(nullptr, Texture::getSettings().device);
    EXPECT_EQ(nullptr, MaterialManager::getInstance().getRenderDevice());
    // The statistics pages the start-up added (rendering, physics) are the
    // application's to delete at its end, as it does.
    EXPECT_EQ(2u, StatsOverlayList::getInstance().getCount());
    StatsOverlayList::getInstance().deleteAll();

    window.reset();
    device.reset();
    engine.renderDevice_ = nullptr;
    engine.renderWindow_ = nullptr;
    engine.configFile_ = nullptr;
}

} // namespace
