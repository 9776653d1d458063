// Screen overlays: where the quad lands and which texels it shows, tint
// and blending, the state left behind, uploads only after real changes,
// and the two eyes of stereo.
#include "scenegraph/Overlay.h"

#include "support/FakeShaderDevice.h"
#include "render/ITextureObject.h"
#include "render/IVertexBuffer.h"
#include "render/IVertexDeclaration.h"
#include "support/RenderTestSupport.h"
#include "render/TextureDesc.h"
#include "render/TextureResource.h"
#include "render/VertexBufferDesc.h"
#include "render/VertexDeclarationDesc.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using rendertest::pixelAt;

namespace {

// Small sizes that keep the expected pixels whole: half the width is 80, a quarter of the height
// is 30.
const int WIDTH = 160;
const int HEIGHT = 120;

// One window and device serve the whole suite, while gtest builds a new fixture for each test.
// State left on the device therefore carries over unless SetUp resets it.
class OverlayTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        window_ = new rendertest::TestWindow();
        ASSERT_TRUE(window_->open(WIDTH, HEIGHT));
    }
    static void TearDownTestSuite()
    {
        // The declaration was made by this window's device, so it has to go before the window
        // does.
        Overlay::releaseSharedDeclaration();
        delete window_;
        window_ = nullptr;
    }

    void SetUp() override
    {
        // A failed assertion in SetUpTestSuite leaves that function early but does not clear
        // window_, so each test checks for a usable window again.
        ASSERT_NE(window_->window(), nullptr);
        device = window_->device();
        device->setViewport(0, 0, WIDTH, HEIGHT);
        device->setCullMode(CULL_NONE);
        // Blue is the background the tests expect wherever no overlay was drawn.
        clear(0, 0, 1);
        context.device = device;
        context.width = WIDTH;
        context.height = HEIGHT;
    }

    void clear(float r, float g, float b)
    {
        const float colour[4] = {r, g, b, 1};
        device->clear(CLEAR_COLOR | CLEAR_DEPTH, colour, 1.0f, 0);
    }

    // A texture of width x height RGBA texels, rows from the bottom (t = 0) up,
    // with one reference for the overlay to take over.
    Texture* texture(int width, int height, const std::vector<uint8_t>& rgba)
    {
        TextureDesc desc;
        // Borrows the vector's memory. It has to last until createTexture returns, which a
        // temporary argument such as the one in white() does.
        desc.data = rgba.data();
        desc.width = width;
        desc.height = height;
        desc.format = PF_BYTE_RGBA32;
        desc.mipLevels = 0;
        // Point sampling keeps texels from mixing, so a pixel near a corner shows the pure colour
        // of one texel.
        desc.minFilter = desc.magFilter = FILTER_POINT;
        desc.mipFilter = FILTER_NONE;
        desc.wrapS = desc.wrapT = WRAP_CLAMP_TO_EDGE;
        // The counter gives each texture in a test its own name.
        Texture* resource = new Texture("overlay texture " + std::to_string(++textures_), device->createTexture(desc));
        resource->addRef();
        return resource;
    }
    // White leaves the tint as it is, so the pixels show the overlay's colour directly.
    Texture* white() { return texture(1, 1, {255, 255, 255, 255}); }

    static rendertest::TestWindow* window_;
    SdlGLRenderDevice* device = nullptr;
    OverlayRenderContext context;
    int textures_ = 0;
};

rendertest::TestWindow* OverlayTest::window_ = nullptr;

}  // namespace

TEST_F(OverlayTest, AFullTargetOverlayShowsUVZeroBottomLeftAndOneTopRight)
{
    const std::vector<uint8_t> quadrants = {255, 0, 0, 255, 0, 255, 0, 255,      // bottom: red, green
                                            0, 0, 255, 255, 255, 255, 255, 255}; // top: blue, white
    Overlay overlay("full", texture(2, 2, quadrants), 0, 0, 1, 1, 0, 0, 1, 1);
    EXPECT_STREQ(overlay.getClassName(), "Overlay");
    // Black instead of the usual blue, or the blue quadrant would look right even with nothing
    // drawn.
    clear(0, 0, 0);
    overlay.render(context);
    EXPECT_RGB_NEAR(pixelAt(2, 2), 255, 0, 0, 1);
    EXPECT_RGB_NEAR(pixelAt(WIDTH - 3, 2), 0, 255, 0, 1);
    EXPECT_RGB_NEAR(pixelAt(2, HEIGHT - 3), 0, 0, 255, 1);
    EXPECT_RGB_NEAR(pixelAt(WIDTH - 3, HEIGHT - 3), 255, 255, 255, 1);

    // Swapped UV corners mirror the image left to right.
    const float mirrored[8] = {1, 0, 1, 1, 0, 0, 0, 1};
    // The pairs run bottom left, top left, bottom right, top right. The bottom left corner now has
    // u = 1 and shows green, and the top right has u = 0 and shows blue.
    overlay.setUVs(mirrored);
    overlay.render(context);
    EXPECT_RGB_NEAR(pixelAt(2, 2), 0, 255, 0, 1);
    EXPECT_RGB_NEAR(pixelAt(WIDTH - 3, HEIGHT - 3), 0, 0, 255, 1);
}

TEST_F(OverlayTest, APartialOverlayCoversOnlyItsRectangle)
{
    Overlay overlay("part", white(), 0.1f, 0.1f, 0.2f, 0.2f, 0, 0, 1, 1);
    // Replaces the rectangle from the constructor. Across, 0.5 * 160 = 80 and 0.25 * 160 = 40
    // pixels; up, 0.25 * 120 = 30 and 0.5 * 120 = 60 pixels.
    overlay.setDimension(0.5f, 0.25f, 0.25f, 0.5f);
    overlay.setColor(1, 1, 0, 1);
    overlay.render(context);
    // Pixels 80..119 across, 30..89 up.
    EXPECT_RGB_NEAR(pixelAt(82, 32), 255, 255, 0, 1);
    EXPECT_RGB_NEAR(pixelAt(117, 87), 255, 255, 0, 1);
    // The next four samples lie three pixels outside each edge, left, right, below and above, and
    // must still show the background.
    EXPECT_RGB_NEAR(pixelAt(77, 60), 0, 0, 255, 1);
    EXPECT_RGB_NEAR(pixelAt(122, 60), 0, 0, 255, 1);
    EXPECT_RGB_NEAR(pixelAt(100, 27), 0, 0, 255, 1);
    EXPECT_RGB_NEAR(pixelAt(100, 92), 0, 0, 255, 1);
}

TEST_F(OverlayTest, TheAlphaOfTheTintBlendsOverTheFrameAndStateIsRestored)
{
    Overlay overlay("blend", white(), 0, 0, 1, 1, 0, 0, 1, 1);
    overlay.setColor(1, 0, 0, 0.5f);
    device->disableDepthTest();
    // The overlay must choose its own blend function: with this one, red over blue would give 255,
    // 0, 255.
    device->setBlendFunc(BLEND_ONE, BLEND_ONE);
    // A layout left set by earlier drawing (positions only) must not be used.
    VertexDeclarationDesc positionsOnly;
    positionsOnly.position.type = VET_FLOAT3;
    std::unique_ptr<IVertexDeclaration> stale(device->createVertexDeclaration(positionsOnly));
    device->setVertexDeclaration(stale.get());
    overlay.render(context);
    // Half of the red tint plus half of the blue background is 127.5 in each channel, hence the
    // tolerance of 2.
    EXPECT_RGB_NEAR(pixelAt(80, 60), 128, 0, 128, 2);
    // The depth test was off before the call and is on after it, so render leaves a fixed state
    // behind and does not bring back the caller's.
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_EQ(device->getTexture(0), nullptr);
}

TEST_F(OverlayTest, VertexDataIsUploadedOnlyAfterARealChange)
{
    Overlay overlay("uploads", white(), 0.1f, 0.1f, 0.2f, 0.2f, 0, 0, 1, 1);
    EXPECT_TRUE(overlay.isDirty());
    overlay.render(context);
    EXPECT_FALSE(overlay.isDirty());
    EXPECT_EQ(overlay.getUploadCount(), 1u);

    // The values the constructor derived from its corners 0, 0, 1, 1. Setting equal values must
    // not mark the overlay dirty.
    const float sameUVs[8] = {0, 0, 0, 1, 1, 0, 1, 1};
    overlay.setUVs(sameUVs);
    overlay.setColor(1, 1, 1, 1);
    overlay.setDimension(0.1f, 0.1f, 0.2f, 0.2f);
    EXPECT_FALSE(overlay.isDirty());
    overlay.render(context);
    EXPECT_EQ(overlay.getUploadCount(), 1u);

    const struct {
        const char* name;
        std::function<void(Overlay&)> change;
    } changes[] = {
        {"colour", [](Overlay& o) { o.setColor(1, 1, 1, 0.9f); }},
        {"one UV", [](Overlay& o) {
             // Differs from the current corners in the last value alone, so the comparison has to
             // cover all eight.
             float uvs[8] = {0, 0, 0, 1, 1, 0, 1, 0.5f};
             o.setUVs(uvs);
         }},
        {"height", [](Overlay& o) { o.setDimension(0.1f, 0.1f, 0.2f, 0.3f); }},
    };
    // The changes build up on the same overlay, and each must cost exactly one more upload.
    unsigned expected = 1;
    for (const auto& c : changes) {
        SCOPED_TRACE(c.name);
        c.change(overlay);
        EXPECT_TRUE(overlay.isDirty());
        overlay.render(context);
        EXPECT_EQ(overlay.getUploadCount(), ++expected);
    }

    // The vertices are in pixels, so a new target size needs them again.
    context.width = WIDTH / 2;
    // No setter was called, so render itself has to notice the new width.
    overlay.render(context);
    EXPECT_EQ(overlay.getUploadCount(), expected + 1);
}

namespace {

class FakeVertexBuffer : public IVertexBuffer {
public:
    explicit FakeVertexBuffer(unsigned size) : size_(size) {}
    void* lock(unsigned, unsigned, int) override { return nullptr; }
    void unlock() override {}
    bool isLocked() override { return false; }
    void getData(unsigned, unsigned, void*) override {}
    // Keeps the size and drops the data. Since lock returns null, vertices have to arrive through
    // this call.
    void setData(unsigned, unsigned size, const void*, bool) override { uploaded = size; }
    unsigned getSize() override { return size_; }
    unsigned uploaded = 0;

private:
    unsigned size_;
};

class FakeDeclaration : public IVertexDeclaration {
public:
    // Has to agree with the overlay's vertex size; the stereo test expects a buffer of six times
    // 36 bytes.
    int getStride(unsigned) override { return 36; }
    unsigned getNumStreams() override { return 1; }
};

// Records the draw-buffer choices and draws an overlay makes.
class EyeRecordingDevice : public fakedevice::FakeShaderDevice {
public:
    IVertexBuffer* createVertexBuffer(const VertexBufferDesc& desc) override
    {
        bufferSize = desc.size;
        bufferUsage = desc.usage;
        return new FakeVertexBuffer(desc.size);
    }
    IVertexDeclaration* createVertexDeclaration(const VertexDeclarationDesc&) override
    {
        return new FakeDeclaration();
    }
    void setDrawBuffer(int buffer) override { calls.push_back("buffer " + std::to_string(buffer)); }
    void drawPrimitives(unsigned count, unsigned first, int type, unsigned, unsigned) override
    {
        calls.push_back("draw " + std::to_string(count) + " " + std::to_string(first) + " " + std::to_string(type));
    }
    // Buffer choices and draws share one list, so a test can check their order against each other.
    std::vector<std::string> calls;
    unsigned bufferSize = 0;
    unsigned bufferUsage = 0;
};

}  // namespace

TEST(OverlayStereoTest, InStereoTheQuadGoesIntoBothEyes)
{
    EyeRecordingDevice device;
    // No texture is given, so render has to cope with null.
    Overlay overlay("stereo", nullptr, 0, 0, 1, 1, 0, 0, 1, 1);
    OverlayRenderContext context;
    context.device = &device;
    context.width = 640;
    context.height = 480;
    overlay.render(context);
    // Without stereo the draw buffer is left alone, and the quad goes out in one call of six
    // vertices.
    EXPECT_EQ(device.calls, std::vector<std::string>({"draw 6 0 0"}));
    EXPECT_EQ(device.bufferSize, 6u * 36u);
    EXPECT_EQ(device.bufferUsage, 12u);

    // Drops the first call's record, so the list below holds the stereo pass by itself.
    device.calls.clear();
    context.stereo = true;
    overlay.render(context);
    // Each eye's buffer is chosen before its draw, and both draws use the same six vertices.
    EXPECT_EQ(device.calls, std::vector<std::string>({"buffer 1", "draw 6 0 0", "buffer 2", "draw 6 0 0"}));
    // The shared declaration outlives the overlay. It came from this local device, so it is
    // released before the device goes out of scope.
    Overlay::releaseSharedDeclaration();
}
