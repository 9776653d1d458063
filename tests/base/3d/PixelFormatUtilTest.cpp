// Sizes and channel counts from the pixel-format table.
#include "base/3d/PixelFormatUtil.h"

#include <gtest/gtest.h>

namespace {

// Checks the pixel-format lookups against values worked out by hand. Memory sizes come from a list
// of cases, component counts from an array indexed by format, and the remaining tests read single
// table rows or loop over the formats to compare names and pixel sizes. Format numbers outside the
// table are tried too, and must give neutral results.
struct SizeCase {
    int width, height, format, depth;
    unsigned int expected;
};

TEST(PixelFormatUtilTest, MemorySizeFollowsBlockAndPixelRules) {
    // Compressed sizes count whole 4x4 blocks: 5x5 in PF_DXT5 needs 2x2 blocks of 16 bytes, so 64.
    // Other formats multiply pixels by bytes: 2 x 3 x 2 at 16 bytes gives 192.
    const SizeCase cases[] = {
        {1, 1, PF_DXT1, 1, 8},
        {5, 5, PF_DXT5, 1, 64},
        {3, 2, PF_BYTE_RGB24, 1, 18},
        {4, 4, PF_DXT1_A, 7, 8},   // depth ignored for compressed formats
        {8, 4, PF_DXT3, 1, 32},
        {2, 3, PF_FLOAT_RGBA128, 2, 192},
        {16, 16, PF_L8, 1, 256},
        {3, 3, PF_DEPTH24, 1, 36},
        {7, 1, PF_UNKNOWN, 1, 0},
    };
    for (const SizeCase& c : cases)
        EXPECT_EQ(c.expected, PixelFormatUtil::getMemorySize(c.width, c.height, c.format, c.depth))
            << PixelFormatUtil::getName(c.format) << " " << c.width << "x" << c.height;
}

TEST(PixelFormatUtilTest, MemorySize64DoesNotWrap) {
    // The product is 2 to the power 36, beyond 32 bits. The cast on the first factor makes the
    // expected side 64-bit too.
    EXPECT_EQ(uint64_t(65536) * 65536 * 16,
              PixelFormatUtil::getMemorySize64(65536, 65536, PF_FLOAT_RGBA128, 1));
}

TEST(PixelFormatUtilTest, ComponentCountsCoverEveryRow) {
    // The position is the format's value, so the order must follow the enum. A format added
    // without an entry here would be expected to have 0 components.
    const int expected[PF_COUNT] = {0, 1, 1, 1, 2, 3, 3, 4, 4, 3, 4, 4, 4, 1, 3, 4, 1, 3, 4, 4, 1, 1, 1};
    for (int format = 0; format < PF_COUNT; ++format)
        EXPECT_EQ(expected[format], PixelFormatUtil::getComponentCount(format)) << PixelFormatUtil::getName(format);
    // One step beyond either end of the table must give 0.
    EXPECT_EQ(0, PixelFormatUtil::getComponentCount(-1));
    EXPECT_EQ(0, PixelFormatUtil::getComponentCount(PF_COUNT));
}

TEST(PixelFormatUtilTest, TableRowsMatchTheirFormat) {
    EXPECT_STREQ("PF_BYTE_BGRA32", PixelFormatUtil::getName(PF_BYTE_BGRA32));
    EXPECT_STREQ("PF_UNKNOWN", PixelFormatUtil::getName(99));
    const PixelFormatDescription& bgra = PixelFormatUtil::getDescription(PF_BYTE_BGRA32);
    EXPECT_EQ(4u, bgra.bytesPerPixel);
    // Mask and shift describe the same top byte: 0xFF shifted left by 24 is 0xFF000000.
    EXPECT_EQ(0xFF000000u, bgra.blueMask);
    EXPECT_EQ(24, bgra.blueShift);
    EXPECT_TRUE(PixelFormatUtil::isCompressed(PF_DXT3));
    EXPECT_TRUE(PixelFormatUtil::hasAlpha(PF_DXT1_A));
    EXPECT_FALSE(PixelFormatUtil::hasAlpha(PF_DXT1));
    EXPECT_TRUE(PixelFormatUtil::isFloat(PF_FLOAT_R16));
    EXPECT_TRUE(PixelFormatUtil::isDepth(PF_DEPTH32));
    EXPECT_EQ(0x50u, PixelFormatUtil::getFlags(PF_L16));
    // Names are distinct and every uncompressed format has a pixel size.
    for (int format = 1; format < PF_COUNT; ++format) {
        if (!PixelFormatUtil::isCompressed(format)) {
            EXPECT_GT(PixelFormatUtil::getBytesPerPixel(format), 0u) << format;
        }
        // Starting at 0 includes the name of PF_UNKNOWN, and stopping below format compares each
        // pair once.
        for (int other = 0; other < format; ++other)
            EXPECT_STRNE(PixelFormatUtil::getName(format), PixelFormatUtil::getName(other));
    }
}

} // namespace
