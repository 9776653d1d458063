// The frames-per-second figure: 1000 over a smoothed frame time that moves a
// tenth of the way toward each new frame's milliseconds.
#pragma once

#include "base/log/Timer.h"

class IPerformanceCounter;

class FrameRateSmoother {
public:
    static constexpr float START_FRAME_TIME_MS = 16.0f;
    static constexpr float START_FIGURE = 64.0f;

    // counter: not owned, outliving the smoother; null means the system counter.
    explicit FrameRateSmoother(IPerformanceCounter* counter = nullptr);

    // Once a frame: takes the time since the previous call (0 the first time).
    void update();
    // The same with the frame's milliseconds given.
    void addFrame(float frameMs);
    void reset();

    float getFramesPerSecond() const { return figure_; }
    float getSmoothedFrameTime() const { return smoothedMs_; }

private:
    Timer timer_;
    float smoothedMs_ = START_FRAME_TIME_MS;
    float figure_ = START_FIGURE;
};
