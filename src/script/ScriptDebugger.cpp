// Replacing the process-wide script system.
#include "script/ScriptDebugger.h"

#include "script/LuaScriptSystem.h"

IScriptSystem* ScriptDebugger::recreateScriptSystem(IScriptSystem*& scriptSystemPointer, bool saveCompiledScripts)
{
    // No remote debugger listener exists yet, so there is nobody to detach
    // from the old system or attach to the new one.
    delete scriptSystemPointer;
    scriptSystemPointer = nullptr;
    scriptSystemPointer = new LuaScriptSystem(saveCompiledScripts);
    return scriptSystemPointer;
}
