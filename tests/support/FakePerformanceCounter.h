// A performance counter the test moves by hand: 1000 ticks per millisecond.
#pragma once

#include "base/log/IPerformanceCounter.h"

class FakePerformanceCounter : public IPerformanceCounter {
public:
    static const uint64_t TICKS_PER_MS = 1000;

    uint64_t getTicks() override { return ticks_; }
    uint64_t getTicksPerSecond() override { return TICKS_PER_MS * 1000; }

    void advanceMs(double ms) { ticks_ += static_cast<uint64_t>(ms * TICKS_PER_MS); }
    void advanceTicks(uint64_t ticks) { ticks_ += ticks; }

private:
    uint64_t ticks_ = 5000000;  // not 0, so a missing start shows up as a huge time
};
