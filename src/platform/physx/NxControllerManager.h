// Owns the character controllers of the process; each controller lives in
// one scene, as a kinematic actor.
#pragma once

#include "platform/physx/NxController.h"
#include "platform/physx/NxUserAllocator.h"

class NxScene;

class NxControllerManager {
public:
    virtual NxU32 getNbControllers() const = 0;
    virtual NxController* getController(NxU32 index) = 0;
    // Null (and an NXE_INVALID_PARAMETER report) for an invalid description
    // or a scene that is simulating.
    virtual NxController* createController(NxScene* scene, const NxControllerDesc& desc) = 0;
    // Also releases the controller's actor.
    virtual void releaseController(NxController& controller) = 0;
    virtual void purgeControllers() = 0;
    // Brings every controller's actor to its controller's position (the
    // moves already set the actors' kinematic targets).
    virtual void updateControllers() = 0;

protected:
    virtual ~NxControllerManager() {}
};

// allocator: not owned, kept for the caller's bookkeeping (the manager's
// own objects come from the C++ heap).
NxControllerManager* NxCreateControllerManager(NxUserAllocator* allocator);
// Releases the manager with every controller it still has.
void NxReleaseControllerManager(NxControllerManager* manager);
