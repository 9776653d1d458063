// Mesh cooking into this layer's own stream form.
#include "platform/physx/BulletCookingInterface.h"

#include "platform/physx/BulletConvexMesh.h"
#include "platform/physx/BulletPhysicsSDK.h"
#include "platform/physx/CookedMeshUtil.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace {

// Turns mesh descriptions into checked, tightly packed arrays and hands them to CookedMeshUtil for
// writing. Both cooking calls check everything before they write, so a refused mesh puts nothing
// in the stream. Refusals go through fail, which reports to the output stream given to
// NxInitCooking or, without one, to the SDK. The library entry point hands out one shared
// instance, so its callers also share that stream and the parameters.
bool readPoints(const void* points, NxU32 count, NxU32 stride, std::vector<float>& out)
{
    const unsigned char* bytes = static_cast<const unsigned char*>(points);
    out.resize(size_t(count) * 3);
    for (NxU32 i = 0; i < count; ++i) {
        // Copied by bytes because a stride need not keep the floats aligned. With a stride of 16,
        // point 2 is read from byte 32 and lands at out[6].
        std::memcpy(&out[size_t(i) * 3], bytes + size_t(i) * stride, 3 * sizeof(float));
        for (int k = 0; k < 3; ++k) {
            // One NaN or infinity refuses the whole array; out is then only partly filled and must
            // not be used.
            if (!std::isfinite(out[size_t(i) * 3 + k])) {
                return false;
            }
        }
    }
    return true;
}

}

BulletCookingInterface& BulletCookingInterface::getInstance()
{
    // Never destroyed: the physics manager, a static made before this one,
    // closes cooking from its destructor when the process exits without a
    // shut-down (a failed start), after a static here would be gone.
    static BulletCookingInterface* instance = new BulletCookingInterface();
    return *instance;
}

NxCookingInterface* NxGetCookingLib(NxU32 sdkVersion)
{
    // Only an exact version match gets the interface, so callers have to expect null.
    if (sdkVersion != NX_PHYSICS_SDK_VERSION) {
        return nullptr;
    }
    return &BulletCookingInterface::getInstance();
}

bool BulletCookingInterface::NxInitCooking(NxUserAllocator* allocator, NxUserOutputStream* outputStream)
{
    (void)allocator;
    outputStream_ = outputStream;
    return true;
}

void BulletCookingInterface::NxCloseCooking()
{
    // Only the borrowed stream pointer is dropped; the cooking parameters stay as they were set.
    outputStream_ = nullptr;
}

bool BulletCookingInterface::NxSetCookingParams(const NxCookingParams& params)
{
    // A refused set leaves the earlier parameters in force.
    if (params.skinWidth < 0.0f) {
        return false;
    }
    params_ = params;
    return true;
}

void BulletCookingInterface::fail(const char* message)
{
    if (outputStream_ != nullptr) {
        outputStream_->reportError(NXE_INVALID_PARAMETER, message, __FILE__, __LINE__);
    } else {
        BulletPhysicsSDK::report(NXE_INVALID_PARAMETER, message, __FILE__, __LINE__);
    }
}

bool BulletCookingInterface::NxCookConvexMesh(const NxConvexMeshDesc& desc, NxStream& stream)
{
    // The count is bounded before any array is sized from it.
    if (!desc.isValid() || desc.numVertices > CookedMeshUtil::maxConvexPoints) {
        fail("Convex cooking: invalid mesh description");
        return false;
    }
    std::vector<float> points;
    if (!readPoints(desc.points, desc.numVertices, desc.pointStrideBytes, points)) {
        fail("Convex cooking: non-finite point");
        return false;
    }
    std::vector<btVector3> hullInput;
    hullInput.reserve(desc.numVertices);
    for (NxU32 i = 0; i < desc.numVertices; ++i) {
        hullInput.emplace_back(points[size_t(i) * 3], points[size_t(i) * 3 + 1], points[size_t(i) * 3 + 2]);
    }
    // Built here as well as at creation so that cooking fails for input
    // that could never become a mesh.
    if (!BulletConvexMesh::createFromPoints(hullInput)) {
        fail("Convex cooking: the points make no solid hull of at most 256 vertices");
        return false;
    }
    // The stream gets the input points, interior ones included; the hull built above served only
    // as a test.
    CookedMeshUtil::writeConvex(stream, points);
    return true;
}

bool BulletCookingInterface::NxCookTriangleMesh(const NxTriangleMeshDesc& desc, NxStream& stream)
{
    if (!desc.isValid() || desc.numVertices > CookedMeshUtil::maxMeshVertices
        || desc.numTriangles > CookedMeshUtil::maxMeshTriangles) {
        fail("Triangle cooking: invalid mesh description");
        return false;
    }
    bool shortIndices = (desc.flags & NX_MF_16_BIT_INDICES) != 0;
    NxU32 indexSize = shortIndices ? 2 : 4;
    // A stride of 0 means packed triangles: 6 bytes each with 16-bit indices, 12 with 32-bit ones.
    NxU32 stride = desc.triangleStrideBytes != 0 ? desc.triangleStrideBytes : 3 * indexSize;
    if (stride < 3 * indexSize) {
        fail("Triangle cooking: triangle stride too small");
        return false;
    }
    std::vector<float> vertices;
    if (!readPoints(desc.points, desc.numVertices, desc.pointStrideBytes, vertices)) {
        fail("Triangle cooking: non-finite vertex");
        return false;
    }
    std::vector<NxU32> triangles(size_t(desc.numTriangles) * 3);
    const unsigned char* bytes = static_cast<const unsigned char*>(desc.triangles);
    for (NxU32 t = 0; t < desc.numTriangles; ++t) {
        NxU32 corner[3];
        for (int k = 0; k < 3; ++k) {
            if (shortIndices) {
                NxU16 value;
                std::memcpy(&value, bytes + size_t(t) * stride + k * 2, 2);
                // Widened here, so the rest of the loop and the stream writer see one index size.
                corner[k] = value;
            } else {
                std::memcpy(&corner[k], bytes + size_t(t) * stride + k * 4, 4);
            }
            // With 8 vertices, index 7 passes and 8 refuses the mesh.
            if (corner[k] >= desc.numVertices) {
                fail("Triangle cooking: index out of range");
                return false;
            }
        }
        if ((desc.flags & NX_MF_FLIPNORMALS) != 0) {
            // Swapping two corners reverses the winding, (0, 1, 2) to (0, 2, 1). The flip is baked
            // into the written indices, as the flag itself is not passed on.
            std::swap(corner[1], corner[2]);
        }
        for (int k = 0; k < 3; ++k) {
            triangles[size_t(t) * 3 + k] = corner[k];
        }
    }
    std::vector<NxU16> materials;
    // Without indices, or with a stride under two bytes, the array stays empty and the mesh is
    // still cooked; otherwise it holds one entry per triangle, in triangle order.
    if (desc.materialIndices != nullptr && desc.materialIndexStride >= sizeof(NxU16)) {
        const unsigned char* source = static_cast<const unsigned char*>(desc.materialIndices);
        materials.resize(desc.numTriangles);
        for (NxU32 t = 0; t < desc.numTriangles; ++t) {
            std::memcpy(&materials[t], source + size_t(t) * desc.materialIndexStride, sizeof(NxU16));
        }
    }
    CookedMeshUtil::writeTriangles(stream, vertices, triangles, materials);
    return true;
}
