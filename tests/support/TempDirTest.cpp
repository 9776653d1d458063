// Test folders: unique per run, gone after the test, and those of killed
// runs cleared by the next run.
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The id of a process that has ended (and been reaped).
pid_t endedProcess()
{
    pid_t child = fork();
    if (child == 0)
        _exit(0);
    int status = 0;
    waitpid(child, &status, 0);
    return child;
}

TEST(TempDirTest, FoldersAreNamedForTheRunAndRemovedWithTheirContents)
{
    std::string first;
    {
        TempDir a;
        TempDir b;
        first = a.path();
        EXPECT_NE(a.path(), b.path());
        const std::string name = fs::path(a.path()).parent_path().filename().string();
        EXPECT_EQ(0u, name.find("orvane-test-" + std::to_string(getpid()) + "-")) << name;
        a.writeFile("deep/inside/file.txt", "bytes");
        EXPECT_EQ("bytes", a.readFile("deep/inside/file.txt"));
    }
    EXPECT_FALSE(fs::exists(first));
}

TEST(TempDirTest, OnlyFoldersOfEndedRunsAreRemoved)
{
    TempDir root;
    const std::string ended = std::to_string(endedProcess());
    const std::string own = std::to_string(getpid());
    const struct {
        std::string name;
        bool kept;
    } cases[] = {
        {"orvane-test-" + ended + "-a1b2c3", false},
        {"orvane-test-" + own + "-a1b2c3", true},
        {"orvane-test-1-a1b2c3", true}, // init never ends
        {"orvane-test-a1b2c3", true},   // no process named
        {"orvane-test--a1b2c3", true},
        {"other-" + ended + "-a1b2c3", true},
    };
    for (const auto& c : cases)
        root.writeFile(c.name + "/file", "x");

    TempDir::removeFoldersOfEndedRuns(root.path());

    for (const auto& c : cases)
        EXPECT_EQ(c.kept, fs::exists(root.file(c.name))) << c.name;
}

} // namespace
