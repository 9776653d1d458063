// The capsule character controller: an upright capsule of radius and
// height (the distance between its hemisphere centres).
#pragma once

#include "platform/physx/NxController.h"

#include <cmath>

enum NxCapsuleClimbingMode {
    // Steps are climbed whatever their height up to the capsule's radius.
    CLIMB_EASY = 0,
    // Steps are climbed only up to the step offset.
    CLIMB_CONSTRAINED = 1
};

class NxCapsuleControllerDesc : public NxControllerDesc {
public:
    NxF32 radius = 0.0f;
    NxF32 height = 0.0f;
    NxCapsuleClimbingMode climbingMode = CLIMB_EASY;

    NxCapsuleControllerDesc() : NxControllerDesc(NX_CONTROLLER_CAPSULE) {}
    void setToDefault() override
    {
        NxControllerDesc::setToDefault();
        radius = 0.0f;
        height = 0.0f;
        climbingMode = CLIMB_EASY;
    }
    bool isValid() const override
    {
        // Sizes past a thousand kilometres are refused as not finite.
        return NxControllerDesc::isValid() && radius > 0.0f && height > 0.0f && radius <= 1.0e6f
            && height <= 1.0e6f;
    }
};

class NxCapsuleController : public NxController {
public:
    virtual bool setRadius(NxF32 radius) = 0;
    virtual NxF32 getRadius() const = 0;
    virtual bool setHeight(NxF32 height) = 0;
    virtual NxF32 getHeight() const = 0;
    virtual NxCapsuleClimbingMode getClimbingMode() const = 0;
    virtual bool setClimbingMode(NxCapsuleClimbingMode mode) = 0;
};
