// onCreate functions run in the script system.
#include "script/ScriptOnCreateCaller.h"

#include "script/IScriptSystem.h"
#include "script/ScriptCallFrame.h"

#include <cstdint>

void ScriptOnCreateCaller::callOnCreate(const char* functionName, int nodeId)
{
    IScriptSystem* system = IScriptSystem::getInstance();
    if (system == nullptr || functionName == nullptr)
        return;
    ScriptCallFrame frame;
    frame.clear();
    frame.arg(0).setInt(static_cast<int32_t>(nodeId));
    system->callFunction(functionName, frame, 1, 0, nullptr);
}

void ScriptOnCreateCaller::install()
{
    // Never destroyed: a clone or load during exit still finds it.
    static ScriptOnCreateCaller* caller = new ScriptOnCreateCaller;
    IOnCreateCaller::setInstance(caller);
}
