// Caps the frame rate: sleeps what is left of the frame's share of a second,
// measured from the end of the previous pause.
#pragma once

#include "base/log/Timer.h"

class IPerformanceCounter;
class ISleeper;

class FrameLimiter {
public:
    // Neither is owned; both outlive the limiter. Null counter means the
    // system counter, null sleeper the system sleep.
    FrameLimiter(IPerformanceCounter* counter, ISleeper* sleeper);

    // The pause in milliseconds: the integer part of 1000 / fps less the
    // time since the last call (0 ms for the very first). Sleeps only when
    // positive. Returns the pause computed.
    int limit(float framesPerSecond);

private:
    Timer timer_;
    ISleeper* sleeper_;
};
