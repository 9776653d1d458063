// The receiver of what the script system reports while a debugger steers it.
// The arrays belong to the caller and are valid during the call only.
#pragma once

#include "script/DebugValue.h"

#include <cstdint>
#include <string>

class ScriptDebugListener {
public:
    virtual ~ScriptDebugListener() = default;
    // The script stopped at a 0-based line of a file.
    virtual void onBreak(const std::string& file, int32_t line) = 0;
    virtual void onLocals(uint32_t count, const DebugVariable* variables) = 0;
    // Innermost first.
    virtual void onCallstack(uint32_t count, const DebugStackEntry* entries) = 0;
    virtual void onGlobals(uint32_t count, const DebugVariable* variables) = 0;
    // A report (DBG_LOCALS or DBG_GLOBALS) that cannot fit one message
    // frame: it was given up while it was being built.
    virtual void onReportTooLarge(uint8_t messageId) = 0;
    // A debugger request that gets no value, with why ("not paused", "no
    // stack level 3"): every request is answered, with its value or this.
    virtual void onRefused(const std::string& reason) = 0;
};
