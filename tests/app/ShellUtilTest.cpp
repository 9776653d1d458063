// The small pieces of the shell: the archive checksum, translations, the
// shadow-map size, the console command callbacks.
#include "app/Application.h"
#include "app/ArchiveChecksum.h"
#include "app/EngineManager.h"
#include "app/MessageUtil.h"
#include "render/TextureResource.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace {

// Covers helpers that have little in common, so each test stands alone. The two EngineManager
// tests are the ones to change with care: they write to a singleton the whole process shares, so
// they save what they alter and put it back at the end. The console callbacks are called directly
// with an argument list, and only the text they return is checked.
TEST(ArchiveChecksumTest, ReflectedCrc64WithoutFinalInversion)
{
    // The CRC-64/XZ check value of "123456789" is 0x995DC9BBDF1939FA; it
    // inverts its result, this checksum does not.
    ArchiveChecksum checksum;
    // The length 9 leaves out the literal's closing zero byte, which would change the value.
    checksum.update(reinterpret_cast<const uint8_t*>("123456789"), 9);
    EXPECT_EQ(~0x995DC9BBDF1939FAull, checksum.getValue());

    TempDir dir;
    dir.writeFile("data.ovp", "123456789");
    EXPECT_TRUE(ArchiveChecksum::verifyFile(dir.path() + "data.ovp", ~0x995DC9BBDF1939FAull));
    EXPECT_FALSE(ArchiveChecksum::verifyFile(dir.path() + "data.ovp", 0x995DC9BBDF1939FAull));
    // Even when the start value is expected, a missing file fails, so it can't pass for one
    // without bytes.
    EXPECT_FALSE(ArchiveChecksum::verifyFile(dir.path() + "missing.ovp", ArchiveChecksum::START_VALUE));
}

TEST(MessageUtilTest, GermanUsersGetTheGermanText)
{
    const std::string text =
        "Error: Could not init 3D system.\nShader Model 2.0 is required.\n\nPlease install the latest video drivers.";
    // Position 0 means that the result begins with the German text.
    EXPECT_EQ(0u, MessageUtil::translateMessage(text, "de").find("Fehler: Konnte 3D system nicht initialisieren."));
    EXPECT_EQ(text, MessageUtil::translateMessage(text, "en"));
    // A language without a translation returns the text unchanged, and so does a text the German
    // table doesn't know.
    EXPECT_EQ(text, MessageUtil::translateMessage(text, "ja"));
    EXPECT_EQ("other", MessageUtil::translateMessage("other", "de"));
}

TEST(EngineManagerTest, ShadowMapSizeFromTheShadowQuality)
{
    EngineManager& engine = EngineManager::getInstance();
    const float saved = engine.gpuSettings_.shadowQuality;
    // The size is base times quality, brought to a power of two. 1000 * 1.0 rises to 1024, while 3
    // * 0.5 = 1.5 gives 1, not 2. Zero and negative products also end at 1, the smallest size.
    struct Case {
        float quality;
        unsigned base;
        unsigned expected;
    } cases[] = {{1.0f, 1024, 1024}, {2.0f, 1024, 2048}, {0.0f, 1024, 1}, {1.0f, 1000, 1024}, {0.5f, 3, 1},
                 // Products past 2^31 once looped for ever; without a device
                 // the light key's largest size, 2^15, is the limit.
                 {4.0f, 0x80000000u, 32768}, {1e30f, 0xffffffffu, 32768}, {-2.0f, 512, 1}};
    for (const Case& c : cases) {
        engine.gpuSettings_.shadowQuality = c.quality;
        EXPECT_EQ(c.expected, engine.getShadowMapSize(c.base)) << c.quality << " " << c.base;
    }
    engine.gpuSettings_.shadowQuality = saved;
}

TEST(EngineManagerTest, ApplyGpuClassUsesTheCurrentClassAndReachesTheTextures)
{
    EngineManager& engine = EngineManager::getInstance();
    const int savedClass = engine.gpuClass_;
    const GpuClassSettings savedSettings = engine.gpuSettings_;

    engine.gpuClass_ = 0;
    EXPECT_EQ("Low", engine.applyGpuClass());
    EXPECT_FLOAT_EQ(0.0f, engine.gpuSettings_.shadowQuality);
    // The texture settings are a separate copy, so applying a class has to pass its values on to
    // them.
    EXPECT_EQ(1, Texture::getSettings().skipMipmaps);
    EXPECT_FALSE(Texture::getSettings().classTextureFlag);

    // Going from class 0 to class 3 changes each value checked below, so none can pass as a
    // leftover.
    engine.gpuClass_ = 3;
    EXPECT_EQ("Very High", engine.applyGpuClass());
    EXPECT_FLOAT_EQ(2.0f, engine.gpuSettings_.viewDistanceCoeff);
    EXPECT_EQ(0, Texture::getSettings().skipMipmaps);
    EXPECT_TRUE(Texture::getSettings().classTextureFlag);

    // A class outside 0 to 3 changes nothing.
    engine.gpuClass_ = 4;
    EXPECT_EQ("Unknown", engine.applyGpuClass());
    // 2.0 is still the distance class 3 left behind.
    EXPECT_FLOAT_EQ(2.0f, engine.gpuSettings_.viewDistanceCoeff);

    engine.gpuClass_ = savedClass;
    engine.gpuSettings_ = savedSettings;
    // Restoring the engine's fields alone would leave the textures with the values of class 3 for
    // later tests.
    engine.updateTextureSettings();
}

TEST(ConsoleCallbacksTest, ReloadAndTypeAnswers)
{
    // The first element is the command's own name, so a list of one means no argument was given
    // and the answer is the help text.
    EXPECT_EQ("Reloads resource with given name", Application::reloadResource({"reload"}));
    EXPECT_EQ("x not found. Execute listResources for a list of all used resources.",
              Application::reloadResource({"reload", "x"}));
    EXPECT_EQ("Resource type 3 not found. Execute listResources for a list of all known resource types.\n",
              Application::reloadResourcesOfType({"reloadAll", "3"}));
    EXPECT_EQ("Reload all resources with given type", Application::reloadResourcesOfType({"reloadAll"}));
    // The bare heading is right only while no resource is registered in this process.
    EXPECT_EQ("Resource List\n", Application::listResources({"listResources"}));
    EXPECT_EQ(0u, Application::listEntities({"listEntities"}).find("Registered Entity List\n\n"));
}

} // namespace
