// The global script functions that follow the spline of a shape whose
// geometry is a spline geometry, in world space.
#pragma once

struct ScriptCallFrame;

class SplineScriptFunctions {
public:
    static void getSplinePosition(void* object, ScriptCallFrame& frame);
    static void getSplineOrientation(void* object, ScriptCallFrame& frame);
    static void getSplineDirection(void* object, ScriptCallFrame& frame);
    static void getSplineLength(void* object, ScriptCallFrame& frame);
    static void getSplineNumOfCV(void* object, ScriptCallFrame& frame);
    static void getSplineCV(void* object, ScriptCallFrame& frame);

    // Adds the functions to the script API; call before they are bound.
    static void extendScriptApi();
};
