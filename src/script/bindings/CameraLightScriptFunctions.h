// The script methods of lights (script class "Light") and cameras, with the
// createCamera function.
#pragma once

class Entity;
struct ScriptCallFrame;

class CameraLightScriptFunctions {
public:
    // Light
    static void getLightDiffuseColor(void* object, ScriptCallFrame& frame);
    static void setLightDiffuseColor(void* object, ScriptCallFrame& frame);
    static void getLightSpecularColor(void* object, ScriptCallFrame& frame);
    static void setLightSpecularColor(void* object, ScriptCallFrame& frame);
    static void getLightRange(void* object, ScriptCallFrame& frame);
    static void setLightRange(void* object, ScriptCallFrame& frame);
    // Camera
    static Entity* createCamera(ScriptCallFrame& frame);
    static void setFovy(void* object, ScriptCallFrame& frame);
    static void getFovy(void* object, ScriptCallFrame& frame);
    static void setNearClip(void* object, ScriptCallFrame& frame);
    static void getNearClip(void* object, ScriptCallFrame& frame);
    static void setFarClip(void* object, ScriptCallFrame& frame);
    static void getFarClip(void* object, ScriptCallFrame& frame);
    static void aimCamera(void* object, ScriptCallFrame& frame);
    static void setEyeSeparation(void* object, ScriptCallFrame& frame);
    static void setFocalDistance(void* object, ScriptCallFrame& frame);

    // Adds the rows to classes Light and Camera; call before the classes
    // are built.
    static void extendScriptApi();
};
