// Processor-side mip generation.
#include "render/SoftwareMipUtil.h"

#include "base/3d/PixelFormat.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

TEST(SoftwareMipUtil, OddSidesLoseTheirLastRowAndColumn)
{
    // 5 x 3 RGB: texel (x, y) = (x + 10 * y, 0, 0); level 1 is 2 x 1 from the
    // first four columns of the first two rows.
    uint8_t base[5 * 3 * 3] = {};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            base[(y * 5 + x) * 3] = uint8_t(x * 8 + y * 80);
    std::vector<unsigned char> out;
    ASSERT_TRUE(SoftwareMipUtil::generate(base, 5, 3, 1, PF_BYTE_RGB24, 1, 1, out));
    ASSERT_EQ(out.size(), 2u * 1u * 3u);
    // Eight samples (the two z choices are the same texel), sum >> 3.
    EXPECT_EQ(out[0], (2 * (0 + 8 + 80 + 88)) >> 3);
    EXPECT_EQ(out[3], (2 * (16 + 24 + 96 + 104)) >> 3);
}

TEST(SoftwareMipUtil, BytesTruncate)
{
    const uint8_t base[2 * 2 * 4] = {255, 255, 255, 255, 0, 0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 0};
    std::vector<unsigned char> out;
    ASSERT_TRUE(SoftwareMipUtil::generate(base, 2, 2, 1, PF_BYTE_RGBA32, 1, 1, out));
    ASSERT_EQ(out.size(), 4u);
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(out[c], 127);
}

TEST(SoftwareMipUtil, SixteenBitLuminanceAveragesWholeValues)
{
    const uint16_t base[4] = {0x00FF, 0x0101, 0x00FF, 0x0101};
    std::vector<unsigned char> out;
    ASSERT_TRUE(SoftwareMipUtil::generate(base, 2, 2, 1, PF_L16, 1, 1, out));
    uint16_t value;
    memcpy(&value, out.data(), 2);
    EXPECT_EQ(value, 0x0100);
}

TEST(SoftwareMipUtil, FullChainOfEveryCubeFace)
{
    // 4 x 4 with six faces, face f filled with 10 * f: every level keeps its face's value.
    std::vector<float> base(4 * 4 * 6);
    for (int f = 0; f < 6; ++f)
        for (int i = 0; i < 16; ++i)
            base[f * 16 + i] = 10.0f * f;
    std::vector<unsigned char> out;
    ASSERT_TRUE(SoftwareMipUtil::generate(base.data(), 4, 4, 1, PF_FLOAT_R32, 2, 6, out));
    ASSERT_EQ(out.size(), (4u + 1u) * 6u * 4u);
    const float* levels = reinterpret_cast<const float*>(out.data());
    for (int f = 0; f < 6; ++f) {
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(levels[f * 4 + i], 10.0f * f);
        EXPECT_EQ(levels[24 + f], 10.0f * f); // level 2 follows all faces of level 1
    }
}

TEST(SoftwareMipUtil, HalfFloatsAverageAsHalfFloats)
{
    // 2 x 2 RGBA64: 1.0, 2.0, 3.0, 4.0 in the red channel average to 2.5;
    // read as 32-bit floats the same bytes would be read past the level.
    uint16_t base[2 * 2 * 4] = {};
    const float reds[4] = {1.0f, 2.0f, 3.0f, 4.0f};
    for (int i = 0; i < 4; ++i) {
        base[i * 4] = SoftwareMipUtil::floatToHalf(reds[i]);
        base[i * 4 + 3] = SoftwareMipUtil::floatToHalf(1.0f);
    }
    std::vector<unsigned char> out;
    ASSERT_TRUE(SoftwareMipUtil::generate(base, 2, 2, 1, PF_FLOAT_RGBA64, 1, 1, out));
    ASSERT_EQ(out.size(), 8u);
    uint16_t texel[4];
    memcpy(texel, out.data(), 8);
    EXPECT_EQ(SoftwareMipUtil::halfToFloat(texel[0]), 2.5f);
    EXPECT_EQ(SoftwareMipUtil::halfToFloat(texel[1]), 0.0f);
    EXPECT_EQ(SoftwareMipUtil::halfToFloat(texel[3]), 1.0f);
}

TEST(SoftwareMipUtil, HalfConversionRoundTrips)
{
    const float values[] = {0.0f, -0.0f, 1.0f, -2.5f, 65504.0f, 0.000061035156f, 5.9604645e-08f, 0.333251953125f};
    for (float v : values)
        EXPECT_EQ(SoftwareMipUtil::halfToFloat(SoftwareMipUtil::floatToHalf(v)), v) << v;
    EXPECT_EQ(SoftwareMipUtil::floatToHalf(1.0f), 0x3C00);
    EXPECT_EQ(SoftwareMipUtil::floatToHalf(100000.0f), 0x7C00); // overflow to infinity
}

TEST(SoftwareMipUtil, CompressedFormatsAreNotFiltered)
{
    const uint8_t block[8] = {};
    std::vector<unsigned char> out;
    EXPECT_FALSE(SoftwareMipUtil::generate(block, 4, 4, 1, PF_DXT1, 2, 1, out));
    EXPECT_TRUE(out.empty());
}
