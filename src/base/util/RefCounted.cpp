// The end of a reference-counted object.
#include "base/util/RefCounted.h"

#include "base/util/Entity.h"

void RefCounted::destroyObject(RefCounted* object)
{
    if (object == nullptr)
        return;
    // Both layouts are in use (the Entity part first or second), so the
    // Entity part is found through the object's own type.
    if (Entity* entity = dynamic_cast<Entity*>(object)) {
        // A delete listener that took a reference of the dying object and
        // dropped it again: whoever began the destruction deletes it.
        if (entity->isBeingDestroyed())
            return;
        Entity::destroy(entity);
        return;
    }
    delete object;
}
