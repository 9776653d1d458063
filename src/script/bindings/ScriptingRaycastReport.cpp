// Ray-cast hits to a script function.
#include "script/bindings/ScriptingRaycastReport.h"

#include "script/IScriptSystem.h"
#include "script/ScriptCallFrame.h"
#include "script/bindings/ScriptingReportUtil.h"

// Forwards the hits of a ray cast to a named script function, whose result decides whether the
// cast goes on, and holds the target reference until destruction.
ScriptingRaycastReport::ScriptingRaycastReport(const char* functionName, int* reference)
    : functionName_(functionName != nullptr ? functionName : ""), reference_(reference)
{
}

ScriptingRaycastReport::~ScriptingRaycastReport()
{
    ScriptingReportUtil::releaseReference(reference_);
}

bool ScriptingRaycastReport::onHit(RawTransformGroup* node, const Vector3& point, float distance)
{
    IScriptSystem* system = IScriptSystem::getInstance();
    if (system == nullptr) {
        // Stops the cast, as no function could receive further hits.
        return false;
    }
    ScriptCallFrame frame;
    frame.clear();
    frame.arg(0).setInt(ScriptingReportUtil::getNodeId(node));
    frame.arg(1).setFloat(point.x);
    frame.arg(2).setFloat(point.y);
    frame.arg(3).setFloat(point.z);
    frame.arg(4).setFloat(distance);
    system->callFunction(functionName_.c_str(), frame, 5, 1, reference_);
    const ScriptValue& result = frame.result(0);
    // The type is tested as well as the value, so a script that returns the number 1 stops the
    // cast too.
    return result.type_ == SV_BOOL && result.value_.bool_;
}
