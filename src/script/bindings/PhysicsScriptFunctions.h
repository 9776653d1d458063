// The global script functions that switch and pace the physics simulation
// and register script functions for physics triggers and contact reports.
#pragma once

struct ScriptCallFrame;

class PhysicsScriptFunctions {
public:
    static void simulatePhysics(void* object, ScriptCallFrame& frame);
    static void extraUpdatePhysics(void* object, ScriptCallFrame& frame);
    static void simulatePhysicsTimeScale(void* object, ScriptCallFrame& frame);
    static void addTrigger(void* object, ScriptCallFrame& frame);
    static void removeTrigger(void* object, ScriptCallFrame& frame);
    static void addContactReport(void* object, ScriptCallFrame& frame);
    static void removeContactReport(void* object, ScriptCallFrame& frame);

    // Adds the rows to the script API; call before the functions are bound.
    static void extendScriptApi();
};
