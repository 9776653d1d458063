// Tests of files on disk: modes, failure values, positions.
#include "base/io/NativeFile.h"

#include "base/io/FileUtil.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

// Exercises NativeFile on real files in a temporary folder: which modes open, what an unopened
// file answers, and how reads, seeks and writes behave. The constructor reports failure through
// isOpen(), and later calls on such a file return failure values.
TEST(NativeFileTest, OnlyThePlainModesOpen)
{
    TempDir dir;
    dir.writeFile("a.txt", "abc");
    struct Case { std::string path; int mode; bool opens; };
    const Case cases[] = {
        { dir.file("a.txt"), File::MODE_READ, true },
        { dir.file("new.txt"), File::MODE_WRITE, true },
        { dir.file("a.txt"), File::MODE_READ | File::MODE_WRITE, false },
        { dir.file("a.txt"), 0, false },
        { dir.file("missing.txt"), File::MODE_READ, false },
        { dir.path(), File::MODE_READ, false },  // a folder is no file
        { dir.file("no/folder.txt"), File::MODE_WRITE, false },
    };
    for (const Case& c : cases) {
        NativeFile file(c.path, c.mode);
        EXPECT_EQ(c.opens, file.isOpen()) << c.path << " mode " << c.mode;
        // The requested mode is kept even when the open was refused.
        EXPECT_EQ(c.mode, file.getMode());
    }
    EXPECT_EQ("abc", dir.readFile("a.txt"));  // the refused modes left it alone
}

TEST(NativeFileTest, FileThatDidNotOpenGivesFailureValues)
{
    TempDir dir;
    dir.writeFile("a.txt", "abc");
    NativeFile file(dir.file("a.txt"), File::MODE_READ | File::MODE_WRITE);
    ASSERT_FALSE(file.isOpen());
    char buffer[4];
    EXPECT_EQ(-1, file.read(buffer, 3));
    EXPECT_EQ(-1, file.write("x", 1));
    // Zero is success for seek(), so failure is tested as any other value, not as -1.
    EXPECT_NE(0, file.seek(0));
    EXPECT_EQ(-1, file.size());
    EXPECT_FALSE(file.eof());
    EXPECT_TRUE(file.hasError());
    // The time comes from the path, open or not.
    EXPECT_EQ(FileUtil::getFileTime(dir.file("a.txt")), file.getFileTime());
    EXPECT_NE(0u, file.getFileTime());
}

TEST(NativeFileTest, SizeKeepsTheReadPosition)
{
    TempDir dir;
    dir.writeFile("a.bin", "0123456789");
    NativeFile file(dir.file("a.bin"), File::MODE_READ);
    char buffer[16] = {};
    ASSERT_EQ(3, file.read(buffer, 3));
    EXPECT_EQ(10, file.size());
    // Three bytes were read before size(), so this read must go on at index 3, the character '3'.
    ASSERT_EQ(2, file.read(buffer, 2));
    EXPECT_EQ('3', buffer[0]);
    // From 8 only '8' and '9' remain, so the request for five below yields 2.
    EXPECT_EQ(0, file.seek(8));
    EXPECT_EQ(2, file.read(buffer, 5));  // a short read at the end
    EXPECT_EQ('8', buffer[0]);
    EXPECT_TRUE(file.eof());
    EXPECT_FALSE(file.hasError());
    EXPECT_EQ(-1, file.read(buffer, -1));
}

TEST(NativeFileTest, WriteCreatesOrTruncates)
{
    TempDir dir;
    // Twelve old bytes against three new ones: a tail would be left if opening did not truncate.
    dir.writeFile("a.bin", "old contents");
    {
        NativeFile file(dir.file("a.bin"), File::MODE_WRITE);
        ASSERT_TRUE(file.isOpen());
        // The zero byte in the middle shows that the count sets the length, not a terminator; the
        // expected strings need their explicit 3 for the same reason.
        EXPECT_EQ(3, file.write("n\0w", 3));
        // Flushed at once: visible before the file is closed.
        EXPECT_EQ(std::string("n\0w", 3), dir.readFile("a.bin"));
        EXPECT_EQ(3, file.size());
        char c;
        EXPECT_EQ(0, file.read(&c, 1));  // a write-only stream reads nothing
    }
    EXPECT_EQ(std::string("n\0w", 3), dir.readFile("a.bin"));
}
