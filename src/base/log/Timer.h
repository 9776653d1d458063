// A stopwatch on the performance counter, in milliseconds.
#pragma once

#include <cstdint>

class IPerformanceCounter;

class Timer {
public:
    // counter: the time source, not owned, outliving the timer; null means
    // the system counter.
    explicit Timer(IPerformanceCounter* counter = nullptr);

    // Nothing while running: starting a running timer does not restart it.
    void start();
    // Ends the measurement; while not running the last result stays (0 for
    // a timer that never ran).
    void stop();

    bool isRunning() const { return running_; }
    // Milliseconds of the last completed measurement.
    float getElapsed() const { return elapsed_; }

private:
    IPerformanceCounter* counter_;
    double ticksPerMs_ = 1.0;
    uint64_t start_ = 0;
    bool running_ = false;
    float elapsed_ = 0.0f;
};
