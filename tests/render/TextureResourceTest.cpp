// Texture resources: the ".dds beside the file" preference, the upload
// checks and their messages, pixel formats, filters from the settings, mip
// skipping, and wrapped device textures.
#include "render/TextureResource.h"

#include "support/MaterialTestSupport.h"

#include "base/io/FileSystem.h"
#include "base/io/NativeFileLoader.h"
#include "base/io/ResourceLoader.h"
#include "base/io/ResourceManager.h"
#include "support/RecordingLogSink.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using materialtest::RecordingDevice;

namespace {

// Follows textures through their two steps against a device that records what it is asked to
// create. load picks a file and decodes it into memory, applying the mip skip; upload checks that
// image, chooses format and filters, asks the device for a texture and then drops the image. Most
// tests read the recorded description afterwards, so the order of uploads decides which entry they
// look at. Settings and file loaders are global, and the fixture puts them back in order around
// each test.
const uint8_t kRed[4] = {255, 0, 0, 128};

class TextureResourceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FileSystem::getInstance().removeAllLoaders();
        FileSystem::getInstance().addLoader(new NativeFileLoader(dir_.path(), 10));
        // Saved before the reset, so TearDown can restore it. Each test then starts from default
        // settings and changes only the ones it is about.
        saved_ = Texture::getSettings();
        Texture::getSettings() = TextureSettings();
        Texture::getSettings().device = &device_;
    }
    void TearDown() override
    {
        // Must be undone before the fixture goes away, because the global settings point to its
        // device_ member.
        Texture::getSettings() = saved_;
        FileSystem::getInstance().removeAllLoaders();
    }

    // Loads and uploads like the resource manager does.
    bool loadAndUpload(Texture& texture) { return texture.load() && texture.upload(); }

    TempDir dir_;
    RecordingDevice device_;
    TextureSettings saved_;
};

TEST_F(TextureResourceTest, PrefersTheDdsBesideTheNamedFile)
{
    // The two files differ in size, 8 against 4, so the width of the loaded image shows which one
    // was read.
    dir_.writeFile("maps/rock.dds", materialtest::makeDds(8, 8, 1));
    ASSERT_TRUE(materialtest::writePng(dir_.file("maps/rock.png"), 4, 4, 3, kRed));
    Texture texture("maps/rock.png", Resource::TYPE_TEXTURE);
    ASSERT_TRUE(texture.load());
    EXPECT_EQ("maps/rock.dds", texture.getLoadedPath());
    EXPECT_EQ(8, texture.getImage()->width);

    std::remove(dir_.file("maps/rock.dds").c_str());
    Texture plain("maps/rock.png", Resource::TYPE_TEXTURE);
    ASSERT_TRUE(plain.load());
    EXPECT_EQ("maps/rock.png", plain.getLoadedPath());
    EXPECT_EQ(4, plain.getImage()->width);

    // Without an extension there is none to replace by .dds, and no file has the bare name. The
    // load fails, but the path tried is still reported.
    Texture noDot("maps/rock", Resource::TYPE_TEXTURE);
    EXPECT_FALSE(noDot.load());
    EXPECT_EQ("maps/rock", noDot.getLoadedPath());
}

TEST_F(TextureResourceTest, UploadRefusalsLogTheirMessages)
{
    struct Case {
        int width, height, channels;
        bool npot;
        int maxSize;
        const char* file;
        std::string message; // empty: the upload succeeds
    };
    // The first two rows have the same size and differ only in npot, so the device's support alone
    // decides. In the third row 256 is a power of two but above the limit of 128.
    const Case cases[] = {
        {300, 256, 3, false, 4096, "a.png", "Error: Texture, width or height doesn't equal 2^n\n"},
        {300, 256, 3, true, 4096, "b.png", ""},
        {256, 256, 3, false, 128, "c.png", "Error: Texture, width or height to big\n"},
        {8, 8, 1, false, 4096, "grey.png", "Error: Texture, invalid number of channels (grey.png)\n"},
        {8, 8, 4, false, 4096, "d.png", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Both limits are set on every pass, so no row depends on the one before it.
        device_.npot = c.npot;
        device_.maxTextureSize = c.maxSize;
        ASSERT_TRUE(materialtest::writePng(dir_.file(c.file), c.width, c.height, c.channels, kRed));
        RecordingLogSink sink;
        Texture texture(c.file, Resource::TYPE_TEXTURE);
        ASSERT_TRUE(texture.load());
        bool created = texture.upload();
        EXPECT_FALSE(texture.isLoaded()) << "the image is freed either way";
        if (c.message.empty()) {
            EXPECT_TRUE(created);
            EXPECT_TRUE(texture.isCreated());
            EXPECT_EQ("", sink.text());
        } else {
            EXPECT_FALSE(created);
            EXPECT_FALSE(texture.isCreated());
            EXPECT_EQ(c.message, sink.text());
        }
    }
}

TEST_F(TextureResourceTest, PixelFormatFollowsChannelsAndLayout)
{
    ASSERT_TRUE(materialtest::writePng(dir_.file("rgb.png"), 4, 4, 3, kRed));
    ASSERT_TRUE(materialtest::writePng(dir_.file("rgba.png"), 4, 4, 4, kRed));
    dir_.writeFile("mips.dds", materialtest::makeDds(8, 8, 4));
    Texture rgb("rgb.png", Resource::TYPE_TEXTURE);
    Texture rgba("rgba.png", Resource::TYPE_TEXTURE);
    Texture dds("mips.dds", Resource::TYPE_TEXTURE);
    ASSERT_TRUE(loadAndUpload(rgb));
    ASSERT_TRUE(loadAndUpload(rgba));
    ASSERT_TRUE(loadAndUpload(dds));
    ASSERT_EQ(3u, device_.textureDescs.size());
    EXPECT_EQ(PF_BYTE_RGB24, device_.textureDescs[0].format);
    EXPECT_EQ(-1, device_.textureDescs[0].mipLevels) << "no mips in the file: the device makes the chain";
    EXPECT_EQ(0, device_.textureDescs[0].mipsInData);
    EXPECT_EQ(PF_BYTE_RGBA32, device_.textureDescs[1].format);
    // Counts the levels below the top one: the file holds 8, 4, 2 and 1, so four images give 3.
    EXPECT_EQ(3, device_.textureDescs[2].mipLevels);
    EXPECT_EQ(1, device_.textureDescs[2].mipsInData);

    // Created and no longer loaded: alpha comes from the texture object.
    EXPECT_FALSE(rgb.hasAlpha());
    EXPECT_TRUE(rgba.hasAlpha());
    EXPECT_TRUE(rgba.isCreated());
    EXPECT_FALSE(rgba.isLoaded());
}

// A DXT file of solid blocks: opaque ones, or for DXT1 with one block of
// transparent texels (three-colour mode, index 3) when transparent is set.
std::string dxtDds(const char* fourCC, uint32_t width, uint32_t height, uint32_t levels, bool transparent = false)
{
    // The four magic bytes plus a header of 124, zeroed so that only the fields set below carry
    // values.
    std::string bytes(128, '\0');
    // Copies the bytes, which avoids an unaligned write. DDS fields are little-endian, so this
    // relies on a host of the same byte order.
    auto put = [&](int offset, uint32_t value) { std::memcpy(&bytes[size_t(offset)], &value, 4); };
    std::memcpy(&bytes[0], "DDS ", 4);
    put(4, 124);
    put(12, height);
    put(16, width);
    put(28, levels);
    put(76, 32);
    put(80, 0x4);
    std::memcpy(&bytes[84], fourCC, 4);
    put(108, 0x1000 | (levels > 1 ? 0x400008 : 0));
    const bool dxt1 = std::string(fourCC) == "DXT1";
    uint32_t w = width, h = height;
    for (uint32_t level = 0; level < levels; ++level) {
        // Partial blocks at the edges count as whole ones: 6 x 6 takes 2 * 2 = 4 blocks, and a 1 x
        // 1 level still takes one.
        for (uint32_t block = 0; block < ((w + 3) / 4) * ((h + 3) / 4); ++block) {
            // DXT3 and DXT5 blocks have eight bytes of alpha before the colour. All bits set means
            // full alpha in both: the highest value for each texel in DXT3, and in DXT5 index 7
            // between two equal end points, which stands for 255.
            if (!dxt1)
                bytes += std::string(8, '\xFF');
            // The order of the two end colours selects the mode. Here the first is the smaller, so
            // index 3 means transparent; in the other branch the first is larger and index 0 picks
            // it, opaque white. The lengths are given because the literals contain zeros.
            if (transparent && block == 0)
                bytes += std::string("\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF", 8);
            else
                bytes += std::string("\xFF\xFF\x00\x00\x00\x00\x00\x00", 8);
        }
        // A side stops at 1 while the other goes on, so 8 x 2 would continue as 4 x 1 and 2 x 1.
        if (w > 1)
            w /= 2;
        if (h > 1)
            h /= 2;
    }
    return bytes;
}

// DXT data goes to the device as it is, unless a level cannot be turned
// upside down by moving blocks (a height above 4 that is not a multiple of
// 4): then the texels are decoded, RGB when every texel is opaque, so the
// texture tells the material the same about its alpha.
TEST_F(TextureResourceTest, DxtStaysCompressedUnlessALevelCannotBeFlippedInBlocks)
{
    const struct {
        const char* name;
        std::string file;
        int skip;
        int format;
        bool alpha;
    } cases[] = {
        {"DXT1 16 x 16", dxtDds("DXT1", 16, 16, 5), 0, PF_DXT1_A, false},
        {"DXT5 8 x 4", dxtDds("DXT5", 8, 4, 1), 0, PF_DXT5, true},
        {"DXT1 8 x 2", dxtDds("DXT1", 8, 2, 1), 0, PF_DXT1_A, false},
        {"DXT1 6 x 6", dxtDds("DXT1", 6, 6, 3), 0, PF_BYTE_RGB24, false},
        {"DXT1 6 x 6 with transparent texels", dxtDds("DXT1", 6, 6, 1, true), 0, PF_BYTE_RGBA32, true},
        {"DXT5 10 x 6", dxtDds("DXT5", 10, 6, 1), 0, PF_BYTE_RGBA32, true},
        {"DXT3 24 x 24, its 6 x 6 level", dxtDds("DXT3", 24, 24, 5), 0, PF_BYTE_RGBA32, true},
        {"DXT1 12 x 12 under the low profile", dxtDds("DXT1", 12, 12, 4), 1, PF_BYTE_RGB24, false},
        {"DXT1 16 x 16 under the low profile", dxtDds("DXT1", 16, 16, 5), 1, PF_DXT1_A, false},
    };
    // Needed for sizes such as 6 x 6 and 24 x 24, which upload would otherwise refuse before the
    // format matters.
    device_.npot = true;
    for (const auto& c : cases) {
        dir_.writeFile("t.dds", c.file);
        Texture::getSettings().skipMipmaps = c.skip;
        Texture texture("t.dds", Resource::TYPE_TEXTURE);
        ASSERT_TRUE(loadAndUpload(texture)) << c.name;
        EXPECT_EQ(c.format, device_.textureDescs.back().format) << c.name;
        EXPECT_EQ(c.alpha, texture.hasAlpha()) << c.name;
    }
}

TEST_F(TextureResourceTest, FiltersComeFromTheSettings)
{
    ASSERT_TRUE(materialtest::writePng(dir_.file("f.png"), 4, 4, 3, kRed));
    struct Case {
        float anisotropy;
        bool trilinear;
        int minFilter, mipFilter, magFilter;
        float maxAnisotropy;
    };
    // Any anisotropy here overrides the trilinear switch and filters between mips even when that
    // is off. With anisotropy at 0, trilinear changes only the mip filter.
    const Case cases[] = {
        {4.0f, false, FILTER_ANISOTROPIC, FILTER_LINEAR, FILTER_ANISOTROPIC, 4.0f},
        {0.0f, false, FILTER_LINEAR, FILTER_POINT, FILTER_LINEAR, 0.0f},
        {0.0f, true, FILTER_LINEAR, FILTER_LINEAR, FILTER_LINEAR, 0.0f},
    };
    for (const Case& c : cases) {
        Texture::getSettings().anisotropy = c.anisotropy;
        Texture::getSettings().trilinear = c.trilinear;
        Texture texture("f.png", Resource::TYPE_TEXTURE);
        ASSERT_TRUE(loadAndUpload(texture));
        const TextureDesc& desc = device_.textureDescs.back();
        EXPECT_EQ(c.minFilter, desc.minFilter) << c.anisotropy;
        EXPECT_EQ(c.mipFilter, desc.mipFilter) << c.anisotropy;
        EXPECT_EQ(c.magFilter, desc.magFilter) << c.anisotropy;
        EXPECT_EQ(c.maxAnisotropy, desc.maxAnisotropy);
    }
}

TEST_F(TextureResourceTest, SkipsTopMipLevelsFromTheSettings)
{
    dir_.writeFile("skip.dds", materialtest::makeDds(16, 16, 5));
    Texture::getSettings().skipMipmaps = 2;
    Texture texture("skip.dds", Resource::TYPE_TEXTURE);
    ASSERT_TRUE(texture.load());
    EXPECT_EQ(4, texture.getImage()->width);
    // Dropping 16 and 8 leaves 4 x 4 on top with 2 x 2 and 1 x 1 below it, and mipCount counts
    // only those below. The skip is done by load, so no upload is needed to see it.
    EXPECT_EQ(2, texture.getImage()->mipCount);
    EXPECT_EQ(2, texture.getImage()->data[0]) << "level 2 is the first one kept";
}

// The image passes the checks here and only the device gives no texture. upload reports that by
// its result alone, unlike the refusals above, which log.
TEST_F(TextureResourceTest, NoDeviceObjectMeansNotCreatedWithoutMessage)
{
    ASSERT_TRUE(materialtest::writePng(dir_.file("g.png"), 4, 4, 3, kRed));
    device_.failTextures = true;
    RecordingLogSink sink;
    Texture texture("g.png", Resource::TYPE_TEXTURE);
    ASSERT_TRUE(texture.load());
    EXPECT_FALSE(texture.upload());
    EXPECT_FALSE(texture.isCreated());
    EXPECT_EQ("", sink.text());
}

TEST_F(TextureResourceTest, LoadsThroughTheResourceManagerAndUnloadsOnRelease)
{
    ResourceManager manager;
    manager.registerLoader(Resource::TYPE_TEXTURE, new GenericResourceLoader<Texture>(Resource::TYPE_TEXTURE));
    ASSERT_TRUE(materialtest::writePng(dir_.file("h.png"), 4, 4, 4, kRed));
    Resource* first = manager.load("h.png", Resource::TYPE_TEXTURE);
    ASSERT_NE(nullptr, first);
    // The second load returns the same object and takes another reference, so it needs two
    // releases.
    EXPECT_EQ(first, manager.load("h.png", Resource::TYPE_TEXTURE));
    EXPECT_EQ(1u, device_.textureDescs.size()) << "shared by name";
    manager.release(first);
    EXPECT_EQ(0, device_.textureDeletions);
    manager.release(first);
    EXPECT_EQ(1, device_.textureDeletions);
    // The last release also removes the name from the manager, so no pointer to the deleted
    // texture can be found under it.
    EXPECT_EQ(nullptr, manager.find("h.png"));

    RecordingLogSink sink;
    EXPECT_EQ(nullptr, manager.load("missing.png", Resource::TYPE_TEXTURE));
    EXPECT_TRUE(sink.contains("Error: Can't load resource: missing.png")) << sink.text();
}

TEST_F(TextureResourceTest, WrappedTextureSurvivesReloadAndDiesWithItsLastReference)
{
    ResourceManager manager;
    TextureDesc desc;
    desc.format = PF_BYTE_RGBA32;
    ITextureObject* object = device_.createTexture(desc);
    Texture* texture = new Texture("wrapped", object);
    // A wrapped texture has no file behind it and counts as loaded and created from the start.
    EXPECT_TRUE(texture->isLoaded());
    EXPECT_TRUE(texture->isCreated());
    EXPECT_EQ(Resource::TYPE_TEXTURE, texture->getType());
    EXPECT_TRUE(texture->hasAlpha());
    // Paired with the single release at the end. That one release deletes the texture, so
    // registering it adds no reference that would keep it alive.
    texture->addRef();
    ASSERT_TRUE(manager.registerResource("wrapped", texture));
    EXPECT_TRUE(manager.reload("wrapped"));
    // Reloading must leave the device object in place, since there is no file to make it again
    // from.
    EXPECT_EQ(object, texture->getTextureObject());
    EXPECT_EQ(0, device_.textureDeletions);
    manager.release(texture);
    EXPECT_EQ(1, device_.textureDeletions);
}

TEST(TextureFormatTest, AlphaFormats)
{
    const int withAlpha[] = {PF_A8, PF_BYTE_LA16, PF_BYTE_RGBA32, PF_BYTE_BGRA32, PF_DXT3,
                             PF_DXT5, PF_FLOAT_RGBA64, PF_FLOAT_RGBA128, PF_SHORT_RGBA64};
    int count = 0;
    // Goes through every format, so a new one that reports alpha fails here until it is added to
    // the list.
    for (int format = 0; format < PF_COUNT; ++format) {
        bool expected = std::find(std::begin(withAlpha), std::end(withAlpha), format) != std::end(withAlpha);
        EXPECT_EQ(expected, Texture::formatHasAlpha(format)) << format;
        count += expected;
    }
    // Proves that each listed format was really met in the loop, with no duplicate and none
    // outside its range.
    EXPECT_EQ(9, count);
    // DXT1 blocks can hold transparent texels, but the format alone does not tell, so it reports
    // none. This is why a DXT1 file that must be decoded has its texels examined.
    EXPECT_FALSE(Texture::formatHasAlpha(PF_DXT1_A));
}

} // namespace
