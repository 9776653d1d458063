/*
 * Checks that the clock counts in nanoseconds without stepping back, and that a sleep lasts at
 * least as long as asked.
 */
#include "platform/os/OsClock.h"

#include <gtest/gtest.h>

TEST(OsClock, CounterIsMonotonicNanoseconds)
{
    EXPECT_EQ(OsClock::getPerformanceFrequency(), 1000000000u);
    uint64_t a = OsClock::getPerformanceCounter();
    uint64_t b = OsClock::getPerformanceCounter();
    EXPECT_LE(a, b);
}

TEST(OsClock, SleepLastsAtLeastTheAskedTime)
{
    uint64_t before = OsClock::getPerformanceCounter();
    OsClock::sleepMs(20);
    uint64_t slept = OsClock::getPerformanceCounter() - before;
    // 20 ms is 20 * 1000000 = 20000000 ticks; a busy machine may sleep longer, so there is no
    // upper bound.
    EXPECT_GE(slept, 20u * 1000000u);
    OsClock::sleepMs(0);  // returns, no wait forever
}
