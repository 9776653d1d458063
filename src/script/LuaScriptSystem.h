// The script host: one Lua 5.1 state holding all game logic, with the
// loading of code, the registration of native functions and classes, the
// call dispatch between scripts and native code, and the debugging core a
// remote debugger steers.
#pragma once

#include "script/IScriptSystem.h"
#include "script/Method.h"
#include "script/NameLookupCache.h"
#include "script/DebugMessage.h"
#include "platform/os/OsMutex.h"

#include <lua.hpp>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

class Class;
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
    bool wasLastFunctionFound() const override { return lastFunctionFound_; }
    void printCallstack() override;
    // The call stack of state, naming the innermost call name.
    void printCallstack(const char* name, lua_State* state);

    lua_State* getState() const { return luaState_; }
    // A name found once is answered from a small cache until the next
    // registration.
    const Method* findGlobalFunction(const char* name) const;
    bool getSaveCompiledScripts() const { return saveCompiledScripts_; }
    // The name of the last engine-to-script call.
    const std::string& getCurrentFunctionName() const { return currentFunctionName_; }

    // An error value as the log shows it: a string as it is, a number
    // converted, anything else "(error object is a table value)" and so
    // on, as the stock interpreter says it.
    static std::string describeErrorValue(lua_State* state, int index);

    // Globals that a listing of the script globals leaves out.
    void addHiddenGlobalName(const char* name);
    const std::set<std::string, std::less<>>& getHiddenGlobalNames() const { return hiddenGlobalNames_; }

    // --- debugging (LuaScriptDebugging.cpp) ---
    void addBreakpoint(const std::string& file, int32_t line) override;
    void removeBreakpoint(const std::string& file, int32_t line) override;
    void resume() override;
    void detach() override;
    void pause() override;
    void stopDebugging() override;
    void stepInto() override;
    void stepOver() override;
    void stepOut() override;
    // Queued for the stopped script; answered "not paused" while scripts
    // run.
    void requestVariables(uint32_t level) override;
    void noOperation() override {}
    // Queued for the stopped script; answered "not paused" while scripts
    // run.
    void setLocalVariable(uint32_t level, const DebugVariable& variable, uint32_t pathCount,
                          const DebugValue* path) override;
    // Queued for the stopped script; applied at once (with no answer) when
    // called on the scripts' thread while they are not stopped, answered
    // "not paused" from another thread then.
    void setGlobalVariable(const DebugVariable& variable, uint32_t pathCount, const DebugValue* path) override;
    void setDebugListener(ScriptDebugListener* listener) override;

    // Scripts' thread only: whether the main state carries the debug hook.
    bool isDebugHookInstalled() const;
    // Scripts' thread only: how many of the coroutines alive carry it.
    size_t countHookedCoroutines();
    // Scripts' thread, inside coroutine.create or wrap: records the new
    // coroutine (on top of the stack, left there) and hooks it when a
    // debugger is attached.
    void adoptCoroutine(lua_State* state);
    // The breakpoint lines of a file, empty when it has none.
    std::set<int32_t> getBreakpoints(const std::string& file);
    // Whether a script waits at a stop for the debugger.
    bool isPaused();

    // --- interruption (LuaScriptInterrupt.cpp) ---
    // The SIGINT/SIGTERM handler's part: when an engine call into the
    // scripts is under way, the main state gets a count hook that raises
    // "interrupted" at its next instruction. Async-signal-safe.
    static void onInterruptSignal();

    static constexpr int DEBUG_HOOK_MASK = LUA_MASKCALL | LUA_MASKRET | LUA_MASKLINE;

private:
    // Marks an engine call into the scripts for the signal handler, and
    // takes the interruption's hook off when the outermost call is over.
    class RunningCall {
    public:
        explicit RunningCall(LuaScriptSystem& system);
        ~RunningCall();
        RunningCall(const RunningCall&) = delete;
        RunningCall& operator=(const RunningCall&) = delete;

    private:
        LuaScriptSystem& system_;
    };
    // lua_pcall on the main state as one engine call.
    int protectedCall(int numArgs, int numResults);
    static void interruptHook(lua_State* state, lua_Debug* event);
    // The debugger's hook when one is attached, else none.
    void restoreHook(lua_State* state);

    // A debugger request that needs the stopped script's state. The receive
    // thread queues it; the scripts' thread, waiting at the stop, runs it, so
    // only one thread ever touches the Lua state.
    struct PendingDebugRequest {
        enum Kind { LOCALS, SET_LOCAL, SET_GLOBAL };
        Kind kind = LOCALS;
        uint32_t level = 0;
        DebugVariable variable;
        std::vector<DebugValue> path;
    };
    using TableIds = std::map<const void*, uint32_t>;
    // Queues a request for the stopped script, or answers "not paused" to
    // the listener; true when queued.
    bool queueRequest(PendingDebugRequest&& request);

    // Debugging helpers.
    // Replaces coroutine.create and coroutine.wrap by ones that record
    // every coroutine, so that an attaching debugger can hook them all.
    void installCoroutineTracking();
    void hookAllCoroutines();
    static void debugHook(lua_State* state, lua_Debug* event);
    void onDebugHook(lua_State* state, lua_Debug* event);
    void waitWhilePaused(lua_State* state);
    void runRequest(lua_State* state, const PendingDebugRequest& request);
    bool onScriptThread() const { return std::this_thread::get_id() == scriptThread_; }
    void reportCallstack(lua_State* state, ScriptDebugListener& listener);
    void reportLocals(lua_State* state, uint32_t level, ScriptDebugListener& listener);
    void reportGlobals(lua_State* state, ScriptDebugListener& listener);
    // The value at index; a table is cut short once the budget is spent
    // (the report is then given up as a whole).
    DebugValue toDebugValue(lua_State* state, int index, TableIds& ids, DebugReportBudget& budget);
    DebugValue makeDebugValue(lua_State* state, int index, TableIds& ids, DebugReportBudget& budget);
    void assignLocal(lua_State* state, uint32_t level, const DebugVariable& variable,
                     const std::vector<DebugValue>& path);
    void assignGlobal(lua_State* state, const DebugVariable& variable, const std::vector<DebugValue>& path);
    // Walks path[1..] from the value on top of the stack and writes the
    // variable's key there; pops the start value.
    void assignAlongPath(lua_State* state, const DebugVariable& variable, const std::vector<DebugValue>& path);

    // Every call from the engine into the state goes through this: body
    // runs inside lua_pcall with data (a light userdata) as its first
    // argument, followed by the numArgs values taken from the top of the
    // stack, and leaves numResults values. Answers the status; when it is
    // not 0 the error value is on top of the stack instead. So no script
    // error, a look-up's included, ever unwinds through engine frames.
    int runProtected(lua_CFunction body, void* data, int numArgs, int numResults);

    // Loading helpers. Only chunks read from a file may leave a compiled twin.
    int loadChunk(const char* data, size_t size, const char* chunkName, const char* environmentName, bool fromFile);
    // Answers 0, or a Lua status with the error value in the chunk's place.
    int applyEnvironment(const char* environmentName);
    void writeCompiledChunk(const char* chunkName);
    void reportError();

    // Dispatch helpers.
    // Converts up to the method's declared number of arguments from stack
    // index first on (positions past the stack top become SV_NONE), calls
    // it and pushes its results; answers how many it pushed.
    int invoke(lua_State* state, const Method* method, void* object, int first);
    // The conversion without a Method (create functions, constructor
    // classes): count values from first on, every number a float. Every
    // table reference made is recorded in boxes (one per slot, null where
    // none) so that releaseUnclaimed can give back the ones the native
    // function did not take. Answers how many references were made; when
    // none, boxes is left as it was and releaseUnclaimed is not needed.
    int convertArguments(lua_State* state, int count, int first, ScriptCallFrame& frame, int* boxes[]);
    void releaseUnclaimed(ScriptCallFrame& frame, int* boxes[]);
    // Pushes one result and frees what it owned.
    void pushResult(lua_State* state, ScriptValue& value);
    // Whether the value at index is a constructor-class record made by
    // pushObject: a tagged record payload under a class metatable.
    static bool isOwnRecord(lua_State* state, int index);
    // Drops the weak-table entry of a record whose object was just deleted.
    static void forgetRecord(lua_State* state, int index, void* object);
    // Pushes the userdata of a constructor-class record of scriptClass;
    // false (nothing pushed) when the class has no class metatable.
    bool pushObject(lua_State* state, const Class& scriptClass, void* object);

    struct MethodName {
        const char* operator()(const Method& method) const { return method.name_; }
    };

    lua_State* luaState_;
    std::map<std::string, Method, std::less<>> globalFunctions_;
    mutable NameLookupCache<const Method, MethodName, 64> globalFunctionCache_;
    // A method call's class and method look-ups in one step: (class name,
    // method name) address pairs to what findClass and findMethod found,
    // kept while Class::getChangeCount() stays objectMethodChanges_. Keys
    // are addresses, so a hit is confirmed against the texts the class and
    // method carry.
    struct ObjectMethodEntry {
        const char* className = nullptr;
        const char* name = nullptr;
        const Class* scriptClass = nullptr;
        const Method* method = nullptr;
    };
    static constexpr unsigned OBJECT_METHOD_CACHE_SIZE = 64;
    ObjectMethodEntry objectMethodCache_[OBJECT_METHOD_CACHE_SIZE];
    // A method call's look-ups: the cached pair, or null on a miss; the
    // full look-up through the class registry (logging an unknown class),
    // which enters what it found.
    ObjectMethodEntry& objectMethodEntry(const char* className, const char* name);
    const Method* cachedObjectMethod(const char* className, const char* name);
    const Method* resolveObjectMethod(const char* className, const char* name, lua_State* state);
    void reportUnknownEntity(int id, const char* name, lua_State* state);
    uint32_t objectMethodChanges_ = 0;
    bool saveCompiledScripts_;
    std::string currentFunctionName_;
    bool lastFunctionFound_ = false;
    std::set<std::string, std::less<>> hiddenGlobalNames_;

    // The thread that made the system and runs its scripts.
    std::thread::id scriptThread_;

    // Guards every field below. Lock order: a debugger listener's lock
    // (TCPDebugListener) before this one; the scripts' thread takes this one
    // only without the listener's lock and never sends while holding it.
    OsMutex debugLock_;
    // Not owned; the debugger detaches it before destroying it.
    ScriptDebugListener* debugListener_ = nullptr;
    std::map<std::string, std::set<int32_t>, std::less<>> breakpoints_;
    // Compared as unsigned numbers: a script error unwinds frames without
    // return events, so only the difference of the two means anything.
    uint32_t callDepth_ = 0;
    uint32_t stepDepth_ = 0;
    bool breakNextLine_ = false;
    bool stepOver_ = false;
    bool stepOut_ = false;
    bool paused_ = false;
    // Whether states should keep the hook. Another thread cannot take the
    // hook off a running state safely, so it clears this and each hooked
    // state removes its own hook at its next event.
    bool hookActive_ = false;
    // The state of the last line event; meaningful only while paused.
    lua_State* hookedState_ = nullptr;
    std::deque<PendingDebugRequest> pendingRequests_;

    // The hook has no user data: it reaches its system through this.
    static std::atomic<LuaScriptSystem*> hookTarget_;

    // What the signal handler may touch: the main state of the newest
    // system, the depth of engine calls under way (main thread only writes
    // it), and whether the handler set the interruption's hook.
    static std::atomic<lua_State*> interruptibleState_;
    static volatile std::sig_atomic_t runningCalls_;
    static volatile std::sig_atomic_t interruptArmed_;
};
