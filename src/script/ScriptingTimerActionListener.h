// A script timer: calls its script function once its interval has passed
// and arms itself again for as long as the function returns true.
#pragma once

#include "script/ScriptingActionListener.h"

class ScriptingTimerActionListener : public ScriptingActionListener {
public:
    // Registers under the next id and arms at once: due interval
    // milliseconds from the scheduler's now.
    ScriptingTimerActionListener(const char* functionName, int* reference, float intervalMs);

    // A true result arms the timer again with the interval held now; any
    // other outcome (false, nil, a number, a string, no such function, a
    // script error) deletes it.
    void onAction(Entity* sender, int eventId, void* arg1, void* arg2) override;

    // Takes effect at the next re-arm; the pending firing keeps its time.
    void setInterval(float intervalMs) { intervalMs_ = intervalMs; }
    float getInterval() const { return intervalMs_; }

    // Takes the timer out of the queue and destroys it (deferred while its
    // own callback runs).
    void cancel();

private:
    float intervalMs_;
};
