// Tests of the engine's file functions: folders of the program and the user,
// folder creation, path types, listings.
#include "base/io/FileUtil.h"

#include "support/ScopedEnv.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <unistd.h>

// The folder comes with its trailing slash, so a file name can be appended directly. The test
// relies on its own program being called base_io_tests; renaming that build target breaks it.
TEST(FileUtilTest, ExecutableDirectoryHoldsThisProgram)
{
    std::string folder = FileUtil::getExecutableDirectory();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ('/', folder.back());
    EXPECT_EQ(FileUtil::PATH_FILE, FileUtil::getPathType(folder + "base_io_tests"));
}

TEST(FileUtilTest, ProfileFoldersUnderTheOverride)
{
    TempDir dir;
    ScopedEnv env;
    env.set("ORV_PROFILE_ROOT", dir.file("root").c_str());
    std::string myGames, profile;
    ASSERT_TRUE(FileUtil::getMyGamesPath(myGames));
    // Under the override the root itself is the games folder, with no My Games level in between,
    // and a slash is added at the end.
    EXPECT_EQ(dir.file("root/"), myGames);
    // The test never makes root, so finding a folder here shows that asking for the path created
    // it.
    EXPECT_EQ(FileUtil::PATH_FOLDER, FileUtil::getPathType(myGames));
    ASSERT_TRUE(FileUtil::getProfilePath("My Game", profile));
    EXPECT_EQ(dir.file("root/My Game/"), profile);
    EXPECT_EQ(FileUtil::PATH_NONE, FileUtil::getPathType(profile));  // made by the caller
}

TEST(FileUtilTest, ProfileFoldersUnderTheDocumentsFolder)
{
    TempDir dir;
    ScopedEnv env;
    // The override has to be out of the way, or a value from the developer's own shell could
    // decide the path.
    env.set("ORV_PROFILE_ROOT", nullptr);
    env.set("XDG_DOCUMENTS_DIR", dir.file("docs").c_str());
    std::string profile;
    ASSERT_TRUE(FileUtil::getProfilePath("Game", profile));
    EXPECT_EQ(dir.file("docs/My Games/Game/"), profile);
    // Neither docs nor My Games was there before, so both levels have been made. The Game folder
    // below them is not checked.
    EXPECT_EQ(FileUtil::PATH_FOLDER, FileUtil::getPathType(dir.file("docs/My Games")));
}

TEST(FileUtilTest, ProfileFolderThatCannotBeMadeFails)
{
    TempDir dir;
    dir.writeFile("file", "x");
    ScopedEnv env;
    // Two ways to fail: the root's parent is missing, or the root's name is already taken by a
    // file.
    for (const std::string& root : { dir.file("no/parent"), dir.file("file") }) {
        env.set("ORV_PROFILE_ROOT", root.c_str());
        // Marker values, to show that a failed call leaves its output string alone.
        std::string myGames = "unchanged", profile = "unchanged";
        EXPECT_FALSE(FileUtil::getMyGamesPath(myGames)) << root;
        EXPECT_FALSE(FileUtil::getProfilePath("Game", profile)) << root;
        EXPECT_EQ("unchanged", myGames);
        EXPECT_EQ("unchanged", profile);
    }
}

TEST(FileUtilTest, CreateDirectoryCountsOnlyAnExistingFolderAsSuccess)
{
    TempDir dir;
    dir.writeFile("file", "x");
    struct Case { std::string path; bool result; };
    // The cases run in order in one folder: the second passes only because the first has made it.
    // A missing parent is not created along the way, and a file in the place of the folder or of
    // its parent is a failure.
    const Case cases[] = {
        { dir.file("new"), true },
        { dir.file("new"), true },  // now existing
        { dir.file("missing/child"), false },
        { dir.file("file"), false },
        { dir.file("file/child"), false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.result, FileUtil::createDirectory(c.path)) << c.path;
}

TEST(FileUtilTest, PathTypes)
{
    TempDir dir;
    dir.writeFile("a.txt", "x");
    EXPECT_EQ(FileUtil::PATH_FILE, FileUtil::getPathType(dir.file("a.txt")));
    EXPECT_EQ(FileUtil::PATH_FOLDER, FileUtil::getPathType(dir.path()));
    EXPECT_EQ(FileUtil::PATH_NONE, FileUtil::getPathType(dir.file("b.txt")));
    // The path exists but is a device, neither a regular file nor a folder, so it counts as none.
    EXPECT_EQ(FileUtil::PATH_NONE, FileUtil::getPathType("/dev/null"));  // a system file
}

TEST(FileUtilTest, ListDirectoryGivesFilesAndFolders)
{
    TempDir dir;
    dir.writeFile("a.txt", "x");
    dir.writeFile("maps/m.vkdm", "y");
    std::vector<FileUtil::DirectoryEntry> entries;
    // The path leads back to the temporary folder itself. Exactly two entries are expected, so the
    // dot entries must be left out and m.vkdm, one level down, must not appear.
    FileUtil::listDirectory(dir.file("maps/.."), entries);
    // Directory order depends on the file system, so the entries are sorted before they are
    // checked by index.
    std::sort(entries.begin(), entries.end(),
              [](const FileUtil::DirectoryEntry& a, const FileUtil::DirectoryEntry& b) { return a.name < b.name; });
    ASSERT_EQ(2u, entries.size());
    EXPECT_EQ("a.txt", entries[0].name);
    EXPECT_EQ(FileUtil::PATH_FILE, entries[0].type);
    EXPECT_EQ("maps", entries[1].name);
    EXPECT_EQ(FileUtil::PATH_FOLDER, entries[1].type);

    // Emptied first, so that the two earlier entries cannot be mistaken for a listing of the
    // missing folder.
    entries.clear();
    FileUtil::listDirectory(dir.file("missing"), entries);
    EXPECT_TRUE(entries.empty());
}

TEST(FileUtilTest, CopyKeepsTheTemplateTimeSoItIsNotNewer)
{
    TempDir dir;
    dir.writeFile("game.xml", "<game/>");
    ASSERT_TRUE(FileUtil::copyFile(dir.file("game.xml"), dir.file("copy.xml"), true));
    // A plain copy would carry the time of copying and look newer than its source.
    EXPECT_EQ(FileUtil::getFileTime(dir.file("game.xml")), FileUtil::getFileTime(dir.file("copy.xml")));
    // The target now exists, and with false as the last argument the copy is refused.
    EXPECT_FALSE(FileUtil::copyFile(dir.file("game.xml"), dir.file("copy.xml"), false));
}
