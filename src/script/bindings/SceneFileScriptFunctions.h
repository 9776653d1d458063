// The script function that loads an oxs scene file into a detached subtree.
#pragma once

#include "script/ScriptApi.h"

struct ScriptCallFrame;

class SceneFileScriptFunctions {
public:
    static const MethodTable& getFunctions();
    // Adds the functions to the script API's globals and installs the
    // loader's hooks (the physics context's addNode, rigid-body objects from
    // the file's settings, audio-source nodes) unless others were set.
    static void extendScriptApi();
    static void installLoaderHooks();

    // loadOXSFile(fileName, addPhysics): the root node's id, 0 when the file
    // could not be loaded. addPhysics counts as true when missing, nil or
    // the boolean true, as false for anything else.
    static void loadOXSFile(void* object, ScriptCallFrame& frame);
};
