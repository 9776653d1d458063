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
};
