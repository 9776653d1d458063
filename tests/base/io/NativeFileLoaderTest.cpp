// Tests of the folder loader: prefixes, absolute paths, and the retry that
// matches Windows-spelled paths against the disk.
#include "base/io/NativeFileLoader.h"

#include "base/io/File.h"
#include "base/io/FileUtil.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Checks how a folder loader turns a requested path into a file on disk. The tests fill a
// temporary folder, build a NativeFileLoader and open paths through it, owning each opened File
// with a unique_ptr; a null result means that nothing was opened. readAll() takes its length from
// size() before reading, so it needs an open file that stands at its start: a size of -1 would
// turn into a huge length.
std::string readAll(File* file)
{
    std::string bytes(static_cast<size_t>(file->size()), '\0');
    file->read(&bytes[0], static_cast<int>(bytes.size()));
    return bytes;
}

}  // namespace

TEST(NativeFileLoaderTest, RelativePathsArePrefixedAndAbsoluteOnesAreNot)
{
    TempDir dir;
    // Both folders hold an x.txt with its own text, so the contents read show which path was used.
    dir.writeFile("base/x.txt", "in base");
    dir.writeFile("elsewhere/x.txt", "elsewhere");
    NativeFileLoader loader(dir.file("base/"), 10);
    EXPECT_EQ(10u, loader.getPriority());

    std::unique_ptr<File> relative(loader.open("x.txt", File::MODE_READ, false));
    ASSERT_TRUE(relative);
    EXPECT_EQ("in base", readAll(relative.get()));

    std::string absolutePath = dir.file("elsewhere/x.txt");
    // The last argument marks the path as absolute; with the base/ prefix in front it would not
    // name this file.
    std::unique_ptr<File> absolute(loader.open(absolutePath.c_str(), File::MODE_READ, true));
    ASSERT_TRUE(absolute);
    EXPECT_EQ("elsewhere", readAll(absolute.get()));

    EXPECT_EQ(nullptr, loader.open("missing.txt", File::MODE_READ, false));
    EXPECT_EQ(nullptr, loader.open(nullptr, File::MODE_READ, false));
}

TEST(NativeFileLoaderTest, WindowsSpellingsFindTheFileOnDisk)
{
    TempDir dir;
    dir.writeFile("Shared/Scripts/Input.lua", "input");
    NativeFileLoader loader(dir.path(), 10);
    const char* spellings[] = {
        "Shared/Scripts/Input.lua",
        "shared/scripts/input.lua",
        "SHARED/SCRIPTS/INPUT.LUA",
        "shared\\Scripts\\input.lua",
        "Shared\\scripts/INPUT.lua",
        "shared/./scripts/input.lua",
    };
    for (const char* path : spellings) {
        std::unique_ptr<File> file(loader.open(path, File::MODE_READ, false));
        ASSERT_TRUE(file) << path;
        EXPECT_EQ("input", readAll(file.get())) << path;
    }
    // Each segment has to match whole: input.luac must not be taken for input.lua, nor a file be
    // walked through as a folder.
    const char* missing[] = {
        "shared/other/input.lua",
        "shared/scripts/input.luac",
        "shared/scripts",  // a folder, not a file
        "shared/scripts/input.lua/x",
    };
    for (const char* path : missing)
        EXPECT_EQ(nullptr, loader.open(path, File::MODE_READ, false)) << path;
}

TEST(NativeFileLoaderTest, ExactSpellingWinsAndTiesAreStable)
{
    TempDir dir;
    dir.writeFile("a.txt", "lower");
    // The two names differ only in case, so this test needs a case-sensitive file system to hold
    // both.
    dir.writeFile("A.txt", "upper");
    NativeFileLoader loader(dir.path(), 10);
    std::unique_ptr<File> lower(loader.open("a.txt", File::MODE_READ, false));
    std::unique_ptr<File> upper(loader.open("A.txt", File::MODE_READ, false));
    // Neither matches exactly: the byte-wise smallest name is chosen.
    std::unique_ptr<File> other(loader.open("A.TXT", File::MODE_READ, false));
    ASSERT_TRUE(lower && upper && other);
    EXPECT_EQ("lower", readAll(lower.get()));
    EXPECT_EQ("upper", readAll(upper.get()));
    // 'A' (65) sorts before 'a' (97), so A.TXT resolves to A.txt.
    EXPECT_EQ("upper", readAll(other.get()));
}

TEST(NativeFileLoaderTest, WritingMatchesFoldersAndKeepsTheNewName)
{
    TempDir dir;
    dir.writeFile("Saves/old.sav", "old");
    NativeFileLoader loader(dir.path(), 10);
    {
        // SAVES is matched to the existing Saves folder, while New.sav matches nothing there and
        // keeps the requested spelling.
        std::unique_ptr<File> file(loader.open("SAVES\\New.sav", File::MODE_WRITE, false));
        ASSERT_TRUE(file);
        EXPECT_EQ(3, file->write("new", 3));
    }
    EXPECT_EQ("new", dir.readFile("Saves/New.sav"));
    {
        // An existing file in another case is overwritten, not doubled.
        std::unique_ptr<File> file(loader.open("saves/OLD.SAV", File::MODE_WRITE, false));
        ASSERT_TRUE(file);
        file->write("x", 1);
    }
    EXPECT_EQ("x", dir.readFile("Saves/old.sav"));
    std::vector<FileUtil::DirectoryEntry> entries;
    FileUtil::listDirectory(dir.file("Saves"), entries);
    // These are old.sav and New.sav; a third entry would mean OLD.SAV was created beside old.sav.
    EXPECT_EQ(2u, entries.size());
    EXPECT_EQ(nullptr, loader.open("nofolder/new.sav", File::MODE_WRITE, false));
}

TEST(NativeFileLoaderTest, AbsolutePathsAreNotRespelled)
{
    TempDir dir;
    dir.writeFile("Data/x.txt", "x");
    NativeFileLoader loader("", 10);
    // Folder and file differ from the disk only in case, which a relative path would be forgiven.
    std::string wrongCase = dir.file("data/X.TXT");
    EXPECT_EQ(nullptr, loader.open(wrongCase.c_str(), File::MODE_READ, true));
}
