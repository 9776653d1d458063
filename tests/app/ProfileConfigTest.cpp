// The profile's copy of game.xml: made when missing, kept when current, and
// kept (the question answered No) when the template is newer and nobody is
// at a terminal to answer.
#include "app/ProgramEntry.h"
#include "platform/os/OsFile.h"
#include "support/RecordingLogSink.h"
#include "support/TempDir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

namespace {

// Runs prepareProfileConfig on a template and a profile folder inside a temporary directory, then
// checks which game.xml the profile holds and whether the replace question was logged. The outcome
// turns on file modification times, so the tests set them by hand instead of waiting for the
// clock. Standard input is swapped for /dev/null around each test, which keeps the question from
// waiting for a person.
class ProfileConfigTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // No terminal on standard input, whatever runs the tests.
        savedStdin_ = dup(STDIN_FILENO);
        int null = open("/dev/null", O_RDONLY);
        // Descriptor 0 now refers to /dev/null by itself, so the one from open can be closed at
        // once.
        dup2(null, STDIN_FILENO);
        close(null);
        dir_.writeFile("game.xml", "<game><template/></game>");
        templatePath_ = dir_.path() + "game.xml";
        profileFolder_ = dir_.path() + "profile/";
    }
    void TearDown() override
    {
        // Without this, later tests in the same process would go on reading /dev/null.
        dup2(savedStdin_, STDIN_FILENO);
        close(savedStdin_);
    }

    static void setTime(const std::string& path, time_t when)
    {
        struct utimbuf times = {when, when};
        utime(path.c_str(), &times);
    }

    TempDir dir_;
    std::string templatePath_;
    std::string profileFolder_;
    int savedStdin_ = -1;
};

TEST_F(ProfileConfigTest, CopiesTheTemplateIntoANewProfileFolder)
{
    RecordingLogSink log;
    ProgramEntry::prepareProfileConfig(templatePath_, profileFolder_, "Game");
    EXPECT_EQ("<game><template/></game>", dir_.readFile("profile/game.xml"));
    EXPECT_FALSE(log.contains("Replace profile game.xml"));  // the copy keeps the template's time
}

TEST_F(ProfileConfigTest, ANewerTemplateIsAskedAboutAndTheAnswerIsNo)
{
    ASSERT_TRUE(OsFile::createFolder(dir_.path() + "profile"));
    dir_.writeFile("profile/game.xml", "<game><user/></game>");
    // The times are set after the files are written, because writing would move them to the
    // present.
    setTime(profileFolder_ + "game.xml", 1000000);
    setTime(templatePath_, 2000000);
    RecordingLogSink log;
    ProgramEntry::prepareProfileConfig(templatePath_, profileFolder_, "Game");
    EXPECT_TRUE(log.contains("Replace profile game.xml: answered No"));
    EXPECT_EQ("<game><user/></game>", dir_.readFile("profile/game.xml"));
}

TEST_F(ProfileConfigTest, AnEqualOrOlderTemplateAsksNothing)
{
    ASSERT_TRUE(OsFile::createFolder(dir_.path() + "profile"));
    dir_.writeFile("profile/game.xml", "<game><user/></game>");
    // Equal times count as current: the template has to be strictly newer to raise the question.
    setTime(profileFolder_ + "game.xml", 2000000);
    setTime(templatePath_, 2000000);
    RecordingLogSink log;
    ProgramEntry::prepareProfileConfig(templatePath_, profileFolder_, "Game");
    EXPECT_FALSE(log.contains("Replace profile game.xml"));
    EXPECT_EQ("<game><user/></game>", dir_.readFile("profile/game.xml"));
}

} // namespace
