// Named objects with process-unique ids and delete notification.
#include "base/util/Entity.h"

#include "base/util/ActionListener.h"
#include "base/util/EntityRegistry.h"
#include "base/util/EventIdUtil.h"

#include <algorithm>

static int nextEntityId = 1;

int Entity::getDeletedEventId()
{
    static const int id = EventIdUtil::newEventId();
    return id;
}

// Draws the id before main, like every other event of the engine.
static const int deletedEventIdAtStart = Entity::getDeletedEventId();

Entity::Entity(const std::string& name, bool registerEntity)
    : registered_(registerEntity), name_(name), id_(nextEntityId++)
{
    if (registered_)
        EntityRegistry::getInstance().add(this);
}

Entity::Entity(const char* name, bool registerEntity) : Entity(std::string(name ? name : ""), registerEntity)
{
}

Entity::~Entity()
{
    destroying_ = true;
    const int eventId = getDeletedEventId();
    // Each listener leaves the vector before it is told: one that removes
    // itself finds nothing to remove, and one removed (and perhaps deleted)
    // by an earlier listener is never called.
    while (!listeners_.empty()) {
        ActionListener* listener = listeners_.back();
        listeners_.pop_back();
        listener->onAction(this, eventId, nullptr, nullptr);
    }
    if (registered_)
        EntityRegistry::getInstance().remove(this);
}

const char* Entity::getClassName() const
{
    return "Entity";
}

bool Entity::addListener(ActionListener* listener)
{
    if (destroying_)
        return false;
    listeners_.push_back(listener);
    return true;
}

void Entity::removeListener(ActionListener* listener)
{
    auto it = std::find(listeners_.begin(), listeners_.end(), listener);
    if (it != listeners_.end())
        listeners_.erase(it);
}
