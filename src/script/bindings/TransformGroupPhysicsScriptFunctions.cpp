// The rigid-body script methods of class TransformGroup. Setting changes are
// marked on the physics object and pushed to the actor at the next change
// pass; forces and velocities are queued in the physics context.
#include "script/bindings/TransformGroupPhysicsScriptFunctions.h"

#include "physics/PhysicsHolder.h"
#include "physics/PhysicsRBObject.h"
#include "physics/ScenegraphPhysicsContext.h"
#include "scenegraph/TransformGroup.h"
#include "script/ScriptApi.h"
#include "script/ScriptCallFrame.h"

#include <cstring>

namespace {

// Goes back through Entity before the downcast, the same way terrainOf reads its void pointer.
// Nothing checks the kind here, so the pointer must really belong to a TransformGroup.
TransformGroup* nodeOf(void* object)
{
    return static_cast<TransformGroup*>(static_cast<Entity*>(object));
}

// The node's rigid-body object, null for a plain or joint object.
PhysicsRBObject* rigidBodyOf(void* object)
{
    // The physics object may be missing, so it is tested before isRigidBody is asked, and the
    // downcast happens only once that says yes.
    PhysicsObject* physics = nodeOf(object)->getPhysicsObject();
    return physics && physics->isRigidBody() ? static_cast<PhysicsRBObject*>(physics) : nullptr;
}

// Narrows rigidBodyOf to bodies that carry the dynamic flag. Callers get null alike for no physics
// object, for another kind of physics object and for a rigid body without that flag, and then do
// nothing.
PhysicsRBObject* dynamicBodyOf(void* object)
{
    PhysicsRBObject* body = rigidBodyOf(object);
    return body && (body->flags_ & PhysicsObject::FLAG_DYNAMIC) ? body : nullptr;
}

// Takes three consecutive float arguments starting at first, so first = 3 reads arguments 3, 4 and
// 5. The signature row of the calling method must declare floats at those places.
Vector3 readVector(const ScriptCallFrame& frame, int first)
{
    return Vector3(frame.arg(first).getFloat(), frame.arg(first + 1).getFloat(), frame.arg(first + 2).getFloat());
}

// Fills results 0 to 2, so a method using it needs three floats in the result list of its row.
void writeVector(ScriptCallFrame& frame, const Vector3& v)
{
    frame.result(0).setFloat(v.x);
    frame.result(1).setFloat(v.y);
    frame.result(2).setFloat(v.z);
}

// The match is exact and case-sensitive: "dynamic" gives KIND_NONE, as does any unknown word.
// "NoRigidBody", which getRigidBodyType reports, also ends there, so a script can hand a reported
// type straight back.
int kindFromName(const char* name)
{
    // Must come before the comparisons, as strcmp may not be given a null pointer.
    if (!name)
        return PhysicsRBObject::KIND_NONE;
    if (std::strcmp(name, "Static") == 0)
        return PhysicsRBObject::KIND_STATIC;
    if (std::strcmp(name, "Dynamic") == 0)
        return PhysicsRBObject::KIND_DYNAMIC;
    if (std::strcmp(name, "Kinematic") == 0)
        return PhysicsRBObject::KIND_KINEMATIC;
    return PhysicsRBObject::KIND_NONE;
}

}  // namespace

void TransformGroupPhysicsScriptFunctions::setRigidBodyType(void* object, ScriptCallFrame& frame)
{
    // Passes the node and not a body, so the call is made even when rigidBodyOf would find
    // nothing. An unrecognised name is not rejected here but passed on as KIND_NONE.
    PhysicsRBObject::setRigidBodyType(kindFromName(frame.arg(0).getString()), nodeOf(object));
}

void TransformGroupPhysicsScriptFunctions::getRigidBodyType(void* object, ScriptCallFrame& frame)
{
    // A rigid body whose kind was set to none keeps its settings but has no
    // kind bit: it has no body either.
    PhysicsRBObject* body = rigidBodyOf(object);
    // Has to be tested before the others: the last branch reports whatever is neither static nor
    // dynamic, so a body without any kind bit would otherwise be called "Kinematic".
    if (!body || !(body->flags_ & PhysicsObject::KIND_BITS))
        frame.result(0).setString("NoRigidBody");
    else if (body->flags_ & PhysicsObject::FLAG_STATIC)
        frame.result(0).setString("Static");
    else if (body->flags_ & PhysicsObject::FLAG_DYNAMIC)
        frame.result(0).setString("Dynamic");
    else
        frame.result(0).setString("Kinematic");
}

void TransformGroupPhysicsScriptFunctions::setMass(void* object, ScriptCallFrame& frame)
{
    // Like the type, the mass goes through a static function that takes the node, so no rigid body
    // is required at this point.
    PhysicsRBObject::setMass(nodeOf(object), frame.arg(0).getFloat());
}

void TransformGroupPhysicsScriptFunctions::getMass(void* object, ScriptCallFrame& frame)
{
    PhysicsRBObject* body = rigidBodyOf(object);
    // Any rigid body answers here, not just a dynamic one; 0 stands for a node without one.
    frame.result(0).setFloat(body ? body->getMass() : 0.0f);
}

void TransformGroupPhysicsScriptFunctions::setCollisionMask(void* object, ScriptCallFrame& frame)
{
    // Script integers are signed, and the cast keeps the bit pattern: -1 becomes 0xFFFFFFFF, every
    // bit set. Without a rigid body the mask is dropped, not remembered.
    if (PhysicsRBObject* body = rigidBodyOf(object))
        body->setCollisionMask(static_cast<uint32_t>(frame.arg(0).getInt()));
}

void TransformGroupPhysicsScriptFunctions::getCollisionMask(void* object, ScriptCallFrame& frame)
{
    PhysicsRBObject* body = rigidBodyOf(object);
    // The reverse cast, so a mask with its top bit set reads as a negative number. A result of 0
    // can mean an empty mask or no rigid body.
    frame.result(0).setInt(body ? static_cast<int32_t>(body->collisionMask_) : 0);
}

void TransformGroupPhysicsScriptFunctions::setCenterOfMass(void* object, ScriptCallFrame& frame)
{
    // The body has to be dynamic when this is called; otherwise the values are discarded and not
    // kept for a later change of type.
    if (PhysicsRBObject* body = dynamicBodyOf(object))
        body->setCentreOfMass(readVector(frame, 0));
}

void TransformGroupPhysicsScriptFunctions::getCenterOfMass(void* object, ScriptCallFrame& frame)
{
    // Without a dynamic body no result is written at all, unlike getMass, which falls back to 0.
    if (PhysicsRBObject* body = dynamicBodyOf(object))
        writeVector(frame, body->centreOfMass_);
}

void TransformGroupPhysicsScriptFunctions::setSolverIterationCount(void* object, ScriptCallFrame& frame)
{
    // Follows the same rule as the centre of mass: ignored unless the body is dynamic.
    if (PhysicsRBObject* body = dynamicBodyOf(object))
        body->setSolverIterationCount(static_cast<uint32_t>(frame.arg(0).getInt()));
}

void TransformGroupPhysicsScriptFunctions::addForce(void* object, ScriptCallFrame& frame)
{
    // Arguments 0 to 2 and 3 to 5 form the two vectors and argument 6 is the flag. The vectors are
    // built now, while the queue entry names the node and not its body, so no check for a dynamic
    // body is made here.
    PhysicsHolder::getPhysicsContext()->enqueueAddForce(readVector(frame, 0), readVector(frame, 3),
                                                        frame.arg(6).getBool(), nodeOf(object));
}

void TransformGroupPhysicsScriptFunctions::setLinearVelocity(void* object, ScriptCallFrame& frame)
{
    // The last argument tells the two velocities apart in the shared queue call: true for linear,
    // false for angular.
    PhysicsHolder::getPhysicsContext()->enqueueSetVelocity(nodeOf(object), readVector(frame, 0), true);
}

void TransformGroupPhysicsScriptFunctions::getLinearVelocity(void* object, ScriptCallFrame& frame)
{
    // Asks the body and not the queue, so a velocity set just before may not show yet. Nothing is
    // written when there is no dynamic body.
    if (PhysicsRBObject* body = dynamicBodyOf(object))
        writeVector(frame, body->getLinearVelocity());
}

void TransformGroupPhysicsScriptFunctions::setAngularVelocity(void* object, ScriptCallFrame& frame)
{
    // The same queue call as setLinearVelocity; only the false flag makes it angular.
    PhysicsHolder::getPhysicsContext()->enqueueSetVelocity(nodeOf(object), readVector(frame, 0), false);
}

void TransformGroupPhysicsScriptFunctions::getAngularVelocity(void* object, ScriptCallFrame& frame)
{
    if (PhysicsRBObject* body = dynamicBodyOf(object))
        writeVector(frame, body->getAngularVelocity());
}

void TransformGroupPhysicsScriptFunctions::extendScriptApi()
{
    // Each type list must agree with the argument and result indices its function uses: addForce
    // reads up to argument 6, hence seven entries. Static, because extendClass receives the
    // table's address.
    static const MethodTable methods = {
        Method("setRigidBodyType", &setRigidBodyType, {SV_STRING}),
        Method("getRigidBodyType", &getRigidBodyType, {}, {SV_STRING}),
        Method("setMass", &setMass, {SV_FLOAT}),
        Method("getMass", &getMass, {}, {SV_FLOAT}),
        Method("setCollisionMask", &setCollisionMask, {SV_INT}),
        Method("getCollisionMask", &getCollisionMask, {}, {SV_INT}),
        Method("setCenterOfMass", &setCenterOfMass, {SV_FLOAT, SV_FLOAT, SV_FLOAT}),
        Method("getCenterOfMass", &getCenterOfMass, {}, {SV_FLOAT, SV_FLOAT, SV_FLOAT}),
        Method("setSolverIterationCount", &setSolverIterationCount, {SV_INT}),
        Method("addForce", &addForce, {SV_FLOAT, SV_FLOAT, SV_FLOAT, SV_FLOAT, SV_FLOAT, SV_FLOAT, SV_BOOL}),
        Method("addImpulse", &addForce, {SV_FLOAT, SV_FLOAT, SV_FLOAT, SV_FLOAT, SV_FLOAT, SV_FLOAT, SV_BOOL}),
        Method("setLinearVelocity", &setLinearVelocity, {SV_FLOAT, SV_FLOAT, SV_FLOAT}),
        Method("getLinearVelocity", &getLinearVelocity, {}, {SV_FLOAT, SV_FLOAT, SV_FLOAT}),
        Method("setAngularVelocity", &setAngularVelocity, {SV_FLOAT, SV_FLOAT, SV_FLOAT}),
        Method("getAngularVelocity", &getAngularVelocity, {}, {SV_FLOAT, SV_FLOAT, SV_FLOAT}),
    };
    // The wheel methods extend this same class with a table of their own, so method names should
    // stay distinct between the two.
    ScriptApi::extendClass("TransformGroup", &methods);
}
