// The process-wide class registry.
#include "script/ClassRegistry.h"

#include "script/Class.h"

// Keeps one process-wide map from name to script class, with a cache of found names in front of
// it. Registering a class or emptying the registry also moves the counter that makes classes drop
// their cached methods.
ClassRegistry& ClassRegistry::getInstance()
{
    static ClassRegistry registry;
    return registry;
}

ClassRegistry::~ClassRegistry()
{
    destroyStatic();
}

bool ClassRegistry::registerClass(Class* scriptClass)
{
    if (scriptClass == nullptr || scriptClass->getName() == nullptr) {
        return false;
    }
    if (!classes_.emplace(scriptClass->getName(), scriptClass).second) {
        return false;
    }
    Class::noteChange();
    return true;
}

Class* ClassRegistry::findClass(const char* name) const
{
    if (name == nullptr) {
        return nullptr;
    }
    if (Class* cached = classCache_.find(name)) {
        return cached;
    }
    auto it = classes_.find(name);
    if (it == classes_.end()) {
        return nullptr;
    }
    // Only hits are stored, so a class registered after a failed lookup is found by the next one.
    classCache_.store(name, it->second);
    return it->second;
}

void ClassRegistry::destroyStatic()
{
    // The cache holds pointers to the classes, so it is emptied before they are deleted.
    classCache_.clear();
    for (auto& entry : classes_) {
        delete entry.second;
    }
    classes_.clear();
    Class::noteChange();
}

const char* ClassRegistry::ClassName::operator()(const Class& scriptClass) const
{
    return scriptClass.getName();
}
