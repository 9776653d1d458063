// Helpers of the script query reports.
#include "script/bindings/ScriptingReportUtil.h"

#include "scenegraph/RawTransformGroup.h"
#include "script/IScriptSystem.h"

int ScriptingReportUtil::getNodeId(RawTransformGroup* node)
{
    return node != nullptr ? node->getId() : 0;
}

void ScriptingReportUtil::releaseReference(int*& reference)
{
    if (reference == nullptr) {
        return;
    }
    IScriptSystem* system = IScriptSystem::getInstance();
    if (system != nullptr) {
        system->releaseReference(reference);
    } else {
        delete reference;  // the state that held the reference is gone
    }
    reference = nullptr;
}
