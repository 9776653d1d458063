// Triangle mesh data made by NxPhysicsSDK::createTriangleMesh from a
// cooked stream; shared by the mesh shapes that use it.
#pragma once

#include "platform/physx/NxTypes.h"

enum NxMeshFlags {
    NX_MF_FLIPNORMALS = 1 << 0,
    NX_MF_16_BIT_INDICES = 1 << 1,
    NX_MF_HARDWARE_MESH = 1 << 2
};

enum NxHeightFieldAxis {
    NX_X = 0,
    NX_Y = 1,
    NX_Z = 2,
    NX_NOT_HEIGHTFIELD = 0xff
};

class NxTriangleMeshDesc {
public:
    NxU32 numVertices = 0;
    NxU32 numTriangles = 0;
    NxU32 pointStrideBytes = 0;
    NxU32 triangleStrideBytes = 0;
    const void* points = nullptr;
    // Three indices a triangle, 32-bit unless NX_MF_16_BIT_INDICES.
    const void* triangles = nullptr;
    NxU32 flags = 0;
    NxU32 materialIndexStride = 0;
    const void* materialIndices = nullptr;
    NxHeightFieldAxis heightFieldVerticalAxis = NX_NOT_HEIGHTFIELD;
    NxReal heightFieldVerticalExtent = 0.0f;
    NxReal convexEdgeThreshold = 0.001f;

    void setToDefault() { *this = NxTriangleMeshDesc(); }
    bool isValid() const
    {
        return numVertices >= 3 && numTriangles >= 1 && points != nullptr && triangles != nullptr
            && pointStrideBytes >= 3 * sizeof(NxReal);
    }
};

class NxTriangleMesh {
public:
    // Vertices (xyz floats, stride 12) and 32-bit triangle indices (stride
    // 12), pointing into the mesh's own storage.
    virtual bool saveToDesc(NxTriangleMeshDesc& desc) const = 0;
    virtual NxU32 getReferenceCount() = 0;

protected:
    virtual ~NxTriangleMesh() {}
};
