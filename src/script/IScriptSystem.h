// The engine's view of the script host: loading code, registering native
// functions and classes, the call dispatch in both directions, and (through
// ScriptDebugInterface) the steering by a remote debugger.
#pragma once

#include "script/ScriptDebugInterface.h"

#include <lua.hpp>

#include <cstddef>
#include <string>

class Method;
struct ScriptCallFrame;

class IScriptSystem : public ScriptDebugInterface {
public:
    // Deletes a constructor-class record; given null it does nothing.
    using DeleteFunction = void (*)(void* object);

    ~IScriptSystem() override = default;

    // --- loading ---
    // Runs the text; the text is also its chunk name. 0 or the Lua status.
    virtual int loadString(const char* text) = 0;
    // Compiles and runs the chunk, in the environment table named
    // environmentName when that is not null. Errors go to "_ALERT" or the log;
    // returns 0 or the Lua status (LUA_ERRSYNTAX when the chunk was refused).
    virtual int loadBuffer(const char* data, size_t size, const char* chunkName, const char* environmentName) = 0;
    virtual const char* getCompiledExtension() const = 0;
    // Whether data is a compiled chunk that Lua accepts, checked without
    // running or reporting it; message receives the reason when it is not.
    virtual bool checkCompiledChunk(const char* data, size_t size, const char* chunkName, std::string& message) = 0;

    // --- registration ---
    // Each registered C function gets one upvalue, lua_upvalueindex(1): the
    // constant text it was registered with (the name unless another is given),
    // so one stub function serves every name. The texts are not copied.
    virtual void registerFunction(lua_CFunction function, const char* name, const char* constant = nullptr) = 0;
    // registerFunction under method.name_, and the descriptor for callMethod;
    // the first descriptor of a name stays.
    virtual void registerMethod(lua_CFunction function, const Method& method) = 0;
    // A constructor class: a global table of that name whose userdata objects
    // find their methods in it. newFunction and gcFunction may be null.
    virtual void registerClass(const char* name, const char* parentName, lua_CFunction newFunction,
                               lua_CFunction gcFunction) = 0;
    virtual void pushGlobal(const char* name) = 0;
    virtual void pop() = 0;
    // The setters fill the table that pushGlobal left on top of the stack.
    virtual void setTableFunction(lua_CFunction function, const char* key, const char* constant = nullptr) = 0;
    virtual void setTableString(const char* value, const char* key) = 0;
    virtual void setTableFloat(float value, const char* key) = 0;
    virtual void setTableInt(int value, const char* key) = 0;

    // --- dispatch (each returns the number of results left on the stack) ---
    virtual int createObject(lua_State* state, const char* className) = 0;
    virtual int deleteObject(lua_State* state, DeleteFunction deleteFunction) = 0;
    virtual int callObjectMethod(lua_State* state, const char* methodName) = 0;
    virtual int callMethod(lua_State* state, const char* name, bool isGlobal) = 0;
    virtual int createEntity(lua_State* state, const char* className) = 0;
    // Calls a script function: a global, "table.function", or a function of
    // the table that reference (a box from a table argument) names. Slots 0 to
    // numArgs-1 are the arguments, 12 to 12+numResults-1 receive the results.
    // True when the function existed and ran without error.
    virtual bool callFunction(const char* name, ScriptCallFrame& frame, int numArgs, int numResults,
                              const int* reference) = 0;
    // Whether the last callFunction found a function to call (it may still
    // have raised an error).
    virtual bool wasLastFunctionFound() const = 0;
    // Gives back a table reference and frees its box; null is ignored.
    virtual void releaseReference(int* box) = 0;
    virtual void printCallstack() = 0;

    // The process-wide script system, null while there is none. Stubs read
    // it at call time. A system still present at process exit is deleted then.
    static IScriptSystem* getInstance() { return instance_; }
    static IScriptSystem*& instancePointer() { return instance_; }

private:
    static IScriptSystem* instance_;
};
