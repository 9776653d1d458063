// Tests of the executable path and the user folders, with the environment
// pointed at temporary folders.
#include "platform/os/OsPaths.h"

#include "platform/os/OsFile.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(OsPathsTest, ExecutablePathNamesThisTestProgram)
{
    std::string path;
    ASSERT_TRUE(OsPaths::getExecutablePath(path));
    EXPECT_EQ('/', path[0]);
    EXPECT_EQ(OsFile::PATH_FILE, OsFile::getPathType(path));
    // This is the name of the test binary, so renaming that build target means changing it here.
    EXPECT_NE(std::string::npos, path.find("platform_os_tests"));
}

TEST(OsPathsTest, ProfileRootOverrideWins)
{
    TempDir dir;
    ScopedEnv env;
    // Both trailing slashes must go, and the override is taken as the whole root, without "My
    // Games" behind it.
    env.set("ORV_PROFILE_ROOT", (dir.path() + "root//").c_str());
    env.set("XDG_DOCUMENTS_DIR", dir.file("docs").c_str());
    std::string root;
    ASSERT_TRUE(OsPaths::getProfileRoot(root));
    EXPECT_EQ(dir.path() + "root", root);
    EXPECT_FALSE(OsFile::exists(dir.file("docs")));  // the documents folder is not touched
}

TEST(OsPathsTest, ProfileRootUnderXdgDocuments)
{
    TempDir dir;
    ScopedEnv env;
    // Cleared so that an override set on the machine running the test cannot win over the
    // documents folder.
    env.set("ORV_PROFILE_ROOT", nullptr);
    env.set("XDG_DOCUMENTS_DIR", (dir.path() + "docs/").c_str());
    std::string documents, root;
    ASSERT_TRUE(OsPaths::getDocumentsFolder(documents));
    EXPECT_EQ(dir.path() + "docs", documents);
    // The test never made this folder, so asking for the documents folder is what creates it.
    EXPECT_EQ(OsFile::PATH_FOLDER, OsFile::getPathType(documents));
    ASSERT_TRUE(OsPaths::getProfileRoot(root));
    EXPECT_EQ(dir.path() + "docs/My Games", root);
}

TEST(OsPathsTest, DocumentsDefaultToHomeDocuments)
{
    TempDir dir;
    ScopedEnv env;
    env.set("ORV_PROFILE_ROOT", "");  // empty counts as unset
    env.set("XDG_DOCUMENTS_DIR", nullptr);
    // HOME points at the temporary folder because the call creates Documents below it, which must
    // not happen in the real home.
    env.set("HOME", dir.path().c_str());
    std::string root;
    ASSERT_TRUE(OsPaths::getProfileRoot(root));
    EXPECT_EQ(dir.path() + "Documents/My Games", root);
    // Asking for the profile root alone is enough to create the documents folder.
    EXPECT_EQ(OsFile::PATH_FOLDER, OsFile::getPathType(dir.file("Documents")));
}
