// The clamped per-frame time step and running total.
#include "base/log/FrameClock.h"

#include <algorithm>

FrameClock& FrameClock::getInstance()
{
    static FrameClock instance;
    return instance;
}

FrameClock::FrameClock(IPerformanceCounter* counter) : timer_(counter)
{
}

void FrameClock::update()
{
    timer_.stop();
    frameTime_ = std::min(timer_.getElapsed(), maxFrameTime_);
    timer_.start();
    total_ += frameTime_;
}
