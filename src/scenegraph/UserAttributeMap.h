// The user attributes of one scene node: name to owned attribute, ordered by
// name.
#pragma once

#include "scenegraph/UserAttribute.h"

#include <map>
#include <string>

class UserAttributeMap {
public:
    using Map = std::map<std::string, UserAttribute*>;

    UserAttributeMap() = default;
    ~UserAttributeMap();

    UserAttributeMap(const UserAttributeMap&) = delete;
    UserAttributeMap& operator=(const UserAttributeMap&) = delete;

    // Null when there is no attribute of that name.
    UserAttribute* find(const std::string& name) const;
    // An existing attribute is returned unchanged (its type too); a missing
    // one is created with the type and a zero value.
    UserAttribute* findOrCreate(const std::string& name, int type);
    // Deletes and forgets the named attribute; false when there is none.
    bool remove(const std::string& name);
    // Replaces this map's contents by copies of other's attributes.
    void copyFrom(const UserAttributeMap& other);
    void deleteAll();

    size_t size() const { return attributes_.size(); }
    bool empty() const { return attributes_.empty(); }
    const Map& getAttributes() const { return attributes_; }

private:
    Map attributes_;
};
