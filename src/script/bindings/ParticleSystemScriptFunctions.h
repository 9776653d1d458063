// The ParticleSystem script methods: emission on and off, time scale and
// the emitter shape.
#pragma once

struct ScriptCallFrame;

class ParticleSystemScriptFunctions {
public:
    static void extendScriptApi();

    static void setEmittingState(void* object, ScriptCallFrame& frame);
    static void setTimeScale(void* object, ScriptCallFrame& frame);
    static void getEmitterShape(void* object, ScriptCallFrame& frame);
    static void setEmitterShape(void* object, ScriptCallFrame& frame);
    // setEmittingState called with a shape's id (the Dynamic node that
    // draws a particle system) instead of its particle system's: changes
    // nothing and says which id to use.
    static void setEmittingStateOfShape(void* object, ScriptCallFrame& frame);
};
