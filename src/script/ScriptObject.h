// Base of the native records that scripts hold as userdata (the constructor
// classes): the userdata owns the record and deletes it through this
// destructor when the script state collects it.
#pragma once

class ScriptObject {
public:
    virtual ~ScriptObject() = default;
};
