// The owner of the script system's replacement: a new state always means a
// new LuaScriptSystem, and a remote debugger attached to the old one has to
// move over to it.
#pragma once

class IScriptSystem;

class ScriptDebugger {
public:
    // Deletes the system in scriptSystemPointer (when there is one), stores a
    // new LuaScriptSystem there and returns it.
    static IScriptSystem* recreateScriptSystem(IScriptSystem*& scriptSystemPointer, bool saveCompiledScripts);
};
