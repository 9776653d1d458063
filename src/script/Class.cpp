// Method storage and lookup along the parent chain.
#include "script/Class.h"

// Stores each class's methods by name and resolves a lookup by walking from the class up through
// its parents. All classes share this counter, and a class empties its own cache when the counter
// has moved since its last lookup. It starts at 1 while cacheChangeCount_ starts at 0.
std::atomic<uint32_t> Class::changeCount_{1};

Class::Class(const char* name, CreateFunction createFunction, Class* parent)
    : name_(name), createFunction_(createFunction), newFunction_(nullptr), parent_(parent)
{
}

Class::Class(const char* name, NewFunction newFunction)
    : name_(name), createFunction_(nullptr), newFunction_(newFunction), parent_(nullptr)
{
}

void Class::addMethod(const Method& method)
{
    if (method.name_ == nullptr) {
        return;
    }
    // A duplicate name changes no answer, so it leaves the counter and every cache alone.
    if (methods_.emplace(method.name_, method).second) {
        noteChange();
    }
}

const Method* Class::findMethod(const char* name) const
{
    if (name == nullptr) {
        return nullptr;
    }
    const uint32_t changes = getChangeCount();
    if (cacheChangeCount_ != changes) {
        methodCache_.clear();
        cacheChangeCount_ = changes;
    } else if (const Method* cached = methodCache_.find(name)) {
        return cached;
    }
    const Method* method = findMethodAlongChain(name);
    // Misses aren't cached: an unknown name walks the whole chain each time.
    if (method != nullptr) {
        methodCache_.store(name, method);
    }
    return method;
}

const Method* Class::findMethodAlongChain(const char* name) const
{
    for (const Class* c = this; c != nullptr; c = c->parent_) {
        auto it = c->methods_.find(name);
        if (it != c->methods_.end()) {
            return &it->second;
        }
    }
    return nullptr;
}
