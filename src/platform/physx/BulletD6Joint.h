// The D6 joint over Bullet's 6-dof spring constraint. The description is
// kept and the constraint rebuilt from it whenever it changes; frames are
// moved from the actors' frames into their bodies' centre-of-mass frames.
#pragma once

#include "platform/physx/BulletPointLock.h"
#include "platform/physx/NxD6Joint.h"

#include <BulletDynamics/ConstraintSolver/btTypedConstraint.h>
#include <LinearMath/btVector3.h>

#include <memory>

class BulletActor;
class BulletScene;
class btGeneric6DofSpring2Constraint;

class BulletD6Joint : public NxD6Joint {
public:
    // Null (with a report) for an invalid description.
    static BulletD6Joint* create(BulletScene& scene, const NxD6JointDesc& desc);
    ~BulletD6Joint() override;

    NxJointType getType() const override { return NX_JOINT_D6; }
    NxD6Joint* isD6Joint() override { return this; }
    NxScene& getScene() const override;
    void getActors(NxActor** actor1, NxActor** actor2) override;
    NxJointState getState() override { return state_; }
    void setBreakable(NxReal maxForce, NxReal maxTorque) override;
    void getBreakable(NxReal& maxForce, NxReal& maxTorque) override;
    void setGlobalAnchor(const NxVec3& worldAnchor) override;
    void setGlobalAxis(const NxVec3& worldAxis) override;
    NxVec3 getGlobalAnchor() const override;
    NxVec3 getGlobalAxis() const override;
    void setName(const char* name) override { desc_.name = name; }
    const char* getName() const override { return desc_.name; }

    void loadFromDesc(const NxD6JointDesc& desc) override;
    void saveToDesc(NxD6JointDesc& desc) override;
    void setDrivePosition(const NxVec3& position) override;
    void setDriveOrientation(const NxQuat& orientation) override;
    void setDriveLinearVelocity(const NxVec3& velocity) override;
    void setDriveAngularVelocity(const NxVec3& velocity) override;

    // Rebuilds the constraint (after an actor's centre of mass moved).
    void rebuild();
    // The actor is going away: the joint dies (broken, that side null).
    void detachActor(BulletActor& actor);
    bool isDead() const { return dead_; }
    // After a substep: breaks the joint when its force or torque went over
    // the limits; answers true and the impulse when it broke now.
    bool checkBreak(float timeStep, NxReal& impulse);
    // Before a substep: a position drive's free angle springs towards its
    // target the short way round (the constraint measures its angles within
    // half a turn either way and would pull the long way past the half
    // turn, spinning the body round instead of settling it).
    void beforeSubstep();

private:
    BulletD6Joint(BulletScene& scene, const NxD6JointDesc& desc);
    void destroyConstraint();
    void applyLimits();
    void applyDrives();
    bool writable(const char* operation) const;
    // The joint axis (0 twist, 1 swing 1, 2 swing 2) the constraint's
    // rotation order puts in the middle.
    int middleAxis() const;
    bool hasAngularPositionDrive() const;
    bool linearLocked() const;

    BulletScene& scene_;
    NxD6JointDesc desc_;
    BulletActor* actors_[2] = {nullptr, nullptr};
    std::unique_ptr<btGeneric6DofSpring2Constraint> constraint_;
    btJointFeedback feedback_;
    // With every linear motion locked, the point is held by this instead of
    // the six-axis constraint's linear rows (see BulletPointLock).
    std::unique_ptr<BulletPointLock> pointLock_;
    btJointFeedback lockFeedback_;
    NxJointState state_ = NX_JS_SIMULATING;
    bool dead_ = false;
    int middleAxis_ = 1;
    // The position drive's target angles as the constraint measures them,
    // and which angles a position drive turns.
    btVector3 targetAngles_ = btVector3(0.0f, 0.0f, 0.0f);
    bool angleDriven_[3] = {false, false, false};
};
