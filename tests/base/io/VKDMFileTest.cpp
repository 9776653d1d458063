// VKDM round trips and the refusal of damaged files.
#include "base/io/VKDMFile.h"

#include "base/io/File.h"
#include "base/io/FileSystem.h"
#include "base/io/MemoryBufferedFile.h"
#include "base/io/NativeFileLoader.h"
#include "base/util/BitVector.h"
#include "support/RecordingLogSink.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Saves element maps with VKDMFile, loads them back and hands the loader damaged input that it
// must refuse. Around each test one loader is set over a fresh temporary directory, so a name
// given to VKDMFile and the same name given to dir_ mean one file. The header helper builds file
// heads byte by byte, so malformed input does not depend on the writer under test. Two tests
// bypass the file system: one loads from memory, the other writes to a stub File that accepts too
// little.
class VKDMFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        FileSystem::getInstance().removeAllLoaders();
        FileSystem::getInstance().addLoader(new NativeFileLoader(dir_.path(), 10));
    }
    // The file system is a shared instance that outlives the fixture, so the loader goes here,
    // before dir_ is destroyed with the fixture.
    void TearDown() override { FileSystem::getInstance().removeAllLoaders(); }

    // Yields 21 bytes: four of magic without a terminator, one of version, then four 32-bit
    // fields. Bytes per element therefore start at offset 4 + 1 + 8 = 13.
    static std::string header(const char* magic, uint8_t version, uint32_t width, uint32_t height,
                              uint32_t bytesPerElement, uint32_t payloadSize) {
        std::string out(magic, 4);
        out += char(version);
        // Low byte first, whatever the host's byte order: a payload size of 10 becomes 0A 00 00
        // 00.
        for (uint32_t v : {width, height, bytesPerElement, payloadSize})
            for (int i = 0; i < 4; ++i)
                out += char(v >> (8 * i));
        return out;
    }

    TempDir dir_;
};

TEST_F(VKDMFileTest, RoundTripsAtEveryWidth) {
    for (uint32_t bits : {1u, 4u, 8u, 12u, 16u}) {
        // 851 elements, an odd count, so widths 1, 4 and 12 do not end on a byte boundary (12
        // bits: 10212 bits, or 1276.5 bytes).
        const uint32_t width = 37, height = 23;
        BitVector map(width * height * bits);
        for (uint32_t i = 0; i < width * height; ++i) {
            // Mixes runs with noise: elements 0 to 49 are 1, 50 to 149 are scattered by the
            // multiplication, 150 to 199 are 1 again.
            uint32_t value = (i / 50) % 3 == 0 ? 1 : (i * 2654435761u) >> 16;
            BitVector::orElement16(map, i, bits, bits, uint16_t(value & ((1u << bits) - 1)));
        }
        std::string name = "map" + std::to_string(bits) + ".vkdm";
        ASSERT_TRUE(VKDMFile::save(name.c_str(), map, width, height, bits)) << bits;
        std::string bytes = dir_.readFile(name);
        ASSERT_GE(bytes.size(), 21u);
        EXPECT_EQ(bits <= 8 ? 1 : 2, bytes[13]) << "bytes per element";

        std::unique_ptr<BitVector> loaded;
        uint32_t w = 0, h = 0, bpe = 0;
        ASSERT_TRUE(VKDMFile::load(name.c_str(), loaded, bits, w, h, bpe)) << bits;
        EXPECT_EQ(width, w);
        EXPECT_EQ(height, h);
        EXPECT_EQ(bits <= 8 ? 1u : 2u, bpe);
        ASSERT_EQ(map.getByteCount(), loaded->getByteCount());
        // Compares by element, so unused bits behind the last one do not matter. The index comes
        // last in getElement16 but second in orElement16.
        for (uint32_t i = 0; i < width * height; ++i)
            ASSERT_EQ(BitVector::getElement16(map, bits, bits, i), BitVector::getElement16(*loaded, bits, bits, i))
                << bits << " bits, element " << i;
    }
}

TEST_F(VKDMFileTest, HeaderOnlyFileGivesAZeroMap) {
    dir_.writeFile("empty.vkdm", header("VKDM", 1, 4, 2, 1, 0));
    std::unique_ptr<BitVector> map;
    uint32_t w, h, bpe;
    ASSERT_TRUE(VKDMFile::load("empty.vkdm", map, 8, w, h, bpe));
    // 4 x 2 elements of 8 bits. The header announces no payload, so the zeros can't come from the
    // file.
    EXPECT_EQ(64u, map->getBitCount());
    for (uint32_t i = 0; i < map->getByteCount(); ++i)
        EXPECT_EQ(0, map->getData()[i]);
}

TEST_F(VKDMFileTest, DamagedFilesAreRefused) {
    // The twenty-byte case is one byte short of a whole header, the short payload announces 10
    // bytes and holds 2, and the huge map's 0x10000 x 0x10000 elements would wrap to 0 in 32 bits.
    const struct {
        const char* name;
        std::string bytes;
        uint32_t bits;
    } cases[] = {
        {"lower-case magic", header("vkdm", 1, 2, 2, 1, 0), 8},
        {"version 2", header("VKDM", 2, 2, 2, 1, 0), 8},
        {"twenty bytes", header("VKDM", 1, 2, 2, 1, 0).substr(0, 20), 8},
        {"short payload", header("VKDM", 1, 2, 2, 1, 10) + std::string("\x01\x01", 2), 8},
        {"element width 3", header("VKDM", 1, 2, 2, 3, 2) + std::string("\x01\x02", 2), 8},
        {"huge map", header("VKDM", 1, 0x10000, 0x10000, 1, 0), 16},
        {"zero element bits", header("VKDM", 1, 2, 2, 1, 0), 0},
    };
    for (const auto& c : cases) {
        RecordingLogSink log;
        dir_.writeFile("bad.vkdm", c.bytes);
        std::unique_ptr<BitVector> map;
        uint32_t w = 0, h = 0, bpe = 0;
        EXPECT_FALSE(VKDMFile::load("bad.vkdm", map, c.bits, w, h, bpe)) << c.name;
        EXPECT_EQ(nullptr, map.get()) << c.name;
    }
    std::unique_ptr<BitVector> map;
    uint32_t w, h, bpe;
    EXPECT_FALSE(VKDMFile::load("missing.vkdm", map, 8, w, h, bpe));
}

TEST_F(VKDMFileTest, UnsupportedElementWidthIsReported) {
    RecordingLogSink log;
    std::string bytes = header("VKDM", 1, 2, 2, 4, 0);
    MemoryBufferedFile memory(bytes.data(), bytes.size());
    std::unique_ptr<BitVector> map;
    uint32_t w, h, bpe;
    EXPECT_FALSE(VKDMFile::load(memory, map, 8, w, h, bpe));
    EXPECT_TRUE(log.contains("only supported with input char width 1 or 2"));
}

TEST_F(VKDMFileTest, AMapOfAnotherElementWidthIsRefused) {
    // Saved with 12-bit elements (2 bytes coded), loaded as 8-bit, and back.
    struct Case {
        uint32_t savedBits, loadedBits;
        const char* message;
    };
    const Case cases[] = {
        {12, 8, "Error: VKDM map has 2-byte elements, 8-bit elements need 1\n"},
        {8, 12, "Error: VKDM map has 1-byte elements, 12-bit elements need 2\n"},
    };
    for (const Case& c : cases) {
        BitVector map(4 * 4 * c.savedBits);
        // Values 200 to 215 fit in 8 bits as well as 12, so the element width alone sets the two
        // cases apart.
        for (uint32_t i = 0; i < 16; ++i)
            BitVector::orElement16(map, i, c.savedBits, c.savedBits, uint16_t(200 + i));
        ASSERT_TRUE(VKDMFile::save("map.vkdm", map, 4, 4, c.savedBits));
        RecordingLogSink log;
        std::unique_ptr<BitVector> loaded;
        uint32_t w = 0, h = 0, bpe = 0;
        EXPECT_FALSE(VKDMFile::load("map.vkdm", loaded, c.loadedBits, w, h, bpe)) << c.savedBits;
        EXPECT_EQ(nullptr, loaded.get());
        EXPECT_TRUE(log.contains(c.message)) << log.text();
        // The same width as saved still loads.
        EXPECT_TRUE(VKDMFile::load("map.vkdm", loaded, c.savedBits, w, h, bpe)) << c.savedBits;
    }
}

TEST_F(VKDMFileTest, SaveRefusesWideElementsAndShortWrites) {
    BitVector map(4 * 4 * 24);
    EXPECT_FALSE(VKDMFile::save("wide.vkdm", map, 4, 4, 24));
    EXPECT_FALSE(VKDMFile::save("zero.vkdm", map, 4, 4, 0));
    EXPECT_FALSE(VKDMFile::save("missing-folder/x.vkdm", map, 4, 4, 8));

    // A payload larger than the stream's buffer meets the full device.
    const uint32_t side = 256;
    // Neighbouring elements differ by 7 modulo 256, so there are no runs that could shrink the
    // payload.
    BitVector noisy(side * side * 8);
    for (uint32_t i = 0; i < side * side; ++i)
        BitVector::orElement8(noisy, i, 8, 8, uint8_t(i * 7));
    // On Linux this device can be opened, but writes to it fail for lack of space, so the failure
    // shows only while writing.
    EXPECT_FALSE(VKDMFile::save("/dev/full", noisy, side, side, 8));
}

// Takes at most four bytes per write and still reports no error, so the returned count is the only
// sign of a short write. Pieces of four bytes or fewer would pass in full; the test relies on
// writeHeader sending a larger one.
class ShortWriteFile : public File {
public:
    ShortWriteFile() { open_ = true; mode_ = MODE_WRITE; }
    int read(void*, int) override { return -1; }
    int write(const void*, int count) override { return count > 4 ? 4 : count; }
    int seek(int) override { return 0; }
    int size() override { return 0; }
    bool eof() override { return false; }
    uint64_t getFileTime() override { return 0; }
    bool hasError() override { return false; }
};

TEST_F(VKDMFileTest, HeaderWriteReportsShortWrites) {
    ShortWriteFile file;
    EXPECT_FALSE(VKDMFile::writeHeader(1, 1, 1, 0, file));
}

} // namespace
