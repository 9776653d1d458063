// The TransformGroup script methods that reach the node's rigid body: its
// kind, mass, collision mask, centre of mass, solver iterations, forces and
// velocities.
#pragma once

struct ScriptCallFrame;

class TransformGroupPhysicsScriptFunctions {
public:
    static void setRigidBodyType(void* object, ScriptCallFrame& frame);
    static void getRigidBodyType(void* object, ScriptCallFrame& frame);
    static void setMass(void* object, ScriptCallFrame& frame);
    static void getMass(void* object, ScriptCallFrame& frame);
    static void setCollisionMask(void* object, ScriptCallFrame& frame);
    static void getCollisionMask(void* object, ScriptCallFrame& frame);
    static void setCenterOfMass(void* object, ScriptCallFrame& frame);
    static void getCenterOfMass(void* object, ScriptCallFrame& frame);
    static void setSolverIterationCount(void* object, ScriptCallFrame& frame);
    // addImpulse is the same function: the local flag decides the mode.
    static void addForce(void* object, ScriptCallFrame& frame);
    static void setLinearVelocity(void* object, ScriptCallFrame& frame);
    static void getLinearVelocity(void* object, ScriptCallFrame& frame);
    static void setAngularVelocity(void* object, ScriptCallFrame& frame);
    static void getAngularVelocity(void* object, ScriptCallFrame& frame);

    // Adds the rows to class TransformGroup; call before the classes are built.
    static void extendScriptApi();
};
