// The physics object of a rigid-body node: the body's settings, bound to one
// actor once the actor exists; follows the node when a script or an
// animation moves it and pushes setting changes to the actor at the next
// change pass.
#pragma once

#include "physics/PhysicsObject.h"

#include "base/math/Matrix4.h"
#include "base/math/Vector3.h"
#include "base/util/ActionListener.h"

#include <cstdint>

class NxActor;
class RawTransformGroup;
class ScenegraphPhysicsContext;

class PhysicsRBObject : public PhysicsObject, public ActionListener {
public:
    // Setting bits of changed_ (below them, changed_ mirrors the flag bits).
    static constexpr unsigned int CHANGED_COLLISION_MASK = 0x20000;
    static constexpr unsigned int CHANGED_RESTITUTION = 0x40000;
    static constexpr unsigned int CHANGED_STATIC_FRICTION = 0x80000;
    static constexpr unsigned int CHANGED_DYNAMIC_FRICTION = 0x100000;
    static constexpr unsigned int CHANGED_SKIN_WIDTH = 0x200000;
    static constexpr unsigned int CHANGED_DENSITY = 0x400000;
    static constexpr unsigned int CHANGED_CENTRE_OF_MASS = 0x800000;
    static constexpr unsigned int CHANGED_SOLVER_ITERATIONS = 0x1000000;

    static constexpr unsigned int DEFAULT_FLAGS = FLAG_RIGID_BODY | FLAG_COLLISION;

    // Kinds as scripts name them.
    enum Kind { KIND_NONE = 0, KIND_STATIC = 1, KIND_DYNAMIC = 2, KIND_KINEMATIC = 3 };

    // node: the owner (not owned); the object starts unbound.
    explicit PhysicsRBObject(RawTransformGroup* node);
    // Leaves the scene (releasing the actor) first.
    ~PhysicsRBObject() override;

    PhysicsObject* clone(RawTransformGroup* node) const override;
    void removeFromScene() override;

    // Binds the object to its new actor and starts following the node.
    void addToScene(ScenegraphPhysicsContext* context, NxActor* actor);
    // The node's world transform changed.
    void onAction(Entity* sender, int eventId, void* arg1, void* arg2) override;

    // The change pass's two calls.
    void applyChanges();
    // Brings every setting a scene file, a clone or a script gave the object
    // into the range the solver handles (PhysicsValueRange): called before
    // the settings reach an actor.
    void checkSettings();
    void updateActorPose();
    // The actor and the node agree on this pose (scale removed).
    void notePlacedPose(const Matrix4& pose);

    // Zero without an actor.
    Vector3 getLinearVelocity() const;
    Vector3 getAngularVelocity() const;
    // The actor's mass, 0 without one.
    float getMass() const;

    // Kind 1, 2, 3 from the flag bits, 0 without a kind bit.
    int getKind() const;

    // Changes the node's rigid-body kind, rebuilding or replacing its object
    // as needed (node->getPhysicsObject() may be another object afterwards).
    // Gives the previous kind.
    static int setRigidBodyType(int kind, RawTransformGroup* node);
    // For a non-static rigid body: density scaled so the shapes yield mass.
    // Gives the previous mass, 0 when nothing changed. Before the actor
    // exists the mass is kept and applied once it is built; a mass that is
    // not a positive finite number is refused (logged).
    static float setMass(RawTransformGroup* node, float mass);

    // The script setters: the field and its changed bit.
    void setCollisionMask(uint32_t mask);
    void setCentreOfMass(const Vector3& centre);
    void setSolverIterationCount(uint32_t count);

    ScenegraphPhysicsContext* context_ = nullptr;  // set while bound
    RawTransformGroup* node_ = nullptr;            // the owner
    NxActor* actor_ = nullptr;                     // the context's scene owns it
    uint32_t collisionMask_ = 255;
    float restitution_ = 0.0f;
    float staticFriction_ = 0.5f;
    float dynamicFriction_ = 0.5f;
    float skinWidth_ = 0.01f;
    float density_ = 1.0f;
    Vector3 centreOfMass_;  // actor-local
    uint32_t solverIterationCount_ = 4;
    // A mass set while the actor did not exist yet; 0 for none.
    float requestedMass_ = 0.0f;
    // The context's request serial at the node's last move (0: none), so
    // the pass can tell forces and velocities asked after the move, which
    // the move's placement must not stop, from those asked before it.
    uint64_t lastMoveSerial_ = 0;
    // Where the actor and the node last agreed (the actor built, placed by
    // a move, or its pose written into the node), scale removed: a node
    // event that leaves the node there (linked below an unmoved parent, its
    // transform set to what it was) places nothing and stops nothing.
    Matrix4 placedPose_;
    bool placedPoseKnown_ = false;

private:
    // The node's object replaced by its clone and the node added to physics.
    static void recreateObject(RawTransformGroup* node);
    static void createObject(int kind, RawTransformGroup* node);
    void stopListening();
    // density_ scaled so that the shapes give mass instead of currentMass.
    void scaleDensityTo(float mass, float currentMass);

    bool listening_ = false;
};
