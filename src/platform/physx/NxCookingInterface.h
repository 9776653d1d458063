// Cooking: turns mesh descriptions into the stream form that
// NxPhysicsSDK::createConvexMesh / createTriangleMesh read. The form is this
// layer's own (a tagged, versioned record of the hull or the triangles);
// convex cooking computes the hull and fails for fewer than four
// non-coplanar points or a hull of more than 256 vertices.
#pragma once

#include "platform/physx/NxConvexMesh.h"
#include "platform/physx/NxStream.h"
#include "platform/physx/NxTriangleMesh.h"
#include "platform/physx/NxTypes.h"
#include "platform/physx/NxUserAllocator.h"
#include "platform/physx/NxUserOutputStream.h"

enum NxPlatform {
    PLATFORM_PC = 0,
    PLATFORM_XENON = 1,
    PLATFORM_PLAYSTATION3 = 2
};

class NxCookingParams {
public:
    NxPlatform targetPlatform = PLATFORM_PC;
    NxReal skinWidth = 0.025f;
    bool hintCollisionSpeed = false;
};

class NxCookingInterface {
public:
    // Cooking works without initialisation too; the output stream, when
    // given, receives the reasons for failures.
    virtual bool NxInitCooking(NxUserAllocator* allocator = nullptr, NxUserOutputStream* outputStream = nullptr) = 0;
    virtual void NxCloseCooking() = 0;
    virtual bool NxSetCookingParams(const NxCookingParams& params) = 0;
    virtual const NxCookingParams& NxGetCookingParams() = 0;
    // False (nothing written) for unusable input.
    virtual bool NxCookConvexMesh(const NxConvexMeshDesc& desc, NxStream& stream) = 0;
    virtual bool NxCookTriangleMesh(const NxTriangleMeshDesc& desc, NxStream& stream) = 0;

protected:
    virtual ~NxCookingInterface() {}
};

// The process-wide cooking interface; null for another sdkVersion than
// NX_PHYSICS_SDK_VERSION.
NxCookingInterface* NxGetCookingLib(NxU32 sdkVersion);
