// How native script functions reach the entities a script names by id: one
// look-up that never hands out an object that is being destroyed.
#pragma once

#include <cstdint>

class Entity;

class ScriptEntityUtil {
public:
    // The entity under id, or null when there is none. An entity that is
    // being destroyed (Entity::isBeingDestroyed) is null too, with a log line
    // naming caller: its derived parts may be gone already, so its kind bits
    // would lead a cast to a class it no longer is. A null caller refuses
    // silently, for the engine's own calls.
    static Entity* findEntity(int id, const char* caller);
    // The same, and null also when the entity shares no bit with kindBits.
    static Entity* findEntity(int id, uint32_t kindBits, const char* caller);

    // The log line for a call refused because object is being destroyed.
    static void reportBeingDestroyed(const Entity& entity, const char* caller);
};
