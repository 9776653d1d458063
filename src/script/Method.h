// The descriptor of one script-callable native function: its script name,
// the declared types of its arguments and results, and the function itself.
#pragma once

#include "script/ScriptValue.h"

#include <cstdint>
#include <initializer_list>

struct ScriptCallFrame;

// object is null for a global function, the Entity* a plain-class method is
// called on (passed as void*), or the ScriptObject* of a constructor-class
// userdata.
using ScriptFunction = void (*)(void* object, ScriptCallFrame& frame);

class Method {
public:
    static constexpr int MAX_ARGS = 12;
    static constexpr int MAX_RESULTS = 3;

    Method();
    // Types past MAX_ARGS or MAX_RESULTS are dropped. name is not copied: it
    // must be a constant text that lives as long as the method.
    Method(const char* name, ScriptFunction function, std::initializer_list<ScriptValueType> argTypes,
           std::initializer_list<ScriptValueType> resultTypes = {});

    // The declared types only decide how a script number converts: SV_INT
    // gives an integer, every other type a float.
    int32_t argTypes_[MAX_ARGS];
    // Descriptive: results are pushed by the types the function writes.
    int32_t resultTypes_[MAX_RESULTS];
    int32_t numArgs_;
    int32_t numResults_;  // results every call pushes back
    const char* name_;
    ScriptFunction function_;
};
