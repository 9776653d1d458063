// The methods every engine object answers from scripts: delete, its class
// name, and script delete listeners.
#pragma once

class Entity;
struct ScriptCallFrame;

class EntityScriptFunctions {
public:
    static void deleteEntity(void* object, ScriptCallFrame& frame);
    static void getClassName(void* object, ScriptCallFrame& frame);
    static void addDeleteListener(void* object, ScriptCallFrame& frame);
    static void removeDeleteListener(void* object, ScriptCallFrame& frame);

    // A rule of an owner that keeps scripts from deleting its objects: the
    // reason for refusing (a constant text), or null to let it go.
    using DeleteGuard = const char* (*)(const Entity& entity);
    // Owners (the scene renderer for its root, for instance) add their rules
    // at start-up; a rule is kept once.
    static void addDeleteGuard(DeleteGuard guard);
    static void removeDeleteGuard(DeleteGuard guard);
    // Why a script may not delete entity, or null when it may. Shared and
    // counted objects (resources, materials, character sets, geometry) are
    // their holders'; an object whose delete listeners are being told is
    // already being destroyed.
    static const char* findDeleteRefusal(const Entity& entity);
};
