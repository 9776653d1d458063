// The smoothed frame-rate figure.
#include "app/FrameRateSmoother.h"

FrameRateSmoother::FrameRateSmoother(IPerformanceCounter* counter) : timer_(counter) {}

void FrameRateSmoother::update()
{
    timer_.stop();
    addFrame(timer_.getElapsed());
    timer_.start();
}

void FrameRateSmoother::addFrame(float frameMs)
{
    // The factors are the doubles nearest the single-precision 0.9 and 0.1,
    // the figure kept in single precision.
    smoothedMs_ = static_cast<float>(smoothedMs_ * 0.8999999985098839 + frameMs * 0.10000000149011612);
    figure_ = 1000.0f / smoothedMs_;
}

void FrameRateSmoother::reset()
{
    smoothedMs_ = START_FRAME_TIME_MS;
    figure_ = START_FIGURE;
}
