// The typed values the script debugger shows and edits: script values turned
// into plain data that another thread can send after the script went on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Wire codes; there is no code 5.
enum DebugValueType : uint32_t {
    DV_NONE = 0,
    DV_INT = 1,
    DV_BOOL = 2,
    DV_FLOAT = 3,
    DV_STRING = 4,
    DV_TABLE = 6,
    // A table already sent in the same report, by its id.
    DV_TABLE_REF = 7,
};

struct DebugVariable;

// One value; only the fields of its type are meaningful.
struct DebugValue {
    DebugValueType type = DV_NONE;
    int32_t intValue = 0;
    bool boolValue = false;
    float floatValue = 0.0f;
    std::string text;
    // DV_TABLE_REF: the id of the table; DV_TABLE: the id this table got.
    uint32_t tableId = 0;
    // DV_TABLE: the entries, each a key and a value.
    std::vector<DebugVariable> entries;

    static DebugValue makeInt(int32_t value);
    static DebugValue makeBool(bool value);
    static DebugValue makeFloat(float value);
    static DebugValue makeString(std::string value);
    static DebugValue makeTableRef(uint32_t id);
};

// A named value: a local, a global or a table entry. Its name is a DV_STRING
// key (a table entry's key may be of any type).
struct DebugVariable {
    DebugValue value;
    DebugValue key;
};

struct DebugStackEntry {
    std::string source;  // as the script system names the chunk, "@" included
    int32_t line = 0;    // 0-based
    std::string function;
};
