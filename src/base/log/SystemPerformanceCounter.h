// The platform's monotonic high-resolution counter as an IPerformanceCounter.
#pragma once

#include "base/log/IPerformanceCounter.h"

class SystemPerformanceCounter : public IPerformanceCounter {
public:
    // The process-wide instance every clock uses unless given another.
    static SystemPerformanceCounter& getInstance();

    uint64_t getTicks() override;
    uint64_t getTicksPerSecond() override;
};
