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
    Entity* findEntity(int id) const;

    // Both append in the map's iteration order, which need not follow ids.
    // collectByType takes entities sharing at least one kind bit with mask.
    void collectByType(std::vector<Entity*>& out, uint32_t mask) const;
    void collectAll(std::vector<Entity*>& out) const;

    size_t getSize() const { return entities_.size(); }

private:
    EntityRegistry() = default;
    std::unordered_map<int, Entity*> entities_;
};
