// Hands the shapes found by one overlap query to a script function: a report
// that lives on the stack of the binding that makes it, for one query.
#pragma once

#include "physics/IPhysicsEntityReport.h"

#include <string>

class ScriptingPhysicsEntityReport : public IPhysicsEntityReport {
public:
    // Copies the name and takes over the reference box (a registry reference
    // to the target table, or null for a global function).
    ScriptingPhysicsEntityReport(const char* functionName, int* reference);
    // Gives the reference back.
    ~ScriptingPhysicsEntityReport() override;

    ScriptingPhysicsEntityReport(const ScriptingPhysicsEntityReport&) = delete;
    ScriptingPhysicsEntityReport& operator=(const ScriptingPhysicsEntityReport&) = delete;

    // Calls function(nodeId), nodeId 0 for no node; no result is read.
    void onEvent(RawTransformGroup* node) override;

private:
    std::string functionName_;
    int* reference_;
};
