// A rigid actor of a scene: static (no body), dynamic, or kinematic (a
// dynamic actor with NX_BF_KINEMATIC, moved only by moveGlobalPose).
// While the scene simulates, reads answer the state before the step and
// writes are refused with an NXE_INVALID_OPERATION report.
#pragma once

#include "platform/physx/NxArray.h"
#include "platform/physx/NxMat34.h"
#include "platform/physx/NxQuat.h"
#include "platform/physx/NxShape.h"
#include "platform/physx/NxTypes.h"

#include <cmath>

class NxScene;

enum NxActorFlag {
    // No collision with anything (queries still see the actor).
    NX_AF_DISABLE_COLLISION = 1 << 0,
    // Contacts are found and reported but produce no response.
    NX_AF_DISABLE_RESPONSE = 1 << 1,
    NX_AF_LOCK_COM = 1 << 2,
    NX_AF_CONTACT_MODIFICATION = 1 << 4
};

enum NxBodyFlag {
    NX_BF_DISABLE_GRAVITY = 1 << 0,
    NX_BF_FROZEN_POS_X = 1 << 1,
    NX_BF_FROZEN_POS_Y = 1 << 2,
    NX_BF_FROZEN_POS_Z = 1 << 3,
    NX_BF_FROZEN_ROT_X = 1 << 4,
    NX_BF_FROZEN_ROT_Y = 1 << 5,
    NX_BF_FROZEN_ROT_Z = 1 << 6,
    NX_BF_FROZEN_POS = NX_BF_FROZEN_POS_X | NX_BF_FROZEN_POS_Y | NX_BF_FROZEN_POS_Z,
    NX_BF_FROZEN_ROT = NX_BF_FROZEN_ROT_X | NX_BF_FROZEN_ROT_Y | NX_BF_FROZEN_ROT_Z,
    NX_BF_FROZEN = NX_BF_FROZEN_POS | NX_BF_FROZEN_ROT,
    NX_BF_KINEMATIC = 1 << 7,
    NX_BF_ENERGY_SLEEP_TEST = 1 << 8,
    NX_BF_VISUALIZATION = 1 << 11
};

// The dynamic part of an actor description.
class NxBodyDesc {
public:
    // Centre of mass (t) and principal inertia axes (M) in the actor frame.
    NxMat34 massLocalPose;
    // Principal moments; zero: computed from the shapes.
    NxVec3 massSpaceInertia;
    // > 0: the body's mass; 0: computed from the shapes' densities.
    NxReal mass;
    NxVec3 linearVelocity;
    NxVec3 angularVelocity;
    // Seconds the body stays awake at least.
    NxReal wakeUpCounter;
    NxReal linearDamping;
    NxReal angularDamping;
    // Negative: the SDK default.
    NxReal maxAngularVelocity;
    NxReal CCDMotionThreshold;
    NxU32 flags;
    // Negative: the SDK defaults.
    NxReal sleepLinearVelocity;
    NxReal sleepAngularVelocity;
    NxU32 solverIterationCount;
    NxReal sleepEnergyThreshold;
    NxReal sleepDamping;
    NxReal contactReportThreshold;

    NxBodyDesc() { setToDefault(); }
    void setToDefault()
    {
        massLocalPose.id();
        massSpaceInertia.zero();
        mass = 0.0f;
        linearVelocity.zero();
        angularVelocity.zero();
        wakeUpCounter = NX_SLEEP_INTERVAL;
        linearDamping = 0.0f;
        angularDamping = 0.05f;
        maxAngularVelocity = -1.0f;
        CCDMotionThreshold = 0.0f;
        flags = NX_BF_VISUALIZATION;
        sleepLinearVelocity = -1.0f;
        sleepAngularVelocity = -1.0f;
        solverIterationCount = 4;
        sleepEnergyThreshold = -1.0f;
        sleepDamping = 0.0f;
        contactReportThreshold = NX_MAX_F32;
    }
    bool isValid() const
    {
        return mass >= 0.0f && std::isfinite(mass) && massLocalPose.isFinite() && massSpaceInertia.isFinite()
            && linearVelocity.isFinite() && angularVelocity.isFinite() && std::isfinite(linearDamping)
            && std::isfinite(angularDamping) && wakeUpCounter >= 0.0f && linearDamping >= 0.0f
            && angularDamping >= 0.0f && solverIterationCount >= 1 && solverIterationCount <= 255
            && massSpaceInertia.x >= 0.0f && massSpaceInertia.y >= 0.0f && massSpaceInertia.z >= 0.0f;
    }
};

class NxActorDesc {
public:
    // Not owned; only read by NxScene::createActor.
    NxArray<NxShapeDesc*> shapes;
    // Null: a static actor. Only read by createActor.
    const NxBodyDesc* body;
    // Multiplies the shapes' densities when the mass comes from the shapes.
    NxReal density;
    NxMat34 globalPose;
    NxU32 flags;
    NxActorGroup group;
    // Not copied: must outlive the actor.
    const char* name;
    void* userData;
    NxU32 contactReportFlags;

    NxActorDesc() { setToDefault(); }
    void setToDefault()
    {
        shapes.clear();
        body = nullptr;
        density = 0.0f;
        globalPose.id();
        flags = 0;
        group = 0;
        name = nullptr;
        userData = nullptr;
        contactReportFlags = 0;
    }
    // Every shape valid; a body needs a mass: given, or from a solid (non
    // trigger, non wheel) shape with a mass or a density.
    bool isValid() const
    {
        bool solidMass = false;
        for (const NxShapeDesc* shape : shapes) {
            if (shape == nullptr || !shape->isValid()) {
                return false;
            }
            bool solid = (shape->shapeFlags & NX_TRIGGER_ENABLE) == 0 && shape->getType() != NX_SHAPE_WHEEL;
            if (solid && (shape->mass > 0.0f || shape->density > 0.0f)) {
                solidMass = true;
            }
        }
        if (!globalPose.isFinite() || !std::isfinite(density)) {
            return false;
        }
        if (body == nullptr) {
            return density >= 0.0f;
        }
        return body->isValid() && density >= 0.0f && (body->mass > 0.0f || solidMass);
    }
};

class NxActor {
public:
    virtual NxScene& getScene() const = 0;

    // Not copied: must outlive the actor.
    virtual void setName(const char* name) = 0;
    virtual const char* getName() const = 0;

    // Pose of the actor frame (not the centre of mass).
    virtual void setGlobalPose(const NxMat34& pose) = 0;
    virtual void setGlobalPosition(const NxVec3& position) = 0;
    virtual void setGlobalOrientation(const NxMat33& orientation) = 0;
    virtual void setGlobalOrientationQuat(const NxQuat& orientation) = 0;
    virtual NxMat34 getGlobalPose() const = 0;
    virtual NxVec3 getGlobalPosition() const = 0;
    virtual NxMat33 getGlobalOrientation() const = 0;
    virtual NxQuat getGlobalOrientationQuat() const = 0;

    // Kinematic actors: the pose to reach by the end of the next step (the
    // actor sweeps there, pushing dynamic bodies).
    virtual void moveGlobalPose(const NxMat34& pose) = 0;
    virtual void moveGlobalPosition(const NxVec3& position) = 0;
    virtual void moveGlobalOrientation(const NxMat33& orientation) = 0;
    virtual void moveGlobalOrientationQuat(const NxQuat& orientation) = 0;

    // Shapes: a static actor takes any kind; dynamic and kinematic actors
    // no planes, triangle meshes or height fields.
    virtual NxShape* createShape(const NxShapeDesc& desc) = 0;
    virtual void releaseShape(NxShape& shape) = 0;
    virtual NxU32 getNbShapes() const = 0;
    virtual NxShape* const* getShapes() const = 0;

    virtual void setGroup(NxActorGroup group) = 0;
    virtual NxActorGroup getGroup() const = 0;

    virtual void raiseActorFlag(NxActorFlag flag) = 0;
    virtual void clearActorFlag(NxActorFlag flag) = 0;
    virtual bool readActorFlag(NxActorFlag flag) const = 0;

    // Dynamic or kinematic.
    virtual bool isDynamic() const = 0;

    // Mass and centre of mass; static actors answer 0 and ignore the setters.
    virtual void setCMassOffsetLocalPose(const NxMat34& pose) = 0;
    virtual void setCMassOffsetLocalPosition(const NxVec3& position) = 0;
    virtual void setCMassOffsetGlobalPosition(const NxVec3& position) = 0;
    virtual NxMat34 getCMassLocalPose() const = 0;
    virtual NxVec3 getCMassLocalPosition() const = 0;
    virtual NxMat34 getCMassGlobalPose() const = 0;
    virtual NxVec3 getCMassGlobalPosition() const = 0;
    virtual void setMass(NxReal mass) = 0;
    virtual NxReal getMass() const = 0;
    virtual void setMassSpaceInertiaTensor(const NxVec3& inertia) = 0;
    virtual NxVec3 getMassSpaceInertiaTensor() const = 0;
    // Recomputes mass, centre of mass and inertia from the solid (non
    // trigger, non wheel) shapes: with totalMass > 0 scaled to that mass,
    // else with density > 0 used for every shape, else with the shapes' own
    // masses and densities. False when nothing has volume.
    virtual bool updateMassFromShapes(NxReal density, NxReal totalMass) = 0;

    virtual void setLinearDamping(NxReal damping) = 0;
    virtual NxReal getLinearDamping() const = 0;
    virtual void setAngularDamping(NxReal damping) = 0;
    virtual NxReal getAngularDamping() const = 0;

    // Velocities of the centre of mass, world frame.
    virtual void setLinearVelocity(const NxVec3& velocity) = 0;
    virtual void setAngularVelocity(const NxVec3& velocity) = 0;
    virtual NxVec3 getLinearVelocity() const = 0;
    virtual NxVec3 getAngularVelocity() const = 0;
    virtual void setMaxAngularVelocity(NxReal maxVelocity) = 0;
    virtual NxReal getMaxAngularVelocity() const = 0;
    virtual NxVec3 getPointVelocity(const NxVec3& worldPoint) const = 0;
    virtual NxVec3 getLinearMomentum() const = 0;

    // Forces (NX_FORCE, NX_ACCELERATION) act over the next step; impulses
    // and velocity changes at once. "Local" forces are given in the actor
    // frame, "local" positions likewise. Kinematic and static actors ignore them.
    virtual void addForceAtPos(const NxVec3& force, const NxVec3& pos, NxForceMode mode = NX_FORCE, bool wakeup = true) = 0;
    virtual void addForceAtLocalPos(const NxVec3& force, const NxVec3& pos, NxForceMode mode = NX_FORCE, bool wakeup = true) = 0;
    virtual void addLocalForceAtPos(const NxVec3& force, const NxVec3& pos, NxForceMode mode = NX_FORCE, bool wakeup = true) = 0;
    virtual void addLocalForceAtLocalPos(const NxVec3& force, const NxVec3& pos, NxForceMode mode = NX_FORCE, bool wakeup = true) = 0;
    virtual void addForce(const NxVec3& force, NxForceMode mode = NX_FORCE, bool wakeup = true) = 0;
    virtual void addLocalForce(const NxVec3& force, NxForceMode mode = NX_FORCE, bool wakeup = true) = 0;
    virtual void addTorque(const NxVec3& torque, NxForceMode mode = NX_FORCE, bool wakeup = true) = 0;
    virtual void addLocalTorque(const NxVec3& torque, NxForceMode mode = NX_FORCE, bool wakeup = true) = 0;

    virtual bool isSleeping() const = 0;
    virtual void wakeUp(NxReal wakeCounterValue = NX_SLEEP_INTERVAL) = 0;
    virtual void putToSleep() = 0;
    virtual void setSleepLinearVelocity(NxReal threshold) = 0;
    virtual NxReal getSleepLinearVelocity() const = 0;
    virtual void setSleepAngularVelocity(NxReal threshold) = 0;
    virtual NxReal getSleepAngularVelocity() const = 0;
    virtual void setSleepEnergyThreshold(NxReal threshold) = 0;
    virtual NxReal getSleepEnergyThreshold() const = 0;

    virtual void raiseBodyFlag(NxBodyFlag flag) = 0;
    virtual void clearBodyFlag(NxBodyFlag flag) = 0;
    virtual bool readBodyFlag(NxBodyFlag flag) const = 0;

    // Bullet solves all bodies with one iteration count: the scene uses the
    // largest count of its dynamic actors (at least its own default of 10).
    virtual void setSolverIterationCount(NxU32 count) = 0;
    virtual NxU32 getSolverIterationCount() const = 0;

    virtual void setCCDMotionThreshold(NxReal threshold) = 0;
    virtual NxReal getCCDMotionThreshold() const = 0;

    // NxContactPairFlag bits this actor asks for with every partner.
    virtual void setContactReportFlags(NxU32 flags) = 0;
    virtual NxU32 getContactReportFlags() const = 0;
    // Force (newtons) the *_FORCE_THRESHOLD events compare with.
    virtual void setContactReportThreshold(NxReal threshold) = 0;
    virtual NxReal getContactReportThreshold() const = 0;

    void* userData = nullptr;

protected:
    virtual ~NxActor() {}
};
