// The call dispatch of LuaScriptSystem: script calls reaching native
// functions by name, and engine calls of script functions. No failure is
// raised into a script: each is a log line, and the script gets no value.
#include "script/LuaScriptSystem.h"

#include "base/log/Log.h"
#include "base/util/Entity.h"
#include "base/util/EntityRegistry.h"
#include "script/Class.h"
#include "script/ClassRegistry.h"
#include "script/ScriptCallFrame.h"
#include "script/ScriptNumberUtil.h"
#include "script/ScriptObject.h"

#include <algorithm>
#include <cstring>
#include <string>

int LuaScriptSystem::callMethod(lua_State* state, const char* name, bool isGlobal)
{
    int n = lua_gettop(state);
    const Method* method = nullptr;
    void* object = nullptr;
    int first = 1;
    if (isGlobal) {
        method = findGlobalFunction(name);
    } else {
        int type = n >= 1 ? lua_type(state, 1) : LUA_TNONE;
        if (type == LUA_TNUMBER || type == LUA_TSTRING) {
            findObjectMethod(ScriptNumberUtil::toInteger(state, 1), name, state, method, object);
            first = 2;
        }
    }
    return invoke(state, method, object, n, first);
}

bool LuaScriptSystem::findObjectMethod(int id, const char* name, lua_State* state, const Method*& method,
                                       void*& object)
{
    Entity* entity = EntityRegistry::getInstance().findEntity(id);
    if (entity == nullptr) {
        Log::getInstance() << "Lua: Unknown entity id: " << static_cast<unsigned int>(id) << " method name: "
                           << name << "\n";
        printCallstack(name, state);
        return false;
    }
    const char* className = entity->getClassName();
    object = static_cast<void*>(entity);

    const uint32_t changes = Class::getChangeCount();
    if (objectMethodChanges_ != changes) {
        std::fill(objectMethodCache_, objectMethodCache_ + OBJECT_METHOD_CACHE_SIZE, ObjectMethodEntry());
        objectMethodChanges_ = changes;
    }
    const uintptr_t a = reinterpret_cast<uintptr_t>(className);
    const uintptr_t b = reinterpret_cast<uintptr_t>(name);
    ObjectMethodEntry& entry = objectMethodCache_[((a >> 3) ^ (b >> 3) ^ (b >> 9)) & (OBJECT_METHOD_CACHE_SIZE - 1)];
    if (entry.method != nullptr && entry.className == className && entry.name == name && className != nullptr) {
        const char* storedClass = entry.scriptClass->getName();
        const char* storedName = entry.method->name_;
        if ((storedClass == className || std::strcmp(storedClass, className) == 0) &&
            (storedName == name || std::strcmp(storedName, name) == 0)) {
            method = entry.method;
            return true;
        }
    }

    Class* scriptClass = ClassRegistry::getInstance().findClass(className);
    if (scriptClass == nullptr) {
        Log::getInstance() << "Lua: Unknown class Name: " << className << " method name: " << name << "\n";
        printCallstack(name, state);
        object = nullptr;
        return false;
    }
    // A known class without the method does nothing and logs nothing.
    method = scriptClass->findMethod(name);
    if (method != nullptr && method->name_ != nullptr) {
        entry.className = className;
        entry.name = name;
        entry.scriptClass = scriptClass;
        entry.method = method;
    }
    return method != nullptr;
}

int LuaScriptSystem::invoke(lua_State* state, const Method* method, void* object, int count, int first)
{
    if (method == nullptr || method->function_ == nullptr) {
        return 0;
    }
    ScriptCallFrame frame;
    frame.clear();
    int* boxes[ScriptCallFrame::NUM_ARGS];
    const int tables = convertArguments(state, method, count, first, frame, boxes);
    method->function_(object, frame);
    if (tables > 0) {
        releaseUnclaimed(frame, boxes);
    }

    int numResults = std::min(std::max(method->numResults_, 0), ScriptCallFrame::NUM_RESULTS);
    // A C function starts with LUA_MINSTACK free slots; only more results
    // than that need room made.
    if (numResults > LUA_MINSTACK) {
        luaL_checkstack(state, numResults, "no room for results");
    }
    for (int i = 0; i < numResults; ++i) {
        // Plain numbers, the common result, without the general push.
        ScriptValue& result = frame.result(i);
        if (result.type_ == SV_INT) {
            lua_pushnumber(state, static_cast<lua_Number>(result.value_.int_));
        } else if (result.type_ == SV_FLOAT) {
            lua_pushnumber(state, static_cast<lua_Number>(result.value_.float_));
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

int LuaScriptSystem::convertArguments(lua_State* state, const Method* method, int count, int first,
                                      ScriptCallFrame& frame, int* boxes[])
{
    int tables = 0;
    int limit = method != nullptr ? std::min(method->numArgs_, count) : count;
    limit = std::max(0, std::min(limit, ScriptCallFrame::NUM_ARGS));
    const int top = count;
    for (int i = 0; i < limit; ++i) {
        ScriptValue& slot = frame.arg(i);
        int index = first + i;
        if (index > top) {
            continue;  // past the supplied arguments: SV_NONE
        }
        switch (lua_type(state, index)) {
        case LUA_TBOOLEAN:
            slot.setBool(lua_toboolean(state, index) != 0);
            break;
        case LUA_TLIGHTUSERDATA:
            slot.setPointer(lua_touserdata(state, index));
            break;
        case LUA_TNUMBER:
            if (method != nullptr && method->argTypes_[i] == SV_INT) {
                slot.setInt(ScriptNumberUtil::toInteger(state, index));
            } else {
                slot.setFloat(static_cast<float>(lua_tonumber(state, index)));
            }
            break;
        case LUA_TSTRING:
            // Valid while the call runs: the value stays on the stack.
            slot.setString(lua_tostring(state, index));
            break;
        case LUA_TTABLE: {
            lua_pushvalue(state, index);
            int* box = new int(luaL_ref(state, LUA_REGISTRYINDEX));
            slot.type_ = SV_TABLE_REF;
            slot.value_.tableRef_ = box;
            // boxes is only read when a reference was made: it is cleared
            // then, not on every call.
            if (tables++ == 0) {
                std::fill(boxes, boxes + ScriptCallFrame::NUM_ARGS, nullptr);
            }
            boxes[i] = box;
            break;
        }
        default:
            break;  // nil, function, full userdata, thread: SV_NONE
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
        lua_pushnumber(state, static_cast<lua_Number>(value.value_.float_));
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
        lua_createtable(state, count, 0);
        // Each nesting level needs a table, a value and its key.
        luaL_checkstack(state, 3, "result arrays nested too deeply");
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
    const int tables = convertArguments(state, nullptr, lua_gettop(state), 1, frame, boxes);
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
    const int tables = convertArguments(state, nullptr, lua_gettop(state), 1, frame, boxes);
    ScriptObject* object = scriptClass->getNewFunction()(frame);
    if (tables > 0) {
        releaseUnclaimed(frame, boxes);
    }
    if (object == nullptr) {
        return 0;
    }
    if (!pushObject(state, className, object)) {
        // Without its class metatable nothing would ever delete the record.
        delete object;
        return 0;
    }
    return 1;
}

bool LuaScriptSystem::pushObject(lua_State* state, const char* className, void* object)
{
    luaL_checkstack(state, 5, "no room for an object");
    luaL_getmetatable(state, className);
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
    if (lua_isnil(state, -1)) {
        lua_pop(state, 1);
        void** payload = static_cast<void**>(lua_newuserdata(state, sizeof(void*)));
        *payload = object;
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

int LuaScriptSystem::deleteObject(lua_State* state, DeleteFunction deleteFunction)
{
    if (lua_type(state, 1) != LUA_TUSERDATA || deleteFunction == nullptr) {
        return 0;
    }
    void** payload = static_cast<void**>(lua_touserdata(state, 1));
    deleteFunction(*payload);
    *payload = nullptr;
    return 0;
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
    // Only our own records hold an object pointer: a userdata with some
    // other metatable (newproxy's, another library's) may be smaller.
    if (className != nullptr && lua_type(state, 1) == LUA_TUSERDATA && lua_objlen(state, 1) >= sizeof(void*)) {
        object = *static_cast<void**>(lua_touserdata(state, 1));
    }
    lua_remove(state, 1);

    Class* scriptClass = ClassRegistry::getInstance().findClass(className);
    if (scriptClass == nullptr) {
        Log::getInstance() << "Lua: Unknown class Name: " << (className != nullptr ? className : "")
                           << " method name: " << methodName << "\n";
        return 0;
    }
    if (object == nullptr) {
        return 0;  // a record already collected: nothing to call it on
    }
    return invoke(state, scriptClass->findMethod(methodName), object, lua_gettop(state), 1);
}

bool LuaScriptSystem::callFunction(const char* name, ScriptCallFrame& frame, int numArgs, int numResults,
                                   const int* reference)
{
    numArgs = std::max(0, std::min(numArgs, ScriptCallFrame::NUM_ARGS));
    numResults = std::max(0, std::min(numResults, ScriptCallFrame::NUM_RESULTS));
    currentFunctionName_ = name;

    lua_State* state = luaState_;
    int top = lua_gettop(state);
    luaL_checkstack(state, ScriptCallFrame::NUM_ARGS + 4, "no room for a script call");
    bool found = false;
    int tableArgs = 0;
    const char* dot = std::strchr(name, '.');
    if (dot != nullptr) {
        std::string tableName(name, static_cast<size_t>(dot - name));
        lua_getglobal(state, tableName.c_str());
        if (lua_istable(state, -1)) {
            lua_getfield(state, -1, dot + 1);
            lua_insert(state, -2);
            tableArgs = 1;
            found = lua_isfunction(state, -2);
        }
    } else if (reference != nullptr) {
        lua_rawgeti(state, LUA_REGISTRYINDEX, *reference);
        if (lua_istable(state, -1)) {
            lua_getfield(state, -1, name);
            lua_insert(state, -2);
            tableArgs = 1;
            found = lua_isfunction(state, -2);
        }
    } else {
        lua_getglobal(state, name);
        found = lua_isfunction(state, -1);
    }

    for (int i = 0; i < numArgs; ++i) {
        ScriptValue& arg = frame.arg(i);
        if (found) {
            switch (arg.type_) {
            case SV_INT:
                lua_pushnumber(state, static_cast<lua_Number>(arg.value_.int_));
                break;
            case SV_BOOL:
                lua_pushboolean(state, arg.value_.bool_ ? 1 : 0);
                break;
            case SV_FLOAT:
                lua_pushnumber(state, static_cast<lua_Number>(arg.value_.float_));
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
        // An owned text is consumed by the call, also when there is none.
        if (arg.type_ == SV_OWNED_STRING) {
            arg.freeOwned();
        }
    }
    if (!found) {
        lua_settop(state, top);
        return false;
    }

    if (lua_pcall(state, numArgs + tableArgs, numResults, 0) != 0) {
        int type = lua_type(state, -1);
        const char* message = (type == LUA_TSTRING || type == LUA_TNUMBER) ? lua_tostring(state, -1) : "";
        Log::getInstance() << "Error running lua function: " << name << "\n" << message << "\n";
        lua_settop(state, top);
        return false;
    }

    for (int i = numResults - 1; i >= 0; --i) {
        ScriptValue& result = frame.result(i);
        switch (lua_type(state, -1)) {
        case LUA_TBOOLEAN:
            result.setBool(lua_toboolean(state, -1) != 0);
            break;
        case LUA_TLIGHTUSERDATA:
            result.setPointer(lua_touserdata(state, -1));
            break;
        case LUA_TNUMBER:
            // Always a float: callers convert.
            result.setFloat(static_cast<float>(lua_tonumber(state, -1)));
            break;
        case LUA_TSTRING:
            Log::getInstance() << "Error running lua function: String not allowed as return value " << name
                               << "\n";
            result.setString("NULL");
            break;
        default:
            break;  // left as the caller set it
        }
        lua_pop(state, 1);
    }
    lua_settop(state, top);
    return true;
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
