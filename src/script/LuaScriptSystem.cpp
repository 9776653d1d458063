// The script state's life, the loading of code and the registration slots.
#include "script/LuaScriptSystem.h"

#include "base/log/Log.h"
#include "platform/os/OsMessageBox.h"
#include "platform/os/OsSignals.h"
#include "script/LuaCompiledChunkUtil.h"
#include "script/ScriptDebugger.h"
#include "script/ScriptRandomUtil.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

std::string errorText(lua_State* state, int index)
{
    return LuaScriptSystem::describeErrorValue(state, index);
}

int writeChunkBlock(lua_State*, const void* block, size_t size, void* file)
{
    if (size == 0) {
        return 0;
    }
    return std::fwrite(block, 1, size, static_cast<FILE*>(file)) == size ? 0 : 1;
}

// Only a chunk named after a source file has a compiled twin; a chunk name
// that is code (several lines) is no file name.
bool namesSourceFile(const char* chunkName)
{
    size_t length = std::strlen(chunkName);
    return length > 4 && strcasecmp(chunkName + length - 4, ".lua") == 0 &&
           std::strpbrk(chunkName, "\n\r") == nullptr;
}

// The environment table of a chunk loaded with an environment name (the
// name arrives as a light userdata), made when the global of that name is
// no table. The global is read raw: a game whose globals table raises on
// unknown names must still be able to load a script into a new
// environment. Runs inside a protected call.
int environmentProtected(lua_State* state)
{
    const char* environmentName = static_cast<const char*>(lua_touserdata(state, 1));
    lua_pushstring(state, environmentName);
    lua_rawget(state, LUA_GLOBALSINDEX);
    if (lua_istable(state, -1)) {
        return 1;
    }
    lua_pop(state, 1);
    lua_newtable(state);
    lua_pushvalue(state, -1);
    lua_setglobal(state, environmentName);
    // Unknown names fall through to the globals, so the chunk still sees
    // the standard libraries and every engine function.
    luaL_newmetatable(state, environmentName);
    lua_pushstring(state, "__index");
    lua_pushvalue(state, LUA_GLOBALSINDEX);
    lua_rawset(state, -3);
    lua_setmetatable(state, -2);
    return 1;
}

// Hands the error value (argument 2) to the script's "_ALERT" when that is a
// function; answers whether it did. The name is read raw: a game whose
// globals table raises on unknown names still gets its errors logged, not
// the failed look-up. Runs inside a protected call: the handler may raise.
int alertProtected(lua_State* state)
{
    lua_pushstring(state, "_ALERT");
    lua_rawget(state, LUA_GLOBALSINDEX);
    if (!lua_isfunction(state, -1)) {
        lua_pushboolean(state, 0);
        return 1;
    }
    lua_pushvalue(state, 2);
    lua_call(state, 1, 0);
    lua_pushboolean(state, 1);
    return 1;
}

// The global named by the light userdata (argument 1) becomes argument 2,
// by an ordinary assignment. Runs inside a protected call.
int setGlobalProtected(lua_State* state)
{
    lua_setglobal(state, static_cast<const char*>(lua_touserdata(state, 1)));
    return 0;
}

int panicToLog(lua_State* state)
{
    const char* message = lua_tostring(state, -1);
    OsMessageBox::show("Fatal error", (std::string("unprotected error in call to Lua API (") +
                                      (message != nullptr ? message : "no message") + ")")
                                         .c_str());
    return 0;
}

void pushConstantClosure(lua_State* state, lua_CFunction function, const char* constant)
{
    lua_pushlightuserdata(state, const_cast<char*>(constant));
    lua_pushcclosure(state, function, 1);
}

}  // namespace

LuaScriptSystem::LuaScriptSystem(bool saveCompiledScripts)
    : luaState_(luaL_newstate()), saveCompiledScripts_(saveCompiledScripts),
      scriptThread_(std::this_thread::get_id())
{
    // An error raised outside any protected call ends the process after the
    // panic handler (out of memory in the state's own set-up, most likely):
    // the reason goes to the log as well as to the terminal.
    lua_atpanic(luaState_, &panicToLog);
    luaL_openlibs(luaState_);
    installCoroutineTracking();
    ScriptRandomUtil::install(luaState_);
    for (const char* name : {"package", "io", "os", "coroutine", "string", "_G", "table", "math", "debug"}) {
        addHiddenGlobalName(name);
    }
    interruptibleState_.store(luaState_);
    OsSignals::setInterruptFunction(&LuaScriptSystem::onInterruptSignal);
}

LuaScriptSystem::~LuaScriptSystem()
{
    // A debugger still holding this system must not reach it any more.
    ScriptDebugger::forgetScriptSystem(this);
    LuaScriptSystem* self = this;
    hookTarget_.compare_exchange_strong(self, nullptr);
    lua_State* state = luaState_;
    interruptibleState_.compare_exchange_strong(state, nullptr);
    lua_close(luaState_);
    // A deleted system must not stay reachable (or be deleted again at exit).
    if (IScriptSystem::instancePointer() == this) {
        IScriptSystem::instancePointer() = nullptr;
    }
}

std::string LuaScriptSystem::describeErrorValue(lua_State* state, int index)
{
    int type = lua_type(state, index);
    if (type == LUA_TSTRING) {
        size_t length = 0;
        const char* text = lua_tolstring(state, index, &length);
        return std::string(text, length);
    }
    if (type == LUA_TNUMBER) {
        // Lua's own number format, without converting the value in place.
        char text[64];
        std::snprintf(text, sizeof text, LUA_NUMBER_FMT, lua_tonumber(state, index));
        return text;
    }
    return std::string("(error object is a ") + lua_typename(state, type) + " value)";
}

void LuaScriptSystem::addHiddenGlobalName(const char* name)
{
    hiddenGlobalNames_.insert(name);
}

int LuaScriptSystem::loadString(const char* text)
{
    // The text is its own chunk name, so it never names a compiled file.
    return loadChunk(text, std::strlen(text), text, nullptr, false);
}

int LuaScriptSystem::loadBuffer(const char* data, size_t size, const char* chunkName, const char* environmentName)
{
    return loadChunk(data, size, chunkName, environmentName, true);
}

int LuaScriptSystem::loadChunk(const char* data, size_t size, const char* chunkName, const char* environmentName,
                               bool fromFile)
{
    lua_State* state = luaState_;
    // A compiled chunk carries the name of the source it was compiled from;
    // it is named after the file it was loaded from like any other.
    std::string renamed;
    if (chunkName != nullptr && size >= 1 && data[0] == LUA_SIGNATURE[0] &&
        LuaCompiledChunkUtil::renameSources(data, size, chunkName, renamed)) {
        data = renamed.data();
        size = renamed.size();
    }
    int status = luaL_loadbuffer(state, data, size, chunkName);
    if (status == 0 && environmentName != nullptr) {
        status = applyEnvironment(environmentName);
    }
    if (status == 0) {
        if (saveCompiledScripts_ && fromFile && namesSourceFile(chunkName)) {
            writeCompiledChunk(chunkName);
        }
        status = protectedCall(0, 0);
    }
    if (status != 0) {
        reportError();
    }
    return status;
}

bool LuaScriptSystem::checkCompiledChunk(const char* data, size_t size, const char* chunkName, std::string& message)
{
    // Lua would take text (an empty file too) as source: a compiled file
    // must be a binary chunk.
    size_t signatureLength = std::strlen(LUA_SIGNATURE);
    if (size < signatureLength || std::memcmp(data, LUA_SIGNATURE, signatureLength) != 0) {
        message = "not a compiled chunk";
        return false;
    }
    int status = luaL_loadbuffer(luaState_, data, size, chunkName);
    if (status != 0) {
        message = errorText(luaState_, -1);
    }
    lua_pop(luaState_, 1);
    return status == 0;
}

int LuaScriptSystem::applyEnvironment(const char* environmentName)
{
    // The compiled chunk is on top of the stack; on an error it goes and
    // the error value takes its place.
    lua_State* state = luaState_;
    int status = runProtected(&environmentProtected, const_cast<char*>(environmentName), 0, 1);
    if (status != 0) {
        lua_remove(state, -2);
        return status;
    }
    lua_setfenv(state, -2);
    return 0;
}

void LuaScriptSystem::writeCompiledChunk(const char* chunkName)
{
    // "a.lua" gives "a.luc", relative to the working directory.
    std::string fileName = chunkName;
    fileName.back() = 'c';
    FILE* file = std::fopen(fileName.c_str(), "wb");
    if (file == nullptr) {
        return;
    }
    bool written = lua_dump(luaState_, &writeChunkBlock, file) == 0;
    written = std::fclose(file) == 0 && written;
    if (!written) {
        // A truncated compiled file would otherwise be preferred to its
        // source at the next start.
        std::remove(fileName.c_str());
    }
}

void LuaScriptSystem::reportError()
{
    // The error value is on top of the stack. The handler's own errors are
    // caught: neither may end the process through the panic handler. Both
    // messages go to the log then.
    lua_State* state = luaState_;
    lua_pushvalue(state, -1);
    int status = runProtected(&alertProtected, nullptr, 1, 1);
    if (status != 0) {
        Log::getInstance() << errorText(state, -2) << "\n"
                           << "Error in _ALERT: " << errorText(state, -1) << "\n";
    } else if (!lua_toboolean(state, -1)) {
        Log::getInstance() << errorText(state, -2) << "\n";
    }
    lua_pop(state, 2);
}

void LuaScriptSystem::registerFunction(lua_CFunction function, const char* name, const char* constant)
{
    // Some functions are bound after the game's scripts run, and a game may
    // make assigning globals an error ("__newindex"): that must not end the
    // process, and the engine's function is bound all the same (raw).
    pushConstantClosure(luaState_, function, constant != nullptr ? constant : name);
    lua_pushvalue(luaState_, -1);
    if (runProtected(&setGlobalProtected, const_cast<char*>(name), 1, 0) != 0) {
        Log::getInstance() << "Warning: script function " << name
                           << " bound past the globals table's assignment rule: " << errorText(luaState_, -1)
                           << "\n";
        lua_pop(luaState_, 1);
        lua_pushstring(luaState_, name);
        lua_insert(luaState_, -2);
        lua_rawset(luaState_, LUA_GLOBALSINDEX);
        return;
    }
    lua_pop(luaState_, 1);
}

void LuaScriptSystem::registerMethod(lua_CFunction function, const Method& method)
{
    if (method.name_ == nullptr) {
        return;
    }
    registerFunction(function, method.name_);
    globalFunctions_.emplace(method.name_, method);
    globalFunctionCache_.clear();
}

const Method* LuaScriptSystem::findGlobalFunction(const char* name) const
{
    if (name == nullptr) {
        return nullptr;
    }
    if (const Method* cached = globalFunctionCache_.find(name)) {
        return cached;
    }
    auto it = globalFunctions_.find(name);
    if (it == globalFunctions_.end()) {
        return nullptr;
    }
    globalFunctionCache_.store(name, &it->second);
    return &it->second;
}

void LuaScriptSystem::registerClass(const char* name, const char* parentName, lua_CFunction newFunction,
                                    lua_CFunction gcFunction)
{
    lua_State* state = luaState_;
    addHiddenGlobalName(name);
    lua_newtable(state);  // the class table
    luaL_newmetatable(state, name);

    // registry[metatable] = name: how a userdata's class is found again.
    lua_pushvalue(state, -1);
    lua_pushstring(state, name);
    lua_rawset(state, LUA_REGISTRYINDEX);

    lua_pushstring(state, name);
    lua_pushvalue(state, -3);
    lua_rawset(state, LUA_GLOBALSINDEX);

    // getmetatable(object) answers the class table.
    lua_pushstring(state, "__metatable");
    lua_pushvalue(state, -3);
    lua_rawset(state, -3);
    lua_pushstring(state, "__index");
    lua_pushvalue(state, -3);
    lua_rawset(state, -3);
    if (gcFunction != nullptr) {
        lua_pushstring(state, "__gc");
        pushConstantClosure(state, gcFunction, name);
        lua_rawset(state, -3);
    }
    if (newFunction != nullptr) {
        lua_pushstring(state, "new");
        pushConstantClosure(state, newFunction, name);
        lua_rawset(state, -4);
    }

    // The parent's metatable makes the parent's functions visible through
    // its "__index".
    if (parentName != nullptr && parentName[0] != '\0') {
        luaL_getmetatable(state, parentName);
    } else {
        lua_newtable(state);
    }
    lua_setmetatable(state, -3);
    lua_pop(state, 2);
}

void LuaScriptSystem::pushGlobal(const char* name)
{
    lua_pushstring(luaState_, name);
    lua_rawget(luaState_, LUA_GLOBALSINDEX);
}

void LuaScriptSystem::pop()
{
    lua_pop(luaState_, 1);
}

void LuaScriptSystem::setTableFunction(lua_CFunction function, const char* key, const char* constant)
{
    lua_pushstring(luaState_, key);
    pushConstantClosure(luaState_, function, constant != nullptr ? constant : key);
    lua_rawset(luaState_, -3);
}

void LuaScriptSystem::setTableString(const char* value, const char* key)
{
    lua_pushstring(luaState_, key);
    lua_pushstring(luaState_, value);
    lua_rawset(luaState_, -3);
}

void LuaScriptSystem::setTableFloat(float value, const char* key)
{
    lua_pushstring(luaState_, key);
    lua_pushnumber(luaState_, static_cast<lua_Number>(value));
    lua_rawset(luaState_, -3);
}

void LuaScriptSystem::setTableInt(int value, const char* key)
{
    lua_pushstring(luaState_, key);
    lua_pushnumber(luaState_, static_cast<lua_Number>(value));
    lua_rawset(luaState_, -3);
}

void LuaScriptSystem::releaseReference(int* box)
{
    if (box == nullptr) {
        return;
    }
    luaL_unref(luaState_, LUA_REGISTRYINDEX, *box);
    delete box;
}
