// Resetting a call frame.
#include "script/ScriptCallFrame.h"

#include <cstring>
#include <type_traits>

static_assert(std::is_trivially_copyable<ScriptValue>::value, "a frame is cleared bytewise");
static_assert(SV_NONE == 0, "all-zero bytes are an empty slot");

void ScriptCallFrame::clear()
{
    // Every slot SV_NONE with a null value and no count, in one block write
    // (this runs on every script call).
    std::memset(static_cast<void*>(slots_), 0, sizeof slots_);
}
