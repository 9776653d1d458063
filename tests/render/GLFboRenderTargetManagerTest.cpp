// Render textures through frame-buffer objects: drawing into them, copies
// from the window, the render-buffer pool and format choice.
#include "render/GLFboRenderTargetManager.h"

#include "support/RenderTestSupport.h"
#include "render/GLFboRenderTexture.h"
#include "render/GLRenderDevice.h"
#include "render/GLTexture.h"
#include "render/IRenderTexture.h"
#include "render/RenderTextureDesc.h"
#include "render/TextureDesc.h"

#include <gtest/gtest.h>

#include <memory>

using namespace rendertest;

namespace {

// One window and its device serve the whole suite, so GL state and the manager's pool carry over
// from test to test. SetUp() resets the common states, and a test that changes others, such as
// blending, has to put them back itself.
class GLFboRenderTargetManagerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        window_ = new TestWindow();
        // When opening fails, the tests still run, and each one stops at the window check in
        // SetUp().
        ASSERT_TRUE(window_->open(320, 240));
    }
    static void TearDownTestSuite()
    {
        delete window_;
        window_ = nullptr;
    }
    void SetUp() override
    {
        ASSERT_NE(window_->window(), nullptr);
        d = window_->device();
        // The cast is unchecked: these tests need a device that chose the frame-buffer object
        // manager.
        manager = static_cast<GLFboRenderTargetManager*>(d->getTargetManager());
        d->setRenderTarget(nullptr);
        d->setViewport(0, 0, 320, 240);
        d->disableDepthTest();
        d->setCullMode(CULL_NONE);
    }
    void TearDown() override
    {
        d->setRenderTarget(nullptr);
        // The locals of the test body are destroyed by now, so errors raised while deleting
        // textures and targets are caught here as well.
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }

    ITextureObject* colorTexture(int size, int format = PF_BYTE_RGBA32)
    {
        TextureDesc desc;
        desc.width = desc.height = size;
        desc.format = format;
        // No mip chain is wanted here; the mipmap test at the end builds its own description to
        // get one. The caller owns the returned texture.
        desc.mipLevels = 0;
        desc.minFilter = desc.magFilter = FILTER_POINT;
        desc.mipFilter = FILTER_NONE;
        desc.usage = TextureDesc::USAGE_RENDER_TARGET;
        return d->createTexture(desc);
    }
    void fill(float x0, float y0, float x1, float y1, float r, float g, float b)
    {
        // The corners are in clip space, where -1 to 1 spans the viewport, so the area covered
        // depends on the viewport set beforehand. The quad is two triangles, hence the 6 vertices.
        std::vector<float> triangles = quad(x0, y0, x1, y1, 0);
        d->setUserPrimitiveColor(r, g, b, 1);
        d->drawUserPrimitives(triangles.data(), 0, nullptr, 0, PRIM_TRIANGLE_LIST, 6);
    }
    // Pixel (x, y) of a render texture's read-back, rows bottom first.
    static Rgb texel(const std::vector<uint8_t>& pixels, int width, int x, int y)
    {
        // Three bytes per pixel without row padding: in a 32 wide image, pixel (4, 4) starts at (4
        // * 32 + 4) * 3 = 396.
        size_t at = (size_t(y) * width + x) * 3;
        return Rgb{pixels[at], pixels[at + 1], pixels[at + 2]};
    }
    std::vector<uint8_t> readBack(IRenderTexture* target)
    {
        std::vector<uint8_t> pixels(target->getPixelDataSize());
        target->readPixels(pixels.data(), d);
        return pixels;
    }
    // Window: left of x = 160 yellow, right of it blue.
    void paintWindow()
    {
        // The window and its full viewport are set first because a test may have left another
        // target or size. Clip x = 0 then falls on pixel column 160.
        d->setRenderTarget(nullptr);
        d->setViewport(0, 0, 320, 240);
        fill(-1, -1, 0, 1, 1, 1, 0);
        fill(0, -1, 1, 1, 0, 0, 1);
    }

    static TestWindow* window_;
    GLRenderDevice* d = nullptr;
    GLFboRenderTargetManager* manager = nullptr;
};

TestWindow* GLFboRenderTargetManagerTest::window_ = nullptr;

} // namespace

TEST_F(GLFboRenderTargetManagerTest, DrawIntoARenderTextureAndReadItBack)
{
    // The texture is declared before the target, so it is destroyed after it and the target never
    // outlives its attachment. The other tests keep the same order.
    std::unique_ptr<ITextureObject> texture(colorTexture(32));
    RenderTextureDesc desc;
    desc.colorTexture = texture.get();
    desc.hasDepth = 1;
    std::unique_ptr<IRenderTexture> target(d->createRenderTexture(desc));
    ASSERT_NE(target, nullptr) << IRenderDevice::getErrorText(d->getLastError());
    EXPECT_EQ(d->getLastError(), 0);
    EXPECT_TRUE(target->isRenderTexture());
    EXPECT_EQ(target->getTexture(), texture.get());
    EXPECT_EQ(target->getPixelDataSize(), 32u * 32u * 3u);

    d->setRenderTarget(target.get());
    EXPECT_EQ(d->getRenderTarget(), target.get());
    // Tests set the viewport by hand after each change of target; the 320 x 240 of the window
    // would stretch the quad far beyond 32 pixels.
    d->setViewport(0, 0, 32, 32);
    const float red[4] = {1, 0, 0, 1};
    d->clear(CLEAR_COLOR | CLEAR_DEPTH, red, 1.0f, 0);
    // Green covers the left half, columns 0 to 15, so column 4 reads green while column 28 keeps
    // the red of the clear.
    fill(-1, -1, 0, 1, 0, 1, 0);
    d->setRenderTarget(nullptr);
    // Setting a null target selects the window, and the getter then reports the window and not
    // null.
    EXPECT_EQ(d->getRenderTarget(), d->getWindow());

    std::vector<uint8_t> pixels = readBack(target.get());
    EXPECT_RGB_NEAR(texel(pixels, 32, 4, 4), 0, 255, 0, 0);
    EXPECT_RGB_NEAR(texel(pixels, 32, 28, 28), 255, 0, 0, 0);
}

// One target shared by a small and a larger texture: its depth buffer
// follows the texture attached, so each is cleared and drawn whole.
TEST_F(GLFboRenderTargetManagerTest, ALargerTextureAttachedLaterIsDrawnWhole)
{
    std::unique_ptr<ITextureObject> small(colorTexture(64));
    std::unique_ptr<ITextureObject> large(colorTexture(128));
    RenderTextureDesc desc;
    desc.colorTexture = small.get();
    desc.hasDepth = 1;
    std::unique_ptr<IRenderTexture> target(d->createRenderTexture(desc));
    ASSERT_NE(target, nullptr);
    const float colours[2][4] = {{1, 0, 0, 1}, {0, 0, 1, 1}};
    ITextureObject* textures[2] = {small.get(), large.get()};
    for (int i = 0; i < 2; ++i) {
        const int size = textures[i]->getWidth();
        SCOPED_TRACE(size);
        // The first pass attaches the texture the target already has, the second swaps in the
        // larger one. Width and height must follow the attached texture.
        ASSERT_TRUE(target->attachTexture(0, textures[i], 0, 0));
        EXPECT_EQ(size, target->getWidth());
        EXPECT_EQ(size, target->getHeight());
        d->setRenderTarget(target.get());
        d->setViewport(0, 0, size, size);
        d->clear(CLEAR_COLOR | CLEAR_DEPTH, colours[i], 1.0f, 0);
        // Drawn with the depth test on: the depth buffer must cover it all.
        d->enableDepthTest();
        // Green fills the upper right quarter. At size 128 that is columns and rows 64 to 127,
        // wholly outside a depth buffer left at 64 x 64, so a stale buffer would show up here.
        fill(0, 0, 1, 1, 0, 1, 0);
        d->disableDepthTest();
        d->setRenderTarget(nullptr);
        const std::vector<uint8_t> pixels = readBack(target.get());
        ASSERT_EQ(pixels.size(), size_t(size) * size * 3);
        const int r = colours[i][0] > 0 ? 255 : 0;
        const int b = colours[i][2] > 0 ? 255 : 0;
        // The first three probes lie outside the green quarter and must show the clear colour of
        // this pass; the last two lie inside it.
        EXPECT_RGB_NEAR(texel(pixels, size, 1, 1), r, 0, b, 0);
        EXPECT_RGB_NEAR(texel(pixels, size, size - 2, 2), r, 0, b, 0);
        EXPECT_RGB_NEAR(texel(pixels, size, size / 4, size - 2), r, 0, b, 0);
        EXPECT_RGB_NEAR(texel(pixels, size, size - 2, size - 2), 0, 255, 0, 0);
        EXPECT_RGB_NEAR(texel(pixels, size, size * 3 / 4, size * 3 / 4), 0, 255, 0, 0);
    }
    // The buffer of the first size went back to the pool.
    EXPECT_EQ(manager->getPool().count(GLFboRenderTargetManager::BufferKey(GL_DEPTH_COMPONENT24, 64, 64)), 0u);
    EXPECT_EQ(manager->getPool().count(GLFboRenderTargetManager::BufferKey(GL_DEPTH_COMPONENT24, 128, 128)), 1u);
}

TEST_F(GLFboRenderTargetManagerTest, ClearTargetLeavesTheCurrentTargetAlone)
{
    std::unique_ptr<ITextureObject> texture(colorTexture(16));
    RenderTextureDesc desc;
    desc.colorTexture = texture.get();
    std::unique_ptr<IRenderTexture> target(d->createRenderTexture(desc));
    ASSERT_NE(target, nullptr);
    const float black[4] = {0, 0, 0, 1};
    const float white[4] = {1, 1, 1, 1};
    // The window is made black first, so a white clear that went to the wrong target would be seen
    // in pixelAt().
    d->clear(CLEAR_COLOR, black, 1.0f, 0);
    d->clearTarget(target.get(), CLEAR_COLOR, white, 1.0f, 0);
    EXPECT_EQ(d->getRenderTarget(), d->getWindow());
    EXPECT_RGB_NEAR(pixelAt(8, 8), 0, 0, 0, 0);
    EXPECT_RGB_NEAR(texel(readBack(target.get()), 16, 8, 8), 255, 255, 255, 0);
}

TEST_F(GLFboRenderTargetManagerTest, CopyRectOfEqualSizeCopiesTheWindow)
{
    std::unique_ptr<ITextureObject> texture(colorTexture(32));
    RenderTextureDesc desc;
    desc.colorTexture = texture.get();
    std::unique_ptr<IRenderTexture> target(d->createRenderTexture(desc));
    ASSERT_NE(target, nullptr);
    paintWindow();
    // The source spans columns 144 to 175 and the window changes colour at 160, so the edge lands
    // on target column 160 - 144 = 16. Probing columns 15 and 16 catches a shift of a single
    // pixel.
    EXPECT_EQ(d->copyFramebufferRect(d->getWindow(), 144, 100, 32, 32, target.get(), 0, 0, 32, 32), 0);
    std::vector<uint8_t> pixels = readBack(target.get());
    EXPECT_RGB_NEAR(texel(pixels, 32, 2, 16), 255, 255, 0, 0);
    EXPECT_RGB_NEAR(texel(pixels, 32, 15, 16), 255, 255, 0, 0);
    EXPECT_RGB_NEAR(texel(pixels, 32, 16, 16), 0, 0, 255, 0);
    // The copy must not leave a texture bound on unit 0.
    EXPECT_EQ(d->getTexture(0), nullptr);
}

TEST_F(GLFboRenderTargetManagerTest, ScaledCopyGoesThroughAPowerOfTwoScratchTexture)
{
    std::unique_ptr<ITextureObject> texture(colorTexture(32));
    RenderTextureDesc desc;
    desc.colorTexture = texture.get();
    std::unique_ptr<IRenderTexture> target(d->createRenderTexture(desc));
    ASSERT_NE(target, nullptr);
    paintWindow();
    // Blending is switched on so that the checks after the copy can show that the copy turned it
    // off.
    d->setBlendFunc(BLEND_SRC_ALPHA, BLEND_ONE_MINUS_SRC_ALPHA);
    // 64 x 64 from x = 128: half yellow, half blue, halved into 32 x 32.
    EXPECT_EQ(d->copyFramebufferRect(d->getWindow(), 128, 80, 64, 64, target.get(), 0, 0, 32, 32), 0);
    ASSERT_NE(manager->getScratchTexture(), nullptr);
    EXPECT_EQ(manager->getScratchTexture()->getWidth(), 64);
    EXPECT_EQ(d->getRenderTarget(), d->getWindow());
    std::vector<uint8_t> pixels = readBack(target.get());
    // Columns are halved: target column 4 comes from about window column 137, which is yellow, and
    // column 28 from about 185, which is blue. The tolerance of 2 allows for rounding in the
    // scaled draw.
    EXPECT_RGB_NEAR(texel(pixels, 32, 4, 16), 255, 255, 0, 2);
    EXPECT_RGB_NEAR(texel(pixels, 32, 28, 16), 0, 0, 255, 2);

    // The states the copy switched off stay off; the blend cache did not see it.
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    // The device still remembers this blend mode, so the repeated call is dropped as no change and
    // GL_BLEND stays disabled.
    d->setBlendFunc(BLEND_SRC_ALPHA, BLEND_ONE_MINUS_SRC_ALPHA);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    // A different mode brings the remembered state back in line with GL; otherwise a later test
    // asking for alpha blending would not get it.
    d->setBlendFunc(BLEND_ONE, BLEND_ZERO);

    EXPECT_EQ(d->copyFramebufferRect(d->getWindow(), 0, 0, 300, 200, target.get(), 0, 0, 32, 32), 0);
    // Each side is rounded up to a power of two on its own: 300 gives 512 and 200 gives 256. The
    // 64 x 64 scratch texture of the first copy was too small and had to be replaced.
    EXPECT_EQ(manager->getScratchTexture()->getWidth(), 512);
    EXPECT_EQ(manager->getScratchTexture()->getHeight(), 256);
}

TEST_F(GLFboRenderTargetManagerTest, CopyRectRefusesRenderTextureSourcesAndWindowDestinations)
{
    std::unique_ptr<ITextureObject> texture(colorTexture(16));
    RenderTextureDesc desc;
    desc.colorTexture = texture.get();
    std::unique_ptr<IRenderTexture> target(d->createRenderTexture(desc));
    ASSERT_NE(target, nullptr);
    const float white[4] = {1, 1, 1, 1};
    d->clearTarget(target.get(), CLEAR_COLOR, white, 1.0f, 0);
    // The two cases answer differently: a render texture as source returns 1, while the window as
    // destination returns 0.
    EXPECT_EQ(d->copyFramebufferRect(target.get(), 0, 0, 16, 16, target.get(), 0, 0, 16, 16), 1);
    EXPECT_EQ(d->copyFramebufferRect(d->getWindow(), 0, 0, 16, 16, d->getWindow(), 0, 0, 16, 16), 0);
    EXPECT_RGB_NEAR(texel(readBack(target.get()), 16, 8, 8), 255, 255, 255, 0);
}

TEST_F(GLFboRenderTargetManagerTest, DepthBuffersArePooledBySizeAndFormat)
{
    std::unique_ptr<ITextureObject> first(colorTexture(64));
    std::unique_ptr<ITextureObject> second(colorTexture(64));
    RenderTextureDesc desc;
    desc.hasDepth = 1;
    desc.colorTexture = first.get();
    // Raw pointers are used because the test has to delete the targets one at a time and look at
    // the pool in between.
    IRenderTexture* a = d->createRenderTexture(desc);
    desc.colorTexture = second.get();
    IRenderTexture* b = d->createRenderTexture(desc);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    const GLFboRenderTargetManager::BufferKey key(GL_DEPTH_COMPONENT24, 64, 64);
    // This must hold before the at() calls below, which throw when the key is missing.
    ASSERT_EQ(manager->getPool().count(key), 1u);
    // Targets of equal depth format and size share one buffer, and each holds a reference. The
    // entry goes away with the last one, so deleting a leaves the buffer in place for b.
    EXPECT_EQ(manager->getPool().at(key).references, 2u);
    delete a;
    EXPECT_EQ(manager->getPool().at(key).references, 1u);
    delete b;
    EXPECT_EQ(manager->getPool().count(key), 0u);
    manager->releaseBuffer(GL_DEPTH_COMPONENT24, 64, 64); // not in the pool: no change
    EXPECT_TRUE(manager->getPool().empty());
}

TEST_F(GLFboRenderTargetManagerTest, CreationFailuresLeaveTheirCode)
{
    RenderTextureDesc none;
    EXPECT_EQ(d->createRenderTexture(none), nullptr);
    EXPECT_EQ(d->getLastError(), RDE_NO_COLOR_TEXTURE);

    // llvmpipe takes no separate stencil buffer beside a depth buffer.
    std::unique_ptr<ITextureObject> texture(colorTexture(16));
    RenderTextureDesc both;
    both.colorTexture = texture.get();
    both.hasDepth = 1;
    both.hasStencil = 1;
    both.stencilFormat = 3;
    // The refusal depends on the driver. Where a format is found for 24 depth and 8 stencil bits,
    // the checks are skipped and the test ends here.
    if (d->chooseRenderTargetFormat(24, 8, &both.format, 1) == PF_UNKNOWN) {
        EXPECT_EQ(d->createRenderTexture(both), nullptr);
        EXPECT_EQ(d->getLastError(), RDE_UNSUPPORTED_STENCIL_BUFFER);
        EXPECT_TRUE(manager->getPool().empty()); // the refused texture gave its buffers back
    }
}

TEST_F(GLFboRenderTargetManagerTest, DepthTextureTargetGetsNoDepthBuffer)
{
    ASSERT_TRUE(d->supportsDepthTextureTargets());
    TextureDesc desc;
    desc.width = desc.height = 32;
    desc.format = PF_DEPTH24;
    desc.mipLevels = 0;
    desc.usage = TextureDesc::USAGE_RENDER_TARGET;
    std::unique_ptr<ITextureObject> depth(d->createTexture(desc));
    RenderTextureDesc targetDesc;
    targetDesc.colorTexture = depth.get();
    // Depth is requested on purpose: the depth texture itself takes the depth attachment, so the
    // request must not produce a second buffer. Format 0 below means that there is none.
    targetDesc.hasDepth = 1;
    std::unique_ptr<IRenderTexture> target(d->createRenderTexture(targetDesc));
    ASSERT_NE(target, nullptr) << IRenderDevice::getErrorText(d->getLastError());
    EXPECT_EQ(static_cast<GLFboRenderTexture*>(target.get())->getDepthFormat(), 0u);
    d->setRenderTarget(target.get());
    // GL_NONE is 0, so starting from -1 keeps a query that wrote nothing from passing as the
    // expected answer.
    GLint drawBuffer = -1;
    glGetIntegerv(GL_DRAW_BUFFER, &drawBuffer);
    EXPECT_EQ(drawBuffer, GL_NONE);
    d->setRenderTarget(nullptr);

    const int maxAttachments = d->getMaxDrawBuffers();
    // Attachments count from 0, so this index is one past the last. The call must fail and leave
    // the texture in slot 0 as it was.
    EXPECT_FALSE(target->attachTexture(unsigned(maxAttachments), depth.get(), 0, 0));
    EXPECT_EQ(target->getTexture(), depth.get());
}

TEST_F(GLFboRenderTargetManagerTest, FormatChoiceFollowsTheProbe)
{
    const int candidates[2] = {PF_BYTE_RGB24, PF_BYTE_RGBA32};
    // The candidates are in order of preference: PF_BYTE_RGBA32 is usable as well, as the other
    // tests show, yet the first one that works is returned.
    EXPECT_EQ(d->chooseRenderTargetFormat(24, 0, candidates, 2), PF_BYTE_RGB24);
    const int depthOnly[1] = {PF_DEPTH24};
    EXPECT_EQ(d->chooseRenderTargetFormat(0, 0, depthOnly, 1), PF_DEPTH24);
}

TEST_F(GLFboRenderTargetManagerTest, BindingARenderTargetTextureRegeneratesItsMips)
{
    TextureDesc desc;
    desc.width = desc.height = 32;
    desc.format = PF_BYTE_RGBA32;
    desc.usage = TextureDesc::USAGE_RENDER_TARGET; // full chain
    std::unique_ptr<ITextureObject> texture(d->createTexture(desc));
    RenderTextureDesc targetDesc;
    targetDesc.colorTexture = texture.get();
    std::unique_ptr<IRenderTexture> target(d->createRenderTexture(targetDesc));
    ASSERT_NE(target, nullptr);
    const float green[4] = {0, 1, 0, 1};
    // The clear writes the base level only, so the smaller levels hold no green until they are
    // generated again.
    d->clearTarget(target.get(), CLEAR_COLOR, green, 1.0f, 0);

    // Binding is what triggers the regeneration, so it has to come after the clear and before the
    // read.
    d->setTexture(0, texture.get());
    uint8_t smallest[4] = {};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Level 5 of a 32 pixel texture is 32 >> 5 = 1 pixel, so the four bytes are enough. The call
    // reads the bound texture, which is why unit 0 is emptied only afterwards.
    glGetTexImage(GL_TEXTURE_2D, 5, GL_RGBA, GL_UNSIGNED_BYTE, smallest); // the 1 x 1 level
    d->setTexture(0, nullptr);
    EXPECT_EQ(smallest[0], 0);
    // The buffer started as zeros, so this green value is the check that proves the level was
    // written.
    EXPECT_EQ(smallest[1], 255);
}
