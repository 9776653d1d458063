// The stubs that every script-callable name is bound to. A stub holds no
// state: it reads the process-wide script system at call time and forwards
// its constant (the upvalue it was registered with: a function, method or
// class name) to one dispatch slot.
#pragma once

#include <lua.hpp>

class ScriptStubUtil {
public:
    // Constant: the global's name. callMethod(isGlobal = true).
    static int globalFunction(lua_State* state);
    // Constant: the method name. callMethod(isGlobal = false); the first
    // argument is the entity id.
    static int classMethod(lua_State* state);
    // Constant: the script class name. createEntity.
    static int createFunction(lua_State* state);
    // Constant: the constructor class name. createObject.
    static int constructorNew(lua_State* state);
    // "__gc" of a constructor-class userdata. deleteObject.
    static int constructorGc(lua_State* state);
    // Constant: the method name. callObjectMethod; one stub per name serves
    // every constructor class.
    static int constructorMethod(lua_State* state);

    // Deletes a constructor-class record through its virtual destructor;
    // null is ignored.
    static void deleteScriptObject(void* object);
};
