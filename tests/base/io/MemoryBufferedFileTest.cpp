// Reads, seeks and the end-of-file state of the in-memory file.
#include "base/io/MemoryBufferedFile.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Checks a read-only in-memory file through seeks, reads and size queries. bytes() gives each
// position its own index as value, so a byte read back tells which offset it came from; the sizes
// used here stay below 256, where uint8_t would wrap.
std::vector<uint8_t> bytes(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = uint8_t(i);
    return v;
}

TEST(MemoryBufferedFileTest, ReadsStopAtTheEnd) {
    MemoryBufferedFile file(bytes(40));
    EXPECT_TRUE(file.isOpen());
    EXPECT_EQ(File::MODE_READ, file.getMode());
    EXPECT_EQ(40, file.size());
    EXPECT_EQ(0, file.seek(30));
    uint8_t buffer[100] = {};
    // From 30 only 40 - 30 = 10 bytes are left, so asking for 100 gives a short count, not an
    // error.
    EXPECT_EQ(10, file.read(buffer, 100));
    EXPECT_EQ(30, buffer[0]);
    EXPECT_EQ(39, buffer[9]);
    EXPECT_TRUE(file.eof());
    EXPECT_EQ(0, file.read(buffer, 100));
}

TEST(MemoryBufferedFileTest, SeekClampsToTheSize) {
    MemoryBufferedFile file(bytes(40));
    EXPECT_FALSE(file.eof());
    // Going past the end still returns 0, and the next read gives 0 bytes.
    EXPECT_EQ(0, file.seek(1000));
    EXPECT_TRUE(file.eof());
    uint8_t b = 0xFF;
    EXPECT_EQ(0, file.read(&b, 1));
    EXPECT_EQ(0, file.seek(5));
    EXPECT_EQ(1, file.read(&b, 1));
    EXPECT_EQ(5, b);
}

TEST(MemoryBufferedFileTest, WritesChangeNothing) {
    MemoryBufferedFile file(bytes(4));
    uint8_t data[2] = {9, 9};
    EXPECT_EQ(0, file.write(data, 2));
    EXPECT_EQ(4, file.size());
    EXPECT_EQ(0u, file.getFileTime());
    EXPECT_FALSE(file.hasError());
    uint8_t first = 0xFF;
    file.read(&first, 1);
    EXPECT_EQ(0, first);
}

TEST(MemoryBufferedFileTest, EmptyAndUnopenedFiles) {
    // A null buffer of length 0 counts as open, unlike the default-constructed file below.
    MemoryBufferedFile empty(nullptr, 0);
    EXPECT_TRUE(empty.isOpen());
    EXPECT_EQ(0, empty.size());
    EXPECT_TRUE(empty.eof());
    MemoryBufferedFile unopened;
    EXPECT_FALSE(unopened.isOpen());
    EXPECT_TRUE(unopened.hasError());
    uint8_t b;
    EXPECT_EQ(-1, unopened.read(&b, 1));
    EXPECT_EQ(-1, unopened.size());
}

} // namespace
