// The script timer scheduler: calls ActionListeners once the accumulated
// frame time reaches their due time. All times are milliseconds; "now" only
// advances through update (once per frame by the frame time).
#pragma once

#include <cstddef>
#include <vector>

class ActionListener;

class TimerManager {
public:
    // The process-wide scheduler. Listeners still scheduled at process exit
    // are neither called nor deleted.
    static TimerManager& getInstance();

    // The event id every call of the scheduler carries.
    static int getTimerEventId();

    TimerManager() = default;
    TimerManager(const TimerManager&) = delete;
    TimerManager& operator=(const TimerManager&) = delete;

    // Due at now + delay, after every entry due no later (so equal due times
    // fire in the order added). A zero or negative delay means the next
    // update. The listener is not owned. A delay that is not a finite
    // number (NaN, infinity) would have no place in the ordered schedule:
    // it is refused with a log line and false.
    bool addTimer(ActionListener* listener, float delayMs);

    // Removes the listener's first schedule entry (a listener scheduled
    // twice keeps its second) and every call still pending for it in a
    // running update, so it may be deleted right after this returns.
    void removeTimer(ActionListener* listener);

    // Advances now by elapsed and calls every listener that has become due,
    // in due order, with a null sender, the timer event and null arguments.
    // Entries added during these calls wait for the next update. An elapsed
    // time that is not a finite number is refused with a log line (now
    // would never be a number again).
    void update(float elapsedMs);

    double getNow() const { return now_; }
    size_t getScheduleSize() const { return schedule_.size(); }

private:
    struct Entry {
        double due;
        ActionListener* listener;
    };

    double now_ = 0.0;
    std::vector<Entry> schedule_;  // ordered by due time
    std::vector<ActionListener*> due_;  // the calls of a running update; null once removed
};
