// The script host: one Lua 5.1 state holding all game logic, with the
// loading of code, the registration of native functions and classes, and the
// call dispatch between scripts and native code.
#pragma once

#include "script/IScriptSystem.h"
#include "script/Method.h"

#include <lua.hpp>

#include <functional>
#include <map>
#include <set>
#include <string>

struct ScriptValue;

class LuaScriptSystem : public IScriptSystem {
public:
    explicit LuaScriptSystem(bool saveCompiledScripts);
    // Closes the state, which runs the "__gc" of the remaining userdata.
    ~LuaScriptSystem() override;

    LuaScriptSystem(const LuaScriptSystem&) = delete;
    LuaScriptSystem& operator=(const LuaScriptSystem&) = delete;

    // --- loading (LuaScriptSystem.cpp) ---
    int loadString(const char* text) override;
    int loadBuffer(const char* data, size_t size, const char* chunkName, const char* environmentName) override;
    const char* getCompiledExtension() const override { return ".luc"; }
    bool checkCompiledChunk(const char* data, size_t size, const char* chunkName, std::string& message) override;

    // --- registration (LuaScriptSystem.cpp) ---
    void registerFunction(lua_CFunction function, const char* name, const char* constant = nullptr) override;
    void registerMethod(lua_CFunction function, const Method& method) override;
    void registerClass(const char* name, const char* parentName, lua_CFunction newFunction,
                       lua_CFunction gcFunction) override;
    void pushGlobal(const char* name) override;
    void pop() override;
    void setTableFunction(lua_CFunction function, const char* key, const char* constant = nullptr) override;
    void setTableString(const char* value, const char* key) override;
    void setTableFloat(float value, const char* key) override;
    void setTableInt(int value, const char* key) override;
    void releaseReference(int* box) override;

    // --- dispatch (LuaScriptDispatch.cpp) ---
    int createObject(lua_State* state, const char* className) override;
    int deleteObject(lua_State* state, DeleteFunction deleteFunction) override;
    int callObjectMethod(lua_State* state, const char* methodName) override;
    int callMethod(lua_State* state, const char* name, bool isGlobal) override;
    int createEntity(lua_State* state, const char* className) override;
    bool callFunction(const char* name, ScriptCallFrame& frame, int numArgs, int numResults,
                      const int* reference) override;
    void printCallstack() override;
    // The call stack of state, naming the innermost call name.
    void printCallstack(const char* name, lua_State* state);

    lua_State* getState() const { return luaState_; }
    const Method* findGlobalFunction(const char* name) const;
    bool getSaveCompiledScripts() const { return saveCompiledScripts_; }
    // The name of the last engine-to-script call.
    const std::string& getCurrentFunctionName() const { return currentFunctionName_; }

    // Globals that a listing of the script globals leaves out.
    void addHiddenGlobalName(const char* name);
    const std::set<std::string, std::less<>>& getHiddenGlobalNames() const { return hiddenGlobalNames_; }

private:
    // Loading helpers. Only chunks read from a file may leave a compiled twin.
    int loadChunk(const char* data, size_t size, const char* chunkName, const char* environmentName, bool fromFile);
    void applyEnvironment(const char* environmentName);
    void writeCompiledChunk(const char* chunkName);
    void reportError();

    // Dispatch helpers.
    bool findObjectMethod(int id, const char* name, lua_State* state, const Method*& method, void*& object);
    int invoke(lua_State* state, const Method* method, void* object, int count, int first);
    // Converts count stack values from first on into the frame's argument
    // slots. Every table reference made is recorded in boxes (one per slot,
    // null where none) so that releaseUnclaimed can give back the ones the
    // native function did not take.
    void convertArguments(lua_State* state, const Method* method, int count, int first,
                          ScriptCallFrame& frame, int* boxes[]);
    void releaseUnclaimed(ScriptCallFrame& frame, int* boxes[]);
    // Pushes one result and frees what it owned.
    void pushResult(lua_State* state, ScriptValue& value);
    // Pushes the userdata of a constructor-class record; false (nothing
    // pushed) when className has no class metatable.
    bool pushObject(lua_State* state, const char* className, void* object);

    lua_State* luaState_;
    std::map<std::string, Method, std::less<>> globalFunctions_;
    bool saveCompiledScripts_;
    std::string currentFunctionName_;
    std::set<std::string, std::less<>> hiddenGlobalNames_;
};
