// Resetting a call frame.
#include "script/ScriptCallFrame.h"

void ScriptCallFrame::clear()
{
    for (ScriptValue& slot : slots_) {
        slot.value_.pointer_ = nullptr;
        slot.type_ = SV_NONE;
        slot.count_ = 0;
    }
}
