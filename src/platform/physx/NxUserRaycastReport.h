// Receives the hits of NxScene::raycastAllShapes, nearest first.
#pragma once

#include "platform/physx/NxVec3.h"

class NxShape;

// Which fields of an NxRaycastHit the caller wants filled (all are filled
// here; the bits are accepted for the callers' sake).
enum NxRaycastBit {
    NX_RAYCAST_SHAPE = 1 << 0,
    NX_RAYCAST_IMPACT = 1 << 1,
    NX_RAYCAST_NORMAL = 1 << 2,
    NX_RAYCAST_FACE_INDEX = 1 << 3,
    NX_RAYCAST_DISTANCE = 1 << 4,
    NX_RAYCAST_UV = 1 << 5,
    NX_RAYCAST_FACE_NORMAL = 1 << 6,
    NX_RAYCAST_MATERIAL = 1 << 7
};

class NxRaycastHit {
public:
    NxShape* shape = nullptr;
    NxVec3 worldImpact;
    NxVec3 worldNormal;
    NxU32 faceID = 0;
    NxU32 internalFaceID = 0;
    // From the ray origin to the impact, world units.
    NxReal distance = 0.0f;
    NxReal u = 0.0f;
    NxReal v = 0.0f;
    NxU16 materialIndex = 0;
    NxU32 flags = 0;
};

class NxUserRaycastReport {
public:
    // Answer false to stop the cast.
    virtual bool onHit(const NxRaycastHit& hit) = 0;
    virtual ~NxUserRaycastReport() {}
};
