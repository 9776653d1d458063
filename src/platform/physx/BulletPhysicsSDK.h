// The one SDK object: parameters, meshes, height fields and scenes, plus
// the error reporting every Bullet-backed class goes through.
#pragma once

#include "platform/physx/BulletMathUtil.h"
#include "platform/physx/NxPhysicsSDK.h"

#include <memory>
#include <string>
#include <vector>

class BulletConvexMesh;
class BulletHeightField;
class BulletScene;
class BulletTriangleMesh;

class BulletPhysicsSDK : public NxPhysicsSDK, public NxFoundationSDK, public NxRemoteDebugger {
public:
    // The live SDK, or null.
    static BulletPhysicsSDK* getInstance() { return instance_; }
    static NxPhysicsSDK* create(NxUserAllocator* allocator, NxUserOutputStream* outputStream);
    // To the SDK's output stream, or to the log when there is none.
    static void report(NxErrorCode code, const char* message, const char* file, int line);
    // Values from outside (scripts, scene files) are refused at the setter,
    // so a bad number never reaches a step: true when the value is usable
    // (BulletMathUtil::isUsable), else an invalid-parameter report. A body
    // that a step still turns non-finite is the layer's own failure.
    template <typename T>
    static bool acceptInput(const T& value, const char* operation)
    {
        if (BulletMathUtil::isUsable(value)) {
            return true;
        }
        std::string message = std::string(operation) + ": the value is not a finite number in range; refused";
        report(NXE_INVALID_PARAMETER, message.c_str(), __FILE__, __LINE__);
        return false;
    }

    void release() override;
    bool setParameter(NxParameter parameter, NxReal value) override;
    NxReal getParameter(NxParameter parameter) const override;
    NxScene* createScene(const NxSceneDesc& desc) override;
    void releaseScene(NxScene& scene) override;
    NxU32 getNbScenes() const override { return NxU32(scenes_.size()); }
    NxScene* getScene(NxU32 index) override;
    NxTriangleMesh* createTriangleMesh(const NxStream& stream) override;
    bool releaseTriangleMesh(NxTriangleMesh& mesh) override;
    NxU32 getNbTriangleMeshes() const override { return NxU32(triangleMeshes_.size()); }
    NxConvexMesh* createConvexMesh(const NxStream& stream) override;
    bool releaseConvexMesh(NxConvexMesh& mesh) override;
    NxU32 getNbConvexMeshes() const override { return NxU32(convexMeshes_.size()); }
    NxHeightField* createHeightField(const NxHeightFieldDesc& desc) override;
    bool releaseHeightField(NxHeightField& heightField) override;
    NxU32 getNbHeightFields() const override { return NxU32(heightFields_.size()); }
    NxFoundationSDK& getFoundationSDK() const override;
    NxU32 getInternalVersion() const override { return NX_PHYSICS_SDK_VERSION; }

    // NxFoundationSDK
    NxRemoteDebugger* getRemoteDebugger() override { return this; }
    NxUserOutputStream* getErrorStream() override { return outputStream_; }

    // NxRemoteDebugger: there is no debugger to talk to.
    void connect(const char* host, unsigned int port, NxU32 eventMask) override;
    void disconnect() override {}
    bool isConnected() override { return false; }

private:
    BulletPhysicsSDK(NxUserAllocator* allocator, NxUserOutputStream* outputStream);
    ~BulletPhysicsSDK() override;

    static BulletPhysicsSDK* instance_;

    int referenceCount_ = 1;
    // Not owned.
    NxUserAllocator* allocator_;
    NxUserOutputStream* outputStream_;
    NxReal parameters_[NX_PARAMS_NUM_VALUES];
    std::vector<std::unique_ptr<BulletScene>> scenes_;
    std::vector<std::unique_ptr<BulletConvexMesh>> convexMeshes_;
    std::vector<std::unique_ptr<BulletTriangleMesh>> triangleMeshes_;
    std::vector<std::unique_ptr<BulletHeightField>> heightFields_;
};
