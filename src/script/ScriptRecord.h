// The payload of the userdata that holds a constructor-class record: a tag
// only the engine writes, then the record. A userdata the engine did not
// make (another library's, or one a script gave a class metatable through
// the debug library) has no tag at its front, so its bytes are never taken
// for a record: no method writes into it, no finaliser deletes it.
#pragma once

struct lua_State;

struct ScriptRecord {
    const void* tag;
    void* object;  // null once the record was deleted

    // Fills a new userdata's payload.
    void set(void* record);
    // The payload at index when it is a userdata of exactly this layout that
    // carries the tag; null for any other value.
    static ScriptRecord* at(lua_State* state, int index);
};
