// What a debugger may ask of the script system. Every slot may be called from
// the debugger's receive thread; setDebugListener only from the thread that
// runs the scripts.
#pragma once

#include "script/DebugValue.h"

#include <cstdint>
#include <string>

class ScriptDebugListener;

class ScriptDebugInterface {
public:
    virtual ~ScriptDebugInterface() = default;

    // Lines are 0-based; file names are compared exactly.
    virtual void addBreakpoint(const std::string& file, int32_t line) = 0;
    virtual void removeBreakpoint(const std::string& file, int32_t line) = 0;
    virtual void resume() = 0;
    // Forgets the listener and lets a stopped script go on.
    virtual void detach() = 0;
    // Stops at the next line that runs.
    virtual void pause() = 0;
    // Like detach, but the listener stays set.
    virtual void stopDebugging() = 0;
    virtual void stepInto() = 0;
    virtual void stepOver() = 0;
    virtual void stepOut() = 0;
    // The locals of a stack level of the stopped script go to the listener;
    // while no script is stopped, or for a level the stack does not have,
    // the listener is told why not (onRefused).
    virtual void requestVariables(uint32_t level) = 0;
    virtual void noOperation() = 0;
    // Assigns a local (or a field below it) of a stack level of the stopped
    // script; path holds pathCount values. The answer is that level's
    // locals after the assignment (or a refusal, as above). An assigned
    // global is answered with the globals.
    virtual void setLocalVariable(uint32_t level, const DebugVariable& variable, uint32_t pathCount,
                                  const DebugValue* path) = 0;
    virtual void setGlobalVariable(const DebugVariable& variable, uint32_t pathCount, const DebugValue* path) = 0;
    // Attaches (clearing every breakpoint) or, given null, detaches.
    virtual void setDebugListener(ScriptDebugListener* listener) = 0;
};
