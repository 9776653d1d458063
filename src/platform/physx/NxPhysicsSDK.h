// The physics SDK: global parameters, mesh and height-field objects, and
// scenes. One exists at a time: NxCreatePhysicsSDK answers the existing one
// again (counting references) until release() drops the last.
#pragma once

#include "platform/physx/NxConvexMesh.h"
#include "platform/physx/NxFoundationSDK.h"
#include "platform/physx/NxHeightField.h"
#include "platform/physx/NxScene.h"
#include "platform/physx/NxStream.h"
#include "platform/physx/NxTriangleMesh.h"
#include "platform/physx/NxTypes.h"
#include "platform/physx/NxUserAllocator.h"
#include "platform/physx/NxUserOutputStream.h"

// SDK parameters. Any number below NX_PARAMS_NUM_VALUES may be set and read
// back; those named here have an effect.
enum NxParameter {
    // Default contact offset of shapes made with a negative skin width.
    NX_SKIN_WIDTH = 1,
    NX_DEFAULT_SLEEP_LIN_VEL_SQUARED = 2,
    NX_DEFAULT_SLEEP_ANG_VEL_SQUARED = 3,
    NX_BOUNCE_THRESHOLD = 4,
    NX_MAX_ANGULAR_VELOCITY = 7,
    // > 0 turns debug lines on (NxScene::getDebugRenderable).
    NX_VISUALIZATION_SCALE = 9,
    NX_VISUALIZE_WORLD_AXES = 10,
    NX_VISUALIZE_BODY_AXES = 11,
    NX_VISUALIZE_BODY_MASS_AXES = 12,
    NX_VISUALIZE_CONTACT_POINT = 22,
    NX_VISUALIZE_CONTACT_NORMAL = 23,
    NX_VISUALIZE_COLLISION_AABBS = 26,
    NX_VISUALIZE_COLLISION_SHAPES = 27,
    NX_VISUALIZE_COLLISION_AXES = 28,
    NX_VISUALIZE_COLLISION_COMPOUNDS = 29,
    NX_VISUALIZE_JOINT_LOCAL_AXES = 38,
    NX_VISUALIZE_JOINT_WORLD_AXES = 39,
    NX_VISUALIZE_JOINT_LIMITS = 40,
    NX_PARAMS_NUM_VALUES = 100
};

class NxPhysicsSDKDesc {
public:
    NxU32 hwPageSize;
    NxU32 hwPageMax;
    NxU32 hwConvexMax;
    NxU32 cookerThreadMask;
    NxU32 flags;

    NxPhysicsSDKDesc() { setToDefault(); }
    void setToDefault()
    {
        hwPageSize = 65536;
        hwPageMax = 256;
        hwConvexMax = 2048;
        cookerThreadMask = 0;
        flags = 0;
    }
    bool isValid() const { return true; }
};

class NxPhysicsSDK {
public:
    // Drops one reference; the last one releases every scene and mesh.
    virtual void release() = 0;

    virtual bool setParameter(NxParameter parameter, NxReal value) = 0;
    virtual NxReal getParameter(NxParameter parameter) const = 0;

    virtual NxScene* createScene(const NxSceneDesc& desc) = 0;
    // Releases the scene with its actors, joints and materials.
    virtual void releaseScene(NxScene& scene) = 0;
    virtual NxU32 getNbScenes() const = 0;
    virtual NxScene* getScene(NxU32 index) = 0;

    // From streams written by NxCookingInterface; null (and an
    // NXE_INVALID_PARAMETER report) for data that is not ours or is damaged.
    virtual NxTriangleMesh* createTriangleMesh(const NxStream& stream) = 0;
    // Refused (false) while shapes still use the mesh.
    virtual bool releaseTriangleMesh(NxTriangleMesh& mesh) = 0;
    virtual NxU32 getNbTriangleMeshes() const = 0;
    virtual NxConvexMesh* createConvexMesh(const NxStream& stream) = 0;
    virtual bool releaseConvexMesh(NxConvexMesh& mesh) = 0;
    virtual NxU32 getNbConvexMeshes() const = 0;
    // The samples are copied.
    virtual NxHeightField* createHeightField(const NxHeightFieldDesc& desc) = 0;
    virtual bool releaseHeightField(NxHeightField& heightField) = 0;
    virtual NxU32 getNbHeightFields() const = 0;

    virtual NxFoundationSDK& getFoundationSDK() const = 0;
    // The SDK's version number (NX_PHYSICS_SDK_VERSION).
    virtual NxU32 getInternalVersion() const = 0;

protected:
    virtual ~NxPhysicsSDK() {}
};

// Creates (or answers) the SDK. sdkVersion must be NX_PHYSICS_SDK_VERSION.
// allocator (optional, not owned, must outlive the SDK) receives the
// layer's allocations; outputStream (optional, not owned, must outlive the
// SDK) its messages. Null with errorCode set on failure.
NxPhysicsSDK* NxCreatePhysicsSDK(NxU32 sdkVersion, NxUserAllocator* allocator = nullptr,
                                 NxUserOutputStream* outputStream = nullptr,
                                 const NxPhysicsSDKDesc& desc = NxPhysicsSDKDesc(),
                                 NxSDKCreateError* errorCode = nullptr);
