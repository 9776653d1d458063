// Joint script functions. Changes to joints are queued in the physics
// context and applied at the next physics step; a joint index that names no
// joint there changes nothing.
#include "script/bindings/JointScriptFunctions.h"

#include "physics/PhysicsHolder.h"
#include "physics/PhysicsJointObject.h"
#include "physics/ScenegraphPhysicsContext.h"
#include "script/bindings/JointConstructor.h"

#include "base/log/Log.h"
#include "scenegraph/TransformGroup.h"
#include "scenefile/OxsPhysicsDesc.h"
#include "script/ScriptApi.h"
#include "script/ScriptCallFrame.h"

namespace {

// Binds joint handling to scripts along three paths. The global functions pack their arguments
// into requests keyed by joint id and hand them to the physics context. The builder methods only
// fill fields of a JointConstructor, and nothing reaches physics until its finalize is called.
// Separately, applySceneJoint turns a scene-file description into a physics object on a node.
// extendScriptApi publishes the first two paths and setJointDrive as method tables.
JointConstructor* builderOf(void* object)
{
    // The cast goes through ScriptObject because that is the type newJointConstructor hands out;
    // going straight from void* to the derived class would skip any pointer adjustment.
    return static_cast<JointConstructor*>(static_cast<ScriptObject*>(object));
}

// Shared by both limit functions, which take the same five arguments; kind tells the physics side
// which limit is meant, 0 for rotation and 1 for translation.
void queueLimit(ScriptCallFrame& frame, int kind)
{
    JointLimitRequest request;
    request.jointId = frame.arg(0).getInt();
    request.axis = frame.arg(1).getInt();
    request.enabled = frame.arg(2).getBool();
    request.low = frame.arg(3).getFloat();
    request.high = frame.arg(4).getFloat();
    request.kind = kind;
    PhysicsHolder::getPhysicsContext()->enqueueJointLimit(request);
}

}  // namespace

void JointScriptFunctions::removeJoint(void*, ScriptCallFrame& frame)
{
    PhysicsHolder::getPhysicsContext()->removeJoint(frame.arg(0).getInt());
}

void JointScriptFunctions::setJointRotationLimit(void*, ScriptCallFrame& frame)
{
    queueLimit(frame, 0);
}

void JointScriptFunctions::setJointTranslationLimit(void*, ScriptCallFrame& frame)
{
    queueLimit(frame, 1);
}

void JointScriptFunctions::setJointFrame(void*, ScriptCallFrame& frame)
{
    const int actor = frame.arg(1).getInt();
    // The unsigned comparison catches negative numbers too: -1 becomes 4294967295 and is refused
    // along with 2 and above.
    if (static_cast<unsigned int>(actor) > 1u) {
        Log::getInstance() << "Error: setJointFrame, actor must be 0 or 1\n";
        return;
    }
    JointFrameRequest request;
    request.jointId = frame.arg(0).getInt();
    request.actor = actor;
    request.nodeId = frame.arg(2).getInt();
    PhysicsHolder::getPhysicsContext()->enqueueJointFrame(request);
}

void JointScriptFunctions::setJointDrive(void* object, ScriptCallFrame& frame)
{
    // The object arrives as an Entity pointer, so it is cast back to that before the downcast to
    // TransformGroup.
    TransformGroup* node = static_cast<TransformGroup*>(static_cast<Entity*>(object));
    // The axis comes from arguments 1 to 3; argument 0 is passed separately as a single float.
    const Vector3 axis(frame.arg(1).getFloat(), frame.arg(2).getFloat(), frame.arg(3).getFloat());
    PhysicsHolder::getPhysicsContext()->enqueueJointDrive(node, frame.arg(0).getFloat(), axis);
}

ScriptObject* JointScriptFunctions::newJointConstructor(ScriptCallFrame&)
{
    return new JointConstructor();
}

void JointScriptFunctions::setActors(void* object, ScriptCallFrame& frame)
{
    builderOf(object)->actorIds_[0] = frame.arg(0).getInt();
    builderOf(object)->actorIds_[1] = frame.arg(1).getInt();
}

void JointScriptFunctions::setJointTransforms(void* object, ScriptCallFrame& frame)
{
    builderOf(object)->frameIds_[0] = frame.arg(0).getInt();
    builderOf(object)->frameIds_[1] = frame.arg(1).getInt();
}

void JointScriptFunctions::setBreakable(void* object, ScriptCallFrame& frame)
{
    JointConstructor* builder = builderOf(object);
    // Calling this method is what makes the joint breakable; without it the builder keeps its
    // default of false, and both maxima stay 0.
    builder->breakable_ = true;
    builder->maxForce_ = frame.arg(0).getFloat();
    builder->maxTorque_ = frame.arg(1).getFloat();
}

void JointScriptFunctions::setRotationLimit(void* object, ScriptCallFrame& frame)
{
    builderOf(object)->setRotationLimit(frame.arg(0).getInt(), frame.arg(1).getFloat(), frame.arg(2).getFloat());
}

void JointScriptFunctions::setTranslationLimit(void* object, ScriptCallFrame& frame)
{
    builderOf(object)->setTranslationLimit(frame.arg(0).getInt(), frame.arg(1).getBool(), frame.arg(2).getFloat(),
                                           frame.arg(3).getFloat());
}

void JointScriptFunctions::setEnableCollision(void* object, ScriptCallFrame& frame)
{
    builderOf(object)->collisionEnabled_ = frame.arg(0).getBool();
}

void JointScriptFunctions::finalize(void* object, ScriptCallFrame& frame)
{
    // The script gets 0 when a node could not be found or the context refused the joint, so it can
    // test the id before using it.
    frame.result(0).setInt(builderOf(object)->finalize(*PhysicsHolder::getPhysicsContext()));
}

// Starts from a fresh PhysicsJointObject and overwrites only what the description marks as set, so
// everything else keeps the value its constructor gave. The object is filled completely before the
// node receives it.
void JointScriptFunctions::applySceneJoint(TransformGroup* node, const OxsJointDesc& desc)
{
    if (node == nullptr)
        return;
    PhysicsJointObject* object = new PhysicsJointObject(node);
    // Flags are merged by OR, so the description can switch flags on but cannot clear one that the
    // new object already has.
    object->flags_ |= desc.flags;
    // Records both the flags turned on and the values supplied: flags 0x2 with a changedMask of
    // 0x10 would add 0x12.
    object->changed_ |= desc.flags | desc.changedMask;
    const uint32_t mask = desc.changedMask;
    // Each scalar has its own mask bit; a value without its bit is ignored, whatever the
    // description holds there.
    if (mask & OxsJointDesc::MASK_PROJECTION_DISTANCE)
        object->projectionDistance_ = desc.projectionDistance;
    if (mask & OxsJointDesc::MASK_PROJECTION_ANGLE)
        object->projectionAngle_ = desc.projectionAngle;
    if (mask & OxsJointDesc::MASK_DRIVE_FORCE_LIMIT)
        object->driveForceLimit_ = desc.driveForceLimit;
    if (mask & OxsJointDesc::MASK_DRIVE_SPRING)
        object->driveSpring_ = desc.driveSpring;
    if (mask & OxsJointDesc::MASK_DRIVE_DAMPING)
        object->driveDamping_ = desc.driveDamping;
    if (mask & OxsJointDesc::MASK_BREAK_FORCE)
        object->breakForce_ = desc.breakForce;
    if (mask & OxsJointDesc::MASK_BREAK_TORQUE)
        object->breakTorque_ = desc.breakTorque;
    // Limits are not governed by the mask: each axis has a separate set marker for rotation and
    // translation, so one axis can be limited in one and left at its defaults in the other.
    for (int axis = 0; axis < 3; ++axis) {
        if (desc.rotationLimitSet[axis]) {
            object->rotationLimited_[axis] = true;
            object->rotationMin_[axis] = desc.rotationMin[axis];
            object->rotationMax_[axis] = desc.rotationMax[axis];
        }
        if (desc.translationLimitSet[axis]) {
            object->translationLimited_[axis] = true;
            object->translationMin_[axis] = desc.translationMin[axis];
            object->translationMax_[axis] = desc.translationMax[axis];
        }
    }
    node->setPhysicsObject(object);
}

void JointScriptFunctions::extendScriptApi()
{
    // In a row the first list gives the argument types and the second the result types. The tables
    // are static because their addresses are handed to ScriptApi and must stay valid after this
    // function returns.
    static const MethodTable functions = {
        Method("removeJoint", &removeJoint, {SV_INT}),
        Method("setJointRotationLimit", &setJointRotationLimit, {SV_INT, SV_INT, SV_BOOL, SV_FLOAT, SV_FLOAT}),
        Method("setJointTranslationLimit", &setJointTranslationLimit, {SV_INT, SV_INT, SV_BOOL, SV_FLOAT, SV_FLOAT}),
        Method("setJointFrame", &setJointFrame, {SV_INT, SV_INT, SV_INT}),
    };
    static const MethodTable nodeMethods = {
        Method("setJointDrive", &setJointDrive, {SV_FLOAT, SV_FLOAT, SV_FLOAT, SV_FLOAT}),
    };
    static const MethodTable builderMethods = {
        Method("setActors", &setActors, {SV_INT, SV_INT}),
        Method("setJointTransforms", &setJointTransforms, {SV_INT, SV_INT}),
        Method("setBreakable", &setBreakable, {SV_FLOAT, SV_FLOAT}),
        Method("setRotationLimit", &setRotationLimit, {SV_INT, SV_FLOAT, SV_FLOAT}),
        Method("setTranslationLimit", &setTranslationLimit, {SV_INT, SV_BOOL, SV_FLOAT, SV_FLOAT}),
        Method("setEnableCollision", &setEnableCollision, {SV_BOOL}),
        Method("finalize", &finalize, {}, {SV_INT}),
    };
    ScriptApi::addGlobalFunctions(&functions);
    ScriptApi::extendClass("TransformGroup", &nodeMethods);
    // The creator goes in the fourth place because it returns a ScriptObject; the third, null
    // here, takes creators that return an Entity.
    ScriptApi::extendClass("JointConstructor", &builderMethods, nullptr, &newJointConstructor);
}
