// An actor as one Bullet rigid body whose collision shape is a compound of
// the actor's shapes. The body's frame is the actor's centre-of-mass frame
// (massFrame_ relative to the actor frame); static actors have mass 0.
#pragma once

#include "platform/physx/NxActor.h"

#include <LinearMath/btTransform.h>

#include <memory>
#include <string>
#include <vector>

class BulletCapsuleController;
class BulletD6Joint;
class BulletScene;
class BulletShape;
class btCollisionShape;
class btCompoundShape;
class btRigidBody;

// Final: the scene's walks over every actor each step call its getters
// directly, not through the interface.
class BulletActor final : public NxActor {
public:
    // Null (with a report) for a description that cannot be built.
    static BulletActor* create(BulletScene& scene, const NxActorDesc& desc);
    ~BulletActor() override;

    static BulletActor* fromBody(const void* collisionObject);

    NxScene& getScene() const override;
    void setName(const char* name) override { name_ = name; }
    const char* getName() const override { return name_; }

    void setGlobalPose(const NxMat34& pose) override;
    void setGlobalPosition(const NxVec3& position) override;
    void setGlobalOrientation(const NxMat33& orientation) override;
    void setGlobalOrientationQuat(const NxQuat& orientation) override;
    NxMat34 getGlobalPose() const override;
    NxVec3 getGlobalPosition() const override { return getGlobalPose().t; }
    NxMat33 getGlobalOrientation() const override { return getGlobalPose().M; }
    NxQuat getGlobalOrientationQuat() const override;

    void moveGlobalPose(const NxMat34& pose) override;
    void moveGlobalPosition(const NxVec3& position) override;
    void moveGlobalOrientation(const NxMat33& orientation) override;
    void moveGlobalOrientationQuat(const NxQuat& orientation) override;

    NxShape* createShape(const NxShapeDesc& desc) override;
    void releaseShape(NxShape& shape) override;
    NxU32 getNbShapes() const override { return NxU32(shapeList_.size()); }
    NxShape* const* getShapes() const override { return shapeList_.data(); }

    void setGroup(NxActorGroup group) override { group_ = group; }
    NxActorGroup getGroup() const override { return group_; }
    void raiseActorFlag(NxActorFlag flag) override;
    void clearActorFlag(NxActorFlag flag) override;
    bool readActorFlag(NxActorFlag flag) const override { return (actorFlags_ & NxU32(flag)) != 0; }
    bool isDynamic() const override { return dynamic_; }

    void setCMassOffsetLocalPose(const NxMat34& pose) override;
    void setCMassOffsetLocalPosition(const NxVec3& position) override;
    void setCMassOffsetGlobalPosition(const NxVec3& position) override;
    NxMat34 getCMassLocalPose() const override;
    NxVec3 getCMassLocalPosition() const override { return getCMassLocalPose().t; }
    NxMat34 getCMassGlobalPose() const override { return getGlobalPose() * getCMassLocalPose(); }
    NxVec3 getCMassGlobalPosition() const override { return getCMassGlobalPose().t; }
    void setMass(NxReal mass) override;
    NxReal getMass() const override { return dynamic_ ? mass_ : 0.0f; }
    void setMassSpaceInertiaTensor(const NxVec3& inertia) override;
    NxVec3 getMassSpaceInertiaTensor() const override;
    bool updateMassFromShapes(NxReal density, NxReal totalMass) override;

    void setLinearDamping(NxReal damping) override;
    NxReal getLinearDamping() const override { return linearDamping_; }
    void setAngularDamping(NxReal damping) override;
    NxReal getAngularDamping() const override { return angularDamping_; }

    void setLinearVelocity(const NxVec3& velocity) override;
    void setAngularVelocity(const NxVec3& velocity) override;
    NxVec3 getLinearVelocity() const override;
    NxVec3 getAngularVelocity() const override;
    void setMaxAngularVelocity(NxReal maxVelocity) override { maxAngularVelocity_ = maxVelocity; }
    NxReal getMaxAngularVelocity() const override { return maxAngularVelocity_; }
    NxVec3 getPointVelocity(const NxVec3& worldPoint) const override;
    NxVec3 getLinearMomentum() const override { return getLinearVelocity() * getMass(); }

    void addForceAtPos(const NxVec3& force, const NxVec3& pos, NxForceMode mode, bool wakeup) override;
    void addForceAtLocalPos(const NxVec3& force, const NxVec3& pos, NxForceMode mode, bool wakeup) override;
    void addLocalForceAtPos(const NxVec3& force, const NxVec3& pos, NxForceMode mode, bool wakeup) override;
    void addLocalForceAtLocalPos(const NxVec3& force, const NxVec3& pos, NxForceMode mode, bool wakeup) override;
    void addForce(const NxVec3& force, NxForceMode mode, bool wakeup) override;
    void addLocalForce(const NxVec3& force, NxForceMode mode, bool wakeup) override;
    void addTorque(const NxVec3& torque, NxForceMode mode, bool wakeup) override;
    void addLocalTorque(const NxVec3& torque, NxForceMode mode, bool wakeup) override;

    bool isSleeping() const override;
    void wakeUp(NxReal wakeCounterValue) override;
    void putToSleep() override;
    void setSleepLinearVelocity(NxReal threshold) override;
    NxReal getSleepLinearVelocity() const override { return sleepLinearVelocity_; }
    void setSleepAngularVelocity(NxReal threshold) override;
    NxReal getSleepAngularVelocity() const override { return sleepAngularVelocity_; }
    void setSleepEnergyThreshold(NxReal threshold) override { sleepEnergyThreshold_ = threshold; }
    NxReal getSleepEnergyThreshold() const override { return sleepEnergyThreshold_; }

    void raiseBodyFlag(NxBodyFlag flag) override;
    void clearBodyFlag(NxBodyFlag flag) override;
    bool readBodyFlag(NxBodyFlag flag) const override { return dynamic_ && (bodyFlags_ & NxU32(flag)) != 0; }

    void setSolverIterationCount(NxU32 count) override;
    NxU32 getSolverIterationCount() const override { return solverIterationCount_; }
    void setCCDMotionThreshold(NxReal threshold) override;
    NxReal getCCDMotionThreshold() const override { return ccdMotionThreshold_; }
    void setContactReportFlags(NxU32 flags) override;
    NxU32 getContactReportFlags() const override { return contactReportFlags_; }
    void setContactReportThreshold(NxReal threshold) override { contactReportThreshold_ = threshold; }
    NxReal getContactReportThreshold() const override { return contactReportThreshold_; }

    // For the scene and the shapes.
    BulletScene& scene() const { return scene_; }
    btRigidBody* body() const { return body_.get(); }
    bool isKinematic() const { return dynamic_ && (bodyFlags_ & NX_BF_KINEMATIC) != 0; }
    // Dynamic and not kinematic.
    bool isSimulated() const { return dynamic_ && (bodyFlags_ & NX_BF_KINEMATIC) == 0; }
    const std::vector<BulletShape*>& shapes() const { return shapes_; }
    // Live actor pose (ignores the simulation snapshot).
    btTransform livePose() const;
    // The actor pose of a body transform (the body sits at the mass frame).
    btTransform poseOfBody(const btTransform& bodyTransform) const;
    const btTransform& massFrame() const { return massFrame_; }
    // The compound's children follow the shapes again (after a shape was
    // added, removed, moved or rebuilt).
    void rebuildCompound();
    // Drops and re-enters the body, so the broadphase re-decides its pairs
    // after a filter setting changed.
    void refreshPairs();
    // Copies the state the getters answer while the scene simulates.
    void takeSnapshot();
    bool snapshotAwake() const { return snapshotAwake_; }
    // Undoes a step that left the body non-finite.
    void restoreSnapshot();
    void addJoint(BulletD6Joint* joint);
    void removeJoint(BulletD6Joint* joint);
    const std::vector<BulletD6Joint*>& joints() const { return joints_; }
    // Warnings a step may raise about the body again and again: the first
    // is reported with the actor's name, the repeats are counted, and the
    // count is reported once the condition stops (or the actor goes).
    enum Warning { WARNING_OUTSIDE, WARNING_DROPPED, WARNING_COUNT };
    void warnOnce(Warning warning, const char* message);
    // Asked of every body every step: inline, and a call only to end one.
    void warningStopped(Warning warning)
    {
        if (warningCounts_[warning] != 0) {
            endWarning(warning);
        }
    }
    // The controller this actor stands for, or null.
    BulletCapsuleController* controller_ = nullptr;
    // Set when released while reports are delivered; deleted afterwards.
    bool released_ = false;
    // Awake as of the last sleep/wake report, so that a wake-up by a call
    // between steps is reported too.
    bool reportedAwake_ = true;
    // Where the last step put this actor in the scene's active transforms,
    // so releasing it takes its entry out without a search.
    size_t activeTransformIndex_ = 0;

private:
    BulletActor(BulletScene& scene, const NxActorDesc& desc);
    bool build(const NxActorDesc& desc);
    bool writable(const char* operation) const;
    // Mass, centre and inertia from the solid shapes (see updateMassFromShapes).
    bool computeMass(NxReal density, NxReal totalMass, NxReal actorDensity);
    void applyMassToBody();
    // What the body collides with: the compound, or its one child when that
    // sits at the body's centre.
    btCollisionShape* bodyShape() const;
    void setMassFrame(const btTransform& frame);
    // Every change of the mass frame goes through here, so its inverse,
    // which every pose read needs, is taken once.
    void storeMassFrame(const btTransform& frame);
    void applyBodyFlags();
    void applySleepThresholds();
    btVector3 worldCentre() const;
    // Turns a force of any mode into Bullet's force or impulse at a point
    // relative to the centre of mass.
    void applyForce(const btVector3& force, const btVector3& relativePosition, NxForceMode mode, bool wakeup);
    void applyTorque(const btVector3& torque, NxForceMode mode, bool wakeup);
    void endWarning(Warning warning);

    // What the scene reads or writes of every actor in every step (the
    // snapshot, the walk after the step), together ahead of the rest, so
    // those walks touch few cache lines of each actor.
    BulletScene& scene_;
    std::unique_ptr<btRigidBody> body_;
    bool dynamic_;
    bool massFrameIsIdentity_ = true;
    bool snapshotAwake_ = false;
    NxU32 bodyFlags_;
    NxU32 solverIterationCount_;
    NxU32 contactReportFlags_;
    // How often each warning repeated since it began; 0 while it is off.
    unsigned int warningCounts_[WARNING_COUNT] = {};
    btTransform snapshotBodyTransform_;
    btVector3 snapshotLinearVelocity_;
    btVector3 snapshotAngularVelocity_;

    const char* name_;
    NxU32 actorFlags_;
    NxActorGroup group_;
    std::vector<BulletShape*> shapes_;
    std::vector<NxShape*> shapeList_;
    std::unique_ptr<btCompoundShape> compound_;
    btTransform massFrame_;
    btTransform massFrameInverse_;
    NxReal mass_;
    btVector3 inertia_;
    NxReal linearDamping_;
    NxReal angularDamping_;
    NxReal maxAngularVelocity_;
    NxReal sleepLinearVelocity_;
    NxReal sleepAngularVelocity_;
    NxReal sleepEnergyThreshold_;
    NxReal ccdMotionThreshold_;
    NxReal contactReportThreshold_;
    std::vector<BulletD6Joint*> joints_;
    struct WarningState {
        const char* message = nullptr;
        // The actor's name when the warning began: the summary may come from
        // the destructor, after the node that owns the name text is gone.
        std::string owner;
    };
    WarningState warnings_[WARNING_COUNT];
};
