// The frame-time driven scheduler of script timers.
#include "base/log/TimerManager.h"

#include "base/log/Log.h"
#include "base/util/ActionListener.h"
#include "base/util/EventIdUtil.h"

#include <algorithm>
#include <cmath>

// Keeps listeners in a list sorted by due time and calls them as update moves the clock forward.
// An update first takes the entries that are due out of the schedule into due_ and only then calls
// them, so a listener may add or remove timers during its call without disturbing the walk. For
// the same reason removeTimer has to reach both lists.
TimerManager& TimerManager::getInstance()
{
    static TimerManager instance;
    return instance;
}

int TimerManager::getTimerEventId()
{
    static const int id = EventIdUtil::newEventId();
    return id;
}

// Draws the id before main, like every other event of the engine.
static const int timerEventIdAtStart = TimerManager::getTimerEventId();

bool TimerManager::addTimer(ActionListener* listener, float delayMs)
{
    if (!std::isfinite(delayMs)) {
        Log::getInstance() << "Error: timer delay " << delayMs << " ms is not a finite number, not scheduled\n";
        return false;
    }
    const double due = now_ + delayMs;
    auto later = std::upper_bound(schedule_.begin(), schedule_.end(), due,
                                  [](double d, const Entry& entry) { return d < entry.due; });
    schedule_.insert(later, Entry{due, listener});
    return true;
}

void TimerManager::removeTimer(ActionListener* listener)
{
    auto it = std::find_if(schedule_.begin(), schedule_.end(),
                           [listener](const Entry& entry) { return entry.listener == listener; });
    if (it != schedule_.end())
        schedule_.erase(it);
    // Callers delete the listener right after removing it, possibly from
    // inside another listener's call of this very update.
    std::replace(due_.begin(), due_.end(), listener, static_cast<ActionListener*>(nullptr));
}

void TimerManager::update(float elapsedMs)
{
    if (!std::isfinite(elapsedMs)) {
        Log::getInstance() << "Error: timer update of " << elapsedMs << " ms is not a finite number, time kept\n";
        // The update still runs, so entries already due, such as those with zero delay, are
        // called.
        elapsedMs = 0.0f;
    }
    now_ += elapsedMs;

    size_t dueCount = 0;
    // The order by due time makes the due entries a prefix, so the first later one ends the
    // search.
    while (dueCount < schedule_.size() && schedule_[dueCount].due <= now_) {
        due_.push_back(schedule_[dueCount].listener);
        ++dueCount;
    }
    schedule_.erase(schedule_.begin(), schedule_.begin() + dueCount);

    const int eventId = getTimerEventId();
    for (size_t i = 0; i < due_.size(); ++i) {
        // Checked at the moment of the call: an earlier listener may have blanked this slot
        // through removeTimer.
        if (due_[i])
            due_[i]->onAction(nullptr, eventId, nullptr, nullptr);
    }
    due_.clear();
}
