// Texture upload (ready mip chains, processor mips, compressed and half-float
// data), read-back and lock/unlock on the test display.
#include "render/GLTexture.h"

#include "support/RenderTestSupport.h"
#include "render/GLRenderDevice.h"
#include "render/SoftwareMipUtil.h"
#include "render/TextureDesc.h"

#include <gtest/gtest.h>

#include <GL/glext.h>

#include <memory>

using namespace rendertest;

namespace {

// Makes small textures through the device, then reads texels, texture parameters or drawn pixels
// back from OpenGL and compares them with values worked out by hand. One window, opened before the
// first test, serves the whole suite; each test takes the device from it and makes its own
// textures. Those belong to the test body, so they are deleted before TearDown looks for a GL
// error. The read helpers bind the texture they are given and leave it bound, so the current
// binding moves as a test goes on.
class GLTextureTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        window_ = new TestWindow();
        ASSERT_TRUE(window_->open(64, 64));
    }
    static void TearDownTestSuite()
    {
        delete window_;
        window_ = nullptr;
    }
    void SetUp() override
    {
        // ASSERT_NE returns here if no window was opened, before device() is reached.
        ASSERT_NE(window_->window(), nullptr);
        d = window_->device();
    }
    // A GL error stays recorded until it is asked for, so a bad call anywhere in the test, or in
    // deleting its textures, fails here without naming the call.
    void TearDown() override { EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)); }

    // The cast is unchecked and relies on this device making GLTexture objects. The caller owns
    // the result; the tests hold it in a unique_ptr.
    GLTexture* make(const TextureDesc& desc) { return static_cast<GLTexture*>(d->createTexture(desc)); }

    // Level `level` of a two-dimensional texture in the given form, rows packed.
    template <typename T>
    std::vector<T> level(GLTexture* texture, int level, GLenum format, GLenum type, size_t count)
    {
        // count is in elements of T, not in texels or bytes: a 2 x 2 RGBA level of bytes needs 16,
        // a single RGBA texel of floats 4. The spare elements are cut off again so that callers
        // can compare whole vectors.
        std::vector<T> out(count + 4);
        glBindTexture(GL_TEXTURE_2D, texture->getName());
        // With GL's default alignment of 4 a row of two RGB texels would take 8 bytes instead of
        // 6, and the second row would start two bytes late.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, level, format, type, out.data());
        out.resize(count);
        return out;
    }
    GLint maxLevel(GLTexture* texture)
    {
        // No level is numbered -1, so a query that GL refuses cannot pass for a real answer.
        GLint value = -1;
        glBindTexture(texture->getTarget(), texture->getName());
        glGetTexParameteriv(texture->getTarget(), GL_TEXTURE_MAX_LEVEL, &value);
        return value;
    }

    static TestWindow* window_;
    GLRenderDevice* d = nullptr;
};

TestWindow* GLTextureTest::window_ = nullptr;

} // namespace

TEST_F(GLTextureTest, ReadyMipChainIsUploadedLevelByLevel)
{
    std::vector<uint8_t> data;
    // Every level has its own value, so a level read from a wrong offset shows at once. The levels
    // lie back to back, base first: 64, 16 and 4 bytes.
    data.insert(data.end(), 4 * 4 * 4, 10);
    data.insert(data.end(), 2 * 2 * 4, 20);
    data.insert(data.end(), 1 * 1 * 4, 30);
    TextureDesc desc;
    desc.data = data.data();
    desc.mipsInData = 1;
    desc.width = desc.height = 4;
    desc.format = PF_BYTE_RGBA32;
    std::unique_ptr<GLTexture> texture(make(desc));
    // The count leaves out the base: 4 x 4 is followed by 2 x 2 and 1 x 1, which gives 2, the same
    // number as GL's maximum level.
    EXPECT_EQ(texture->getMipLevels(), 2u);
    EXPECT_EQ(maxLevel(texture.get()), 2);
    EXPECT_EQ(level<uint8_t>(texture.get(), 1, GL_RGBA, GL_UNSIGNED_BYTE, 16), std::vector<uint8_t>(16, 20));
    EXPECT_EQ(level<uint8_t>(texture.get(), 2, GL_RGBA, GL_UNSIGNED_BYTE, 4), std::vector<uint8_t>(4, 30));
    // The extra bytes keep 0xEE unless readBack writes beyond the 64 bytes of the image; the first
    // of them is checked below.
    std::vector<uint8_t> base(64 + 8, 0xEE);
    texture->readBack(base.data(), 0);
    EXPECT_EQ(std::vector<uint8_t>(base.begin(), base.begin() + 64), std::vector<uint8_t>(64, 10));
    EXPECT_EQ(base[64], 0xEE);
}

TEST_F(GLTextureTest, SoftwareMipsAverageTheBaseLevel)
{
    // 4 x 4 RGB, left half 200 and right half 0 (odd row width: 12 bytes).
    std::vector<uint8_t> data(4 * 4 * 3, 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 2; ++x)
            for (int c = 0; c < 3; ++c)
                data[(y * 4 + x) * 3 + c] = 200;
    TextureDesc desc;
    desc.data = data.data();
    desc.width = desc.height = 4;
    std::unique_ptr<GLTexture> texture(make(desc));
    EXPECT_EQ(maxLevel(texture.get()), 2);
    // Each level 1 texel averages a 2 x 2 block. The left block is all 200 and the right one all
    // 0, so the edge stays sharp here and blends only in level 2: (200 + 0 + 200 + 0) / 4 = 100.
    std::vector<uint8_t> one = level<uint8_t>(texture.get(), 1, GL_RGB, GL_UNSIGNED_BYTE, 12);
    EXPECT_EQ(std::vector<uint8_t>(one.begin(), one.begin() + 3), std::vector<uint8_t>(3, 200));
    EXPECT_EQ(std::vector<uint8_t>(one.begin() + 3, one.begin() + 6), std::vector<uint8_t>(3, 0));
    EXPECT_EQ(level<uint8_t>(texture.get(), 2, GL_RGB, GL_UNSIGNED_BYTE, 3), std::vector<uint8_t>(3, 100));
}

TEST_F(GLTextureTest, HalfFloatTextureGetsCorrectProcessorMips)
{
    ASSERT_TRUE(d->supportsFloatTextures());
    std::vector<uint16_t> data(2 * 2 * 4);
    const float reds[4] = {1.0f, 2.0f, 3.0f, 4.0f};
    for (int i = 0; i < 4; ++i) {
        // Blue is never written: its zero bits are already the half-float 0, which the expected
        // texel below counts on.
        data[i * 4] = SoftwareMipUtil::floatToHalf(reds[i]);
        data[i * 4 + 1] = SoftwareMipUtil::floatToHalf(0.5f);
        data[i * 4 + 3] = SoftwareMipUtil::floatToHalf(1.0f);
    }
    TextureDesc desc;
    desc.data = data.data();
    desc.width = desc.height = 2;
    desc.format = PF_FLOAT_RGBA64;
    std::unique_ptr<GLTexture> texture(make(desc));
    EXPECT_EQ(maxLevel(texture.get()), 1);
    std::vector<float> one = level<float>(texture.get(), 1, GL_RGBA, GL_FLOAT, 4);
    // Red is (1 + 2 + 3 + 4) / 4 = 2.5. All four results are exact as half floats, so they can be
    // compared without a tolerance.
    EXPECT_EQ(one, std::vector<float>({2.5f, 0.5f, 0.0f, 1.0f}));
}

TEST_F(GLTextureTest, CompressedTextureWithoutMipsIsCompleteAndSamplesItsColour)
{
    ASSERT_TRUE(d->supportsS3TC());
    // 8 x 8 DXT1, four blocks of solid red (RGB565 0xF800 in both end points).
    const uint8_t block[8] = {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0};
    std::vector<uint8_t> data;
    for (int i = 0; i < 4; ++i)
        data.insert(data.end(), block, block + 8);
    TextureDesc desc;
    desc.data = data.data();
    desc.width = desc.height = 8;
    desc.format = PF_DXT1;
    desc.mipFilter = FILTER_LINEAR; // trilinear: needs every level up to the maximum
    std::unique_ptr<GLTexture> texture(make(desc));
    // Only the base level was given. A higher maximum would leave the texture incomplete under a
    // mipmap filter, and GL would then draw as if the unit had no texture.
    EXPECT_EQ(maxLevel(texture.get()), 0);
    std::vector<uint8_t> blocks(32 + 4, 0xEE);
    texture->readBack(blocks.data(), 0);
    EXPECT_EQ(std::vector<uint8_t>(blocks.begin(), blocks.begin() + 32), data);

    // Minified to 2 x 2 pixels the sampler would want level 2.
    const float black[4] = {0, 0, 0, 1};
    d->clear(CLEAR_COLOR | CLEAR_DEPTH, black, 1.0f, 0);
    d->disableDepthTest();
    d->setCullMode(CULL_NONE);
    // 8 texels across 2 pixels are 4 texels per pixel, and log2(4) is level 2. The viewport and
    // pixelAt count rows from opposite edges of the 64-pixel window, so row 62 here holds the
    // pixel read as (0, 0).
    d->setViewport(0, 62, 2, 2);
    d->setTexture(0, texture.get());
    const float corners[12] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
    const float uvs[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, 0, uvs);
    glVertexPointer(3, GL_FLOAT, 0, corners);
    glEnableClientState(GL_VERTEX_ARRAY);
    glDrawArrays(GL_QUADS, 0, 4);
    // The array pointers refer to locals of this test, so the arrays must be off before another
    // draw can read them.
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    // The device is shared with the tests that follow: the unit is emptied before the texture is
    // deleted, and the full viewport is put back.
    d->setTexture(0, nullptr);
    d->setViewport(0, 0, 64, 64);
    EXPECT_RGB_NEAR(pixelAt(0, 0), 255, 0, 0, 2);
}

TEST_F(GLTextureTest, CompressedImageGivenByUnlockKeepsTheTextureComplete)
{
    ASSERT_TRUE(d->supportsS3TC());
    const uint8_t block[8] = {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0}; // solid red
    std::vector<uint8_t> data;
    for (int i = 0; i < 4; ++i)
        data.insert(data.end(), block, block + 8);
    TextureDesc desc; // no data: the image arrives through unlock
    desc.width = desc.height = 8;
    desc.format = PF_DXT1;
    std::unique_ptr<GLTexture> texture(make(desc));
    // Without data the chain is planned in full, 4 x 4, 2 x 2 and 1 x 1 below the base. The unlock
    // then brings a base image only, and the count has to drop to 0 with it, or the texture would
    // wait for levels that never come.
    EXPECT_EQ(texture->getMipLevels(), 3u);
    LockedRegion region;
    region.data = data.data();
    texture->lock(0, 0, 0, 0, 0, 0, 0, 0, 0, &region);
    texture->unlock(&region);
    EXPECT_EQ(texture->getMipLevels(), 0u);
    EXPECT_EQ(maxLevel(texture.get()), 0);
    std::vector<uint8_t> blocks(32, 0xEE);
    texture->readBack(blocks.data(), 0);
    EXPECT_EQ(blocks, data);
}

TEST_F(GLTextureTest, UnlockUploadsTheNewImageUnlessLockedReadOnly)
{
    std::vector<uint8_t> first(4 * 4 * 4, 50);
    std::vector<uint8_t> second(4 * 4 * 4, 90);
    TextureDesc desc;
    desc.data = first.data();
    desc.width = desc.height = 4;
    desc.format = PF_BYTE_RGBA32;
    std::unique_ptr<GLTexture> texture(make(desc));
    LockedRegion region;
    region.data = second.data();

    // The ninth argument is the lock mode: after 2 unlock leaves the texture alone, after 0 it
    // uploads region.data. The same region serves both rounds, so its data pointer has to survive
    // the first.
    texture->lock(0, 0, 0, 0, 0, 0, 0, 0, 2, &region);
    EXPECT_TRUE(texture->isLocked());
    texture->unlock(&region);
    EXPECT_FALSE(texture->isLocked());
    EXPECT_EQ(level<uint8_t>(texture.get(), 0, GL_RGBA, GL_UNSIGNED_BYTE, 64), first);

    texture->lock(0, 0, 0, 0, 0, 0, 0, 0, 0, &region);
    texture->unlock(&region);
    EXPECT_EQ(level<uint8_t>(texture.get(), 0, GL_RGBA, GL_UNSIGNED_BYTE, 64), second);
    // Level 1 has to follow the new base; if only level 0 were uploaded, it would still hold 50.
    EXPECT_EQ(level<uint8_t>(texture.get(), 1, GL_RGBA, GL_UNSIGNED_BYTE, 16), std::vector<uint8_t>(16, 90));
}

TEST_F(GLTextureTest, CubeMapFacesAndMemoryCounter)
{
    // The device lives as long as the suite, so the counter is compared with its value at the
    // start and not with zero.
    const unsigned before = d->getTextureMemory();
    {
        TextureDesc big;
        big.type = TEX_CUBE;
        big.width = big.height = 256;
        big.format = PF_BYTE_RGBA32;
        std::unique_ptr<GLTexture> cube(make(big));
        EXPECT_EQ(cube->getNumFaces(), 6);
        // 262144 is 256 x 256 x 4, and the counter moves by the same amount. Leaving the block
        // deletes the cube, which must give it all back.
        EXPECT_EQ(cube->getMemorySize(), 262144u);
        EXPECT_EQ(d->getTextureMemory(), before + 262144u);
    }
    EXPECT_EQ(d->getTextureMemory(), before);

    // 2 x 2 faces, face f filled with 40 * f, a full chain made on the processor.
    std::vector<uint8_t> data;
    for (int f = 0; f < 6; ++f)
        data.insert(data.end(), 2 * 2 * 3, uint8_t(40 * f));
    TextureDesc desc;
    desc.type = TEX_CUBE;
    desc.data = data.data();
    desc.width = desc.height = 2;
    std::unique_ptr<GLTexture> cube(make(desc));
    for (int f = 0; f < 6; ++f) {
        std::vector<uint8_t> face(12 + 3, 0xEE);
        cube->readBack(face.data(), f);
        EXPECT_EQ(std::vector<uint8_t>(face.begin(), face.begin() + 12), std::vector<uint8_t>(12, uint8_t(40 * f)));
        uint8_t top[3] = {};
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        // Nothing is bound here: the call relies on readBack having left the cube bound. The face
        // targets are consecutive numbers, and level 1 of a 2 x 2 face is one texel, the average
        // of four equal ones.
        glGetTexImage(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f, 1, GL_RGB, GL_UNSIGNED_BYTE, top);
        EXPECT_EQ(top[0], 40 * f);
    }
}

TEST_F(GLTextureTest, VolumeTextureMipsAverageSlices)
{
    // 2 x 2 x 2, slice 0 all 0 and slice 1 all 160: level 1 is one texel of 80.
    std::vector<uint8_t> data(2 * 2 * 2, 0);
    // Slices follow each other in the data, four bytes each, so slice 1 starts at byte 4.
    // Averaging all eight texels gives 4 x 160 / 8 = 80; averaging within one slice would give 0
    // or 160.
    std::fill(data.begin() + 4, data.end(), 160);
    TextureDesc desc;
    desc.type = TEX_3D;
    desc.data = data.data();
    desc.width = desc.height = desc.depth = 2;
    desc.format = PF_L8;
    desc.wrapR = WRAP_CLAMP_TO_EDGE;
    std::unique_ptr<GLTexture> volume(make(desc));
    EXPECT_EQ(volume->getTarget(), GLenum(GL_TEXTURE_3D));
    glBindTexture(GL_TEXTURE_3D, volume->getName());
    uint8_t texel = 0;
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_3D, 1, GL_LUMINANCE, GL_UNSIGNED_BYTE, &texel);
    EXPECT_EQ(texel, 80);
    GLint wrap = 0;
    glGetTexParameteriv(GL_TEXTURE_3D, GL_TEXTURE_WRAP_R, &wrap);
    EXPECT_EQ(wrap, GL_CLAMP_TO_EDGE);
}

TEST_F(GLTextureTest, DepthTexturesCompareAndAnisotropyIsCapped)
{
    TextureDesc depth;
    depth.width = depth.height = 16;
    depth.format = PF_DEPTH24;
    depth.mipLevels = 0;
    std::unique_ptr<GLTexture> shadow(make(depth));
    GLint mode = 0;
    // The query goes to whichever texture is bound, so it relies on createTexture leaving the new
    // one bound. The anisotropy query below does the same.
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, &mode);
    EXPECT_EQ(mode, GL_COMPARE_R_TO_TEXTURE);

    TextureDesc aniso;
    aniso.width = aniso.height = 4;
    aniso.minFilter = FILTER_ANISOTROPIC;
    // Far more than is asked of hardware, so the value GL reports must be the device's own
    // maximum.
    aniso.maxAnisotropy = 1000.0f;
    std::unique_ptr<GLTexture> texture(make(aniso));
    GLfloat value = 0;
    glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, &value);
    EXPECT_EQ(value, d->getMaxAnisotropy());
}
