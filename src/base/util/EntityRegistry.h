// The process-wide map from entity id to entity, through which scripts
// address every engine object. Entries are not owned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

class Entity;

class EntityRegistry {
public:
    // Created empty on first use and kept to the end of the process (never
    // destroyed, so entities deleted at exit can still leave it); it never
    // deletes the entities in it.
    static EntityRegistry& getInstance();

    // An id that is already present keeps its first entity.
    void add(Entity* entity);
    void remove(Entity* entity);
    Entity* findEntity(int id) const
    {
        const RecentEntry& recent = recent_[recentSlot(id)];
        if (recent.entity != nullptr && recent.id == id)
            return recent.entity;
        return findInMap(id);
    }

    // Both append in the map's iteration order, which need not follow ids.
    // collectByType takes entities sharing at least one kind bit with mask.
    void collectByType(std::vector<Entity*>& out, uint32_t mask) const;
    void collectAll(std::vector<Entity*>& out) const;

    size_t getSize() const { return entities_.size(); }

private:
    // A direct-mapped cache of recent look-ups in front of the map: scripts
    // address the same few entities call after call, and a hit costs one
    // compare instead of the map's hashing and bucket walk. An entry only
    // ever holds an entity that the map holds under that id, and goes when
    // that entity leaves. Like the map, main-thread state.
    struct RecentEntry {
        int id = 0;
        Entity* entity = nullptr;
    };
    static constexpr unsigned RECENT_SIZE = 64;
    static unsigned recentSlot(int id) { return static_cast<unsigned>(id) & (RECENT_SIZE - 1); }

    EntityRegistry() = default;
    // The map's look-up; a found entity enters the cache.
    Entity* findInMap(int id) const;

    std::unordered_map<int, Entity*> entities_;
    mutable RecentEntry recent_[RECENT_SIZE];
};
