// The script methods of the sound objects (Sample, StreamedSample,
// AudioSource nodes) and their create functions.
#pragma once

// Forward declarations are enough here, as the header uses both types only through pointers and
// references.
class Entity;
struct ScriptCallFrame;

// Holds no state: the methods are static so that their addresses can go into the method tables.
// Each takes the script object as an untyped Entity pointer and exchanges arguments and results
// through the frame's slots.
class AudioScriptFunctions {
public:
    // Adds the rows to the script API's class tree; before registerScriptClasses.
    static void extendScriptApi();

    // The create functions return null when a required text argument is missing, and then no
    // object is made.
    static Entity* createSample(ScriptCallFrame& frame);
    static Entity* createStreamedSample(ScriptCallFrame& frame);
    static Entity* createAudioSource(ScriptCallFrame& frame);
    static void getAudioSourceSample(void* object, ScriptCallFrame& frame);

    // Sample methods. Called on an object of another class, they do nothing or report 0;
    // getSampleVelocity leaves its results unset.
    static void loadSample(void* object, ScriptCallFrame& frame);
    static void playSample(void* object, ScriptCallFrame& frame);
    static void stopSample(void* object, ScriptCallFrame& frame);
    static void setSamplePitch(void* object, ScriptCallFrame& frame);
    static void getSamplePitch(void* object, ScriptCallFrame& frame);
    static void setSampleVolume(void* object, ScriptCallFrame& frame);
    static void getSampleVolume(void* object, ScriptCallFrame& frame);
    static void getSampleDuration(void* object, ScriptCallFrame& frame);
    static void setSampleVelocity(void* object, ScriptCallFrame& frame);
    static void getSampleVelocity(void* object, ScriptCallFrame& frame);
    static void enableSampleFX(void* object, ScriptCallFrame& frame);
    static void disableSampleFX(void* object, ScriptCallFrame& frame);
    static void enableSampleFilter(void* object, ScriptCallFrame& frame);
    static void disableSampleFilter(void* object, ScriptCallFrame& frame);

    // StreamedSample methods, with the same tolerance for an object of another class.
    static void loadStreamedSample(void* object, ScriptCallFrame& frame);
    static void playStreamedSample(void* object, ScriptCallFrame& frame);
    static void pauseStreamedSample(void* object, ScriptCallFrame& frame);
    static void resumeStreamedSample(void* object, ScriptCallFrame& frame);
    static void stopStreamedSample(void* object, ScriptCallFrame& frame);
    static void setStreamedSampleVolume(void* object, ScriptCallFrame& frame);
    static void getStreamedSampleVolume(void* object, ScriptCallFrame& frame);
};
