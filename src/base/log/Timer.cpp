// Stopwatch over the performance counter.
#include "base/log/Timer.h"

#include "base/log/SystemPerformanceCounter.h"

// Notes a tick reading at start and turns the difference into milliseconds at stop; running_ makes
// a repeated start or stop do nothing.
Timer::Timer(IPerformanceCounter* counter)
    : counter_(counter ? counter : &SystemPerformanceCounter::getInstance())
{
}

void Timer::start()
{
    if (running_)
        return;
    running_ = true;
    ticksPerMs_ = counter_->getTicksPerSecond() / 1000.0;
    start_ = counter_->getTicks();
}

void Timer::stop()
{
    if (!running_)
        return;
    ticksPerMs_ = counter_->getTicksPerSecond() / 1000.0;
    uint64_t ticks = counter_->getTicks() - start_;
    // 30,000 ticks at 10,000 per millisecond give 3.
    elapsed_ = static_cast<float>(static_cast<double>(ticks) / ticksPerMs_);
    running_ = false;
}
