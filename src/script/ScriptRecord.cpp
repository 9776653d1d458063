// Tagged userdata payloads of constructor-class records.
#include "script/ScriptRecord.h"

#include <lua.hpp>

namespace {

// Its address is the tag: no script can write it into a userdata, and no
// other library knows it.
const char engineRecordTag = 0;

}  // namespace

void ScriptRecord::set(void* record, const Class* recordClass)
{
    tag = &engineRecordTag;
    object = record;
    scriptClass = recordClass;
}

ScriptRecord* ScriptRecord::at(lua_State* state, int index)
{
    if (lua_type(state, index) != LUA_TUSERDATA || lua_objlen(state, index) != sizeof(ScriptRecord)) {
        return nullptr;
    }
    ScriptRecord* record = static_cast<ScriptRecord*>(lua_touserdata(state, index));
    return record->tag == &engineRecordTag ? record : nullptr;
}
