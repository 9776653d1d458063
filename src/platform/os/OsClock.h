// The platform's high-resolution counter and sleep: CLOCK_MONOTONIC, which
// never jumps with wall-clock changes, in nanosecond ticks.
#pragma once

#include <cstdint>

class OsClock {
public:
    // Ticks since an arbitrary fixed point; only differences mean anything.
    static uint64_t getPerformanceCounter();
    // Ticks per second of getPerformanceCounter.
    static uint64_t getPerformanceFrequency();
    // Sleeps at least ms milliseconds (resumed after signal interruptions).
    static void sleepMs(unsigned int ms);
};
