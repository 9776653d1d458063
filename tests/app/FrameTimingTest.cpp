// The frame limiter and the frame-rate smoothing on a fake clock.
#include "app/EngineApplication.h"
#include "app/FrameLimiter.h"
#include "app/FrameRateSmoother.h"
#include "app/ISleeper.h"
#include "support/FakePerformanceCounter.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

// Records the pauses and lets the fake clock run through them.
class RecordingSleeper : public ISleeper {
public:
    // Only a reference is kept, so the clock must outlive the sleeper.
    explicit RecordingSleeper(FakePerformanceCounter& clock) : clock_(clock) {}
    void sleepMs(unsigned int ms) override
    {
        pauses.push_back(ms);
        // Without this step the pause would take no time on the fake clock, and code that measures
        // across a pause would see the wrong frame time.
        clock_.advanceMs(ms);
    }
    std::vector<unsigned int> pauses;

private:
    FakePerformanceCounter& clock_;
};

// The pause is the frame share, 1000 / fps, less the time already used, cut toward zero. At 30 fps
// that is 33.33 - 3 = 30.33, so 30; at 60 fps a 20 ms frame gives -3.33, so -3, returned without a
// sleep.
TEST(FrameLimiterTest, SleepsTheRestOfTheFrameShare)
{
    struct Case {
        float fps;
        double frameMs;
        int expectedPause;
    };
    const Case cases[] = {
        {60.0f, 10.0, 6},   // 16.67 - 10, truncated
        {60.0f, 20.0, -3},  // over budget: no sleep
        {60.0f, 16.5, 0},   // 0.17 truncates to 0: no sleep
        {30.0f, 3.0, 30},
    };
    for (const Case& c : cases) {
        FakePerformanceCounter clock;
        RecordingSleeper sleeper(clock);
        FrameLimiter limiter(&clock, &sleeper);
        // This call pauses for the whole share, 16 ms at 60 fps, and sets the starting point for
        // the next measurement. Its pause is cleared so that only the second call is judged.
        EXPECT_EQ(static_cast<int>(1000.0f / c.fps), limiter.limit(c.fps));  // first call: nothing measured
        sleeper.pauses.clear();
        clock.advanceMs(c.frameMs);
        EXPECT_EQ(c.expectedPause, limiter.limit(c.fps)) << c.frameMs;
        if (c.expectedPause > 0)
            EXPECT_EQ(std::vector<unsigned int>{static_cast<unsigned int>(c.expectedPause)}, sleeper.pauses);
        else
            EXPECT_TRUE(sleeper.pauses.empty());
    }
}

// The share at 50 fps is 20 ms, and 5 ms have passed since the pause ended, which leaves 15.
// Measured from before the pause, 25 ms would have passed and the result would be -5.
TEST(FrameLimiterTest, MeasuresFromTheEndOfThePreviousPause)
{
    FakePerformanceCounter clock;
    RecordingSleeper sleeper(clock);
    FrameLimiter limiter(&clock, &sleeper);
    limiter.limit(50.0f);  // sleeps 20 ms; the clock runs through it
    clock.advanceMs(5.0);
    EXPECT_EQ(15, limiter.limit(50.0f));
}

// One frame of 26 ms gives 16 x 0.9 + 26 x 0.1 = 17. The figure of 64 before any frame is a fixed
// start value, not 1000 / 16 = 62.5. After 200 frames of 40 ms the start value has faded out,
// leaving 1000 / 40 = 25.
TEST(FrameRateSmootherTest, MovesATenthTowardEachFrame)
{
    FrameRateSmoother smoother;
    EXPECT_FLOAT_EQ(16.0f, smoother.getSmoothedFrameTime());
    EXPECT_FLOAT_EQ(64.0f, smoother.getFramesPerSecond());
    smoother.addFrame(26.0f);
    EXPECT_FLOAT_EQ(17.0f, smoother.getSmoothedFrameTime());
    EXPECT_FLOAT_EQ(1000.0f / 17.0f, smoother.getFramesPerSecond());
    for (int i = 0; i < 200; ++i)
        smoother.addFrame(40.0f);
    EXPECT_NEAR(25.0f, smoother.getFramesPerSecond(), 0.01f);
}

TEST(FrameRateSmootherTest, TakesFrameTimesFromItsClock)
{
    FakePerformanceCounter clock;
    FrameRateSmoother smoother(&clock);
    // The 0 ms still counts as a frame and is blended in: 16 x 0.9 = 14.4.
    smoother.update();  // first: the timer never ran, 0 ms
    EXPECT_FLOAT_EQ(14.4f, smoother.getSmoothedFrameTime());
    clock.advanceMs(50.0);
    smoother.update();
    EXPECT_NEAR(14.4f * 0.9f + 5.0f, smoother.getSmoothedFrameTime(), 1e-4f);
}

// The figure is cut to a whole number, not rounded, and padded to three places. The colour is
// written into the caller's array; its second component changes from 0.1 to 1 at 30.
TEST(FrameRateTextTest, FormatsAndColoursTheFigure)
{
    float colour[4];
    EXPECT_EQ(" 29 FPS", EngineApplication::formatFps(29.9f, colour));
    EXPECT_FLOAT_EQ(0.1f, colour[1]);
    EXPECT_EQ(" 30 FPS", EngineApplication::formatFps(30.0f, colour));
    EXPECT_FLOAT_EQ(1.0f, colour[1]);
    EXPECT_EQ("120 FPS", EngineApplication::formatFps(120.7f, colour));
}

} // namespace

// The desktop's shape is used only in full screen and when both desktop sizes are known; otherwise
// the window's own width over height applies. A height of 0 gives 1.
TEST(FrameTimingTest, TheSceneAspectRatioComesFromTheDesktopModeInFullScreen)
{
    struct Case {
        int width, height;
        bool fullscreen;
        int desktopWidth, desktopHeight;
        float expected;
    };
    const Case cases[] = {
        {800, 600, false, 1920, 1080, 800.0f / 600.0f},   // a window keeps its own shape
        {1280, 1024, true, 1920, 1080, 1920.0f / 1080.0f}, // full screen: the desktop's
        {1280, 1024, true, 0, 1080, 1280.0f / 1024.0f},    // an unknown desktop size
        {1280, 1024, true, 1920, 0, 1280.0f / 1024.0f},
        {640, 0, false, 0, 0, 1.0f},                        // no height: no division
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(c.expected, EngineApplication::sceneAspectRatio(c.width, c.height, c.fullscreen,
                                                                         c.desktopWidth, c.desktopHeight))
            << c.width << "x" << c.height << " full " << c.fullscreen;
    }
}
