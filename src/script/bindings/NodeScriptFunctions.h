// The script methods of the scene-graph node classes: hierarchy and names
// (Node), the cull override (ScenegraphNode), and the transform, visibility,
// cloning and user-attribute methods of TransformGroup with its create
// function.
#pragma once

class Entity;
struct ScriptCallFrame;

class NodeScriptFunctions {
public:
    // Node
    static void getParent(void* object, ScriptCallFrame& frame);
    static void link(void* object, ScriptCallFrame& frame);
    static void unlink(void* object, ScriptCallFrame& frame);
    static void getNumOfChildren(void* object, ScriptCallFrame& frame);
    static void getChildAt(void* object, ScriptCallFrame& frame);
    static void getChild(void* object, ScriptCallFrame& frame);
    static void getName(void* object, ScriptCallFrame& frame);
    static void setName(void* object, ScriptCallFrame& frame);
    static void removeChildAt(void* object, ScriptCallFrame& frame);
    // ScenegraphNode
    static void setCullOverride(void* object, ScriptCallFrame& frame);
    static void getCullOverride(void* object, ScriptCallFrame& frame);
    // TransformGroup
    static Entity* createTransformGroup(ScriptCallFrame& frame);
    static void setTranslation(void* object, ScriptCallFrame& frame);
    static void getTranslation(void* object, ScriptCallFrame& frame);
    static void getWorldTranslation(void* object, ScriptCallFrame& frame);
    static void localToWorld(void* object, ScriptCallFrame& frame);
    static void localDirectionToWorld(void* object, ScriptCallFrame& frame);
    static void worldToLocal(void* object, ScriptCallFrame& frame);
    static void worldDirectionToLocal(void* object, ScriptCallFrame& frame);
    static void setRotation(void* object, ScriptCallFrame& frame);
    static void getRotation(void* object, ScriptCallFrame& frame);
    static void getWorldRotation(void* object, ScriptCallFrame& frame);
    static void setDirection(void* object, ScriptCallFrame& frame);
    static void setScale(void* object, ScriptCallFrame& frame);
    static void getScale(void* object, ScriptCallFrame& frame);
    static void setVisibility(void* object, ScriptCallFrame& frame);
    static void getVisibility(void* object, ScriptCallFrame& frame);
    static void setInheritTransform(void* object, ScriptCallFrame& frame);
    static void clone(void* object, ScriptCallFrame& frame);
    static void getUserAttribute(void* object, ScriptCallFrame& frame);
    static void setUserAttribute(void* object, ScriptCallFrame& frame);
    // The node's object mask, which render passes and reflection maps test;
    // a mask that is not a number is ignored.
    static void setObjectMask(void* object, ScriptCallFrame& frame);
    static void getObjectMask(void* object, ScriptCallFrame& frame);

    // Adds the rows to classes Node, ScenegraphNode and TransformGroup; call
    // before the classes are built.
    static void extendScriptApi();
};
