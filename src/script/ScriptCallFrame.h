// The fixed record in which a native function receives its arguments and
// hands back its results, and in which engine code passes arguments to a
// script function and reads its results.
#pragma once

#include "script/ScriptValue.h"

struct ScriptCallFrame {
    static constexpr int NUM_ARGS = 12;
    static constexpr int FIRST_RESULT = 12;
    static constexpr int NUM_RESULTS = 3;
    static constexpr int NUM_SLOTS = 15;

    // Slots 0 to 11 are the arguments in call order, 12 to 14 the results.
    // value_ is defined only where type_ says there is one.
    ScriptValue slots_[NUM_SLOTS];

    // Every slot SV_NONE (the values are cleared too).
    void clear();

    ScriptValue& arg(int index) { return slots_[index]; }
    const ScriptValue& arg(int index) const { return slots_[index]; }
    ScriptValue& result(int index) { return slots_[FIRST_RESULT + index]; }
    const ScriptValue& result(int index) const { return slots_[FIRST_RESULT + index]; }
};
