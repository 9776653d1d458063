// Overlap results to a script function.
#include "script/bindings/ScriptingPhysicsEntityReport.h"

#include "script/IScriptSystem.h"
#include "script/ScriptCallFrame.h"
#include "script/bindings/ScriptingReportUtil.h"

// Forwards the nodes of an overlap query to a named script function, holding the target reference
// until destruction.
ScriptingPhysicsEntityReport::ScriptingPhysicsEntityReport(const char* functionName, int* reference)
    : functionName_(functionName != nullptr ? functionName : ""), reference_(reference)
{
}

ScriptingPhysicsEntityReport::~ScriptingPhysicsEntityReport()
{
    ScriptingReportUtil::releaseReference(reference_);
}

void ScriptingPhysicsEntityReport::onEvent(RawTransformGroup* node)
{
    // Looked up for each event, so without a script system the event is dropped.
    IScriptSystem* system = IScriptSystem::getInstance();
    if (system == nullptr) {
        return;
    }
    ScriptCallFrame frame;
    frame.clear();
    frame.arg(0).setInt(ScriptingReportUtil::getNodeId(node));
    // The reference is only lent to the call; the destructor still has to release it.
    system->callFunction(functionName_.c_str(), frame, 1, 0, reference_);
}
