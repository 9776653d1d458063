// The name-ordered user attributes of a scene node.
#include "scenegraph/UserAttributeMap.h"

// Owns its attributes through raw pointers: findOrCreate and copyFrom allocate them, remove and
// deleteAll free them, and the destructor frees the rest. A pointer handed out by find or
// findOrCreate is valid only until its attribute is deleted.
UserAttributeMap::~UserAttributeMap()
{
    deleteAll();
}

UserAttribute* UserAttributeMap::find(const std::string& name) const
{
    auto it = attributes_.find(name);
    return it != attributes_.end() ? it->second : nullptr;
}

UserAttribute* UserAttributeMap::findOrCreate(const std::string& name, int type)
{
    auto it = attributes_.find(name);
    if (it != attributes_.end()) {
        return it->second;
    }
    UserAttribute* attribute = new UserAttribute(type);
    attributes_.emplace(name, attribute);
    return attribute;
}

bool UserAttributeMap::remove(const std::string& name)
{
    auto it = attributes_.find(name);
    if (it == attributes_.end()) {
        return false;
    }
    delete it->second;
    attributes_.erase(it);
    return true;
}

void UserAttributeMap::copyFrom(const UserAttributeMap& other)
{
    // Copying onto itself has to stop here, because deleteAll would empty the source before it is
    // read.
    if (&other == this) {
        return;
    }
    deleteAll();
    for (const auto& entry : other.attributes_) {
        attributes_.emplace(entry.first, entry.second->copy());
    }
}

void UserAttributeMap::deleteAll()
{
    for (auto& entry : attributes_) {
        delete entry.second;
    }
    attributes_.clear();
}
