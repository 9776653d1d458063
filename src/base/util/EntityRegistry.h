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
    // Leaves the registry altogether (from the entity's destructor).
    void remove(Entity* entity);
    // The destruction of the entity has begun (Entity::beginDestroy): from
    // now on findEntity, collectByType and collectAll, the look-ups engine
    // objects use, no longer see it; findIncludingDying still does until
    // remove.
    void beginRemoval(Entity* entity);
    // A live entity of that id, or null.
    Entity* findEntity(int id) const
    {
        const RecentEntry& recent = recent_[recentSlot(id)];
        if (recent.entity != nullptr && recent.id == id)
            return recent.entity;
        return findInMap(id);
    }

    // Also an entity whose destruction has begun: for the script dispatch
    // alone, which lets a delete listener ask for the dying object's id and
    // class and refuses everything else on it with a log line.
    Entity* findIncludingDying(int id) const;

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
    // Entities between beginRemoval and remove: few, and only while a
    // destruction is under way.
    std::unordered_map<int, Entity*> dying_;
    mutable RecentEntry recent_[RECENT_SIZE];
};
