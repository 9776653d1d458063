// Method storage and lookup along the parent chain.
#include "script/Class.h"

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
    methods_.emplace(method.name_, method);
}

const Method* Class::findMethod(const char* name) const
{
    for (const Class* c = this; c != nullptr; c = c->parent_) {
        auto it = c->methods_.find(name);
        if (it != c->methods_.end()) {
            return &it->second;
        }
    }
    return nullptr;
}
