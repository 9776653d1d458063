// One script class: its methods, the function that creates an object of it,
// and its parent, through which method lookups continue.
#pragma once

#include "script/Method.h"

#include <functional>
#include <map>
#include <string>

class Entity;
class ScriptObject;
struct ScriptCallFrame;

class Class {
public:
    // A plain class's create function: builds an engine object from the
    // creation arguments (every number a float) and returns it, or null.
    using CreateFunction = Entity* (*)(ScriptCallFrame& frame);
    // A constructor class's `new`: returns a new native record, or null.
    using NewFunction = ScriptObject* (*)(ScriptCallFrame& frame);

    // name is not copied (a constant text). parent is not owned.
    Class(const char* name, CreateFunction createFunction, Class* parent);
    Class(const char* name, NewFunction newFunction);
    virtual ~Class() = default;

    Class(const Class&) = delete;
    Class& operator=(const Class&) = delete;

    // Keeps the first method of a name; a later one of the same name is dropped.
    void addMethod(const Method& method);
    // The class's own method, else the parent's, and so on up the chain, so a
    // class's method hides a parent's of the same name. The pointer lives as
    // long as the class.
    const Method* findMethod(const char* name) const;

    const char* getName() const { return name_; }
    CreateFunction getCreateFunction() const { return createFunction_; }
    NewFunction getNewFunction() const { return newFunction_; }
    Class* getParent() const { return parent_; }
    const std::map<std::string, Method, std::less<>>& getMethods() const { return methods_; }

private:
    std::map<std::string, Method, std::less<>> methods_;
    const char* name_;
    CreateFunction createFunction_;
    NewFunction newFunction_;
    Class* parent_;
};
