// The base of joints between two actors (either may be null: the world).
// Joint frames are given per actor in the actor's frame (not its centre of
// mass): anchor, axis (the joint's x) and normal (its y).
#pragma once

#include "platform/physx/NxVec3.h"

class NxActor;
class NxScene;
class NxD6Joint;

enum NxJointType {
    NX_JOINT_D6 = 9
};

enum NxJointState {
    NX_JS_UNBOUND = 0,
    NX_JS_SIMULATING = 1,
    // Broken by force or torque, or its actor was released.
    NX_JS_BROKEN = 2
};

enum NxJointFlag {
    // The two actors keep colliding with each other.
    NX_JF_COLLISION_ENABLED = 1 << 0,
    NX_JF_VISUALIZATION = 1 << 1
};

enum NxJointProjectionMode {
    NX_JPM_NONE = 0,
    NX_JPM_POINT_MINDIST = 1,
    NX_JPM_LINEAR_MINDIST = 2
};

class NxJointDesc {
public:
    NxActor* actor[2];
    NxVec3 localNormal[2];
    NxVec3 localAxis[2];
    NxVec3 localAnchor[2];
    // Breaking thresholds (newtons, newton metres); NX_MAX_REAL: unbreakable.
    NxReal maxForce;
    NxReal maxTorque;
    // Not copied: must outlive the joint.
    const char* name;
    void* userData;
    NxU32 jointFlags;

    NxJointType getType() const { return type_; }
    virtual ~NxJointDesc() {}
    virtual void setToDefault()
    {
        for (int i = 0; i < 2; ++i) {
            actor[i] = nullptr;
            localAxis[i].set(0.0f, 0.0f, 1.0f);
            localNormal[i].set(1.0f, 0.0f, 0.0f);
            localAnchor[i].zero();
        }
        maxForce = NX_MAX_REAL;
        maxTorque = NX_MAX_REAL;
        name = nullptr;
        userData = nullptr;
        jointFlags = NX_JF_VISUALIZATION;
    }
    virtual bool isValid() const
    {
        if (actor[0] != nullptr && actor[0] == actor[1]) {
            return false;
        }
        for (int i = 0; i < 2; ++i) {
            if (!localAnchor[i].isFinite() || !localAxis[i].isFinite() || !localNormal[i].isFinite()
                || localAxis[i].magnitudeSquared() < 1e-8f || localNormal[i].magnitudeSquared() < 1e-8f) {
                return false;
            }
        }
        return maxForce > 0.0f && maxTorque > 0.0f && !std::isnan(maxForce) && !std::isnan(maxTorque);
    }
    // Sets both local anchors / axes (normals) from one world point / axis,
    // using the actors' current poses. Defined with the scene code.
    void setGlobalAnchor(const NxVec3& worldAnchor);
    void setGlobalAxis(const NxVec3& worldAxis);

protected:
    explicit NxJointDesc(NxJointType type) : type_(type) { setToDefault(); }

private:
    NxJointType type_;
};

class NxJoint {
public:
    virtual NxJointType getType() const = 0;
    virtual NxD6Joint* isD6Joint() = 0;
    virtual NxScene& getScene() const = 0;
    // Both actors; a side attached to the world answers null.
    virtual void getActors(NxActor** actor1, NxActor** actor2) = 0;
    virtual NxJointState getState() = 0;

    virtual void setBreakable(NxReal maxForce, NxReal maxTorque) = 0;
    virtual void getBreakable(NxReal& maxForce, NxReal& maxTorque) = 0;

    virtual void setGlobalAnchor(const NxVec3& worldAnchor) = 0;
    virtual void setGlobalAxis(const NxVec3& worldAxis) = 0;
    virtual NxVec3 getGlobalAnchor() const = 0;
    virtual NxVec3 getGlobalAxis() const = 0;

    // Not copied: must outlive the joint.
    virtual void setName(const char* name) = 0;
    virtual const char* getName() const = 0;

    void* userData = nullptr;

protected:
    virtual ~NxJoint() {}
};
