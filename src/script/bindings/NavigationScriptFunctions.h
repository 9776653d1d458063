// The create function and script methods of navigation paths: building a
// route through a navigation-mesh node and sampling it by arc length.
#pragma once

class Entity;
struct ScriptCallFrame;

class NavigationScriptFunctions {
public:
    static Entity* createNavPath(ScriptCallFrame& frame);
    static void buildNavPath(void* object, ScriptCallFrame& frame);
    static void getNavPathLength(void* object, ScriptCallFrame& frame);
    static void getNavPathPosition(void* object, ScriptCallFrame& frame);
    static void getNavPathOrientation(void* object, ScriptCallFrame& frame);

    // Adds the rows to the script API; call before the classes are built.
    static void extendScriptApi();
};
