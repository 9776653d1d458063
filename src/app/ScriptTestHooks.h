// Script functions for end-to-end tests only, bound when the environment
// has ORV_TEST_HOOKS=1: they put input events into SDL's queue, write to the
// log, read shell state, point the script debugger at a test's port and make
// Stream objects, so a test game can drive and observe a real run.
#pragma once

#include "script/ScriptApi.h"

class IScriptSystem;

class ScriptTestHooks {
public:
    static const MethodTable& getFunctions();
    static bool isEnabled();
    // Binds the hooks when enabled; nothing otherwise.
    static void registerFunctions(IScriptSystem& system);
};
