// Entity look-ups for native script functions.
#include "script/ScriptEntityUtil.h"

#include "base/log/Log.h"
#include "base/util/Entity.h"
#include "base/util/EntityRegistry.h"

Entity* ScriptEntityUtil::findEntity(int id, const char* caller)
{
    // A dying entity is found to be refused with a line: the script knows
    // its id, and silence would look like a wrong id.
    Entity* entity = EntityRegistry::getInstance().findIncludingDying(id);
    if (entity == nullptr || !entity->isBeingDestroyed()) {
        return entity;
    }
    if (caller != nullptr) {
        reportBeingDestroyed(*entity, caller);
    }
    return nullptr;
}

Entity* ScriptEntityUtil::findEntity(int id, uint32_t kindBits, const char* caller)
{
    Entity* entity = findEntity(id, caller);
    return entity != nullptr && (entity->getKindBits() & kindBits) != 0 ? entity : nullptr;
}

void ScriptEntityUtil::reportBeingDestroyed(const Entity& entity, const char* caller)
{
    Log::getInstance() << "Error: " << caller << " refused for entity " << entity.getId() << " ("
                       << entity.getName() << "): it is being destroyed\n";
}
