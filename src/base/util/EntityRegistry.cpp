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

namespace {

// Only the entity's own entry goes: another entity that was refused under
// the same id must not take this one's entry with it.
bool eraseOwnEntry(std::unordered_map<int, Entity*>& map, Entity* entity)
{
    auto it = map.find(entity->getId());
    if (it == map.end() || it->second != entity)
        return false;
    map.erase(it);
    return true;
}

}  // namespace

void EntityRegistry::remove(Entity* entity)
{
    eraseOwnEntry(entities_, entity);
    eraseOwnEntry(dying_, entity);
    RecentEntry& recent = recent_[recentSlot(entity->getId())];
    if (recent.entity == entity)
        recent = RecentEntry();
}

void EntityRegistry::beginRemoval(Entity* entity)
{
    if (eraseOwnEntry(entities_, entity))
        dying_.emplace(entity->getId(), entity);
    RecentEntry& recent = recent_[recentSlot(entity->getId())];
    if (recent.entity == entity)
        recent = RecentEntry();
}

Entity* EntityRegistry::findIncludingDying(int id) const
{
    if (Entity* entity = findEntity(id))
        return entity;
    auto it = dying_.find(id);
    return it != dying_.end() ? it->second : nullptr;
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
