// The id-to-entity map behind script object handles.
#include "base/util/EntityRegistry.h"

#include "base/util/Entity.h"

EntityRegistry& EntityRegistry::getInstance()
{
    // Never destroyed: entities that process-wide objects delete at exit
    // leave the registry from those objects' destructors, in an order
    // against this one that nothing fixes.
    static auto* instance = new EntityRegistry();
    return *instance;
}

void EntityRegistry::add(Entity* entity)
{
    entities_.emplace(entity->getId(), entity);
}

void EntityRegistry::remove(Entity* entity)
{
    auto it = entities_.find(entity->getId());
    // Only the entity's own entry goes: another entity that was refused
    // under the same id must not take this one's entry with it.
    if (it != entities_.end() && it->second == entity)
        entities_.erase(it);
    RecentEntry& recent = recent_[recentSlot(entity->getId())];
    if (recent.entity == entity)
        recent = RecentEntry();
}

Entity* EntityRegistry::findInMap(int id) const
{
    auto it = entities_.find(id);
    if (it == entities_.end())
        return nullptr;
    RecentEntry& recent = recent_[recentSlot(id)];
    recent.id = id;
    recent.entity = it->second;
    return it->second;
}

void EntityRegistry::collectByType(std::vector<Entity*>& out, uint32_t mask) const
{
    for (const auto& entry : entities_) {
        if (entry.second->getKindBits() & mask)
            out.push_back(entry.second);
    }
}

void EntityRegistry::collectAll(std::vector<Entity*>& out) const
{
    for (const auto& entry : entities_)
        out.push_back(entry.second);
}
