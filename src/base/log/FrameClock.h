// The frame clock: turns the time between two ticks into the frame time
// (clamped, so a pause or a breakpoint does not become one giant step) and a
// running total. The frame loop ticks it once per frame; everyone else reads.
#pragma once

#include "base/log/Timer.h"

class IPerformanceCounter;

class FrameClock {
public:
    // The process-wide clock on the system counter.
    static FrameClock& getInstance();

    // counter: not owned, outliving the clock; null means the system counter.
    explicit FrameClock(IPerformanceCounter* counter = nullptr);

    // Frame time = milliseconds since the previous tick, at most the
    // maximum; the total grows by it. The first tick yields 0.
    void update();

    // Milliseconds of the current frame.
    float getFrameTime() const { return frameTime_; }
    // Milliseconds accumulated over all frames.
    double getTotal() const { return total_; }
    float getMaxFrameTime() const { return maxFrameTime_; }

private:
    double total_ = 0.0;
    float frameTime_ = 0.0f;
    // 1000/15 ms, the float 66.666664: the longest step the game sees.
    float maxFrameTime_ = 1000.0f / 15.0f;
    Timer timer_;
};
