// Receives what a character controller's move touched; called inside
// NxController::move, on the mover's thread.
#pragma once

#include "platform/physx/NxExtendedVec3.h"
#include "platform/physx/NxVec3.h"

class NxController;
class NxShape;

enum NxControllerAction {
    NX_ACTION_NONE = 0,
    NX_ACTION_PUSH = 1
};

// A shape hit during one pass of a move.
class NxControllerShapeHit {
public:
    NxController* controller = nullptr;
    NxShape* shape = nullptr;
    NxExtendedVec3 worldPos;
    // Out of the touched surface, towards the controller.
    NxVec3 worldNormal;
    NxU32 id = 0;
    // Unit direction of the pass that hit: the side pass moves only
    // horizontally (its y is exactly 0), the up and down passes only along y.
    NxVec3 dir;
    // Length the pass wanted to travel.
    NxF32 length = 0.0f;
};

// Another controller hit during a move.
class NxControllersHit {
public:
    NxController* controller = nullptr;
    NxController* other = nullptr;
};

class NxUserControllerHitReport {
public:
    virtual NxControllerAction onShapeHit(const NxControllerShapeHit& hit) = 0;
    virtual NxControllerAction onControllerHit(const NxControllersHit& hit) = 0;
    virtual ~NxUserControllerHitReport() {}
};
