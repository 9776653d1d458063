// The payload of the userdata that holds a constructor-class record: a tag
// only the engine writes, the record, and the class it was made for. A
// userdata the engine did not make (another library's, or one a script gave
// a class metatable through the debug library) has no tag at its front, so
// its bytes are never taken for a record: no method writes into it, no
// finaliser deletes it. A record of one class given another class's
// metatable still names its own class, so the other class's methods never
// take it for theirs.
#pragma once

struct lua_State;
class Class;

struct ScriptRecord {
    const void* tag;
    void* object;              // null once the record was deleted (finalised)
    const Class* scriptClass;  // the class whose new() made it

    // Fills a new userdata's payload.
    void set(void* record, const Class* recordClass);
    // The payload at index when it is a userdata of exactly this layout that
    // carries the tag; null for any other value.
    static ScriptRecord* at(lua_State* state, int index);
};
