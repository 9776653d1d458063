// The controller manager: owns capsule controllers.
#pragma once

#include "platform/physx/NxControllerManager.h"

#include <memory>
#include <vector>

// Declares a manager that is the sole owner of its capsule controllers and hands them out as plain
// pointers. Forward declaring the controller type keeps its header out of here, which is why the
// destructor is defined in the source file.
class BulletCapsuleController;

class BulletControllerManager : public NxControllerManager {
public:
    BulletControllerManager() = default;
    ~BulletControllerManager() override;

    NxU32 getNbControllers() const override { return NxU32(controllers_.size()); }
    NxController* getController(NxU32 index) override;
    NxController* createController(NxScene* scene, const NxControllerDesc& desc) override;
    void releaseController(NxController& controller) override;
    void purgeControllers() override;
    void updateControllers() override;

private:
    std::vector<std::unique_ptr<BulletCapsuleController>> controllers_;
};
