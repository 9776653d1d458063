// The script functions of physics joints: changes to script joints by id,
// the drive of a scene-file joint node, the JointConstructor builder, and
// the scene-file loader's joint hook.
#pragma once

struct OxsJointDesc;
struct ScriptCallFrame;
class ScriptObject;
class TransformGroup;

class JointScriptFunctions {
public:
    // Globals.
    static void removeJoint(void* object, ScriptCallFrame& frame);
    static void setJointRotationLimit(void* object, ScriptCallFrame& frame);
    static void setJointTranslationLimit(void* object, ScriptCallFrame& frame);
    static void setJointFrame(void* object, ScriptCallFrame& frame);
    // TransformGroup method.
    static void setJointDrive(void* object, ScriptCallFrame& frame);

    // JointConstructor.
    static ScriptObject* newJointConstructor(ScriptCallFrame& frame);
    static void setActors(void* object, ScriptCallFrame& frame);
    static void setJointTransforms(void* object, ScriptCallFrame& frame);
    static void setBreakable(void* object, ScriptCallFrame& frame);
    static void setRotationLimit(void* object, ScriptCallFrame& frame);
    static void setTranslationLimit(void* object, ScriptCallFrame& frame);
    static void setEnableCollision(void* object, ScriptCallFrame& frame);
    static void finalize(void* object, ScriptCallFrame& frame);

    // The loader's joint hook: the file's joint settings become the node's
    // new joint object (replacing any rigid-body object).
    static void applySceneJoint(TransformGroup* node, const OxsJointDesc& desc);

    // Adds the rows to the script API; call before the classes are built.
    static void extendScriptApi();
};
