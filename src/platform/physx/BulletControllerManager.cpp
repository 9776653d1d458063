// Controller bookkeeping and the manager's entry points.
#include "platform/physx/BulletControllerManager.h"

#include "platform/physx/BulletCapsuleController.h"
#include "platform/physx/BulletPhysicsSDK.h"
#include "platform/physx/BulletScene.h"

// Creates, hands out and destroys capsule controllers, which the manager owns in one list.
// Creation checks the request before casting and appends to the list; release finds a controller
// by address and erases it, which destroys it. Pointers given to callers are therefore borrowed
// and end with release, purge or the manager itself.
NxControllerManager* NxCreateControllerManager(NxUserAllocator* allocator)
{
    (void)allocator;
    return new BulletControllerManager();
}

void NxReleaseControllerManager(NxControllerManager* manager)
{
    delete static_cast<BulletControllerManager*>(manager);
}

// Defaulted here because destroying the list needs the complete controller type, which the header
// only forward-declares.
BulletControllerManager::~BulletControllerManager() = default;

NxController* BulletControllerManager::getController(NxU32 index)
{
    // Indices are positions in the list, so releasing a controller moves each later one down by
    // one.
    return index < controllers_.size() ? controllers_[index].get() : nullptr;
}

NxController* BulletControllerManager::createController(NxScene* scene, const NxControllerDesc& desc)
{
    // The type test must come first: the static_cast of the description below relies on it.
    if (scene == nullptr || desc.getType() != NX_CONTROLLER_CAPSULE) {
        BulletPhysicsSDK::report(NXE_INVALID_PARAMETER, "createController: only capsule controllers in a scene exist",
                                 __FILE__, __LINE__);
        return nullptr;
    }
    BulletCapsuleController* controller = BulletCapsuleController::create(
        *static_cast<BulletScene*>(scene), static_cast<const NxCapsuleControllerDesc&>(desc));
    if (controller == nullptr) {
        return nullptr;
    }
    controllers_.emplace_back(controller);
    return controller;
}

void BulletControllerManager::releaseController(NxController& controller)
{
    for (auto it = controllers_.begin(); it != controllers_.end(); ++it) {
        if (it->get() == &controller) {
            // Erasing destroys the controller, so the caller's reference dangles from here on.
            controllers_.erase(it);
            return;
        }
    }
    BulletPhysicsSDK::report(NXE_INVALID_PARAMETER, "releaseController: not a controller of this manager", __FILE__,
                             __LINE__);
}

void BulletControllerManager::purgeControllers()
{
    controllers_.clear();
}

void BulletControllerManager::updateControllers()
{
    for (const std::unique_ptr<BulletCapsuleController>& controller : controllers_) {
        controller->syncActor();
    }
}
