/*
 * Checks how Timer and FrameClock turn counter ticks into milliseconds. Most tests hand them a
 * fake counter that moves only when advanced, so the expected times are exact. Two tests use the
 * system counter instead, so they can only bound their results. Timer measures between start and
 * stop, while FrameClock measures from one update to the next and adds each step to a total.
 */
#include "support/FakePerformanceCounter.h"
#include "base/log/FrameClock.h"
#include "base/log/SystemPerformanceCounter.h"
#include "base/log/Timer.h"
#include "platform/os/OsClock.h"

#include <gtest/gtest.h>

TEST(Timer, NeverStartedReportsZero)
{
    FakePerformanceCounter counter;
    Timer timer(&counter);
    timer.stop();
    EXPECT_EQ(timer.getElapsed(), 0.0f);
    EXPECT_FALSE(timer.isRunning());
}

TEST(Timer, MeasuresBetweenStartAndStopAndKeepsTheResult)
{
    FakePerformanceCounter counter;
    Timer timer(&counter);
    timer.start();
    counter.advanceMs(12.5);
    timer.stop();
    EXPECT_FLOAT_EQ(timer.getElapsed(), 12.5f);
    counter.advanceMs(100);
    timer.stop();  // not running: the result stays
    EXPECT_FLOAT_EQ(timer.getElapsed(), 12.5f);
}

TEST(Timer, StartWhileRunningDoesNotRestart)
{
    FakePerformanceCounter counter;
    Timer timer(&counter);
    timer.start();
    counter.advanceMs(10);
    // A restart here would give 5 ms; the expected 15 is 10 + 5.
    timer.start();
    counter.advanceMs(5);
    timer.stop();
    EXPECT_FLOAT_EQ(timer.getElapsed(), 15.0f);
}

TEST(Timer, SystemCounterIsMonotonic)
{
    SystemPerformanceCounter& counter = SystemPerformanceCounter::getInstance();
    EXPECT_EQ(counter.getTicksPerSecond(), 1000000000u);
    uint64_t a = counter.getTicks();
    uint64_t b = counter.getTicks();
    // Equality is allowed because both reads can fall on the same tick.
    EXPECT_LE(a, b);
}

TEST(Timer, SystemCounterMeasuresASleep)
{
    Timer timer;
    timer.start();
    OsClock::sleepMs(15);
    timer.stop();
    EXPECT_GE(timer.getElapsed(), 15.0f);
    EXPECT_LT(timer.getElapsed(), 5000.0f);  // milliseconds, not ticks
}

TEST(FrameClock, FirstTickIsZeroThenClampsLongFrames)
{
    FakePerformanceCounter counter;
    FrameClock clock(&counter);
    EXPECT_EQ(clock.getMaxFrameTime(), 1000.0f / 15.0f);
    EXPECT_FLOAT_EQ(clock.getMaxFrameTime(), 66.666664f);

    // The 500 ms before the first update are dropped: that update only sets the reference point.
    counter.advanceMs(500);
    clock.update();
    EXPECT_EQ(clock.getFrameTime(), 0.0f);
    EXPECT_EQ(clock.getTotal(), 0.0);

    counter.advanceMs(16);
    clock.update();
    EXPECT_FLOAT_EQ(clock.getFrameTime(), 16.0f);

    counter.advanceMs(200);  // a pause: the game sees one maximal step
    clock.update();
    EXPECT_EQ(clock.getFrameTime(), clock.getMaxFrameTime());
    // 16 + 66.666664: the rest of the 200 ms pause is lost from the total too.
    EXPECT_DOUBLE_EQ(clock.getTotal(), 16.0 + static_cast<double>(clock.getMaxFrameTime()));
}

TEST(FrameClock, TotalAccumulatesInDouble)
{
    FakePerformanceCounter counter;
    FrameClock clock(&counter);
    clock.update();
    // 0.1 ms steps are inexact as floats; a float total would drift by
    // whole milliseconds over this many frames.
    const int frames = 100000;
    for (int i = 0; i < frames; ++i) {
        counter.advanceTicks(100);
        clock.update();
    }
    EXPECT_EQ(clock.getFrameTime(), 0.1f);
    // The expected value widens 0.1f, giving about 10000.00015; a plain 10000 would miss the 1e-6
    // tolerance.
    EXPECT_NEAR(clock.getTotal(), frames * static_cast<double>(0.1f), 1e-6);
}
