// The script class Overlay: its create function and the methods that tint,
// map and draw it at once with the scene renderer's device.
#pragma once

class Entity;
struct ScriptCallFrame;

class OverlayScriptFunctions {
public:
    static Entity* createOverlay(ScriptCallFrame& frame);
    static void setOverlayColor(void* object, ScriptCallFrame& frame);
    static void setOverlayUVs(void* object, ScriptCallFrame& frame);
    static void renderOverlay(void* object, ScriptCallFrame& frame);

    // Adds the rows to the script API; call before the classes are built.
    static void extendScriptApi();
};
