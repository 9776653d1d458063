// The dispatch stubs.
#include "script/ScriptStubUtil.h"

#include "script/IScriptSystem.h"
#include "script/ScriptObject.h"
#include "script/ScriptRecord.h"

namespace {

// The name must be bound as userdata: lua_touserdata gives null for an upvalue that is a Lua
// string. The pointer is passed on without a copy, so the text must outlive the closure.
const char* constant(lua_State* state)
{
    return static_cast<const char*>(lua_touserdata(state, lua_upvalueindex(1)));
}

}  // namespace

int ScriptStubUtil::globalFunction(lua_State* state)
{
    IScriptSystem* system = IScriptSystem::getInstance();
    // Without a script system the stub returns 0 results, which a script reads as nil, and raises
    // no error.
    return system != nullptr ? system->callMethod(state, constant(state), true) : 0;
}

int ScriptStubUtil::classMethod(lua_State* state)
{
    IScriptSystem* system = IScriptSystem::getInstance();
    return system != nullptr ? system->callMethod(state, constant(state), false) : 0;
}

int ScriptStubUtil::createFunction(lua_State* state)
{
    IScriptSystem* system = IScriptSystem::getInstance();
    return system != nullptr ? system->createEntity(state, constant(state)) : 0;
}

int ScriptStubUtil::constructorNew(lua_State* state)
{
    IScriptSystem* system = IScriptSystem::getInstance();
    return system != nullptr ? system->createObject(state, constant(state)) : 0;
}

int ScriptStubUtil::constructorGc(lua_State* state)
{
    // Collection also runs while a state closes, when the process-wide
    // pointer may already be cleared; the record must go all the same.
    IScriptSystem* system = IScriptSystem::getInstance();
    if (system != nullptr) {
        return system->deleteObject(state, &ScriptStubUtil::deleteScriptObject);
    }
    if (ScriptRecord* record = ScriptRecord::at(state, 1)) {
        void* object = record->object;
        // Cleared before the delete, so a second pass over this record finds null and cannot
        // delete the object twice.
        record->object = nullptr;
        deleteScriptObject(object);
    }
    return 0;
}

int ScriptStubUtil::constructorMethod(lua_State* state)
{
    IScriptSystem* system = IScriptSystem::getInstance();
    return system != nullptr ? system->callObjectMethod(state, constant(state)) : 0;
}

void ScriptStubUtil::deleteScriptObject(void* object)
{
    // The cast from void* adjusts no address, so the pointer must have been stored as a
    // ScriptObject*, not as a derived type whose base may lie at another offset.
    delete static_cast<ScriptObject*>(object);
}
