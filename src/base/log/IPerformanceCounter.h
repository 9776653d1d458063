// A source of high-resolution time: the system counter in the running
// engine, a hand-driven one in tests. Clocks, timers and the profiler read
// time only through this.
#pragma once

#include <cstdint>

class IPerformanceCounter {
public:
    virtual ~IPerformanceCounter() = default;
    // Ticks since an arbitrary fixed point; only differences mean anything.
    virtual uint64_t getTicks() = 0;
    virtual uint64_t getTicksPerSecond() = 0;
};
