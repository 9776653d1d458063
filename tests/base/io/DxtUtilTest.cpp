// S3TC block decoding against texels worked out by hand from the format:
// RGB565 end points widened by bit repetition, the in-between colours at a
// third and two thirds (or the middle and transparent black), 4-bit DXT3
// alphas times 17, and DXT5's eight- and six-step alpha ramps.
#include "base/io/DxtUtil.h"

#include "base/io/ImageInfo.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

typedef std::array<int, 4> Texel;

Texel texelAt(const uint8_t* rgba, int index)
{
    return Texel{rgba[index * 4], rgba[index * 4 + 1], rgba[index * 4 + 2], rgba[index * 4 + 3]};
}

TEST(DxtUtilTest, BlocksDecodeToTheirPaletteTexels)
{
    // Index rows: texels 0..3 of row 0 take colours 0, 1, 2, 3; the other
    // rows take colour 0, 1, 2 and 3 throughout.
    const uint8_t rows[4] = {0xE4, 0x55, 0xAA, 0xFF};
    const struct {
        const char* name;
        int layout;
        std::vector<uint8_t> block;
        std::vector<std::pair<int, Texel>> texels;
    } cases[] = {
        {"DXT1, four colours from red to blue",
         IL_DXT1,
         {0x00, 0xF8, 0x1F, 0x00, rows[0], rows[1], rows[2], rows[3]},
         {{0, {255, 0, 0, 255}}, {1, {0, 0, 255, 255}}, {2, {170, 0, 85, 255}}, {3, {85, 0, 170, 255}},
          {4, {0, 0, 255, 255}}, {15, {85, 0, 170, 255}}}},
        {"DXT1, three colours and transparent black",
         IL_DXT1,
         {0x1F, 0x00, 0x00, 0xF8, rows[0], rows[1], rows[2], rows[3]},
         {{0, {0, 0, 255, 255}}, {1, {255, 0, 0, 255}}, {2, {128, 0, 128, 255}}, {3, {0, 0, 0, 0}},
          {12, {0, 0, 0, 0}}}},
        {"DXT1, widened grey 0x8410 and white",
         IL_DXT1,
         {0xFF, 0xFF, 0x10, 0x84, 0x00, 0x00, 0x00, 0x55},
         {{0, {255, 255, 255, 255}}, {12, {132, 130, 132, 255}}}},
        {"DXT3, four-bit alphas; its colours always have four steps",
         IL_DXT3,
         {0x0F, 0x08, 0, 0, 0, 0, 0, 0xF0, 0x1F, 0x00, 0x00, 0xF8, rows[0], rows[1], rows[2], rows[3]},
         {{0, {0, 0, 255, 255}}, {1, {255, 0, 0, 0}}, {2, {85, 0, 170, 136}}, {3, {170, 0, 85, 0}},
          {15, {170, 0, 85, 255}}}},
        {"DXT5, eight-step alpha ramp",
         IL_DXT5,
         // Alpha indices 0, 1, 2, 7 for texels 0..3 (3 bits each, texel 0 lowest).
         {255, 0, 0x88, 0x0E, 0, 0, 0, 0, 0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0},
         {{0, {255, 0, 0, 255}}, {1, {255, 0, 0, 0}}, {2, {255, 0, 0, 219}}, {3, {255, 0, 0, 36}},
          {4, {255, 0, 0, 255}}}},
        {"DXT5, six-step ramp with 0 and 255",
         IL_DXT5,
         // Alpha indices 2, 5, 6, 7 for texels 0..3.
         {0, 255, 0xAA, 0x0F, 0, 0, 0, 0, 0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0},
         {{0, {255, 0, 0, 51}}, {1, {255, 0, 0, 204}}, {2, {255, 0, 0, 0}}, {3, {255, 0, 0, 255}},
          {4, {255, 0, 0, 0}}}},
    };
    for (const auto& c : cases) {
        uint8_t rgba[64];
        DxtUtil::decodeBlock(c.layout, c.block.data(), rgba);
        for (const auto& expected : c.texels)
            EXPECT_EQ(expected.second, texelAt(rgba, expected.first)) << c.name << ", texel " << expected.first;
    }
}

// A 6 x 6 level is 2 x 2 blocks, each overhanging by two rows or columns.
TEST(DxtUtilTest, LevelsPlaceEachBlockAndCutTheOverhang)
{
    // Four solid blocks: red, green / blue, white.
    const uint16_t colours[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
    std::vector<uint8_t> blocks;
    for (uint16_t colour : colours) {
        const uint8_t block[8] = {uint8_t(colour), uint8_t(colour >> 8), 0, 0, 0, 0, 0, 0};
        blocks.insert(blocks.end(), block, block + 8);
    }
    std::vector<uint8_t> rgba(6 * 6 * 4, 7);
    ASSERT_TRUE(DxtUtil::decodeLevel(IL_DXT1, 6, 6, blocks.data(), blocks.size(), rgba.data()));
    const struct {
        int x, y;
        Texel texel;
    } probes[] = {
        {0, 0, {255, 0, 0, 255}}, {3, 3, {255, 0, 0, 255}}, {4, 0, {0, 255, 0, 255}}, {5, 3, {0, 255, 0, 255}},
        {0, 4, {0, 0, 255, 255}}, {3, 5, {0, 0, 255, 255}}, {4, 4, {255, 255, 255, 255}}, {5, 5, {255, 255, 255, 255}},
    };
    for (const auto& p : probes)
        EXPECT_EQ(p.texel, texelAt(rgba.data(), p.y * 6 + p.x)) << p.x << ", " << p.y;

    EXPECT_FALSE(DxtUtil::decodeLevel(IL_DXT1, 6, 6, blocks.data(), blocks.size() - 1, rgba.data()));
    EXPECT_FALSE(DxtUtil::decodeLevel(IL_RGBA, 6, 6, blocks.data(), blocks.size(), rgba.data()));
}

} // namespace
