// Density maps: loading from images and VKDM, region sums with clamping,
// the parallelogram scan, plain and masked writes, saving and the change
// notification of dependent groups.
#include "TerrainTestSupport.h"

#include "terrain/DensityMap.h"
#include "terrain/IDensityMapDependent.h"

#include "support/RecordingLogSink.h"

#include <sys/stat.h>
#include <unistd.h>

#include <limits>
#include <memory>

using terraintest::TerrainFixture;
using terraintest::writeImage;

namespace {

struct RecordingGroup : IDensityMapDependent {
    RecordingGroup(int offset, int channels) : offset(offset), channels(channels) {}
    int getDensityMapChannelOffset() const override { return offset; }
    int getNumDensityMapChannels() const override { return channels; }
    void onDensityMapChanged(int x, int y, int width, int height) override
    {
        calls.push_back({x, y, width, height});
    }
    int offset;
    int channels;
    std::vector<std::array<int, 4>> calls;
};

class DensityMapTest : public TerrainFixture {
protected:
    // A loaded map of the given image (first byte = pixel(x, y)).
    std::unique_ptr<DensityMap> mapOf(const char* name, int size, int bits, int typeBits,
                                      const std::function<uint8_t(int, int)>& pixel)
    {
        EXPECT_TRUE(writeImage(file(name), size, size, 1, [&](int x, int y) { return std::vector<uint8_t>{pixel(x, y)}; }));
        DensityMapDesc desc;
        desc.numChannels = bits;
        desc.numTypeIndexChannels = typeBits;
        auto map = std::make_unique<DensityMap>(file(name), DensityMap::RESOURCE_TYPE, desc);
        EXPECT_TRUE(map->load());
        return map;
    }
};

}  // namespace

TEST_F(DensityMapTest, ImageLoadKeepsTheLowBitsOfTheFirstByte)
{
    auto map = mapOf("d.png", 4, 4, 0, [](int x, int y) { return uint8_t(0xA0 | (x + y)); });
    EXPECT_EQ(map->getSize(), 4);
    EXPECT_EQ(map->getChannelValue(3, 2, 0, 4), 5u);
    EXPECT_EQ(map->getChannelValue(0, 0, 0, 4), 0u);

    DensityMapDesc desc;
    DensityMap missing(file("none.png"), DensityMap::RESOURCE_TYPE, desc);
    EXPECT_FALSE(missing.load());
    EXPECT_FALSE(missing.isLoaded());
}

TEST_F(DensityMapTest, RegionSumClampsEveryCoordinateOnItsOwn)
{
    // Value = column + 1 in 4 bits.
    auto map = mapOf("d.png", 4, 4, 0, [](int x, int) { return uint8_t(x + 1); });
    // Two columns past the right edge: column 3 counted three times a row.
    EXPECT_EQ(map->getRegionSum(3, 0, 3, 2, 0, 4, 0, -1), 2 * (3 * 4));
    EXPECT_EQ(map->getRegionSum(0, 0, 4, 1, 0, 4, -2, -1), 0 + 0 + 1 + 2);  // shift, floored at 0
    EXPECT_EQ(map->getRegionSum(0, 0, 0, 5, 0, 4, 0, -1), 0);
    EXPECT_EQ(map->getRegionSum(0, 0, -3, 5, 0, 4, 0, -1), 0);
}

TEST_F(DensityMapTest, ParallelogramScanCoversTheShape)
{
    auto map = mapOf("d.png", 16, 4, 0, [](int, int) { return uint8_t(1); });
    int count = 0;
    // Axis-aligned 3 × 3 from (2, 2): rows and columns 2 to 5 inclusive.
    EXPECT_EQ(map->getParallelogramSum(2, 2, 3, 0, 0, 3, 0, 4, 0, -1, count), 16);
    EXPECT_EQ(count, 16);
    DensityMap::Scan scan = map->rasterizeParallelogram(2, 2, 3, 0, 0, 3);
    EXPECT_EQ(scan.firstColumn, 2);
    EXPECT_EQ(scan.firstRow, 2);
    EXPECT_EQ(scan.columnCount, 4);
    EXPECT_EQ(scan.rowCount, 4);

    // A diamond inside an 8 × 8 box covers fewer texels than the box, and
    // every covered row is inside the box.
    map->getParallelogramSum(8, 2, 4, 4, -4, 4, 0, 4, 0, -1, count);
    scan = map->rasterizeParallelogram(8, 2, 4, 4, -4, 4);
    EXPECT_LT(count, scan.columnCount * scan.rowCount);
    EXPECT_GT(count, scan.columnCount * scan.rowCount / 3);
    for (int k = 0; k < scan.rowCount; ++k) {
        EXPECT_GE(scan.rowFirst[k], scan.firstColumn);
        EXPECT_LE(scan.rowLast[k], scan.firstColumn + scan.columnCount - 1);
    }
    // The middle row is the widest.
    EXPECT_GT(scan.rowLast[4] - scan.rowFirst[4], scan.rowLast[0] - scan.rowFirst[0]);

    // Entirely at negative x: only column 0.
    scan = map->rasterizeParallelogram(-10, 3, 4, 0, 0, 2);
    for (int k = 0; k < scan.rowCount; ++k) {
        EXPECT_EQ(scan.rowFirst[k], 0);
        EXPECT_EQ(scan.rowLast[k], 0);
    }
}

TEST_F(DensityMapTest, WritesEveryCoveredTexelButSumsOnlyMatchingTypes)
{
    // 2 type bits then 4 density bits; every texel type 1, density 3.
    auto map = mapOf("d.png", 8, 6, 2, [](int, int) { return uint8_t(1 | (3 << 2)); });
    int x, y, w, h, count;
    // Compare type 2 matches nothing: written all the same, sum 0.
    EXPECT_EQ(map->setParallelogram(1, 1, 1, 0, 0, 1, 2, 4, 0, 2, 9, -1, x, y, w, h, count), 0);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(map->getChannelValue(1, 1, 2, 4), 9u);
    EXPECT_EQ(map->getChannelValue(2, 2, 2, 4), 9u);
    EXPECT_EQ(map->getChannelValue(3, 3, 2, 4), 3u);
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 1);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 2);
    // Type 1 matches: the old values (9 each) are summed; the new type is written.
    EXPECT_EQ(map->setParallelogram(1, 1, 1, 0, 0, 1, 2, 4, 0, 1, 5, 2, x, y, w, h, count), 4 * 9);
    EXPECT_TRUE(map->typeIndexEquals((1 * 8 + 1) * 6, 2));
    EXPECT_EQ(map->getRegionSum(1, 1, 2, 2, 2, 4, 0, 2), 4 * 5);
    EXPECT_EQ(map->getRegionSum(1, 1, 2, 2, 2, 4, 0, 1), 0);
}

TEST_F(DensityMapTest, MaskedWriteTestsABlockOfALargerMask)
{
    auto map = mapOf("d.png", 4, 4, 0, [](int, int) { return uint8_t(0); });
    // Mask twice the size: only mask texel (3, 3) is set, which lies in the
    // 2 × 2 block of map texel (1, 1) at its last position.
    auto mask = mapOf("m.png", 8, 4, 0, [](int x, int y) { return uint8_t(x == 3 && y == 3 ? 7 : 0); });
    int x, y, w, h, count;
    map->setMaskedParallelogram(0, 0, 3, 0, 0, 3, 0, 4, 0, -1, mask.get(), 0, 4, -1, 1, 5, 6, -1, x, y, w, h, count);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(map->getChannelValue(1, 1, 0, 4), 6u);
    EXPECT_EQ(map->getRegionSum(0, 0, 4, 4, 0, 4, 0, -1), 6);
    // Mode 0 compares for equality; another mode fails every test.
    map->setMaskedParallelogram(0, 0, 3, 0, 0, 3, 0, 4, 0, -1, mask.get(), 0, 4, -1, 0, 7, 2, -1, x, y, w, h, count);
    EXPECT_EQ(count, 1);
    map->setMaskedParallelogram(0, 0, 3, 0, 0, 3, 0, 4, 0, -1, mask.get(), 0, 4, -1, 5, 0, 2, -1, x, y, w, h, count);
    EXPECT_EQ(count, 0);
}

TEST_F(DensityMapTest, SavedVkdmIsPreferredBesideTheImage)
{
    auto map = mapOf("grass.png", 4, 4, 0, [](int, int) { return uint8_t(2); });
    int x, y, w, h, count;
    map->setParallelogram(0, 0, 0, 0, 0, 0, 0, 4, 0, -1, 11, -1, x, y, w, h, count);
    ASSERT_TRUE(map->saveToFile(nullptr));  // grass.vkdm beside grass.png

    DensityMapDesc desc;
    desc.numChannels = 4;
    DensityMap reloaded(file("grass.png"), DensityMap::RESOURCE_TYPE, desc);
    ASSERT_TRUE(reloaded.load());
    EXPECT_EQ(reloaded.getChannelValue(0, 0, 0, 4), 11u);
    EXPECT_EQ(reloaded.getChannelValue(1, 0, 0, 4), 2u);

    DensityMap direct(file("grass.vkdm"), DensityMap::RESOURCE_TYPE, desc);
    ASSERT_TRUE(direct.load());
    EXPECT_EQ(direct.getSize(), 4);
}

TEST_F(DensityMapTest, ChangesReachGroupsWhoseChannelsOverlapOrWhenTypeBitsChange)
{
    auto map = mapOf("d.png", 4, 8, 2, [](int, int) { return uint8_t(0); });
    RecordingGroup low(2, 3), high(5, 3);
    map->addDependentGroup(&low);
    map->addDependentGroup(&high);
    map->notifyRegionChanged(2, 1, 1, 2, 2, 3);  // bits 3..4: only low
    EXPECT_EQ(low.calls.size(), 1u);
    EXPECT_EQ(high.calls.size(), 0u);
    map->notifyRegionChanged(1, 0, 0, 1, 1, 1);  // inside the type bits: both
    EXPECT_EQ(low.calls.size(), 2u);
    EXPECT_EQ(high.calls.size(), 1u);
    map->removeDependentGroup(&low);
    map->notifyRegionChanged(8, 0, 0, 1, 1, 0);
    EXPECT_EQ(low.calls.size(), 2u);
    EXPECT_EQ(high.calls.size(), 2u);
    EXPECT_EQ(high.calls.back()[2], 1);
}

TEST_F(DensityMapTest, ChannelRangesOutsideTheTexelAreRefusedAndLeaveTheNeighboursAlone)
{
    RecordingLogSink log;
    auto map = mapOf("r.png", 4, 4, 0, [](int, int) { return uint8_t(0x0F); });
    int rectX, rectY, rectWidth, rectHeight, count;
    struct Range {
        int first, n;
    };
    // Past the texel's 4 bits, a negative start, no bits, a whole word.
    for (Range range : {Range{2, 4}, Range{-1, 2}, Range{0, 0}, Range{0, 32}}) {
        SCOPED_TRACE(std::to_string(range.first) + " + " + std::to_string(range.n));
        log.clear();
        EXPECT_EQ(map->setParallelogram(0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, range.first, range.n, 0, -1, 0, -1,
                                        rectX, rectY, rectWidth, rectHeight, count),
                  0);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(map->getRegionSum(0, 0, 2, 2, range.first, range.n, 0, -1), 0);
        EXPECT_EQ(map->getParallelogramSum(0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, range.first, range.n, 0, -1, count),
                  0);
        EXPECT_TRUE(log.contains("refused"));
    }
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            EXPECT_EQ(map->getChannelValue(column, row, 0, 4), 0xFu);
    // The last valid range still works.
    EXPECT_EQ(map->getRegionSum(0, 0, 1, 1, 1, 3, 0, -1), 7);
}

TEST_F(DensityMapTest, ShiftNearTheIntRangeNeitherOverflowsNorLosesTheValue)
{
    // Value = column + 1 in 4 bits.
    auto map = mapOf("shift.png", 4, 4, 0, [](int x, int) { return uint8_t(x + 1); });
    const int most = std::numeric_limits<int>::max();
    const int least = std::numeric_limits<int>::min();
    // One texel: its value plus the shift saturates instead of wrapping.
    EXPECT_EQ(map->getRegionSum(0, 0, 1, 1, 0, 4, most, -1), most);
    EXPECT_EQ(map->getRegionSum(0, 0, 1, 1, 0, 4, most - 1, -1), most);
    EXPECT_EQ(map->getRegionSum(0, 0, 1, 1, 0, 4, least, -1), 0);
    EXPECT_EQ(map->getRegionSum(3, 0, 1, 1, 0, 4, most - 4, -1), most);
    int count = 0;
    EXPECT_EQ(map->getParallelogramSum(0, 0, 1, 0, 0, 1, 0, 4, most, -1, count), most);
    EXPECT_GT(count, 1);
    EXPECT_EQ(map->getParallelogramSum(0, 0, 0, 0, 0, 0, 0, 4, least, -1, count), 0);
    int x, y, w, h;
    EXPECT_EQ(map->setParallelogram(0, 0, 1, 0, 0, 1, 0, 4, most, -1, 5, -1, x, y, w, h, count), most);
    EXPECT_EQ(map->getChannelValue(0, 0, 0, 4), 5u);
    EXPECT_EQ(map->setParallelogram(0, 0, 0, 0, 0, 0, 0, 4, most - 5, -1, 6, -1, x, y, w, h, count), most);
}

TEST_F(DensityMapTest, OnlyTheFilesOwnExtensionBecomesVkdm)
{
    // The image is read by the ".png" in its path, here in the folder's name;
    // the file itself has no extension.
    ASSERT_EQ(0, ::mkdir(file("tiles.png.d").c_str(), 0777));
    auto map = mapOf("tiles.png.d/noext", 4, 4, 0, [](int, int) { return uint8_t(3); });
    int x, y, w, h, count;
    map->setParallelogram(0, 0, 0, 0, 0, 0, 0, 4, 0, -1, 9, -1, x, y, w, h, count);
    ASSERT_TRUE(map->saveToFile(nullptr));
    EXPECT_EQ(0, ::access(file("tiles.png.d/noext.vkdm").c_str(), F_OK));
    EXPECT_NE(0, ::access(file("tiles.png.vkdm").c_str(), F_OK));

    // And the sibling lookup on load finds it there.
    DensityMapDesc desc;
    desc.numChannels = 4;
    DensityMap reloaded(file("tiles.png.d/noext"), DensityMap::RESOURCE_TYPE, desc);
    ASSERT_TRUE(reloaded.load());
    EXPECT_EQ(reloaded.getChannelValue(0, 0, 0, 4), 9u);
    EXPECT_EQ(reloaded.getChannelValue(1, 0, 0, 4), 3u);
}

// A map whose texels the file format cannot hold (more than 16 bits) is
// edited in memory like any other, but its save writes nothing, says so and
// fails; 16 bits still save and load back.
TEST_F(DensityMapTest, ASaveTheFormatCannotHoldIsReportedAndFails)
{
    struct Case {
        int bits;
        bool saved;
    };
    for (const Case c : {Case{24, false}, Case{17, false}, Case{16, true}}) {
        RecordingLogSink log;
        const std::string name = "wide" + std::to_string(c.bits);
        auto map = mapOf((name + ".png").c_str(), 4, c.bits, 0, [](int, int) { return uint8_t(1); });
        int x, y, w, h, count;
        map->setParallelogram(1, 1, 0, 0, 0, 0, 8, 8, 0, -1, 200, -1, x, y, w, h, count);
        EXPECT_EQ(count, 1);
        EXPECT_EQ(map->getChannelValue(1, 1, 8, 8), 200u);
        EXPECT_EQ(map->saveToFile(nullptr), c.saved) << c.bits;
        const std::string vkdm = file((name + ".vkdm").c_str());
        EXPECT_EQ(::access(vkdm.c_str(), F_OK) == 0, c.saved) << c.bits;
        if (c.saved) {
            EXPECT_EQ(log.text(), "");
            DensityMapDesc desc;
            desc.numChannels = c.bits;
            DensityMap reloaded(vkdm, DensityMap::RESOURCE_TYPE, desc);
            ASSERT_TRUE(reloaded.load());
            EXPECT_EQ(reloaded.getChannelValue(1, 1, 8, 8), 200u);
            EXPECT_EQ(reloaded.getChannelValue(0, 0, 0, 8), 1u);
        } else {
            EXPECT_TRUE(log.contains("Error: VKDM file " + vkdm + " not written, it holds 1 to 16 bits an element, "
                                     "not " + std::to_string(c.bits) + "\n"))
                << log.text();
        }
    }
}
