// The Overlay script class from Lua: createOverlay with its texture and
// defaults, the setters, and renderOverlay drawing at once through the
// scene renderer's device.
#include "BindingTestFixture.h"

#include "base/io/FileSystem.h"
#include "base/io/ImageInfo.h"
#include "base/io/ImageUtil.h"
#include "base/io/NativeFileLoader.h"
#include "base/io/ResourceLoader.h"
#include "base/io/ResourceManager.h"
#include "base/util/EntityRegistry.h"
#include "support/RenderTestSupport.h"
#include "render/TextureResource.h"
#include "scenegraph/Overlay.h"
#include "scenegraph/renderer/SceneRenderer.h"
#include "script/bindings/SceneScriptFunctions.h"
#include "support/RecordingLogSink.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <memory>

using rendertest::pixelAt;

namespace {

// Runs the Lua overlay functions against a real window and checks both the Overlay object they
// leave behind and the pixels they draw. One window serves the whole suite, while the file loader,
// texture settings and renderer are set up again for each test. A script keeps the overlay's id in
// a Lua global, and the fixture turns that global back into the C++ object. Drawing needs a
// renderer registered with SceneScriptFunctions; storing a place does not.
const int WIDTH = 200;
const int HEIGHT = 100;

class OverlayScriptFunctionsTest : public BindingTestFixture {
protected:
    static void SetUpTestSuite()
    {
        BindingTestFixture::SetUpTestSuite();
        window_ = new rendertest::TestWindow();
        ASSERT_TRUE(window_->open(WIDTH, HEIGHT));
    }
    static void TearDownTestSuite()
    {
        // The shared declaration is released while the window and its device still exist, so this
        // has to come before the delete.
        Overlay::releaseSharedDeclaration();
        delete window_;
        window_ = nullptr;
    }

    void SetUp() override
    {
        BindingTestFixture::SetUp();
        ASSERT_NE(window_->window(), nullptr);
        // Loaders left by other tests go first, so that image names are looked up through the one
        // loader on data_.
        FileSystem::getInstance().removeAllLoaders();
        FileSystem::getInstance().addLoader(new NativeFileLoader(data_.path(), 10));
        // Texture settings are global to the process. The copy is taken before the device is
        // overwritten, and TearDown writes it back so that no later test sees this window's
        // device.
        savedSettings_ = Texture::getSettings();
        Texture::getSettings().device = window_->device();
        ResourceManager::getInstance().registerLoader(Resource::TYPE_TEXTURE,
                                                      new GenericResourceLoader<Texture>(Resource::TYPE_TEXTURE));
        renderer_.reset(new SceneRenderer(window_->device(), nullptr));
        // The viewport matches the window, so an overlay's fractions turn straight into pixels:
        // 0.5 across is 0.5 * 200 = 100.
        renderer_->getSettings().viewportWidth_ = WIDTH;
        renderer_->getSettings().viewportHeight_ = HEIGHT;
        SceneScriptFunctions::setRenderer(renderer_.get(), nullptr);
        window_->device()->setViewport(0, 0, WIDTH, HEIGHT);
        // The window outlives a single test, so what an earlier one drew has to be wiped before a
        // pixel can be expected to be black.
        const float black[4] = {0, 0, 0, 1};
        window_->device()->clear(CLEAR_COLOR | CLEAR_DEPTH, black, 1.0f, 0);
    }
    void TearDown() override
    {
        // The script functions were given a raw pointer, so they must let go of the renderer
        // before it is destroyed.
        SceneScriptFunctions::setRenderer(nullptr, nullptr);
        renderer_.reset();
        Texture::getSettings() = savedSettings_;
        FileSystem::getInstance().removeAllLoaders();
        BindingTestFixture::TearDown();
    }

    // A 1 x 1 PNG of one colour in the data folder.
    void writeImage(const char* name, uint8_t r, uint8_t g, uint8_t b)
    {
        ImageInfo info;
        info.width = info.height = 1;
        info.bitDepth = 8;
        info.channels = 4;
        info.componentType = 1;
        info.layout = IL_RGBA;
        // One pixel of four 8-bit channels is exactly these four bytes. The ASSERT below leaves
        // only this helper when it fails, not the calling test.
        info.data = {r, g, b, 255};
        ASSERT_TRUE(ImageUtil::savePNG(info, name));
    }

    // The Lua global holds an entity id, which the registry maps to the object; an id it doesn't
    // find gives null. The cast checks no type, so the global must name an Overlay.
    Overlay* overlay(const char* variable)
    {
        return static_cast<Overlay*>(EntityRegistry::getInstance().findEntity(int(number(variable))));
    }

    static rendertest::TestWindow* window_;
    TempDir data_;
    TextureSettings savedSettings_;
    std::unique_ptr<SceneRenderer> renderer_;
};

rendertest::TestWindow* OverlayScriptFunctionsTest::window_ = nullptr;

}  // namespace

TEST_F(OverlayScriptFunctionsTest, CreateOverlayHoldsItsTextureWithTheDefaults)
{
    writeImage("green.png", 0, 255, 0);
    runOk("o = createOverlay('hud', 'green.png') kind = getClassName(o)");
    EXPECT_EQ(text("kind"), "Overlay");
    Overlay* created = overlay("o");
    ASSERT_NE(created, nullptr);
    EXPECT_STREQ(created->getName(), "hud");
    ASSERT_NE(created->getTexture(), nullptr);
    // The overlay is the sole holder, which is why deleting it further down is enough to make the
    // resource disappear.
    EXPECT_EQ(created->getTexture()->getRefCount(), 1);
    EXPECT_FLOAT_EQ(created->getX(), 0.1f);
    EXPECT_FLOAT_EQ(created->getY(), 0.1f);
    EXPECT_FLOAT_EQ(created->getWidth(), 0.2f);
    EXPECT_FLOAT_EQ(created->getHeight(), 0.2f);
    EXPECT_EQ(std::vector<float>(created->getUVs(), created->getUVs() + 8),
              std::vector<float>({0, 0, 0, 1, 1, 0, 1, 1}));
    EXPECT_EQ(std::vector<float>(created->getColor(), created->getColor() + 4), std::vector<float>({1, 1, 1, 1}));

    // Each UV here is 1 minus its default, so (0, 1) becomes (1, 0). The four colour values differ
    // from one another, so swapped channels would show, and floats hold them exactly.
    runOk("setOverlayColor(o, 1, 0.5, 0.25, 0.75) setOverlayUVs(o, 1, 1, 1, 0, 0, 1, 0, 0)");
    EXPECT_EQ(std::vector<float>(created->getColor(), created->getColor() + 4),
              std::vector<float>({1, 0.5f, 0.25f, 0.75f}));
    EXPECT_EQ(std::vector<float>(created->getUVs(), created->getUVs() + 8),
              std::vector<float>({1, 1, 1, 0, 0, 1, 0, 0}));

    // Deleting the overlay gives the texture back to the resource manager.
    runOk("delete(o)");
    EXPECT_EQ(ResourceManager::getInstance().find("green.png"), nullptr);
}

TEST_F(OverlayScriptFunctionsTest, AMissingTextureMakesNoOverlay)
{
    RecordingLogSink log;
    runOk("o = createOverlay('hud', 'missing.png') kind = type(o)");
    EXPECT_EQ(text("kind"), "nil");
    EXPECT_TRUE(log.contains("Error: Can't load resource: missing.png"));
}

TEST_F(OverlayScriptFunctionsTest, RenderOverlayDrawsAtOnceWhereItIsPut)
{
    writeImage("white.png", 255, 255, 255);
    runOk("o = createOverlay('hud', 'white.png')\n"
          "setOverlayColor(o, 1, 0, 0, 1)\n"
          "renderOverlay(o, 0.5, 0, 0.5, 0.5)");
    // The right half of the bottom half: pixels 100..199 across, 0..49 up.
    EXPECT_RGB_NEAR(pixelAt(150, 25), 255, 0, 0, 1);
    // This point misses the overlay only across and the next one only upwards, so a mistake on
    // either axis is caught.
    EXPECT_RGB_NEAR(pixelAt(50, 25), 0, 0, 0, 0);
    EXPECT_RGB_NEAR(pixelAt(150, 75), 0, 0, 0, 0);
    Overlay* drawn = overlay("o");
    EXPECT_FLOAT_EQ(drawn->getX(), 0.5f);
    EXPECT_FLOAT_EQ(drawn->getHeight(), 0.5f);
    EXPECT_FALSE(drawn->isDirty());

    // Without a renderer nothing is drawn, but the place is still stored.
    SceneScriptFunctions::setRenderer(nullptr, nullptr);
    runOk("renderOverlay(o, 0, 0.5, 0.25, 0.25)");
    // The new place covers pixels 0..49 across and 50..74 up, so (10, 60) would be red had
    // anything been drawn.
    EXPECT_RGB_NEAR(pixelAt(10, 60), 0, 0, 0, 0);
    EXPECT_FLOAT_EQ(drawn->getY(), 0.5f);
    // Drawing cleared the flag above; here the new place is stored without a draw, so the flag
    // stays set.
    EXPECT_TRUE(drawn->isDirty());
    runOk("delete(o)");
}
