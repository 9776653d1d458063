// Every script class of the run, by name. The registry owns the classes.
#pragma once

#include "script/NameLookupCache.h"

#include <functional>
#include <map>
#include <string>

class Class;

class ClassRegistry {
public:
    // Made on first use; destroyed (with every class) at process exit.
    static ClassRegistry& getInstance();

    // Takes over the class unless its name is taken: then the first class
    // stays, false is returned and the caller still owns the new one.
    bool registerClass(Class* scriptClass);
    // Exact, case-sensitive; null when unknown. A name found once is
    // answered from a small cache (the dispatch asks for the same entity
    // class names on every call).
    Class* findClass(const char* name) const;
    size_t getClassCount() const { return classes_.size(); }

    // Deletes every class and empties the registry.
    void destroyStatic();

    ~ClassRegistry();

private:
    struct ClassName {
        const char* operator()(const Class& scriptClass) const;
    };

    ClassRegistry() = default;
    std::map<std::string, Class*, std::less<>> classes_;
    mutable NameLookupCache<Class, ClassName> classCache_;
};
