// A character controller: a kinematic capsule moved by displacements,
// colliding and sliding against the scene's shapes (our own sweep-and-slide
// over Bullet's convex sweeps). Each move runs three passes: up (the move's
// upward part plus the step offset, when the move has a side part), side
// (the horizontal part, sliding along walls) and down (the downward part
// plus the step offset again). Obstacles lower than the step offset are
// climbed; a surface steeper than the slope limit reached that way is not
// (the move is redone without stepping). The controller keeps skinWidth
// between its capsule and what it touches.
#pragma once

#include "platform/physx/NxExtendedVec3.h"
#include "platform/physx/NxTriangleMesh.h"
#include "platform/physx/NxTypes.h"
#include "platform/physx/NxUserControllerHitReport.h"
#include "platform/physx/NxVec3.h"

#include <cmath>

class NxActor;

enum NxControllerType {
    NX_CONTROLLER_BOX = 0,
    NX_CONTROLLER_CAPSULE = 1
};

// Collision flags a move reports.
enum NxControllerFlag {
    NXCC_COLLISION_SIDES = 1 << 0,
    NXCC_COLLISION_UP = 1 << 1,
    NXCC_COLLISION_DOWN = 1 << 2
};

enum NxCCTInteractionFlag {
    // The controller collides with other controllers.
    NXIF_INTERACTION_INCLUDE = 0,
    NXIF_INTERACTION_EXCLUDE = 1,
    NXIF_INTERACTION_USE_FILTER = 2
};

class NxControllerDesc {
public:
    // Centre of the capsule.
    NxExtendedVec3 position;
    // Only NX_Y is supported.
    NxHeightFieldAxis upDirection;
    // Cosine of the steepest walkable slope; 0 walks any slope.
    NxF32 slopeLimit;
    NxF32 skinWidth;
    NxF32 stepOffset;
    // Not owned; may be null.
    NxUserControllerHitReport* callback;
    NxCCTInteractionFlag interactionFlag;
    void* userData;

    NxControllerType getType() const { return type_; }
    virtual ~NxControllerDesc() {}
    virtual void setToDefault()
    {
        position.set(0.0, 0.0, 0.0);
        upDirection = NX_Y;
        slopeLimit = 0.707f;
        skinWidth = 0.1f;
        stepOffset = 0.5f;
        callback = nullptr;
        interactionFlag = NXIF_INTERACTION_INCLUDE;
        userData = nullptr;
    }
    virtual bool isValid() const
    {
        return upDirection == NX_Y && slopeLimit >= 0.0f && slopeLimit <= 1.0f
            && skinWidth >= 0.0f && stepOffset >= 0.0f && skinWidth <= 1.0e6f && stepOffset <= 1.0e6f
            && std::isfinite(position.x) && std::isfinite(position.y) && std::isfinite(position.z);
    }

protected:
    explicit NxControllerDesc(NxControllerType type) : type_(type) { setToDefault(); }

private:
    NxControllerType type_;
};

class NxController {
public:
    // Moves by disp, colliding with the shapes whose group bit is in
    // activeGroups (and, with groupsMask, that pass the scene's filter with
    // it); stops a pass when less than minDist remains. collisionFlags gets
    // the NxControllerFlag bits of the passes that hit. sharpness (0 to 1)
    // smooths the filtered position's height: 1 follows at once.
    virtual void move(const NxVec3& disp, NxU32 activeGroups, NxF32 minDist, NxU32& collisionFlags,
                      NxF32 sharpness = 1.0f, const NxGroupsMask* groupsMask = nullptr) = 0;
    // Teleports, without collision; false for a non-finite position.
    virtual bool setPosition(const NxExtendedVec3& position) = 0;
    virtual const NxExtendedVec3& getPosition() const = 0;
    // The position with the height filtered by the moves' sharpness.
    virtual const NxExtendedVec3& getFilteredPosition() const = 0;
    virtual const NxExtendedVec3& getDebugPosition() const = 0;

    // The kinematic actor that stands for the controller in the scene.
    virtual NxActor* getActor() const = 0;
    virtual void setStepOffset(NxF32 offset) = 0;
    virtual NxF32 getStepOffset() const = 0;
    // Off: moves pass through everything.
    virtual void setCollision(bool enabled) = 0;
    virtual void setInteraction(NxCCTInteractionFlag flag) = 0;
    virtual NxCCTInteractionFlag getInteraction() const = 0;
    // Static geometry changed; nothing is cached here, so nothing to do.
    virtual void reportSceneChanged() = 0;
    virtual NxControllerType getType() = 0;

    virtual void* getUserData() const = 0;

protected:
    virtual ~NxController() {}
};
