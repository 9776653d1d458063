// The SDK singleton, its creation entry point and its object lists.
#include "platform/physx/BulletPhysicsSDK.h"

#include "platform/os/OsMessages.h"
#include "platform/physx/BulletConvexMesh.h"
#include "platform/physx/BulletHeightField.h"
#include "platform/physx/BulletScene.h"
#include "platform/physx/BulletTriangleMesh.h"
#include "platform/physx/CookedMeshUtil.h"

#include <LinearMath/btAlignedAllocator.h>

#include <algorithm>
#include <string>

// Runs the physics layer behind one shared object: the creation entry point validates its
// arguments, then create() either builds the SDK or counts one more user of it. The object owns
// scenes, meshes and height fields in lists of unique pointers and hands out plain pointers, so
// whatever it returns dies on release or with the SDK. Each create call turns bad input into a
// report and a null result. Meshes and height fields can be released only once their reference
// count is zero. While the SDK lives, Bullet's allocation hooks and global contact callbacks are
// set, and the last release() undoes them after the scenes are gone.
BulletPhysicsSDK* BulletPhysicsSDK::instance_ = nullptr;

namespace {

// Bullet's allocation hooks are plain functions: they reach the user's
// allocator through this pointer, set only while an SDK with one exists.
NxUserAllocator* gBulletAllocator = nullptr;

// Needs gBulletAllocator to be set; create() sets it before it installs this hook, and release()
// clears it after the hook is taken out.
void* allocateThroughUser(size_t size)
{
    return gBulletAllocator->malloc(size, NX_MEMORY_PERSISTENT);
}

void freeThroughUser(void* memory)
{
    gBulletAllocator->free(memory);
}

// Finds the object by address and destroys it by erasing its owner; false means the list does not
// hold it. The comparison is between raw addresses, so the interface the caller passes must start
// at the same address as the implementing object.
template <class T>
bool eraseOwned(std::vector<std::unique_ptr<T>>& list, const void* object)
{
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->get() == object) {
            list.erase(it);
            return true;
        }
    }
    return false;
}

}

// The version is checked before the description, so a caller with both wrong gets
// NXCE_WRONG_VERSION. The error code is optional, and it is set to NXCE_NO_ERROR up front so that
// success needs no further write. The description is validated but not passed on to create().
NxPhysicsSDK* NxCreatePhysicsSDK(NxU32 sdkVersion, NxUserAllocator* allocator, NxUserOutputStream* outputStream,
                                 const NxPhysicsSDKDesc& desc, NxSDKCreateError* errorCode)
{
    if (errorCode != nullptr) {
        *errorCode = NXCE_NO_ERROR;
    }
    if (sdkVersion != NX_PHYSICS_SDK_VERSION) {
        if (errorCode != nullptr) {
            *errorCode = NXCE_WRONG_VERSION;
        }
        return nullptr;
    }
    if (!desc.isValid()) {
        if (errorCode != nullptr) {
            *errorCode = NXCE_DESCRIPTOR_INVALID;
        }
        return nullptr;
    }
    return BulletPhysicsSDK::create(allocator, outputStream);
}

NxPhysicsSDK* BulletPhysicsSDK::create(NxUserAllocator* allocator, NxUserOutputStream* outputStream)
{
    if (instance_ != nullptr) {
        // A later caller shares the existing object: its own allocator and output stream are
        // ignored, and it owes one release() of its own.
        ++instance_->referenceCount_;
        return instance_;
    }
    if (allocator != nullptr) {
        // The pointer goes in before the hooks, because Bullet may allocate through them from then
        // on. Without a user allocator Bullet keeps its default one.
        gBulletAllocator = allocator;
        btAlignedAllocSetCustom(allocateThroughUser, freeThroughUser);
    }
    instance_ = new BulletPhysicsSDK(allocator, outputStream);
    BulletScene::installGlobalCallbacks();
    return instance_;
}

BulletPhysicsSDK::BulletPhysicsSDK(NxUserAllocator* allocator, NxUserOutputStream* outputStream)
    : allocator_(allocator), outputStream_(outputStream)
{
    // Parameters not set below read as zero.
    std::fill(parameters_, parameters_ + NX_PARAMS_NUM_VALUES, 0.0f);
    parameters_[NX_SKIN_WIDTH] = 0.025f;
    // Both sleep thresholds are kept squared: 0.15 gives 0.0225 and 0.14 gives 0.0196.
    parameters_[NX_DEFAULT_SLEEP_LIN_VEL_SQUARED] = 0.15f * 0.15f;
    parameters_[NX_DEFAULT_SLEEP_ANG_VEL_SQUARED] = 0.14f * 0.14f;
    parameters_[NX_BOUNCE_THRESHOLD] = -2.0f;
    parameters_[NX_MAX_ANGULAR_VELOCITY] = 7.0f;
}

BulletPhysicsSDK::~BulletPhysicsSDK()
{
    // Scenes first: their shapes hold references to the meshes.
    scenes_.clear();
    convexMeshes_.clear();
    triangleMeshes_.clear();
    heightFields_.clear();
}

// Counts down one user and tears down at zero: after two create() calls the first release() leaves
// the count at 1 and returns.
void BulletPhysicsSDK::release()
{
    if (--referenceCount_ > 0) {
        return;
    }
    // Cleared before the delete, so a report made during the teardown goes to the log and not
    // through a half-destroyed object.
    instance_ = nullptr;
    delete this;
    BulletScene::removeGlobalCallbacks();
    // The hooks stay until the object is deleted, since memory Bullet took from the user's
    // allocator must go back to the same one. Null arguments give Bullet its default allocator
    // again.
    if (gBulletAllocator != nullptr) {
        btAlignedAllocSetCustom(nullptr, nullptr);
        gBulletAllocator = nullptr;
    }
}

// Static, so it works with no SDK alive as well; a null message is written to the log as empty
// text.
void BulletPhysicsSDK::report(NxErrorCode code, const char* message, const char* file, int line)
{
    if (instance_ != nullptr && instance_->outputStream_ != nullptr) {
        instance_->outputStream_->reportError(code, message, file, line);
        return;
    }
    OsMessages::write("Physics layer error " + std::to_string(int(code)) + ": " + (message ? message : "") + "\n");
}

bool BulletPhysicsSDK::setParameter(NxParameter parameter, NxReal value)
{
    // The cast to int catches negative values that a script or a cast may have put in the enum;
    // either bound missed would index outside parameters_.
    if (int(parameter) < 0 || parameter >= NX_PARAMS_NUM_VALUES) {
        report(NXE_INVALID_PARAMETER, "setParameter: unknown parameter", __FILE__, __LINE__);
        return false;
    }
    parameters_[parameter] = value;
    return true;
}

NxReal BulletPhysicsSDK::getParameter(NxParameter parameter) const
{
    // Unlike the setter, an unknown parameter reads as zero without a report.
    if (int(parameter) < 0 || parameter >= NX_PARAMS_NUM_VALUES) {
        return 0.0f;
    }
    return parameters_[parameter];
}

NxScene* BulletPhysicsSDK::createScene(const NxSceneDesc& desc)
{
    if (!desc.isValid()) {
        report(NXE_INVALID_PARAMETER, "createScene: invalid scene description", __FILE__, __LINE__);
        return nullptr;
    }
    scenes_.emplace_back(new BulletScene(*this, desc));
    return scenes_.back().get();
}

void BulletPhysicsSDK::releaseScene(NxScene& scene)
{
    // Erasing the owner runs the scene's destructor, which finishes a step still under way before
    // it frees anything.
    if (!eraseOwned(scenes_, &scene)) {
        report(NXE_INVALID_PARAMETER, "releaseScene: not a scene of this SDK", __FILE__, __LINE__);
    }
}

NxScene* BulletPhysicsSDK::getScene(NxU32 index)
{
    return index < scenes_.size() ? scenes_[index].get() : nullptr;
}

NxTriangleMesh* BulletPhysicsSDK::createTriangleMesh(const NxStream& stream)
{
    std::vector<float> vertices;
    std::vector<NxU32> triangles;
    std::vector<NxU16> materials;
    // Two failures are told apart: a stream that cannot be read as a mesh here, and readable data
    // from which no mesh can be built further down.
    if (!CookedMeshUtil::readTriangles(stream, vertices, triangles, materials)) {
        report(NXE_INVALID_PARAMETER, "createTriangleMesh: the stream holds no cooked triangle mesh", __FILE__, __LINE__);
        return nullptr;
    }
    std::unique_ptr<BulletTriangleMesh> mesh =
        BulletTriangleMesh::create(std::move(vertices), std::move(triangles), std::move(materials));
    if (!mesh) {
        report(NXE_INVALID_PARAMETER, "createTriangleMesh: the mesh has no triangle of any area", __FILE__, __LINE__);
        return nullptr;
    }
    triangleMeshes_.push_back(std::move(mesh));
    return triangleMeshes_.back().get();
}

bool BulletPhysicsSDK::releaseTriangleMesh(NxTriangleMesh& mesh)
{
    // A mesh in use stays alive, because shapes refer to its data. A mesh that is unused but not
    // in the list gives false without a report.
    if (mesh.getReferenceCount() != 0) {
        report(NXE_INVALID_OPERATION, "releaseTriangleMesh: shapes still use the mesh", __FILE__, __LINE__);
        return false;
    }
    return eraseOwned(triangleMeshes_, &mesh);
}

NxConvexMesh* BulletPhysicsSDK::createConvexMesh(const NxStream& stream)
{
    std::vector<float> points;
    if (!CookedMeshUtil::readConvex(stream, points)) {
        report(NXE_INVALID_PARAMETER, "createConvexMesh: the stream holds no cooked convex mesh", __FILE__, __LINE__);
        return nullptr;
    }
    std::vector<btVector3> hullInput;
    hullInput.reserve(points.size() / 3);
    // The floats are x, y, z in turn, and the bound drops an incomplete last point: 7 floats give
    // the points at 0 and 3, and the seventh is left out.
    for (size_t i = 0; i + 2 < points.size(); i += 3) {
        hullInput.emplace_back(points[i], points[i + 1], points[i + 2]);
    }
    std::unique_ptr<BulletConvexMesh> mesh = BulletConvexMesh::createFromPoints(hullInput);
    if (!mesh) {
        report(NXE_INVALID_PARAMETER, "createConvexMesh: the points make no usable hull", __FILE__, __LINE__);
        return nullptr;
    }
    convexMeshes_.push_back(std::move(mesh));
    return convexMeshes_.back().get();
}

bool BulletPhysicsSDK::releaseConvexMesh(NxConvexMesh& mesh)
{
    if (mesh.getReferenceCount() != 0) {
        report(NXE_INVALID_OPERATION, "releaseConvexMesh: shapes still use the mesh", __FILE__, __LINE__);
        return false;
    }
    return eraseOwned(convexMeshes_, &mesh);
}

NxHeightField* BulletPhysicsSDK::createHeightField(const NxHeightFieldDesc& desc)
{
    std::unique_ptr<BulletHeightField> field = BulletHeightField::create(desc);
    if (!field) {
        report(NXE_INVALID_PARAMETER, "createHeightField: invalid height-field description", __FILE__, __LINE__);
        return nullptr;
    }
    heightFields_.push_back(std::move(field));
    return heightFields_.back().get();
}

bool BulletPhysicsSDK::releaseHeightField(NxHeightField& heightField)
{
    if (heightField.getReferenceCount() != 0) {
        report(NXE_INVALID_OPERATION, "releaseHeightField: shapes still use the height field", __FILE__, __LINE__);
        return false;
    }
    return eraseOwned(heightFields_, &heightField);
}

NxFoundationSDK& BulletPhysicsSDK::getFoundationSDK() const
{
    // The SDK is its own foundation object; the cast is needed because the interface asks for a
    // mutable reference from a const method.
    return *const_cast<BulletPhysicsSDK*>(this);
}

void BulletPhysicsSDK::connect(const char* host, unsigned int port, NxU32 eventMask)
{
    (void)host;
    (void)port;
    (void)eventMask;
}
