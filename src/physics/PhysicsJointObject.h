// The physics object of a scene-file joint node: the six-degree-of-freedom
// joint between the rigid bodies around the node, with its limits, drives
// and breaking settings; a joint to the world follows its node's moves.
#pragma once

#include "physics/PhysicsObject.h"

#include "base/math/Matrix4.h"
#include "base/util/ActionListener.h"

class NxD6Joint;
class Node;
class NxJoint;
class ScenegraphPhysicsContext;
class TransformGroup;

class PhysicsJointObject : public PhysicsObject, public ActionListener {
public:
    static constexpr unsigned int FLAG_PROJECTION = 0x400;
    static constexpr unsigned int FLAG_X_AXIS_DRIVE = 0x800;
    static constexpr unsigned int FLAG_Y_AXIS_DRIVE = 0x1000;
    static constexpr unsigned int FLAG_Z_AXIS_DRIVE = 0x2000;
    static constexpr unsigned int FLAG_POSITION_DRIVE = 0x4000;
    static constexpr unsigned int FLAG_BREAKABLE = 0x8000;
    static constexpr unsigned int AXIS_DRIVE_BITS = FLAG_X_AXIS_DRIVE | FLAG_Y_AXIS_DRIVE | FLAG_Z_AXIS_DRIVE;

    // Setting bits of changed_.
    static constexpr unsigned int CHANGED_PROJECTION_DISTANCE = 0x20000;
    static constexpr unsigned int CHANGED_PROJECTION_ANGLE = 0x40000;
    static constexpr unsigned int CHANGED_DRIVE_FORCE_LIMIT = 0x80000;
    static constexpr unsigned int CHANGED_DRIVE_SPRING = 0x100000;
    static constexpr unsigned int CHANGED_DRIVE_DAMPING = 0x200000;
    static constexpr unsigned int CHANGED_ROTATION_LIMIT = 0x400000;
    static constexpr unsigned int CHANGED_ROTATION_MIN = 0x800000;
    static constexpr unsigned int CHANGED_ROTATION_MAX = 0x1000000;
    static constexpr unsigned int CHANGED_TRANSLATION_LIMIT = 0x2000000;
    static constexpr unsigned int CHANGED_TRANSLATION_MIN = 0x4000000;
    static constexpr unsigned int CHANGED_TRANSLATION_MAX = 0x8000000;
    static constexpr unsigned int CHANGED_BREAK_FORCE = 0x20000000;
    static constexpr unsigned int CHANGED_BREAK_TORQUE = 0x40000000;
    static constexpr unsigned int ALL_SETTING_BITS =
        CHANGED_PROJECTION_DISTANCE | CHANGED_PROJECTION_ANGLE | CHANGED_DRIVE_FORCE_LIMIT | CHANGED_DRIVE_SPRING |
        CHANGED_DRIVE_DAMPING | CHANGED_ROTATION_LIMIT | CHANGED_ROTATION_MIN | CHANGED_ROTATION_MAX |
        CHANGED_TRANSLATION_LIMIT | CHANGED_TRANSLATION_MIN | CHANGED_TRANSLATION_MAX | CHANGED_BREAK_FORCE |
        CHANGED_BREAK_TORQUE;

    // node: the owner (not owned); the object starts unbound.
    explicit PhysicsJointObject(TransformGroup* node);
    // Leaves the scene (releasing the joint) first.
    ~PhysicsJointObject() override;

    PhysicsObject* clone(RawTransformGroup* node) const override;
    void removeFromScene() override;

    // Creates the joint between the bodies around the node; called once the
    // subtree's actors exist. Nothing is made when no body is found.
    void addToScene(ScenegraphPhysicsContext* context);
    // The node's world transform changed (joints to the world only).
    void onAction(Entity* sender, int eventId, void* arg1, void* arg2) override;
    // Moves the world side of the joint to the node's current frame.
    void applyJointFrames();

    NxD6Joint* getJoint() const { return joint_; }
    // Brings every setting a scene file or a clone gave the object into the
    // range the solver handles (PhysicsValueRange); called before the
    // joint is described to the scene.
    void checkSettings();

    // The context goes away before its nodes: every object bound to it
    // forgets the context and its joint.
    static void forgetContext(ScenegraphPhysicsContext* context);

    // The joint steps of the context's change pass, in pass order (defined
    // with the context's joint operations).
    static void applyJointCreations(ScenegraphPhysicsContext& context);
    static void applyJointDrives(ScenegraphPhysicsContext& context);
    static void applyJointLimitsAndFrames(ScenegraphPhysicsContext& context);
    static void applyJointFrameQueue(ScenegraphPhysicsContext& context);

    ScenegraphPhysicsContext* context_ = nullptr;  // set while bound
    TransformGroup* node_ = nullptr;               // the owner
    NxD6Joint* joint_ = nullptr;                   // the context's scene owns it
    bool framesPending_ = false;
    // The parent the context's joint index holds the object under; null
    // while not indexed.
    Node* indexedParent_ = nullptr;
    float projectionDistance_ = 0.01f;
    float projectionAngle_ = 0.01f;
    float driveForceLimit_ = 100000.0f;
    float driveSpring_ = 1.0f;
    float driveDamping_ = 0.01f;
    bool rotationLimited_[3] = {false, false, false};
    float rotationMin_[3] = {0.0f, 0.0f, 0.0f};  // degrees
    float rotationMax_[3] = {0.0f, 0.0f, 0.0f};
    bool translationLimited_[3] = {false, false, false};
    float translationMin_[3] = {0.0f, 0.0f, 0.0f};
    float translationMax_[3] = {0.0f, 0.0f, 0.0f};
    float breakForce_ = 100000.0f;
    float breakTorque_ = 100000.0f;

private:
    void stopListening();

    bool listening_ = false;
};
