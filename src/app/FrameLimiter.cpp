// The frame limiter and the system sleep.
#include "app/FrameLimiter.h"

#include "app/ISleeper.h"
#include "platform/os/OsClock.h"

// Sleeps off the unused part of each frame's time, through the caller's sleeper or a shared system
// one.
void OsSleeper::sleepMs(unsigned int ms)
{
    OsClock::sleepMs(ms);
}

namespace {
OsSleeper systemSleeper;
}

FrameLimiter::FrameLimiter(IPerformanceCounter* counter, ISleeper* sleeper)
    : timer_(counter), sleeper_(sleeper ? sleeper : &systemSleeper)
{
}

int FrameLimiter::limit(float framesPerSecond)
{
    timer_.stop();
    // At 50 fps with 12.5 ms elapsed, 20 - 12.5 truncates to 7; a late frame gives zero or less.
    int pause = static_cast<int>(1000.0f / framesPerSecond - timer_.getElapsed());
    if (pause > 0)
        sleeper_->sleepMs(static_cast<unsigned int>(pause));
    timer_.start();
    return pause;
}
