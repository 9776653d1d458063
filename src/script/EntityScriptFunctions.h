// The methods every engine object answers from scripts: delete, its class
// name, and script delete listeners.
#pragma once

#include "script/Method.h"

class Entity;
struct ScriptCallFrame;

class EntityScriptFunctions {
public:
    static void deleteEntity(void* object, ScriptCallFrame& frame);
    static void getClassName(void* object, ScriptCallFrame& frame);
    static void addDeleteListener(void* object, ScriptCallFrame& frame);
    static void removeDeleteListener(void* object, ScriptCallFrame& frame);

    // True for the methods above: the only ones a script may call on an
    // object that is being destroyed (its class's own methods could reach
    // parts already gone).
    static bool worksOnDyingObjects(ScriptFunction function);

    // A rule of an owner that keeps scripts from deleting its objects: the
    // reason for refusing (a constant text), or null to let it go.
    using DeleteGuard = const char* (*)(const Entity& entity);
    // Owners (the scene renderer for its root, for instance) add their rules
    // at start-up; a rule is kept once.
    static void addDeleteGuard(DeleteGuard guard);
    static void removeDeleteGuard(DeleteGuard guard);
    // Why a script may not delete entity, or null when it may. Shared and
    // counted objects (resources, materials, character sets, geometry) are
    // their holders'; an object whose destruction has begun (its delete
    // listeners are told, or a node above it is going) is already going.
    static const char* findDeleteRefusal(const Entity& entity);
};
