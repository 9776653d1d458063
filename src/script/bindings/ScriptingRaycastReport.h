// Hands the hits of one ray cast to a script function: a report that lives
// on the stack of the binding that makes it, for one query.
#pragma once

#include "physics/IRaycastReport.h"

#include <string>

class ScriptingRaycastReport : public IRaycastReport {
public:
    // Copies the name and takes over the reference box (a registry reference
    // to the target table, or null for a global function).
    ScriptingRaycastReport(const char* functionName, int* reference);
    // Gives the reference back.
    ~ScriptingRaycastReport() override;

    ScriptingRaycastReport(const ScriptingRaycastReport&) = delete;
    ScriptingRaycastReport& operator=(const ScriptingRaycastReport&) = delete;

    // Calls function(nodeId, x, y, z, distance), nodeId 0 for no node. Only
    // the boolean true goes on with further hits: false, nil, no result, a
    // missing function or a failed call stop the cast.
    bool onHit(RawTransformGroup* node, const Vector3& point, float distance) override;

private:
    std::string functionName_;
    int* reference_;
};
