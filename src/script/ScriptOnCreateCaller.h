// Answers the scene graph's onCreate calls with calls of script functions
// in the process-wide script system.
#pragma once

#include "scenegraph/IOnCreateCaller.h"

class ScriptOnCreateCaller : public IOnCreateCaller {
public:
    // Nothing runs while there is no script system.
    void callOnCreate(const char* functionName, int nodeId) override;

    // Makes one process-wide instance the scene graph's caller. Calling it
    // again changes nothing.
    static void install();
};
