// The display helper every window test relies on: a real SDL window with an
// OpenGL context opens on it and draws.
#include "support/XvfbDisplay.h"

#include "support/ScopedEnv.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <GL/gl.h>
#include <SDL.h>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

// Checks the display helper from both sides: the process environment and a real SDL window, then
// stopping and restarting servers. The first two tests start nothing themselves, so they need a
// display already set up for the process. The later ones start their own XvfbDisplay, and skip
// when ORV_TEST_DISPLAY is set because no server would be launched then. The retry tests put a
// script ahead of the real Xvfb on PATH and count its runs through a file.
TEST(XvfbDisplay, EnvironmentPointsSdlAtTheServer)
{
    ASSERT_NE(getenv("DISPLAY"), nullptr);
    EXPECT_STREQ(getenv("SDL_VIDEODRIVER"), "x11");
    EXPECT_STREQ(getenv("ALSOFT_DRIVERS"), "null");
}

TEST(XvfbDisplay, TrivialSdlWindowClearsToRed)
{
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_NOPARACHUTE), 0) << SDL_GetError();
    // SDL reads GL attributes when the video mode is set, so this has to come first.
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_Surface* screen = SDL_SetVideoMode(64, 48, 32, SDL_OPENGL);
    ASSERT_NE(screen, nullptr) << SDL_GetError();

    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glFinish();
    unsigned char pixel[3] = {0, 0, 0};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // The buffers are never swapped, so this reads the back buffer, where the clear went.
    glReadPixels(10, 10, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(pixel[0], 255);
    EXPECT_EQ(pixel[1], 0);
    EXPECT_EQ(pixel[2], 0);
    SDL_Quit();
}

TEST(XvfbDisplay, StopEndsOnlyTheServerItStarted)
{
    if (getenv("ORV_TEST_DISPLAY"))
        GTEST_SKIP() << "an outside display was given";
    // Copied into a string because start() changes DISPLAY, which may invalidate the pointer
    // getenv returned.
    std::string savedDisplay = getenv("DISPLAY");
    {
        XvfbDisplay second;
        std::string error;
        ASSERT_TRUE(second.start(&error)) << error;
        // Kept in a local because pid() is back to 0 after stop().
        pid_t pid = second.pid();
        ASSERT_GT(pid, 0);
        EXPECT_NE(second.display(), savedDisplay);
        // Signal 0 delivers nothing and only tests whether the process exists.
        EXPECT_EQ(kill(pid, 0), 0);
        second.stop();
        // An exited child that has not been waited for still counts as existing, so this also
        // requires stop() to have reaped it.
        EXPECT_NE(kill(pid, 0), 0);
        EXPECT_EQ(second.pid(), 0);
    }
    // start() pointed DISPLAY at the second server, which has ended; SDL below would otherwise try
    // to reach it.
    setenv("DISPLAY", savedDisplay.c_str(), 1);
    // The binary's own server is still serving.
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_NOPARACHUTE), 0) << SDL_GetError();
    EXPECT_NE(SDL_SetVideoMode(32, 32, 32, SDL_OPENGL), nullptr) << SDL_GetError();
    SDL_Quit();
}

namespace {

// Whether a start through the flaky server succeeded, with the error it gave
// and what it wrote to stderr.
struct FlakyStart {
    bool started = false;
    std::string error;
    std::string said;
};

// Puts an "Xvfb" first on PATH that fails with a line on stderr for its
// first `failures` starts and runs the real server after that.
class FlakyXvfb {
public:
    explicit FlakyXvfb(int failures)
    {
        const std::string path = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";
        // The script keeps its run count in a file, as each start is a new process. With failures
        // = 1, the first run has n = 1 and exits with 1; the second has n = 2 and goes on to exec.
        // The original PATH is restored for that exec, or the script would find itself again.
        folder_.writeFile("Xvfb", "#!/bin/sh\n"
                                  "n=$(cat '" + folder_.file("starts") + "' 2>/dev/null || echo 0)\n"
                                  "n=$((n + 1))\n"
                                  "echo $n > '" + folder_.file("starts") + "'\n"
                                  "if [ $n -le " + std::to_string(failures) + " ]; then\n"
                                  "    echo 'Fatal server error: made up for the test' >&2\n"
                                  "    exit 1\n"
                                  "fi\n"
                                  "PATH='" + path + "' exec Xvfb \"$@\"\n");
        chmod(folder_.file("Xvfb").c_str(), 0755);
        env_.set("PATH", (folder_.path() + ":" + path).c_str());
        // A start points these at its server: the binary's own stays in use.
        for (const char* name : {"DISPLAY", "SDL_VIDEODRIVER", "ALSOFT_DRIVERS"})
            env_.set(name, getenv(name));
    }

    // The script writes its count before deciding to fail, so failed starts are included.
    int starts() const { return std::atoi(folder_.readFile("starts").c_str()); }

    FlakyStart start(XvfbDisplay& display) const
    {
        FlakyStart result;
        ::testing::internal::CaptureStderr();
        // The capture works on the stderr descriptor, so it also takes in what child processes
        // write to an inherited stderr.
        result.started = display.start(&result.error);
        result.said = ::testing::internal::GetCapturedStderr();
        return result;
    }

private:
    TempDir folder_;
    ScopedEnv env_;
};

class XvfbDisplayRetryTest : public ::testing::Test {
protected:
    // A skip raised in SetUp keeps the test body from running.
    void SetUp() override
    {
        if (getenv("ORV_TEST_DISPLAY"))
            GTEST_SKIP() << "an outside display was given";
    }
};

TEST_F(XvfbDisplayRetryTest, AServerThatFailsToStartIsStartedAgain)
{
    FlakyXvfb flaky(1);
    XvfbDisplay display;
    const FlakyStart start = flaky.start(display);
    ASSERT_TRUE(start.started) << start.error;
    // One failed run plus the one that became the real server.
    EXPECT_EQ(flaky.starts(), 2);
    EXPECT_GT(display.pid(), 0);
    EXPECT_STREQ(getenv("DISPLAY"), display.display().c_str());
    EXPECT_NE(start.said.find("XvfbDisplay: attempt 1 of 3 failed, starting Xvfb again: Xvfb exited before it was "
                              "ready"),
              std::string::npos)
        << start.said;
    EXPECT_NE(start.said.find("made up for the test"), std::string::npos) << start.said;
}

TEST_F(XvfbDisplayRetryTest, AServerThatNeverStartsIsReportedWithWhatItSaid)
{
    // Far more failures than start() makes attempts, so no run reaches the real server.
    FlakyXvfb flaky(100);
    XvfbDisplay display;
    const FlakyStart start = flaky.start(display);
    EXPECT_FALSE(start.started);
    EXPECT_EQ(flaky.starts(), 3);
    EXPECT_EQ(display.pid(), 0);
    EXPECT_NE(start.error.find("Xvfb exited before it was ready"), std::string::npos) << start.error;
    EXPECT_NE(start.error.find("it said: Fatal server error: made up for the test"), std::string::npos)
        << start.error;
}

} // namespace
