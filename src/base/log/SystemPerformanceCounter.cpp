// The system counter behind the engine's clocks.
#include "base/log/SystemPerformanceCounter.h"

#include "platform/os/OsClock.h"

// Passes each reading straight through to OsClock: a tick count, and the rate that callers divide
// by to turn differences into time.
SystemPerformanceCounter& SystemPerformanceCounter::getInstance()
{
    static SystemPerformanceCounter instance;
    return instance;
}

uint64_t SystemPerformanceCounter::getTicks()
{
    return OsClock::getPerformanceCounter();
}

uint64_t SystemPerformanceCounter::getTicksPerSecond()
{
    return OsClock::getPerformanceFrequency();
}
