// The call dispatch of LuaScriptSystem: script calls reaching native
// functions by name, and engine calls of script functions. No failure is
// raised into a script: each is a log line, and the script gets no value.
#include "script/LuaScriptSystem.h"

#include "base/log/Log.h"
#include "base/util/Entity.h"
#include "base/util/EntityRegistry.h"
#include "script/Class.h"
#include "script/ClassRegistry.h"
#include "script/EntityScriptFunctions.h"
#include "script/ScriptCallFrame.h"
#include "script/ScriptEntityUtil.h"
#include "script/ScriptNumberUtil.h"
#include "script/ScriptObject.h"
#include "script/ScriptRecord.h"

#include <algorithm>
#include <cstring>
#include <string>

void LuaScriptSystem::reportUnknownEntity(int id, const char* name, lua_State* state)
{
    Log::getInstance() << "Lua: Unknown entity id: " << static_cast<unsigned int>(id) << " method name: " << name
                       << "\n";
    printCallstack(name, state);
}

__attribute__((always_inline)) inline LuaScriptSystem::ObjectMethodEntry&
LuaScriptSystem::objectMethodEntry(const char* className, const char* name)
{
    const uintptr_t a = reinterpret_cast<uintptr_t>(className);
    const uintptr_t b = reinterpret_cast<uintptr_t>(name);
    return objectMethodCache_[((a >> 3) ^ (b >> 3) ^ (b >> 9)) & (OBJECT_METHOD_CACHE_SIZE - 1)];
}

__attribute__((always_inline)) inline const Method* LuaScriptSystem::cachedObjectMethod(const char* className,
                                                                                      const char* name)
{
    if (objectMethodChanges_ != Class::getChangeCount()) {
        return nullptr;  // resolveObjectMethod empties the cache first
    }
    const ObjectMethodEntry& entry = objectMethodEntry(className, name);
    if (entry.method == nullptr || entry.className != className || entry.name != name || className == nullptr) {
        return nullptr;
    }
    // Keys are addresses: the hit is confirmed against the texts the class
    // and the method carry, in case a text at a reused address differs.
    const char* storedClass = entry.scriptClass->getName();
    const char* storedName = entry.method->name_;
    if ((storedClass == className || std::strcmp(storedClass, className) == 0) &&
        (storedName == name || std::strcmp(storedName, name) == 0)) {
        return entry.method;
    }
    return nullptr;
}

const Method* LuaScriptSystem::resolveObjectMethod(const char* className, const char* name, lua_State* state)
{
    const uint32_t changes = Class::getChangeCount();
    if (objectMethodChanges_ != changes) {
        std::fill(objectMethodCache_, objectMethodCache_ + OBJECT_METHOD_CACHE_SIZE, ObjectMethodEntry());
        objectMethodChanges_ = changes;
    }
    Class* scriptClass = ClassRegistry::getInstance().findClass(className);
    if (scriptClass == nullptr) {
        Log::getInstance() << "Lua: Unknown class Name: " << className << " method name: " << name << "\n";
        printCallstack(name, state);
        return nullptr;
    }
    // A known class without the method does nothing and logs nothing.
    const Method* method = scriptClass->findMethod(name);
    if (method != nullptr && method->name_ != nullptr && className != nullptr) {
        ObjectMethodEntry& entry = objectMethodEntry(className, name);
        entry.className = className;
        entry.name = name;
        entry.scriptClass = scriptClass;
        entry.method = method;
    }
    return method;
}

namespace {

// One stack value into one argument slot by its Lua kind; numbers become
// SV_INT where asInteger, else SV_FLOAT. Answers the box of a table
// reference it made, else null. Numbers first: they are most arguments.
__attribute__((always_inline)) inline int* convertValue(lua_State* state, int index, bool asInteger, ScriptValue& slot)
{
    const int kind = lua_type(state, index);
    if (kind == LUA_TNUMBER) {
        const lua_Number number = lua_tonumber(state, index);
        if (asInteger) {
            slot.setInt(ScriptNumberUtil::toInteger(static_cast<double>(number)));
        } else {
            slot.setNumber(static_cast<double>(number));
        }
    } else if (kind == LUA_TSTRING) {
        // Valid while the call runs: the value stays on the stack.
        size_t length = 0;
        const char* text = lua_tolstring(state, index, &length);
        slot.setString(text, length);
    } else if (kind == LUA_TBOOLEAN) {
        slot.setBool(lua_toboolean(state, index) != 0);
    } else if (kind == LUA_TLIGHTUSERDATA) {
        slot.setPointer(lua_touserdata(state, index));
    } else if (kind == LUA_TTABLE) {
        lua_pushvalue(state, index);
        int* box = new int(luaL_ref(state, LUA_REGISTRYINDEX));
        slot.type_ = SV_TABLE_REF;
        slot.value_.tableRef_ = box;
        return box;
    }
    // nil, function, full userdata, thread, absent: SV_NONE
    return nullptr;
}

}  // namespace

// Inline: this is the body of every script call, and a call layer of its
// own costs a noticeable part of a small one.
__attribute__((always_inline)) inline int LuaScriptSystem::invoke(lua_State* state, const Method* method, void* object, int first)
{
    if (method == nullptr || method->function_ == nullptr) {
        return 0;
    }
    ScriptCallFrame frame;
    frame.clear();
    // boxes is only read when a reference was made: it is cleared then, not
    // on every call.
    int* boxes[ScriptCallFrame::NUM_ARGS];
    int tables = 0;
    const int limit = std::max(0, std::min(method->numArgs_, ScriptCallFrame::NUM_ARGS));
    for (int i = 0; i < limit; ++i) {
        int* box = convertValue(state, first + i, method->argTypes_[i] == SV_INT, frame.arg(i));
        if (box != nullptr) {
            if (tables++ == 0) {
                std::fill(boxes, boxes + ScriptCallFrame::NUM_ARGS, nullptr);
            }
            boxes[i] = box;
        }
    }
    method->function_(object, frame);
    if (tables > 0) {
        releaseUnclaimed(frame, boxes);
    }

    // At most three results: within the LUA_MINSTACK free slots a C function
    // starts with, so no room needs making.
    const int numResults = std::min(std::max(method->numResults_, 0), ScriptCallFrame::NUM_RESULTS);
    for (int i = 0; i < numResults; ++i) {
        // Plain numbers, the common result, without the general push.
        ScriptValue& result = frame.result(i);
        if (result.type_ == SV_INT) {
            lua_pushnumber(state, static_cast<lua_Number>(result.value_.int_));
        } else if (result.type_ == SV_FLOAT) {
            lua_pushnumber(state, static_cast<lua_Number>(result.value_.number_));
        } else {
            pushResult(state, result);
        }
    }
    // Owned results past the declared count are not pushed but still freed.
    for (int i = numResults; i < ScriptCallFrame::NUM_RESULTS; ++i) {
        ScriptValue& result = frame.result(i);
        if (result.type_ == SV_OWNED_STRING || result.type_ == SV_ARRAY || result.type_ == SV_OWNED_ARRAY) {
            result.freeOwned();
        }
    }
    return numResults;
}

int LuaScriptSystem::callMethod(lua_State* state, const char* name, bool isGlobal)
{
    // The stack size is not read: a call converts at most its declared
    // number of arguments, and every position past the stack top reads as
    // LUA_TNONE and so becomes SV_NONE, as the count would have made it.
    if (isGlobal) {
        const Method* method = globalFunctionCache_.find(name);
        return invoke(state, method != nullptr ? method : findGlobalFunction(name), nullptr, 1);
    }
    const int type = lua_type(state, 1);
    if (type != LUA_TNUMBER && type != LUA_TSTRING) {
        return 0;  // no entity id: no method, nothing logged
    }
    const int id = ScriptNumberUtil::toInteger(state, 1);
    // A delete listener may still ask a dying object its class (and is
    // refused the rest below), as long as its destructors have not run.
    Entity* entity = EntityRegistry::getInstance().findIncludingDying(id);
    if (entity == nullptr) {
        reportUnknownEntity(id, name, state);
        return 0;
    }
    const char* className = entity->getClassName();
    const Method* method = cachedObjectMethod(className, name);
    if (method == nullptr) {
        method = resolveObjectMethod(className, name, state);
    }
    // The engine has let go of it and its derived parts may be gone (a
    // delete listener runs inside the destruction): only the Entity methods
    // are safe on it.
    if (entity->isBeingDestroyed() && method != nullptr &&
        !EntityScriptFunctions::worksOnDyingObjects(method->function_)) {
        ScriptEntityUtil::reportBeingDestroyed(*entity, name);
        return 0;
    }
    return invoke(state, method, static_cast<void*>(entity), 2);
}

int LuaScriptSystem::convertArguments(lua_State* state, int count, int first, ScriptCallFrame& frame,
                                      int* boxes[])
{
    int tables = 0;
    const int limit = std::max(0, std::min(count, ScriptCallFrame::NUM_ARGS));
    for (int i = 0; i < limit; ++i) {
        // Without a Method every number is a float.
        int* box = convertValue(state, first + i, false, frame.arg(i));
        if (box != nullptr) {
            if (tables++ == 0) {
                std::fill(boxes, boxes + ScriptCallFrame::NUM_ARGS, nullptr);
            }
            boxes[i] = box;
        }
    }
    return tables;
}

void LuaScriptSystem::releaseUnclaimed(ScriptCallFrame& frame, int* boxes[])
{
    // A native function keeps a reference only by taking it
    // (ScriptValue::takeTableRef); every other one goes back here, whatever
    // path the function took.
    for (int i = 0; i < ScriptCallFrame::NUM_ARGS; ++i) {
        if (boxes[i] == nullptr) {
            continue;
        }
        ScriptValue& slot = frame.arg(i);
        if (slot.type_ == SV_TABLE_REF && slot.value_.tableRef_ == boxes[i]) {
            releaseReference(boxes[i]);
            slot.setNone();
        }
    }
}

void LuaScriptSystem::pushResult(lua_State* state, ScriptValue& value)
{
    switch (value.type_) {
    case SV_INT:
        lua_pushnumber(state, static_cast<lua_Number>(value.value_.int_));
        break;
    case SV_BOOL:
        lua_pushboolean(state, value.value_.bool_ ? 1 : 0);
        break;
    case SV_FLOAT:
        lua_pushnumber(state, static_cast<lua_Number>(value.value_.number_));
        break;
    case SV_STRING:
    case SV_OWNED_STRING:
        if (value.value_.text_ != nullptr) {
            lua_pushstring(state, value.value_.text_);
        } else {
            lua_pushnil(state);
        }
        break;
    case SV_ARRAY:
    case SV_OWNED_ARRAY: {
        int count = value.value_.array_ != nullptr ? std::max<int>(value.count_, 0) : 0;
        // Each nesting level needs a table, a value and its key. Without the
        // room the array reads as nil: raising here would unwind through
        // this native frame and leak what the result owns.
        if (lua_checkstack(state, 3) == 0) {
            lua_pushnil(state);
            break;
        }
        lua_createtable(state, count, 0);
        for (int i = 0; i < count; ++i) {
            pushResult(state, value.value_.array_[i]);
            lua_rawseti(state, -2, i + 1);
        }
        break;
    }
    default:
        lua_pushnil(state);  // SV_NONE, SV_POINTER, SV_TABLE_REF, unknown codes
        break;
    }
    if (value.type_ == SV_OWNED_STRING || value.type_ == SV_ARRAY || value.type_ == SV_OWNED_ARRAY) {
        value.freeOwned();
    }
}

int LuaScriptSystem::createEntity(lua_State* state, const char* className)
{
    Class* scriptClass = ClassRegistry::getInstance().findClass(className);
    if (scriptClass == nullptr) {
        Log::getInstance() << "Can't create new class, unknown Class Name: " << className << "\n";
        return 0;
    }
    if (scriptClass->getCreateFunction() == nullptr) {
        return 0;
    }
    ScriptCallFrame frame;
    frame.clear();
    int* boxes[ScriptCallFrame::NUM_ARGS];
    const int tables = convertArguments(state, lua_gettop(state), 1, frame, boxes);
    Entity* entity = scriptClass->getCreateFunction()(frame);
    if (tables > 0) {
        releaseUnclaimed(frame, boxes);
    }
    if (entity == nullptr) {
        return 0;
    }
    lua_pushnumber(state, static_cast<lua_Number>(entity->getId()));
    return 1;
}

int LuaScriptSystem::createObject(lua_State* state, const char* className)
{
    // Class.new(...) and Class:new(...) both arrive here; the first value is
    // the class table in the colon form and dropped in both.
    if (lua_gettop(state) > 0) {
        lua_remove(state, 1);
    }
    Class* scriptClass = ClassRegistry::getInstance().findClass(className);
    if (scriptClass == nullptr) {
        Log::getInstance() << "Can't create new class, unknown Class Name: " << className << "\n";
        return 0;
    }
    if (scriptClass->getNewFunction() == nullptr) {
        return 0;
    }
    ScriptCallFrame frame;
    frame.clear();
    int* boxes[ScriptCallFrame::NUM_ARGS];
    const int tables = convertArguments(state, lua_gettop(state), 1, frame, boxes);
    ScriptObject* object = scriptClass->getNewFunction()(frame);
    if (tables > 0) {
        releaseUnclaimed(frame, boxes);
    }
    if (object == nullptr) {
        return 0;
    }
    if (!pushObject(state, *scriptClass, object)) {
        // Without its class metatable nothing would ever delete the record.
        delete object;
        return 0;
    }
    return 1;
}

bool LuaScriptSystem::pushObject(lua_State* state, const Class& scriptClass, void* object)
{
    if (lua_checkstack(state, 5) == 0) {
        return false;
    }
    luaL_getmetatable(state, scriptClass.getName());
    if (!lua_istable(state, -1)) {
        lua_pop(state, 1);
        return false;
    }
    // Weak-valued address -> userdata table: while an object's userdata is
    // alive, pushing the object again gives the same userdata.
    lua_getfield(state, -1, "userdata");
    if (lua_isnil(state, -1)) {
        lua_pop(state, 1);
        lua_newtable(state);
        lua_pushvalue(state, -1);
        lua_setmetatable(state, -2);
        lua_pushstring(state, "v");
        lua_setfield(state, -2, "__mode");
        lua_pushvalue(state, -1);
        lua_setfield(state, -3, "userdata");
    }
    lua_pushlightuserdata(state, object);
    lua_rawget(state, -2);
    // Only a live record of this very object is handed out again: one
    // finalised by hand keeps its entry until collected, and a new object
    // at the same address must not get it back.
    const ScriptRecord* found = ScriptRecord::at(state, -1);
    if (found == nullptr || found->object != object || found->scriptClass != &scriptClass) {
        lua_pop(state, 1);
        static_cast<ScriptRecord*>(lua_newuserdata(state, sizeof(ScriptRecord)))->set(object, &scriptClass);
        lua_pushlightuserdata(state, object);
        lua_pushvalue(state, -2);
        lua_rawset(state, -4);
        lua_pushvalue(state, -3);
        lua_setmetatable(state, -2);
    }
    // metatable, weak table, userdata -> userdata
    lua_replace(state, -3);
    lua_pop(state, 1);
    return true;
}

bool LuaScriptSystem::isOwnRecord(lua_State* state, int index)
{
    // The tag proves the payload is ours (a script can give any userdata a
    // class metatable through the debug library); the metatable, that it
    // is still under one of our classes. registry[metatable] is the class
    // name registerClass stored.
    if (ScriptRecord::at(state, index) == nullptr || lua_checkstack(state, 2) == 0 ||
        !lua_getmetatable(state, index)) {
        return false;
    }
    lua_rawget(state, LUA_REGISTRYINDEX);
    const bool own = lua_type(state, -1) == LUA_TSTRING;
    lua_pop(state, 1);
    return own;
}

int LuaScriptSystem::deleteObject(lua_State* state, DeleteFunction deleteFunction)
{
    // A script can reach "__gc" through the debug library and hand it any
    // value.
    if (deleteFunction == nullptr || !isOwnRecord(state, 1)) {
        return 0;
    }
    ScriptRecord* record = ScriptRecord::at(state, 1);
    void* object = record->object;
    record->object = nullptr;
    if (object != nullptr) {
        forgetRecord(state, 1, object);
        deleteFunction(object);
    }
    return 0;
}

void LuaScriptSystem::forgetRecord(lua_State* state, int index, void* object)
{
    // metatable.userdata[object] = nil, when it is this userdata: the next
    // object made at this address gets a record of its own.
    if (lua_checkstack(state, 3) == 0 || !lua_getmetatable(state, index)) {
        return;
    }
    lua_getfield(state, -1, "userdata");
    if (lua_istable(state, -1)) {
        lua_pushlightuserdata(state, object);
        lua_rawget(state, -2);
        const bool same = lua_rawequal(state, -1, index) != 0;
        lua_pop(state, 1);
        if (same) {
            lua_pushlightuserdata(state, object);
            lua_pushnil(state);
            lua_rawset(state, -3);
        }
    }
    lua_pop(state, 2);
}

int LuaScriptSystem::callObjectMethod(lua_State* state, const char* methodName)
{
    if (!lua_getmetatable(state, 1)) {
        Log::getInstance() << "No meta table\n";
        return 0;
    }
    // registry[metatable] is the class name that registerClass stored; the
    // registry keeps the text alive after the pop.
    lua_rawget(state, LUA_REGISTRYINDEX);
    const char* className = lua_type(state, -1) == LUA_TSTRING ? lua_tostring(state, -1) : nullptr;
    lua_pop(state, 1);
    void* object = nullptr;
    // Only our own records hold an object pointer: any other userdata (a
    // file handle given a class metatable, newproxy's) is no object.
    ScriptRecord* record = className != nullptr ? ScriptRecord::at(state, 1) : nullptr;
    if (record != nullptr) {
        object = record->object;
    }
    lua_remove(state, 1);

    Class* scriptClass = ClassRegistry::getInstance().findClass(className);
    if (scriptClass == nullptr) {
        Log::getInstance() << "Lua: Unknown class Name: " << (className != nullptr ? className : "")
                           << " method name: " << methodName << "\n";
        return 0;
    }
    if (record == nullptr) {
        return 0;  // no record of ours: nothing to call it on
    }
    // The metatable says which class a script claims; the record says which
    // it is. A record under another class's metatable is not that class's.
    if (record->scriptClass != scriptClass) {
        Log::getInstance() << "Lua: " << className << "." << methodName << ": the value is a "
                           << (record->scriptClass != nullptr ? record->scriptClass->getName() : "foreign")
                           << " record, not a " << className << " one\n";
        return 0;
    }
    if (object == nullptr) {
        Log::getInstance() << "Lua: " << className << "." << methodName
                           << ": the record was finalised (its __gc has run)\n";
        return 0;
    }
    return invoke(state, scriptClass->findMethod(methodName), object, 1);
}

namespace {

// One engine-to-script call, handed to the protected body by address.
struct FunctionCall {
    const char* name;
    ScriptCallFrame* frame;
    int numArgs;
    int numResults;
    const int* reference;
    bool found;
    int stringResults;
};

void pushArgument(lua_State* state, const ScriptValue& arg)
{
    switch (arg.type_) {
    case SV_INT:
        lua_pushnumber(state, static_cast<lua_Number>(arg.value_.int_));
        break;
    case SV_BOOL:
        lua_pushboolean(state, arg.value_.bool_ ? 1 : 0);
        break;
    case SV_FLOAT:
        lua_pushnumber(state, static_cast<lua_Number>(arg.value_.number_));
        break;
    case SV_STRING:
    case SV_OWNED_STRING:
        if (arg.value_.text_ != nullptr) {
            lua_pushstring(state, arg.value_.text_);
        } else {
            lua_pushnil(state);
        }
        break;
    case SV_POINTER:
        lua_pushlightuserdata(state, arg.value_.pointer_);
        break;
    default:
        lua_pushnil(state);
        break;
    }
}

// The look-up of the function and the pushing of its arguments, protected
// on their own: a look-up that raises (a strict-globals "__index", a target
// table's "__index") is caught like an error of the function. Leaves the
// function, the target table when there is one, and the arguments; nothing
// when there is no function. The call itself is made by the caller with
// lua_pcall, so that the game's frames are all the stack holds below it: a
// call from here would leave this C function's frame under them in every
// call stack the debugger and the log show. An error leaves this frame by
// a long jump, so nothing here may need a destructor.
int prepareCallProtected(lua_State* state)
{
    FunctionCall* call = static_cast<FunctionCall*>(lua_touserdata(state, 1));
    lua_settop(state, 0);
    luaL_checkstack(state, ScriptCallFrame::NUM_ARGS + 4, "no room for a script call");
    const char* name = call->name;
    const char* dot = std::strchr(name, '.');
    if (dot != nullptr) {
        lua_pushlstring(state, name, static_cast<size_t>(dot - name));
        lua_gettable(state, LUA_GLOBALSINDEX);
        if (!lua_istable(state, -1)) {
            return 0;
        }
        lua_getfield(state, -1, dot + 1);
        lua_insert(state, -2);
    } else if (call->reference != nullptr) {
        lua_rawgeti(state, LUA_REGISTRYINDEX, *call->reference);
        if (!lua_istable(state, -1)) {
            return 0;
        }
        lua_getfield(state, -1, name);
        lua_insert(state, -2);
    } else {
        lua_getglobal(state, name);
    }
    if (!lua_isfunction(state, 1)) {
        return 0;
    }
    call->found = true;
    for (int i = 0; i < call->numArgs; ++i) {
        pushArgument(state, call->frame->arg(i));
    }
    return lua_gettop(state);
}

// Reads the results of a call, the first at stack index first.
void readResults(lua_State* state, FunctionCall& call, int first)
{
    for (int i = 0; i < call.numResults; ++i) {
        ScriptValue& result = call.frame->result(i);
        const int index = first + i;
        switch (lua_type(state, index)) {
        case LUA_TBOOLEAN:
            result.setBool(lua_toboolean(state, index) != 0);
            break;
        case LUA_TLIGHTUSERDATA:
            result.setPointer(lua_touserdata(state, index));
            break;
        case LUA_TNUMBER:
            // Always a float: callers convert.
            result.setFloat(static_cast<float>(lua_tonumber(state, index)));
            break;
        case LUA_TSTRING:
            ++call.stringResults;
            result.setString("NULL");
            break;
        default:
            break;  // left as the caller set it
        }
    }
}

}  // namespace

int LuaScriptSystem::runProtected(lua_CFunction body, void* data, int numArgs, int numResults)
{
    lua_State* state = luaState_;
    // lua_checkstack, unlike luaL_checkstack, answers instead of raising.
    if (lua_checkstack(state, 2 + numResults) == 0) {
        lua_pop(state, numArgs);
        lua_pushstring(state, "no room on the script stack");
        return LUA_ERRMEM;
    }
    lua_pushcfunction(state, body);
    lua_insert(state, -(numArgs + 1));
    lua_pushlightuserdata(state, data);
    lua_insert(state, -(numArgs + 1));
    return protectedCall(numArgs + 1, numResults);
}

bool LuaScriptSystem::callFunction(const char* name, ScriptCallFrame& frame, int numArgs, int numResults,
                                   const int* reference)
{
    numArgs = std::max(0, std::min(numArgs, ScriptCallFrame::NUM_ARGS));
    numResults = std::max(0, std::min(numResults, ScriptCallFrame::NUM_RESULTS));
    currentFunctionName_ = name;

    lua_State* state = luaState_;
    const int top = lua_gettop(state);
    FunctionCall call = {name, &frame, numArgs, numResults, reference, false, 0};
    int status = runProtected(&prepareCallProtected, &call, 0, LUA_MULTRET);
    if (status == 0 && call.found) {
        // The function, its target table when it has one, its arguments.
        const int values = lua_gettop(state) - top;
        if (lua_checkstack(state, numResults) == 0) {
            lua_settop(state, top);
            lua_pushstring(state, "no room on the script stack");
            status = LUA_ERRMEM;
        } else {
            status = protectedCall(values - 1, numResults);
            if (status == 0) {
                readResults(state, call, top + 1);
            }
        }
    }
    if (status != 0) {
        Log::getInstance() << "Error running lua function: " << name << "\n"
                           << describeErrorValue(state, -1) << "\n";
    }
    for (int i = 0; i < call.stringResults; ++i) {
        Log::getInstance() << "Error running lua function: String not allowed as return value " << name << "\n";
    }
    lua_settop(state, top);
    lastFunctionFound_ = call.found;
    // An owned text is consumed by the call, also when there is none.
    for (int i = 0; i < numArgs; ++i) {
        if (frame.arg(i).type_ == SV_OWNED_STRING) {
            frame.arg(i).freeOwned();
        }
    }
    return status == 0 && call.found;
}

void LuaScriptSystem::printCallstack()
{
    printCallstack("printCallstack", luaState_);
}

void LuaScriptSystem::printCallstack(const char* name, lua_State* state)
{
    Log& log = Log::getInstance();
    log << "Callstack:\n";
    // Each line names the function that was being called from its level.
    std::string calledName = name != nullptr ? name : "";
    lua_Debug info;
    for (int level = 1; lua_getstack(state, level, &info) != 0; ++level) {
        lua_getinfo(state, "Sln", &info);
        log << std::string(static_cast<size_t>(level) * 2, ' ') << info.source << "@" << info.currentline;
        if (!calledName.empty()) {
            log << " (" << calledName << ")";
        }
        log << "\n";
        calledName = info.name != nullptr ? info.name : "";
    }
}
