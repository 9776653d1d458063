// The shared part of every managed resource.
#include "base/io/Resource.h"

Resource::Resource(const std::string& name, int type, bool registerEntity)
    : Entity(name, registerEntity)
    , type_(type)
{
}

Resource::~Resource() = default;
