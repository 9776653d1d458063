// Script timers on the frame-time scheduler.
#include "script/ScriptingTimerActionListener.h"

#include "base/log/TimerManager.h"
#include "script/ScriptCallFrame.h"

ScriptingTimerActionListener::ScriptingTimerActionListener(const char* functionName, int* reference,
                                                           float intervalMs)
    : ScriptingActionListener(functionName, reference, KIND_TIMER), intervalMs_(intervalMs)
{
    TimerManager::getInstance().addTimer(this, intervalMs);
}

void ScriptingTimerActionListener::onAction(Entity*, int, void*, void*)
{
    if (isCancelled()) {
        return;
    }
    ScriptCallFrame frame;
    frame.clear();
    if (!callScript(frame, 0, 1)) {
        return;  // removed by its own callback: already deleted
    }
    if (wasFunctionMissing()) {
        // Goes like a timer that returned false, but not unseen.
        reportMissingFunction();
    }
    const ScriptValue& result = frame.result(0);
    // A timer the scheduler refuses (its interval is no finite number) would
    // never be called again: it goes like a timer that returned false.
    if (result.type_ == SV_BOOL && result.value_.bool_ && TimerManager::getInstance().addTimer(this, intervalMs_)) {
        return;
    } else {
        destroy();
    }
}

void ScriptingTimerActionListener::cancel()
{
    TimerManager::getInstance().removeTimer(this);
    destroy();
}
