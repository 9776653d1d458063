// The renderer's shared level targets on the test display: textures of one
// size class share a target, and each one attached is cleared and drawn
// whole, whatever size the target was made with.
#include "scenegraph/renderer/RenderTargetLevelUtil.h"

#include "support/RenderTestSupport.h"
#include "scenegraph/renderer/SceneRendererSettings.h"

#include "base/3d/PixelFormat.h"
#include "render/IRenderTexture.h"
#include "render/ITextureObject.h"
#include "render/TextureDesc.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using rendertest::Rgb;

namespace {

class RenderTargetLevelUtilTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(window_.open(160, 120));
        device_ = window_.device();
        settings_.reset(new SceneRendererSettings(device_, nullptr));
    }
    void TearDown() override
    {
        if (device_)
            device_->setRenderTarget(nullptr);
        settings_.reset();
        textures_.clear();
        window_.close();
    }

    ITextureObject* texture(int size, int format)
    {
        TextureDesc desc;
        desc.width = desc.height = size;
        desc.format = format;
        desc.mipLevels = 0;
        desc.minFilter = desc.magFilter = FILTER_POINT;
        desc.mipFilter = FILTER_NONE;
        desc.usage = TextureDesc::USAGE_RENDER_TARGET;
        textures_.emplace_back(device_->createTexture(desc));
        return textures_.back().get();
    }
    // The texel (x, y) of a whole read-back, rows bottom first.
    static Rgb texel(const std::vector<uint8_t>& pixels, int size, int x, int y)
    {
        const size_t at = (size_t(y) * size + x) * 3;
        return Rgb{pixels[at], pixels[at + 1], pixels[at + 2]};
    }

    rendertest::TestWindow window_;
    IRenderDevice* device_ = nullptr;
    std::unique_ptr<SceneRendererSettings> settings_;
    std::vector<std::unique_ptr<ITextureObject>> textures_;
};

// A 64 then a 128 colour texture: one target (both clamp to the smallest
// level), made with the first one's size. Each is cleared to its own
// colour and gets a green top-right quarter drawn with the depth test on,
// so both the colour texture and the target's depth buffer must cover it
// whole.
TEST_F(RenderTargetLevelUtilTest, A64ThenA128ColourTextureShareATargetAndAreEachDrawnWhole)
{
    ITextureObject* small = texture(64, PF_BYTE_RGBA32);
    ITextureObject* large = texture(128, PF_BYTE_RGBA32);
    ASSERT_NE(nullptr, small);
    ASSERT_NE(nullptr, large);
    ASSERT_EQ(RenderTargetLevelUtil::computeLevel(64, PF_BYTE_RGBA32),
              RenderTargetLevelUtil::computeLevel(128, PF_BYTE_RGBA32));
    IRenderTexture* target = RenderTargetLevelUtil::getLevelTarget(*settings_, small);
    ASSERT_NE(nullptr, target);
    EXPECT_EQ(target, RenderTargetLevelUtil::getLevelTarget(*settings_, large));

    const float colours[2][4] = {{1, 0, 0, 1}, {0, 0, 1, 1}};
    ITextureObject* textures[2] = {small, large};
    for (int i = 0; i < 2; ++i) {
        const int size = textures[i]->getWidth();
        SCOPED_TRACE(size);
        ASSERT_TRUE(target->attachTexture(0, textures[i], 0, 0));
        device_->setRenderTarget(target);
        device_->setViewport(0, 0, size, size);
        device_->clear(CLEAR_COLOR | CLEAR_DEPTH, colours[i], 1.0f, 0);
        device_->enableDepthTest();
        device_->setCullMode(CULL_NONE);
        const std::vector<float> quarter = rendertest::quad(0, 0, 1, 1, 0);
        device_->setUserPrimitiveColor(0, 1, 0, 1);
        device_->drawUserPrimitives(quarter.data(), 0, nullptr, 0, PRIM_TRIANGLE_LIST, 6);
        device_->disableDepthTest();
        device_->setRenderTarget(nullptr);

        std::vector<uint8_t> pixels(target->getPixelDataSize());
        ASSERT_EQ(size_t(size) * size * 3, pixels.size()) << "the whole texture is read back";
        target->readPixels(pixels.data(), device_);
        const int r = colours[i][0] > 0 ? 255 : 0;
        const int b = colours[i][2] > 0 ? 255 : 0;
        EXPECT_RGB_NEAR(texel(pixels, size, 1, 1), r, 0, b, 0);
        EXPECT_RGB_NEAR(texel(pixels, size, size - 2, 1), r, 0, b, 0);
        EXPECT_RGB_NEAR(texel(pixels, size, 1, size - 2), r, 0, b, 0);
        EXPECT_RGB_NEAR(texel(pixels, size, size / 2 + 1, size / 2 + 1), 0, 255, 0, 0);
        EXPECT_RGB_NEAR(texel(pixels, size, size - 2, size - 2), 0, 255, 0, 0);
    }
}

} // namespace
