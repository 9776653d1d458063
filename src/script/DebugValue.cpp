// Constructors of the debugger's typed values.
#include "script/DebugValue.h"

#include <utility>

// Builds typed values for the debugger: each function starts from a default DebugValue, sets the
// type and fills the one field that type reads, so the other fields keep their defaults. Tables
// have no maker here; makeDebugValue fills them in directly.
DebugValue DebugValue::makeInt(int32_t value)
{
    DebugValue result;
    result.type = DV_INT;
    result.intValue = value;
    return result;
}

DebugValue DebugValue::makeBool(bool value)
{
    DebugValue result;
    result.type = DV_BOOL;
    result.boolValue = value;
    return result;
}

DebugValue DebugValue::makeFloat(float value)
{
    DebugValue result;
    result.type = DV_FLOAT;
    result.floatValue = value;
    return result;
}

DebugValue DebugValue::makeString(std::string value)
{
    DebugValue result;
    result.type = DV_STRING;
    result.text = std::move(value);
    return result;
}

DebugValue DebugValue::makeTableRef(uint32_t id)
{
    DebugValue result;
    result.type = DV_TABLE_REF;
    result.tableId = id;
    return result;
}
