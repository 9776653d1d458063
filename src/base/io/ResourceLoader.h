// Makes the resources of one type for the ResourceManager.
#pragma once

#include "base/io/Resource.h"

#include <new>
#include <string>

class ResourceLoader {
public:
    explicit ResourceLoader(int type) : type_(type) {}
    virtual ~ResourceLoader() = default;

    // A new resource, neither loaded nor created, or null. description is
    // the caller's record for the type (may be null when the type has none).
    virtual Resource* create(const std::string& name, const void* description) = 0;

    int getType() const { return type_; }

private:
    int type_;
};

// For resource classes built from the name and the type: T(name, type).
template <class T>
class GenericResourceLoader : public ResourceLoader {
public:
    explicit GenericResourceLoader(int type) : ResourceLoader(type) {}

    Resource* create(const std::string& name, const void*) override
    {
        return new (std::nothrow) T(name, getType());
    }
};

// For resource classes that also copy a description record:
// T(name, type, const Desc&). Without a description nothing is made.
template <class T, class Desc>
class GenericResourceDescLoader : public ResourceLoader {
public:
    explicit GenericResourceDescLoader(int type) : ResourceLoader(type) {}

    Resource* create(const std::string& name, const void* description) override
    {
        if (!description)
            return nullptr;
        return new (std::nothrow) T(name, getType(), *static_cast<const Desc*>(description));
    }
};
