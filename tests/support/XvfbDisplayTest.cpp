// The display helper every window test relies on: a real SDL window with an
// OpenGL context opens on it and draws.
#include "support/XvfbDisplay.h"

#include <gtest/gtest.h>

#include <GL/gl.h>
#include <SDL.h>
#include <csignal>
#include <cstdlib>
#include <cstring>

TEST(XvfbDisplay, EnvironmentPointsSdlAtTheServer)
{
    ASSERT_NE(getenv("DISPLAY"), nullptr);
    EXPECT_STREQ(getenv("SDL_VIDEODRIVER"), "x11");
    EXPECT_STREQ(getenv("ALSOFT_DRIVERS"), "null");
}

TEST(XvfbDisplay, TrivialSdlWindowClearsToRed)
{
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_NOPARACHUTE), 0) << SDL_GetError();
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_Surface* screen = SDL_SetVideoMode(64, 48, 32, SDL_OPENGL);
    ASSERT_NE(screen, nullptr) << SDL_GetError();

    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glFinish();
    unsigned char pixel[3] = {0, 0, 0};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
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
    std::string savedDisplay = getenv("DISPLAY");
    {
        XvfbDisplay second;
        std::string error;
        ASSERT_TRUE(second.start(&error)) << error;
        pid_t pid = second.pid();
        ASSERT_GT(pid, 0);
        EXPECT_NE(second.display(), savedDisplay);
        EXPECT_EQ(kill(pid, 0), 0);
        second.stop();
        EXPECT_NE(kill(pid, 0), 0);
        EXPECT_EQ(second.pid(), 0);
    }
    setenv("DISPLAY", savedDisplay.c_str(), 1);
    // The binary's own server is still serving.
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_NOPARACHUTE), 0) << SDL_GetError();
    EXPECT_NE(SDL_SetVideoMode(32, 32, 32, SDL_OPENGL), nullptr) << SDL_GetError();
    SDL_Quit();
}
