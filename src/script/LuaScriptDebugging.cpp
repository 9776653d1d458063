// The debugging core of the script system: breakpoints and stepping through
// the Lua debug hook, the reports of a stopped script, and the assignments a
// debugger makes while the script waits.
#include "script/LuaScriptSystem.h"

#include "platform/os/OsSignals.h"
#include "platform/os/OsThread.h"
#include "script/ScriptDebugListener.h"

#include <cmath>
#include <cstring>
#include <string>
#include <utility>

// Stops a running script at breakpoints and steps, shows its state to a listener and applies the
// debugger's edits. The debugger's calls only change flags and queue requests under debugLock_;
// the Lua hook on the script thread reads those flags at each line event, and on a stop it reports
// and then loops in waitWhilePaused, which runs the queued requests until paused_ is cleared. Lua
// values are read and written there, on the script thread. Coroutines carry their own hooks, so
// they are tracked in a registry table and hooked when a listener attaches. Lua calls the hook as
// a plain function, which finds its object through hookTarget_.
std::atomic<LuaScriptSystem*> LuaScriptSystem::hookTarget_{nullptr};

namespace {

const int HOOK_MASK = LuaScriptSystem::DEBUG_HOOK_MASK;
// How long the stopped script sleeps between looks at the debugger's word.
const unsigned int PAUSE_POLL_MS = 1;
// The first whole number above the int32_t range; a double holds it exactly, so comparing against
// it has no rounding.
const double TWO_POW_31 = 2147483648.0;

// Leaves nothing pushed: entries whose value is a function or a thread are
// hidden from every listing.
bool isHiddenValue(lua_State* state, int index)
{
    int type = lua_type(state, index);
    return type == LUA_TFUNCTION || type == LUA_TTHREAD;
}

// Pushes a debugger value as a script value; false (nothing pushed) for the
// kinds that assign nothing.
bool pushAssignable(lua_State* state, const DebugValue& value)
{
    // Switching on the plain integer lets code 5, which has no enumerator, have its own case.
    switch (static_cast<uint32_t>(value.type)) {
    case DV_NONE:
    case DV_TABLE:
    case 5:  // no such type
        return false;
    case DV_INT:
        lua_pushnumber(state, static_cast<lua_Number>(value.intValue));
        return true;
    case DV_BOOL:
        lua_pushboolean(state, value.boolValue ? 1 : 0);
        return true;
    case DV_FLOAT:
        lua_pushnumber(state, static_cast<lua_Number>(value.floatValue));
        return true;
    case DV_STRING:
        lua_pushlstring(state, value.text.data(), value.text.size());
        return true;
    // A table reference (code 7) and unknown codes end here, so assigning one sets the target to
    // nil instead of leaving it alone.
    default:
        lua_pushnil(state);
        return true;
    }
}

// Pushes a key for a raw table access; the same conversions as values.
void pushKey(lua_State* state, const DebugValue& key)
{
    // Exactly one value is pushed whatever the key's type, which the callers' fixed stack offsets
    // rely on. A nil key is harmless to read with, as the raw get just yields nil; before a write,
    // isUsableKey turns it down.
    if (!pushAssignable(state, key)) {
        lua_pushnil(state);
    }
}

// A raw write with a nil or NaN key raises an error, which outside a
// protected call ends the process.
bool isUsableKey(lua_State* state, int index)
{
    if (lua_isnil(state, index)) {
        return false;
    }
    if (lua_type(state, index) == LUA_TNUMBER) {
        lua_Number number = lua_tonumber(state, index);
        // NaN is the one number that differs from itself.
        return number == number;
    }
    return true;
}

// Hands the name to assignGlobalProtected through a light userdata. It points into the
// DebugVariable's text, which has to stay alive until lua_pcall returns; the length keeps names
// with zero bytes whole.
struct GlobalAssignment {
    const char* name;
    size_t length;
};

// Runs protected: "_G" may carry a "__newindex" that raises.
int assignGlobalProtected(lua_State* state)
{
    auto* assignment = static_cast<GlobalAssignment*>(lua_touserdata(state, 1));
    lua_pushlstring(state, assignment->name, assignment->length);
    // The value to assign travels as the closure's upvalue 1, put there by assignGlobal; the stack
    // carries only the pointer to the name.
    lua_pushvalue(state, lua_upvalueindex(1));
    lua_settable(state, LUA_GLOBALSINDEX);
    return 0;
}

// The registry key of the table (weak keys) of every coroutine the scripts
// made: the debugger hooks them all when it attaches, also those made
// before it connected (a hook lives on one coroutine only).
char coroutinesKey = 0;

bool isLuaFunction(lua_State* state, int index)
{
    return lua_isfunction(state, index) && !lua_iscfunction(state, index);
}

LuaScriptSystem* systemOf(lua_State* state)
{
    // Valid only inside the two closures made by installCoroutineTracking, which store the system
    // as upvalue 1.
    return static_cast<LuaScriptSystem*>(lua_touserdata(state, lua_upvalueindex(1)));
}

// coroutine.create as the stock library has it (the same check and message),
// with the new coroutine made known to the debugger.
int createTrackedCoroutine(lua_State* state)
{
    lua_State* thread = lua_newthread(state);
    luaL_argcheck(state, isLuaFunction(state, 1), 1, "Lua function expected");
    lua_pushvalue(state, 1);
    // Moves the copy of the function onto the new coroutine's stack, where the first resume
    // expects it. That leaves the coroutine itself on top of this stack, where adoptCoroutine
    // looks for it and where it is returned from.
    lua_xmove(state, thread, 1);
    systemOf(state)->adoptCoroutine(state);
    return 1;
}

// coroutine.wrap: the stock one (upvalue 2) makes the coroutine and its
// function; the coroutine is its function's only upvalue.
int wrapTrackedCoroutine(lua_State* state)
{
    luaL_argcheck(state, isLuaFunction(state, 1), 1, "Lua function expected");
    lua_pushvalue(state, lua_upvalueindex(2));
    lua_pushvalue(state, 1);
    lua_call(state, 1, 1);
    if (lua_getupvalue(state, -1, 1) != nullptr) {
        if (lua_isthread(state, -1)) {
            systemOf(state)->adoptCoroutine(state);
        }
        // Drops the upvalue so that the wrapping function is on top again as the result.
        lua_pop(state, 1);
    }
    return 1;
}

}  // namespace

// --- coroutines ------------------------------------------------------------

void LuaScriptSystem::installCoroutineTracking()
{
    // Registers the tracking table before looking for the library, so the other methods find a
    // table even if "coroutine" is absent. Weak keys keep the tracking from holding finished
    // coroutines in memory. The library must already be open when this runs, or its functions are
    // not replaced.
    lua_State* state = luaState_;
    lua_pushlightuserdata(state, &coroutinesKey);
    lua_newtable(state);
    lua_newtable(state);
    lua_pushstring(state, "k");
    lua_setfield(state, -2, "__mode");
    lua_setmetatable(state, -2);
    lua_rawset(state, LUA_REGISTRYINDEX);

    lua_getglobal(state, "coroutine");
    if (!lua_istable(state, -1)) {
        lua_pop(state, 1);
        return;
    }
    lua_pushlightuserdata(state, this);
    lua_pushcclosure(state, &createTrackedCoroutine, 1);
    lua_setfield(state, -2, "create");
    lua_pushlightuserdata(state, this);
    // Fetches the stock function before the field is overwritten below. The push order fixes the
    // upvalue numbers: the system is 1, the stock wrap is 2.
    lua_getfield(state, -2, "wrap");
    lua_pushcclosure(state, &wrapTrackedCoroutine, 2);
    lua_setfield(state, -2, "wrap");
    lua_pop(state, 1);
}

void LuaScriptSystem::adoptCoroutine(lua_State* state)
{
    // Expects the coroutine on top of the stack and leaves it there; everything pushed below is
    // popped again.
    lua_State* thread = lua_tothread(state, -1);
    lua_pushlightuserdata(state, &coroutinesKey);
    lua_rawget(state, LUA_REGISTRYINDEX);
    if (lua_istable(state, -1)) {
        lua_pushvalue(state, -2);
        lua_pushboolean(state, 1);
        lua_rawset(state, -3);
    }
    lua_pop(state, 1);
    // A coroutine inherits the hook of the one that made it, but that one
    // may have lost its own when a debugger left.
    bool debugging = false;
    {
        OsMutexLock guard(debugLock_);
        debugging = hookActive_;
    }
    if (debugging) {
        lua_sethook(thread, &LuaScriptSystem::debugHook, HOOK_MASK, 0);
    }
}

void LuaScriptSystem::hookAllCoroutines()
{
    lua_State* state = luaState_;
    // Room for the table, a key and a value during the walk. If the stack can't grow, no coroutine
    // is hooked and the main state's hook still works.
    if (lua_checkstack(state, 4) == 0) {
        return;
    }
    lua_pushlightuserdata(state, &coroutinesKey);
    lua_rawget(state, LUA_REGISTRYINDEX);
    if (lua_istable(state, -1)) {
        lua_pushnil(state);
        while (lua_next(state, -2) != 0) {
            // Only the value is popped: lua_next needs the key to go on, and it removes the last
            // key itself when the walk ends.
            lua_pop(state, 1);
            if (lua_isthread(state, -1)) {
                lua_sethook(lua_tothread(state, -1), &LuaScriptSystem::debugHook, HOOK_MASK, 0);
            }
        }
    }
    lua_pop(state, 1);
}

size_t LuaScriptSystem::countHookedCoroutines()
{
    lua_State* state = luaState_;
    size_t hooked = 0;
    lua_pushlightuserdata(state, &coroutinesKey);
    lua_rawget(state, LUA_REGISTRYINDEX);
    if (lua_istable(state, -1)) {
        lua_pushnil(state);
        while (lua_next(state, -2) != 0) {
            lua_pop(state, 1);
            // Coroutines with another hook, or whose hook removed itself after debugging ended,
            // are not counted. A finished coroutine still counts until it is garbage-collected.
            if (lua_isthread(state, -1) && lua_gethook(lua_tothread(state, -1)) == &LuaScriptSystem::debugHook) {
                ++hooked;
            }
        }
    }
    lua_pop(state, 1);
    return hooked;
}

// --- slots -----------------------------------------------------------------

void LuaScriptSystem::addBreakpoint(const std::string& file, int32_t line)
{
    OsMutexLock guard(debugLock_);
    // The file is named without the leading "@" and the line is 0-based, since onDebugHook
    // compares in that form. Lines are a set, so adding one twice still takes a single removal.
    breakpoints_[file].insert(line);
}

void LuaScriptSystem::removeBreakpoint(const std::string& file, int32_t line)
{
    OsMutexLock guard(debugLock_);
    auto it = breakpoints_.find(file);
    if (it != breakpoints_.end()) {
        it->second.erase(line);
    }
}

void LuaScriptSystem::resume()
{
    OsMutexLock guard(debugLock_);
    // Drops unfinished steps, so only breakpoints or a new pause stop the script again.
    // waitWhilePaused sees the cleared paused_ at its next look.
    breakNextLine_ = false;
    stepOver_ = false;
    stepOut_ = false;
    paused_ = false;
}

void LuaScriptSystem::detach()
{
    OsMutexLock guard(debugLock_);
    // From another thread only this flag is changed; the hooks see it at their next event and
    // remove themselves. Coroutine hooks go that way even when the call comes from the script
    // thread, as only the main state is unhooked below. Requests already queued still run, but
    // without a listener they get no answer.
    hookActive_ = false;
    if (onScriptThread()) {
        lua_sethook(luaState_, nullptr, 0, 0);
    }
    debugListener_ = nullptr;
    paused_ = false;
}

void LuaScriptSystem::pause()
{
    OsMutexLock guard(debugLock_);
    // Takes effect at the next line event. If the script is already stopped, clearing paused_ lets
    // it run to that next line and stop again.
    breakNextLine_ = true;
    paused_ = false;
}

void LuaScriptSystem::stopDebugging()
{
    OsMutexLock guard(debugLock_);
    // Ends the hooks as detach does but keeps the listener, so requests queued before the stop are
    // still answered.
    hookActive_ = false;
    if (onScriptThread()) {
        lua_sethook(luaState_, nullptr, 0, 0);
    }
    paused_ = false;
}

void LuaScriptSystem::stepInto()
{
    OsMutexLock guard(debugLock_);
    stepOver_ = false;
    stepOut_ = true;
    // This flag alone stops at the next line event at whatever depth, so the first line of a
    // called function counts. That stop clears the other step flags.
    breakNextLine_ = true;
    paused_ = false;
}

void LuaScriptSystem::stepOver()
{
    OsMutexLock guard(debugLock_);
    stepOut_ = true;
    stepOver_ = true;
    breakNextLine_ = false;
    // Remembers the depth of the stopped line. Stopped at depth 3, a call raises callDepth_ to 4
    // and its lines pass, as 4 <= 3 is false; back at 3, the next line stops.
    stepDepth_ = callDepth_;
    paused_ = false;
}

void LuaScriptSystem::stepOut()
{
    OsMutexLock guard(debugLock_);
    breakNextLine_ = false;
    stepOver_ = false;
    stepOut_ = true;
    // The hook's test is strict here: from depth 3 the rest of the function runs on, and the first
    // line at depth 2 stops.
    stepDepth_ = callDepth_;
    paused_ = false;
}

bool LuaScriptSystem::queueRequest(PendingDebugRequest&& request)
{
    ScriptDebugListener* listener = nullptr;
    {
        OsMutexLock guard(debugLock_);
        // The test and the push share one lock hold. waitWhilePaused leaves only after finding the
        // queue empty and ending the pause under the same lock, so a request accepted here is run
        // before the script goes on.
        if (paused_) {
            pendingRequests_.push_back(std::move(request));
            return true;
        }
        listener = debugListener_;
    }
    // Answered at once, without the debug lock (the lock order), on the
    // debugger's thread: the listener is the caller's own.
    if (listener != nullptr) {
        listener->onRefused("not paused");
    }
    return false;
}

void LuaScriptSystem::requestVariables(uint32_t level)
{
    PendingDebugRequest request;
    request.kind = PendingDebugRequest::LOCALS;
    // Level 0 is the innermost function. The level is checked later by runRequest, because looking
    // at the stack belongs to the script thread.
    request.level = level;
    queueRequest(std::move(request));
}

void LuaScriptSystem::setLocalVariable(uint32_t level, const DebugVariable& variable, uint32_t pathCount,
                                       const DebugValue* path)
{
    PendingDebugRequest request;
    request.kind = PendingDebugRequest::SET_LOCAL;
    request.level = level;
    request.variable = variable;
    // Copied, so the caller's array may go once this returns; a null path gives an empty one. Path
    // {"player", "pos"} with key "x" sets player.pos.x, and with an empty path the key is the
    // local's own name.
    request.path.assign(path, path + (path != nullptr ? pathCount : 0));
    queueRequest(std::move(request));
}

void LuaScriptSystem::setGlobalVariable(const DebugVariable& variable, uint32_t pathCount, const DebugValue* path)
{
    PendingDebugRequest request;
    request.kind = PendingDebugRequest::SET_GLOBAL;
    request.variable = variable;
    request.path.assign(path, path + (path != nullptr ? pathCount : 0));
    if (onScriptThread()) {
        // The game's own thread (not the debugger's): set now when no
        // script is stopped, as a plain assignment.
        bool paused = false;
        {
            OsMutexLock guard(debugLock_);
            paused = paused_;
            if (paused) {
                pendingRequests_.push_back(std::move(request));
            }
        }
        if (!paused) {
            // Called without the lock: a "__newindex" on the globals can run Lua code, whose hook
            // takes debugLock_ itself. No report follows an assignment made this way.
            assignGlobal(luaState_, request.variable, request.path);
        }
        return;
    }
    queueRequest(std::move(request));
}

void LuaScriptSystem::setDebugListener(ScriptDebugListener* listener)
{
    OsMutexLock guard(debugLock_);
    debugListener_ = listener;
    // Set before the hook is installed, so the first event already finds its target. Call this on
    // the script thread: unlike detach, it uses the Lua state without checking the thread.
    hookTarget_.store(this);
    if (listener != nullptr) {
        // A new listener starts without the breakpoints of an earlier session.
        breakpoints_.clear();
        hookActive_ = true;
        lua_sethook(luaState_, &LuaScriptSystem::debugHook, HOOK_MASK, 0);
        hookAllCoroutines();
    } else {
        hookActive_ = false;
        lua_sethook(luaState_, nullptr, 0, 0);
        paused_ = false;
    }
}

bool LuaScriptSystem::isDebugHookInstalled() const
{
    // Looks at the main state only, and a hook other than debugHook counts too.
    return lua_gethook(luaState_) != nullptr;
}

std::set<int32_t> LuaScriptSystem::getBreakpoints(const std::string& file)
{
    OsMutexLock guard(debugLock_);
    auto it = breakpoints_.find(file);
    return it != breakpoints_.end() ? it->second : std::set<int32_t>();
}

bool LuaScriptSystem::isPaused()
{
    OsMutexLock guard(debugLock_);
    return paused_;
}

// --- the hook ----------------------------------------------------------------

void LuaScriptSystem::debugHook(lua_State* state, lua_Debug* event)
{
    LuaScriptSystem* target = hookTarget_.load();
    if (target == nullptr) {
        lua_sethook(state, nullptr, 0, 0);
        return;
    }
    target->onDebugHook(state, event);
}

void LuaScriptSystem::onDebugHook(lua_State* state, lua_Debug* event)
{
    // Call and return events only keep callDepth_. Lua 5.1 sends an extra tail-return event for
    // each frame a tail call replaced, so a function that tail-calls another gives two calls, one
    // return and one tail return, and the count balances. Stepping compares depths only with each
    // other, so it doesn't matter where the count began.
    if (event->event != LUA_HOOKLINE) {
        OsMutexLock guard(debugLock_);
        if (!hookActive_) {
            lua_sethook(state, nullptr, 0, 0);
        } else if (event->event == LUA_HOOKCALL) {
            ++callDepth_;
        } else if (event->event == LUA_HOOKRET || event->event == LUA_HOOKTAILRET) {
            --callDepth_;
        }
        return;
    }

    lua_getinfo(state, "S", event);
    const char* source = event->source != nullptr ? event->source : "";
    std::string file = source[0] == '@' ? source + 1 : source;
    int32_t line = event->currentline - 1;

    ScriptDebugListener* listener = nullptr;
    {
        OsMutexLock guard(debugLock_);
        if (!hookActive_) {
            lua_sethook(state, nullptr, 0, 0);
            return;
        }
        hookedState_ = state;
        // Steps are tested first; the breakpoint lookup is needed only when none of them stops
        // here.
        bool stop = breakNextLine_ || (stepOver_ && callDepth_ <= stepDepth_) ||
                    (stepOut_ && callDepth_ < stepDepth_);
        if (!stop) {
            auto it = breakpoints_.find(file);
            stop = it != breakpoints_.end() && it->second.count(line) != 0;
        }
        if (!stop) {
            return;
        }
        // Any stop ends the step in progress, so a breakpoint hit inside a stepped-over call
        // cancels the step over. paused_ is set in the same lock hold, so requests are accepted
        // from here on and wait until the reports below are sent.
        breakNextLine_ = false;
        stepOver_ = false;
        stepOut_ = false;
        paused_ = true;
        listener = debugListener_;
    }

    // The listener outlives its attachment: the debugger destroys it only on
    // this thread, after detaching it.
    if (listener != nullptr) {
        listener->onBreak(file, line);
        reportCallstack(state, *listener);
        reportLocals(state, 0, *listener);
        reportGlobals(state, *listener);
    }
    waitWhilePaused(state);
}

void LuaScriptSystem::waitWhilePaused(lua_State* state)
{
    // Requests queued before the debugger let the script go on still run:
    // they were made while it was stopped.
    debugLock_.lock();
    for (;;) {
        if (!pendingRequests_.empty()) {
            PendingDebugRequest request = std::move(pendingRequests_.front());
            pendingRequests_.pop_front();
            // runRequest takes the lock itself and calls the listener, so it must be free here.
            debugLock_.unlock();
            runRequest(state, request);
            debugLock_.lock();
            continue;
        }
        if (!paused_) {
            break;
        }
        if (OsSignals::isQuitRequested()) {
            // SIGINT or SIGTERM: the game ends even while a debugger holds
            // it, and the interruption's hook (if a script ran) breaks in
            // as soon as this hook returns.
            paused_ = false;
            break;
        }
        // Without releasing the lock during the sleep, the debugger's thread could neither queue a
        // request nor end the pause.
        debugLock_.unlock();
        OsThread::sleepMs(PAUSE_POLL_MS);
        debugLock_.lock();
    }
    debugLock_.unlock();
}

void LuaScriptSystem::runRequest(lua_State* state, const PendingDebugRequest& request)
{
    ScriptDebugListener* listener = nullptr;
    {
        OsMutexLock guard(debugLock_);
        listener = debugListener_;
    }
    // Each request gets exactly one answer: the locals of its level (also
    // after an assignment there), the globals after a global's assignment,
    // or why there is none.
    switch (request.kind) {
    case PendingDebugRequest::LOCALS:
    case PendingDebugRequest::SET_LOCAL: {
        lua_Debug info;
        // A level above INT32_MAX would turn negative in the cast, so it is refused before Lua
        // sees it.
        if (request.level > static_cast<uint32_t>(INT32_MAX) ||
            lua_getstack(state, static_cast<int>(request.level), &info) == 0) {
            if (listener != nullptr) {
                listener->onRefused("no stack level " + std::to_string(request.level));
            }
            break;
        }
        if (request.kind == PendingDebugRequest::SET_LOCAL) {
            // Assigned before the report, so the answer shows the new value, or the old one when
            // nothing could be assigned.
            assignLocal(state, request.level, request.variable, request.path);
        }
        if (listener != nullptr) {
            reportLocals(state, request.level, *listener);
        }
        break;
    }
    case PendingDebugRequest::SET_GLOBAL:
        assignGlobal(state, request.variable, request.path);
        if (listener != nullptr) {
            reportGlobals(state, *listener);
        }
        break;
    }
}

// --- reports -------------------------------------------------------------------

void LuaScriptSystem::reportCallstack(lua_State* state, ScriptDebugListener& listener)
{
    std::vector<DebugStackEntry> entries;
    lua_Debug info;
    for (int level = 0; lua_getstack(state, level, &info) != 0; ++level) {
        lua_getinfo(state, "Sln", &info);
        DebugStackEntry entry;
        entry.source = info.source != nullptr ? info.source : "";
        // Lua gives -1 as the line of a C function, so such an entry is sent with line -2.
        entry.line = info.currentline - 1;
        // Lua knows no name for a function called straight from native code, so the name the
        // system keeps is shown instead.
        entry.function = info.name != nullptr ? info.name : currentFunctionName_;
        entries.push_back(std::move(entry));
    }
    listener.onCallstack(static_cast<uint32_t>(entries.size()), entries.data());
}

void LuaScriptSystem::reportLocals(lua_State* state, uint32_t level, ScriptDebugListener& listener)
{
    lua_Debug info;
    if (level > static_cast<uint32_t>(INT32_MAX) || lua_getstack(state, static_cast<int>(level), &info) == 0) {
        return;
    }
    lua_getinfo(state, "nSluf", &info);
    lua_pop(state, 1);  // "f" pushed the function

    std::vector<DebugVariable> variables;
    // One id map and one budget serve the whole report: a table held by two locals is sent in full
    // once and by its id the second time.
    TableIds ids;
    DebugReportBudget budget;
    for (int index = 1; !budget.exceeded(); ++index) {
        const char* name = lua_getlocal(state, &info, index);
        if (name == nullptr) {
            break;
        }
        // Lua gives unnamed stack slots this name. A local holding a function is listed, as the
        // text "function", though such globals and table entries are hidden.
        if (std::strcmp(name, "(*temporary)") != 0 && lua_type(state, -1) != LUA_TTHREAD) {
            DebugVariable variable;
            variable.key = DebugValue::makeString(name);
            budget.charge(DebugMessage::leastValueBits(variable.key));
            variable.value = toDebugValue(state, -1, ids, budget);
            variables.push_back(std::move(variable));
        }
        lua_pop(state, 1);
    }
    // An incomplete list is never sent as if it were whole. The budget counts a lower bound, so a
    // report that passes here can still prove too long when it is framed.
    if (budget.exceeded()) {
        listener.onReportTooLarge(DBG_LOCALS);
        return;
    }
    listener.onLocals(static_cast<uint32_t>(variables.size()), variables.data());
}

void LuaScriptSystem::reportGlobals(lua_State* state, ScriptDebugListener& listener)
{
    std::vector<DebugVariable> variables;
    TableIds ids;
    DebugReportBudget budget;
    lua_checkstack(state, 4);
    lua_pushnil(state);
    while (lua_next(state, LUA_GLOBALSINDEX) != 0) {
        // Breaking off leaves lua_next's key on the stack, so both are popped. If the last global
        // is the one that passes the limit, the loop ends normally and the test after it catches
        // that.
        if (budget.exceeded()) {
            lua_pop(state, 2); // the value and the key: the walk ends here
            break;
        }
        if (!isHiddenValue(state, -1)) {
            std::string keyText;
            int keyType = lua_type(state, -2);
            if (keyType == LUA_TSTRING || keyType == LUA_TNUMBER) {
                // Converted on a copy: turning the key itself into a string
                // would derail the traversal.
                lua_pushvalue(state, -2);
                size_t length = 0;
                const char* text = lua_tolstring(state, -1, &length);
                keyText.assign(text, length);
                lua_pop(state, 1);
            }
            if (hiddenGlobalNames_.count(keyText) == 0) {
                DebugVariable variable;
                variable.key = DebugValue::makeString(std::move(keyText));
                budget.charge(DebugMessage::leastValueBits(variable.key));
                variable.value = toDebugValue(state, -1, ids, budget);
                variables.push_back(std::move(variable));
            }
        }
        lua_pop(state, 1);
    }
    if (budget.exceeded()) {
        listener.onReportTooLarge(DBG_GLOBALS);
        return;
    }
    listener.onGlobals(static_cast<uint32_t>(variables.size()), variables.data());
}

DebugValue LuaScriptSystem::toDebugValue(lua_State* state, int index, TableIds& ids, DebugReportBudget& budget)
{
    DebugValue value = makeDebugValue(state, index, ids, budget);
    // A table's header was charged before its entries were walked, so that a huge table stops
    // early; charging it here would count it twice.
    if (value.type != DV_TABLE)
        budget.charge(DebugMessage::leastValueBits(value));
    return value;
}

DebugValue LuaScriptSystem::makeDebugValue(lua_State* state, int index, TableIds& ids, DebugReportBudget& budget)
{
    // Made absolute because the table walk pushes values: with 5 values on the stack, -1 becomes 5
    // and -2 becomes 4. Pseudo-indices such as LUA_GLOBALSINDEX are negative too and must not be
    // passed.
    if (index < 0) {
        index = lua_gettop(state) + index + 1;
    }
    switch (lua_type(state, index)) {
    case LUA_TBOOLEAN:
        return DebugValue::makeBool(lua_toboolean(state, index) != 0);
    case LUA_TNUMBER: {
        // Only a whole number that a 32-bit integer holds goes as one:
        // converting infinity or a number out of range is undefined.
        lua_Number number = lua_tonumber(state, index);
        // 3.0 goes as the integer 3, while 2.5 and 2147483648 go as floats. A float can lose
        // digits: 4294967295 arrives as 4294967296.
        if (std::isfinite(number) && number == std::floor(number) && number >= -TWO_POW_31 && number < TWO_POW_31) {
            return DebugValue::makeInt(static_cast<int32_t>(number));
        }
        return DebugValue::makeFloat(static_cast<float>(number));
    }
    case LUA_TSTRING: {
        size_t length = 0;
        const char* text = lua_tolstring(state, index, &length);
        return DebugValue::makeString(std::string(text, length));
    }
    case LUA_TTABLE: {
        const void* table = lua_topointer(state, index);
        auto seen = ids.find(table);
        if (seen != ids.end()) {
            return DebugValue::makeTableRef(seen->second);
        }
        // Nesting deeper than the Lua stack allows is cut off there.
        if (lua_checkstack(state, 3) == 0) {
            return DebugValue::makeString("Unknown data type");
        }
        DebugValue result;
        result.type = DV_TABLE;
        // Ids count up from 0 in the order tables are met. The table is entered in the map before
        // its entries are read, which ends cycles: a first table t with t.self = t is sent as
        // table 0 with an entry that refers to 0.
        result.tableId = static_cast<uint32_t>(ids.size());
        ids.emplace(table, result.tableId);
        budget.charge(DebugMessage::TABLE_HEADER_BITS);
        lua_pushnil(state);
        while (lua_next(state, index) != 0) {
            if (budget.exceeded()) {
                lua_pop(state, 2); // the value and the key: the walk ends here
                break;
            }
            if (!isHiddenValue(state, -1)) {
                DebugVariable entry;
                // The key stays untouched on the Lua stack, as lua_next needs: numbers are read as
                // numbers, and lua_tolstring is used only on real strings. Keys are converted
                // first, so a table used as a key gets its id before the value's tables.
                entry.key = toDebugValue(state, -2, ids, budget);
                entry.value = toDebugValue(state, -1, ids, budget);
                result.entries.push_back(std::move(entry));
            }
            lua_pop(state, 1);
        }
        return result;
    }
    case LUA_TLIGHTUSERDATA:
        return DebugValue::makeString("Userdata TODO");
    case LUA_TFUNCTION:
        return DebugValue::makeString("function");
    // Nil, full userdata and coroutines end here, so a local that is nil is listed with this text.
    default:
        return DebugValue::makeString("Unknown data type");
    }
}

// --- assignments -----------------------------------------------------------------

void LuaScriptSystem::assignLocal(lua_State* state, uint32_t level, const DebugVariable& variable,
                                  const std::vector<DebugValue>& path)
{
    const DebugValue& nameValue = path.empty() ? variable.key : path[0];
    if (nameValue.type != DV_STRING || level > static_cast<uint32_t>(INT32_MAX)) {
        return;
    }
    lua_Debug info;
    if (lua_getstack(state, static_cast<int>(level), &info) == 0) {
        return;
    }
    lua_getinfo(state, "nSlu", &info);
    lua_checkstack(state, 8);
    // Every local of that name is set: shadowed ones too.
    for (int index = 1;; ++index) {
        const char* name = lua_getlocal(state, &info, index);
        if (name == nullptr) {
            break;
        }
        if (nameValue.text != name) {
            lua_pop(state, 1);
            continue;
        }
        if (path.empty()) {
            lua_pop(state, 1);
            // For a kind that assigns nothing, nothing is pushed and the local keeps its value.
            if (pushAssignable(state, variable.value)) {
                lua_setlocal(state, &info, index);  // pops the value
            }
        } else {
            // Consumes the local's value that lua_getlocal pushed, so the stack is level again for
            // the next index.
            assignAlongPath(state, variable, path);
        }
    }
}

void LuaScriptSystem::assignGlobal(lua_State* state, const DebugVariable& variable, const std::vector<DebugValue>& path)
{
    lua_checkstack(state, 8);
    if (path.empty()) {
        if (variable.key.type != DV_STRING || !pushAssignable(state, variable.value)) {
            return;
        }
        GlobalAssignment assignment{variable.key.text.data(), variable.key.text.size()};
        // Takes the pushed value off the stack as upvalue 1 of the function.
        lua_pushcclosure(state, &assignGlobalProtected, 1);
        lua_pushlightuserdata(state, &assignment);
        if (lua_pcall(state, 1, 0, 0) != 0) {
            // The error message is dropped; the debugger sees the outcome in the globals report
            // that follows.
            lua_pop(state, 1);
        }
        return;
    }
    if (path[0].type != DV_STRING) {
        return;
    }
    lua_pushlstring(state, path[0].text.data(), path[0].text.size());
    // Raw, so an "__index" on the globals is not run outside a protected call.
    lua_rawget(state, LUA_GLOBALSINDEX);
    assignAlongPath(state, variable, path);
}

void LuaScriptSystem::assignAlongPath(lua_State* state, const DebugVariable& variable,
                                      const std::vector<DebugValue>& path)
{
    // The root value is on top on entry, and cutting back to start - 1 at the end removes it with
    // whatever is above it, however far the walk got.
    int start = lua_gettop(state);
    // path[0] already named the root, so the walk starts at 1. Each step replaces the table on top
    // with its child: for path {"a", "b"} and key "c", a gives way to a.b, and c is set there. A
    // missing or non-table child ends the walk and nothing is assigned; no tables are created on
    // the way.
    for (size_t i = 1; i < path.size() && lua_istable(state, -1); ++i) {
        pushKey(state, path[i]);
        lua_rawget(state, -2);
        lua_remove(state, -2);
    }
    if (lua_istable(state, -1)) {
        pushKey(state, variable.key);
        if (isUsableKey(state, -1) && pushAssignable(state, variable.value)) {
            // Raw, so no metamethod runs. A nil value removes the entry, and a new key is added.
            lua_rawset(state, -3);
        }
    }
    lua_settop(state, start - 1);
}
