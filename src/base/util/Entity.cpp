// Named objects with process-unique ids and delete notification.
#include "base/util/Entity.h"

#include "base/util/ActionListener.h"
#include "base/util/EntityRegistry.h"
#include "base/util/EventIdUtil.h"

#include <algorithm>
#include <cstddef>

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
    beginDestroy();
    if (registered_)
        EntityRegistry::getInstance().remove(this);
}

void Entity::destroy(Entity* entity)
{
    if (entity == nullptr)
        return;
    entity->beginDestroy();
    delete entity;
}

void Entity::beginDestroy()
{
    if (destroyBegun_)
        return;
    std::vector<Entity*> dying;
    collectDestruction(dying);
    // All are marked before anyone is told: a listener of one must find the
    // others dying too. Nothing deletes a marked entity (destroy refuses,
    // Node::destroy returns), so every pointer here stays good until the
    // destructors run.
    for (Entity* entity : dying) {
        entity->destroying_ = true;
        entity->destroyBegun_ = true;
    }
    for (Entity* entity : dying)
        entity->leaveEngine();
    // Outermost first: a parent lets go of its physics body before the
    // bodies of its parts, as its destructor would have.
    for (auto it = dying.rbegin(); it != dying.rend(); ++it)
        (*it)->releaseEngineLinks();
    for (Entity* entity : dying)
        entity->tellScriptListeners();
}

void Entity::collectDestruction(std::vector<Entity*>& out)
{
    out.push_back(this);
}

void Entity::leaveEngine()
{
    if (registered_)
        EntityRegistry::getInstance().beginRemoval(this);
    const int eventId = getDeletedEventId();
    // Each listener leaves the list before it is told: one that removes
    // itself finds nothing to remove, and one removed (and perhaps deleted)
    // by an earlier listener is never called.
    while (ActionListener* listener = takeListener(false))
        listener->onAction(this, eventId, nullptr, nullptr);
}

void Entity::tellScriptListeners()
{
    const int eventId = getDeletedEventId();
    while (ActionListener* listener = takeListener(true))
        listener->onAction(this, eventId, nullptr, nullptr);
}

ActionListener* Entity::takeListener(bool scripts)
{
    for (size_t i = listeners_.size(); i-- > 0;) {
        ActionListener* listener = listeners_[i];
        if (listener->runsScript() == scripts) {
            listeners_.erase(listeners_.begin() + static_cast<std::ptrdiff_t>(i));
            return listener;
        }
    }
    return nullptr;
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
