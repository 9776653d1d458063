// The six-degree-of-freedom joint: per axis of the joint frame, the linear
// motion (x, y, z) and the angular motion (twist about x, swing 1 about y,
// swing 2 about z) is locked, limited or free, with optional drives.
// Implemented with Bullet's 6-dof spring constraint.
#pragma once

#include "platform/physx/NxJoint.h"
#include "platform/physx/NxQuat.h"

enum NxD6JointMotion {
    NX_D6JOINT_MOTION_LOCKED = 0,
    NX_D6JOINT_MOTION_LIMITED = 1,
    NX_D6JOINT_MOTION_FREE = 2
};

enum NxD6JointDriveType {
    NX_D6JOINT_DRIVE_POSITION = 1 << 0,
    NX_D6JOINT_DRIVE_VELOCITY = 1 << 1
};

enum NxD6JointFlag {
    // The slerp drive drives all three rotations together.
    NX_D6JOINT_SLERP_DRIVE = 1 << 0,
    NX_D6JOINT_GEAR_ENABLED = 1 << 1
};

// One limit value. The linear limit bounds each limited linear axis to
// [-value, value] (a box, where the original SDK uses a sphere); a swing
// limit bounds its swing to [-value, value] radians.
class NxJointLimitSoftDesc {
public:
    NxReal value = 0.0f;
    NxReal restitution = 0.0f;
    NxReal spring = 0.0f;
    NxReal damping = 0.0f;

    void setToDefault() { *this = NxJointLimitSoftDesc(); }
};

// The twist limit: low and high angles in radians.
class NxJointLimitSoftPairDesc {
public:
    NxJointLimitSoftDesc low;
    NxJointLimitSoftDesc high;

    void setToDefault() { low.setToDefault(); high.setToDefault(); }
};

// A drive: position drives pull towards the drive target with spring and
// damping; velocity drives run at the target velocity up to forceLimit.
class NxJointDriveDesc {
public:
    NxU32 driveType = 0;
    NxReal spring = 0.0f;
    NxReal damping = 0.0f;
    NxReal forceLimit = NX_MAX_REAL;

    void setToDefault() { *this = NxJointDriveDesc(); }
};

class NxD6JointDesc : public NxJointDesc {
public:
    NxD6JointMotion xMotion, yMotion, zMotion;
    NxD6JointMotion swing1Motion, swing2Motion, twistMotion;
    NxJointLimitSoftDesc linearLimit;
    NxJointLimitSoftDesc swing1Limit;
    NxJointLimitSoftDesc swing2Limit;
    NxJointLimitSoftPairDesc twistLimit;
    NxJointDriveDesc xDrive, yDrive, zDrive;
    NxJointDriveDesc swingDrive, twistDrive, slerpDrive;
    NxVec3 drivePosition;
    NxQuat driveOrientation;
    NxVec3 driveLinearVelocity;
    NxVec3 driveAngularVelocity;
    // Recorded only: Bullet's constraints need no projection.
    NxJointProjectionMode projectionMode;
    NxReal projectionDistance;
    NxReal projectionAngle;
    NxReal gearRatio;
    NxU32 flags;

    NxD6JointDesc() : NxJointDesc(NX_JOINT_D6) { setD6Defaults(); }
    void setToDefault() override
    {
        NxJointDesc::setToDefault();
        setD6Defaults();
    }
    bool isValid() const override
    {
        return NxJointDesc::isValid() && linearLimit.value >= 0.0f && swing1Limit.value >= 0.0f
            && swing2Limit.value >= 0.0f && twistLimit.low.value <= twistLimit.high.value
            && std::isfinite(linearLimit.value) && std::isfinite(swing1Limit.value) && std::isfinite(swing2Limit.value)
            && std::isfinite(twistLimit.low.value) && std::isfinite(twistLimit.high.value);
    }

private:
    // Every motion free, no limits, no drives.
    void setD6Defaults()
    {
        xMotion = yMotion = zMotion = NX_D6JOINT_MOTION_FREE;
        swing1Motion = swing2Motion = twistMotion = NX_D6JOINT_MOTION_FREE;
        linearLimit.setToDefault();
        swing1Limit.setToDefault();
        swing2Limit.setToDefault();
        twistLimit.setToDefault();
        xDrive.setToDefault();
        yDrive.setToDefault();
        zDrive.setToDefault();
        swingDrive.setToDefault();
        twistDrive.setToDefault();
        slerpDrive.setToDefault();
        drivePosition.zero();
        driveOrientation.id();
        driveLinearVelocity.zero();
        driveAngularVelocity.zero();
        projectionMode = NX_JPM_NONE;
        projectionDistance = 0.1f;
        projectionAngle = 0.0872f;
        gearRatio = 1.0f;
        flags = 0;
    }
};

class NxD6Joint : public NxJoint {
public:
    // Rebuilds the joint from desc (actors, frames, motions, limits, drives,
    // breaking); a broken joint is whole again afterwards.
    virtual void loadFromDesc(const NxD6JointDesc& desc) = 0;
    virtual void saveToDesc(NxD6JointDesc& desc) = 0;

    // Drive targets, in the frame of the joint on actor 0.
    virtual void setDrivePosition(const NxVec3& position) = 0;
    virtual void setDriveOrientation(const NxQuat& orientation) = 0;
    virtual void setDriveLinearVelocity(const NxVec3& velocity) = 0;
    virtual void setDriveAngularVelocity(const NxVec3& velocity) = 0;
};
