// The Entity script methods.
#include "script/EntityScriptFunctions.h"

#include "base/log/Log.h"
#include "base/util/Entity.h"
#include "base/util/RefCounted.h"
#include "scenegraph/Node.h"
#include "script/ScriptCallFrame.h"
#include "script/ScriptingActionListener.h"

#include <algorithm>
#include <vector>

namespace {

std::vector<EntityScriptFunctions::DeleteGuard>& deleteGuards()
{
    static std::vector<EntityScriptFunctions::DeleteGuard> guards;
    return guards;
}

}  // namespace

void EntityScriptFunctions::deleteEntity(void* object, ScriptCallFrame&)
{
    Entity* entity = static_cast<Entity*>(object);
    const char* refusal = findDeleteRefusal(*entity);
    if (refusal != nullptr) {
        Log::getInstance() << "Error: delete refused for " << entity->getClassName() << " " << entity->getId()
                           << " (" << entity->getName() << "): " << refusal << "\n";
        return;
    }
    // A node leaves its parent first; either way the holders let go before
    // any delete listener runs.
    if (entity->getKindBits() & EntityKind::NODE) {
        Node::destroy(static_cast<Node*>(entity));
        return;
    }
    Entity::destroy(entity);
}

void EntityScriptFunctions::getClassName(void* object, ScriptCallFrame& frame)
{
    frame.result(0).setString(static_cast<Entity*>(object)->getClassName());
}

void EntityScriptFunctions::addDeleteListener(void* object, ScriptCallFrame& frame)
{
    const char* functionName = frame.arg(0).getString();
    if (functionName == nullptr) {
        return;
    }
    Entity* entity = static_cast<Entity*>(object);
    // A listener of a dying object that adds itself again would be told
    // again in the same walk, without end.
    if (entity->isBeingDestroyed()) {
        Log::getInstance() << "Error: addDeleteListener refused for entity " << entity->getId() << " ("
                           << entity->getName() << "): it is being destroyed\n";
        return;
    }
    ScriptingActionListener* listener = new ScriptingActionListener(functionName, frame.arg(1).takeTableRef());
    listener->setOwnerId(entity->getId());
    entity->addListener(listener);
    frame.result(0).setInt(listener->getId());
}

void EntityScriptFunctions::removeDeleteListener(void* object, ScriptCallFrame& frame)
{
    if (frame.arg(0).type_ != SV_INT) {
        return;
    }
    int id = frame.arg(0).value_.int_;
    ScriptingActionListener* listener = ScriptingActionListener::findListener(
        id, ScriptingActionListener::KIND_DELETE_LISTENER, "removeDeleteListener");
    if (listener == nullptr) {
        return;
    }
    Entity* entity = static_cast<Entity*>(object);
    // A listener of another object is still in that object's list: deleting
    // it here would leave the list pointing at freed memory.
    if (listener->getOwnerId() != entity->getId()) {
        Log::getInstance() << "Error: removeDeleteListener: listener " << id << " does not belong to entity "
                           << entity->getId() << "\n";
        return;
    }
    entity->removeListener(listener);
    listener->destroy();
}

bool EntityScriptFunctions::worksOnDyingObjects(ScriptFunction function)
{
    // Each reads only the Entity part or refuses by itself; a listener may
    // also remove listeners of the object that is telling them.
    return function == &deleteEntity || function == &getClassName || function == &addDeleteListener ||
           function == &removeDeleteListener;
}

void EntityScriptFunctions::addDeleteGuard(DeleteGuard guard)
{
    std::vector<DeleteGuard>& guards = deleteGuards();
    if (guard != nullptr && std::find(guards.begin(), guards.end(), guard) == guards.end()) {
        guards.push_back(guard);
    }
}

void EntityScriptFunctions::removeDeleteGuard(DeleteGuard guard)
{
    std::vector<DeleteGuard>& guards = deleteGuards();
    guards.erase(std::remove(guards.begin(), guards.end(), guard), guards.end());
}

const char* EntityScriptFunctions::findDeleteRefusal(const Entity& entity)
{
    if (entity.isBeingDestroyed()) {
        return "it is being destroyed";
    }
    // Deleting an ancestor of a node that is going would destroy it again.
    if ((entity.getKindBits() & EntityKind::NODE) != 0 && Node::isAboveDestruction(static_cast<const Node&>(entity))) {
        return "a node below it is being destroyed";
    }
    if (dynamic_cast<const RefCounted*>(&entity) != nullptr) {
        return "it is shared and reference-counted";
    }
    for (DeleteGuard guard : deleteGuards()) {
        const char* reason = guard(entity);
        if (reason != nullptr) {
            return reason;
        }
    }
    return nullptr;
}
