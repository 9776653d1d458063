// The cooking interface: checks mesh descriptions, builds convex hulls to
// refuse what would fail later, and writes the stream form of
// CookedMeshUtil.
#pragma once

#include "platform/physx/NxCookingInterface.h"

class BulletCookingInterface : public NxCookingInterface {
public:
    static BulletCookingInterface& getInstance();

    bool NxInitCooking(NxUserAllocator* allocator = nullptr, NxUserOutputStream* outputStream = nullptr) override;
    void NxCloseCooking() override;
    bool NxSetCookingParams(const NxCookingParams& params) override;
    const NxCookingParams& NxGetCookingParams() override { return params_; }
    bool NxCookConvexMesh(const NxConvexMeshDesc& desc, NxStream& stream) override;
    bool NxCookTriangleMesh(const NxTriangleMeshDesc& desc, NxStream& stream) override;

private:
    BulletCookingInterface() = default;
    void fail(const char* message);

    NxCookingParams params_;
    // Not owned.
    NxUserOutputStream* outputStream_ = nullptr;
};
