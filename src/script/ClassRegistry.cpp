// The process-wide class registry.
#include "script/ClassRegistry.h"

#include "script/Class.h"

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
    return classes_.emplace(scriptClass->getName(), scriptClass).second;
}

Class* ClassRegistry::findClass(const char* name) const
{
    if (name == nullptr) {
        return nullptr;
    }
    auto it = classes_.find(name);
    return it != classes_.end() ? it->second : nullptr;
}

void ClassRegistry::destroyStatic()
{
    for (auto& entry : classes_) {
        delete entry.second;
    }
    classes_.clear();
}
