// Tests of the POSIX file primitives behind FileUtil.
#include "platform/os/OsFile.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Gives access and write time the same value. The ASSERT leaves only this helper when it fails, so
// the calling test still runs on.
void setWriteTime(const std::string& path, time_t seconds, long nanoseconds)
{
    struct timespec times[2] = { { seconds, nanoseconds }, { seconds, nanoseconds } };
    ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), times, 0));
}

}  // namespace

TEST(OsFileTest, PathTypeOfEachKindOfEntry)
{
    TempDir dir;
    dir.writeFile("a.txt", "x");
    dir.writeFile("maps/m.bin", "y");
    // The link is expected to be followed: its type is that of a.txt, not one of its own.
    ASSERT_EQ(0, symlink(dir.file("a.txt").c_str(), dir.file("link").c_str()));
    // A pipe is on the disk but is neither a regular file nor a folder, so it must come out as
    // PATH_NONE, like /dev/null.
    ASSERT_EQ(0, mkfifo(dir.file("pipe").c_str(), 0600));

    struct Case { std::string path; int type; };
    const Case cases[] = {
        { dir.file("a.txt"), OsFile::PATH_FILE },
        { dir.file("maps"), OsFile::PATH_FOLDER },
        { dir.file("maps/"), OsFile::PATH_FOLDER },
        { dir.file("link"), OsFile::PATH_FILE },
        { dir.file("missing"), OsFile::PATH_NONE },
        { dir.file("pipe"), OsFile::PATH_NONE },
        { "/dev/null", OsFile::PATH_NONE },
        { "", OsFile::PATH_NONE },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.type, OsFile::getPathType(c.path)) << c.path;
        // exists() has to agree with getPathType(), so the pipe and /dev/null count as absent
        // although the system has them.
        EXPECT_EQ(c.type != OsFile::PATH_NONE, OsFile::exists(c.path)) << c.path;
    }
}

TEST(OsFileTest, LastWriteTimeIsWindowsFileTime)
{
    TempDir dir;
    dir.writeFile("a.txt", "x");
    // 2020-01-01 00:00:00 UTC plus 1234567 ns.
    setWriteTime(dir.file("a.txt"), 1577836800, 1234567);
    // File time counts 100 ns steps from 1601, which is 11644473600 s before 1970: (1577836800 +
    // 11644473600) * 10000000 = 132223104000000000. The 1234567 ns add 12345 steps, and the odd 67
    // ns are dropped.
    EXPECT_EQ(132223104000012345ULL, OsFile::getLastWriteTime(dir.file("a.txt")));
    EXPECT_NE(0u, OsFile::getLastWriteTime(dir.path()));
    // Zero is the answer for a path without an entry, so callers can tell it from a real time.
    EXPECT_EQ(0u, OsFile::getLastWriteTime(dir.file("missing")));
}

TEST(OsFileTest, CreateFolderIsTrueOnlyWhenTheFolderExistsAfterwards)
{
    TempDir dir;
    dir.writeFile("file", "x");
    EXPECT_TRUE(OsFile::createFolder(dir.file("new")));
    EXPECT_EQ(OsFile::PATH_FOLDER, OsFile::getPathType(dir.file("new")));
    EXPECT_TRUE(OsFile::createFolder(dir.file("new")));         // already there
    // A trailing slash must not make the call fail.
    EXPECT_TRUE(OsFile::createFolder(dir.file("slash/")));
    EXPECT_FALSE(OsFile::createFolder(dir.file("no/parent")));  // parents are not made
    EXPECT_FALSE(OsFile::createFolder(dir.file("file")));       // a file is in the way
    EXPECT_FALSE(OsFile::createFolder(""));
}

TEST(OsFileTest, CopyKeepsBytesAndWriteTime)
{
    TempDir dir;
    // The length is given because the text holds a zero byte; without it the string would end
    // after "a". The "\r\n" would show up a copy that translates line ends.
    std::string bytes("a\0b\r\nc", 6);
    dir.writeFile("src.bin", bytes);
    // A time long past, so a copy stamped with the current time would fail the comparison below.
    setWriteTime(dir.file("src.bin"), 1500000000, 0);
    ASSERT_TRUE(OsFile::copyFile(dir.file("src.bin"), dir.file("dst.bin"), true));
    EXPECT_EQ(bytes, dir.readFile("dst.bin"));
    EXPECT_EQ(OsFile::getLastWriteTime(dir.file("src.bin")), OsFile::getLastWriteTime(dir.file("dst.bin")));
}

TEST(OsFileTest, CopyOverwriteRules)
{
    TempDir dir;
    dir.writeFile("src", "new");
    dir.writeFile("dst", "old");
    // With the last argument false an existing target is a failure, and its old content has to
    // survive.
    EXPECT_FALSE(OsFile::copyFile(dir.file("src"), dir.file("dst"), false));
    EXPECT_EQ("old", dir.readFile("dst"));
    EXPECT_TRUE(OsFile::copyFile(dir.file("src"), dir.file("dst"), true));
    EXPECT_EQ("new", dir.readFile("dst"));

    // Onto itself (also through another spelling of the path): refused, intact.
    EXPECT_FALSE(OsFile::copyFile(dir.file("src"), dir.path() + "./src", true));
    // Opening the target for writing empties it, so a copy that did not notice the two paths name
    // one file would lose the content.
    EXPECT_EQ("new", dir.readFile("src"));

    EXPECT_FALSE(OsFile::copyFile(dir.file("missing"), dir.file("out"), true));
    // A failed copy must not leave an empty target behind.
    EXPECT_FALSE(OsFile::exists(dir.file("out")));
    EXPECT_FALSE(OsFile::copyFile(dir.file("src"), dir.file("no/folder/out"), true));
    EXPECT_FALSE(OsFile::copyFile(dir.path(), dir.file("out"), true));  // a folder is no file
}

TEST(OsFileTest, ListFolderGivesEveryEntryButDotAndDotDot)
{
    TempDir dir;
    dir.writeFile("a.txt", "x");
    dir.writeFile(".hidden", "x");
    dir.writeFile("maps/m.bin", "y");
    // The temporary path ends in a slash; the second round takes it off, and both spellings must
    // list the same.
    for (const std::string& folder : { dir.path(), dir.path().substr(0, dir.path().size() - 1) }) {
        // An entry put in beforehand shows that listFolder appends and does not clear the list.
        std::vector<OsFile::Entry> entries{ { "kept", false } };
        ASSERT_TRUE(OsFile::listFolder(folder, entries));
        // "kept" plus .hidden, a.txt and maps make 4. m.bin inside maps is not counted, so the
        // listing does not go into subfolders.
        ASSERT_EQ(4u, entries.size());
        EXPECT_EQ("kept", entries[0].name);
        // The system gives folder entries in no fixed order, so they are sorted before comparing;
        // "kept" stays out of the sort to prove it is still first.
        std::sort(entries.begin() + 1, entries.end(),
                  [](const OsFile::Entry& a, const OsFile::Entry& b) { return a.name < b.name; });
        EXPECT_EQ(".hidden", entries[1].name);
        EXPECT_FALSE(entries[1].folder);
        EXPECT_EQ("a.txt", entries[2].name);
        EXPECT_FALSE(entries[2].folder);
        EXPECT_EQ("maps", entries[3].name);
        EXPECT_TRUE(entries[3].folder);
    }
}

TEST(OsFileTest, ListFolderOfMissingFolderAppendsNothing)
{
    TempDir dir;
    dir.writeFile("file", "x");
    std::vector<OsFile::Entry> entries;
    EXPECT_FALSE(OsFile::listFolder(dir.file("missing"), entries));
    EXPECT_FALSE(OsFile::listFolder(dir.file("file"), entries));
    EXPECT_TRUE(entries.empty());
}
