// One script class: its methods, the function that creates an object of it,
// and its parent, through which method lookups continue.
#pragma once

#include "script/Method.h"
#include "script/NameLookupCache.h"

#include <atomic>
#include <cstdint>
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
    // long as the class. A name found once is answered from a per-class
    // cache until any class gains a method (which may hide or supply one
    // along some chain).
    const Method* findMethod(const char* name) const;
    // Counts every change that can alter what findMethod answers: methods
    // added to any class, classes registered or destroyed.
    static uint32_t getChangeCount() { return changeCount_.load(std::memory_order_relaxed); }
    static void noteChange() { changeCount_.fetch_add(1, std::memory_order_relaxed); }

    const char* getName() const { return name_; }
    CreateFunction getCreateFunction() const { return createFunction_; }
    NewFunction getNewFunction() const { return newFunction_; }
    Class* getParent() const { return parent_; }
    const std::map<std::string, Method, std::less<>>& getMethods() const { return methods_; }

private:
    struct MethodName {
        const char* operator()(const Method& method) const { return method.name_; }
    };

    const Method* findMethodAlongChain(const char* name) const;

    static std::atomic<uint32_t> changeCount_;

    std::map<std::string, Method, std::less<>> methods_;
    // What findMethod resolved, valid while cacheChangeCount_ matches.
    mutable NameLookupCache<const Method, MethodName> methodCache_;
    mutable uint32_t cacheChangeCount_ = 0;
    const char* name_;
    CreateFunction createFunction_;
    NewFunction newFunction_;
    Class* parent_;
};
