// Convex hull data made by NxPhysicsSDK::createConvexMesh from a cooked
// stream; shared by the convex shapes that use it.
#pragma once

#include "platform/physx/NxMat33.h"
#include "platform/physx/NxTypes.h"

enum NxConvexFlags {
    NX_CF_FLIPNORMALS = 1 << 0,
    NX_CF_16_BIT_INDICES = 1 << 1,
    // Build the hull from the points (triangles are ignored). The hull is
    // always computed from the points in this layer.
    NX_CF_COMPUTE_CONVEX = 1 << 2,
    NX_CF_INFLATE_CONVEX = 1 << 3,
    NX_CF_USE_UNCOMPRESSED_NORMALS = 1 << 5
};

class NxConvexMeshDesc {
public:
    NxU32 numVertices = 0;
    NxU32 numTriangles = 0;
    NxU32 pointStrideBytes = 0;
    NxU32 triangleStrideBytes = 0;
    const void* points = nullptr;
    const void* triangles = nullptr;
    NxU32 flags = 0;

    void setToDefault() { *this = NxConvexMeshDesc(); }
    bool isValid() const
    {
        return numVertices >= 3 && points != nullptr && pointStrideBytes >= 3 * sizeof(NxReal);
    }
};

class NxConvexMesh {
public:
    // The hull: vertices (xyz floats, pointStrideBytes 12) and triangles
    // (32-bit indices), pointing into the mesh's own storage.
    virtual bool saveToDesc(NxConvexMeshDesc& desc) const = 0;
    // Shapes still using the mesh.
    virtual NxU32 getReferenceCount() = 0;
    // Mass properties of the hull at density 1: mass (= volume), the inertia
    // tensor about the centre of mass in the mesh frame, the centre of mass.
    virtual void getMassInformation(NxReal& mass, NxMat33& localInertia, NxVec3& localCenterOfMass) const = 0;

protected:
    virtual ~NxConvexMesh() {}
};
