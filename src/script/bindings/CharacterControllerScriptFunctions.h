// The global script functions of capsule character controllers: create one
// on a node, queue its moves, read the sides its last move touched, remove it.
#pragma once

struct ScriptCallFrame;

class CharacterControllerScriptFunctions {
public:
    static void createCCT(void* object, ScriptCallFrame& frame);
    static void moveCCT(void* object, ScriptCallFrame& frame);
    static void removeCCT(void* object, ScriptCallFrame& frame);
    static void getCCTCollisionFlags(void* object, ScriptCallFrame& frame);

    // Adds the rows to the script API; call before the functions are bound.
    static void extendScriptApi();
};
