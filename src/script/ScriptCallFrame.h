// The fixed record in which a native function receives its arguments and
// hands back its results, and in which engine code passes arguments to a
// script function and reads its results.
#pragma once

#include "script/ScriptValue.h"

#include <cstddef>
#include <type_traits>
#include <utility>

static_assert(std::is_trivially_copyable<ScriptValue>::value, "a slot is cleared by plain stores");
static_assert(SV_NONE == 0, "a value-initialised slot is an empty slot");

struct ScriptCallFrame {
    static constexpr int NUM_ARGS = 12;
    static constexpr int FIRST_RESULT = 12;
    static constexpr int NUM_RESULTS = 3;
    static constexpr int NUM_SLOTS = 15;

    // Slots 0 to 11 are the arguments in call order, 12 to 14 the results.
    // value_ is defined only where type_ says there is one.
    ScriptValue slots_[NUM_SLOTS];

    // Every slot SV_NONE (the values are cleared too). This runs on every
    // script call: the slots are written one by one, unrolled, so the
    // compiler emits one wide store each instead of a block fill (a memset
    // or a loop of this size becomes "rep stos", whose start-up alone costs
    // more than the rest of a small call).
    void clear() { clearSlots(std::make_index_sequence<NUM_SLOTS>()); }

    ScriptValue& arg(int index) { return slots_[index]; }
    const ScriptValue& arg(int index) const { return slots_[index]; }
    ScriptValue& result(int index) { return slots_[FIRST_RESULT + index]; }
    const ScriptValue& result(int index) const { return slots_[FIRST_RESULT + index]; }

private:
    template <std::size_t... I>
    void clearSlots(std::index_sequence<I...>)
    {
        ((slots_[I] = ScriptValue{}), ...);
    }
};
