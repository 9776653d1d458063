// The script methods of class Shape: its geometry's id and per-shape or
// per-material shader parameters.
#pragma once

struct ScriptCallFrame;

class ShapeScriptFunctions {
public:
    static void getGeometry(void* object, ScriptCallFrame& frame);
    static void setShaderParameter(void* object, ScriptCallFrame& frame);
    static void setReflectionMapObjectMask(void* object, ScriptCallFrame& frame);

    // Adds the rows to the script API; call before the classes are built.
    static void extendScriptApi();
};
