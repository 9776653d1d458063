// Test helpers for the physics layer: an in-memory NxStream, a recording
// output stream, and a scene with a few builders for common actors.
#pragma once

#include "platform/physx/NxPhysics.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

class TestMemoryStream : public NxStream {
public:
    NxU8 readByte() const override { NxU8 v = 0; readBuffer(&v, 1); return v; }
    NxU16 readWord() const override { NxU16 v = 0; readBuffer(&v, 2); return v; }
    NxU32 readDword() const override { NxU32 v = 0; readBuffer(&v, 4); return v; }
    NxF32 readFloat() const override { NxF32 v = 0; readBuffer(&v, 4); return v; }
    NxF64 readDouble() const override { NxF64 v = 0; readBuffer(&v, 8); return v; }
    // Reads past the end give zeros.
    void readBuffer(void* buffer, NxU32 size) const override
    {
        std::memset(buffer, 0, size);
        size_t available = data_.size() > readPos_ ? data_.size() - readPos_ : 0;
        size_t n = std::min<size_t>(size, available);
        if (n > 0) {
            std::memcpy(buffer, data_.data() + readPos_, n);
        }
        readPos_ += size;
    }
    size_t getBytesLeft() const override { return data_.size() > readPos_ ? data_.size() - readPos_ : 0; }
    NxStream& storeByte(NxU8 b) override { return storeBuffer(&b, 1); }
    NxStream& storeWord(NxU16 w) override { return storeBuffer(&w, 2); }
    NxStream& storeDword(NxU32 d) override { return storeBuffer(&d, 4); }
    NxStream& storeFloat(NxF32 f) override { return storeBuffer(&f, 4); }
    NxStream& storeDouble(NxF64 f) override { return storeBuffer(&f, 8); }
    NxStream& storeBuffer(const void* buffer, NxU32 size) override
    {
        size_t old = data_.size();
        data_.resize(old + size);
        if (size > 0) {
            std::memcpy(&data_[old], buffer, size);
        }
        return *this;
    }

    std::vector<unsigned char> data_;
    mutable size_t readPos_ = 0;
};

class RecordingOutputStream : public NxUserOutputStream {
public:
    void reportError(NxErrorCode code, const char* message, const char*, int) override
    {
        codes_.push_back(code);
        text_ += message;
        text_ += "\n";
    }
    NxAssertResponse reportAssertViolation(const char* message, const char*, int) override
    {
        text_ += message;
        return NX_AR_CONTINUE;
    }
    void print(const char* message) override { text_ += message; }

    std::vector<NxErrorCode> codes_;
    std::string text_;
};

// One SDK and one scene with gravity -9.81 and a fixed 1/60 s step.
class PhysicsTestWorld : public ::testing::Test {
protected:
    void SetUp() override { createWorld(NX_SF_SIMULATE_SEPARATE_THREAD | NX_SF_ENABLE_ACTIVETRANSFORMS); }
    void TearDown() override { releaseWorld(); }
    // A generated test's failed assertion throws past TearDown; the SDK,
    // which outlives a fixture while referenced, must not keep pointing at
    // this fixture's output stream.
    ~PhysicsTestWorld() override { releaseWorld(); }

    void releaseWorld()
    {
        if (sdk_ != nullptr) {
            if (scene_ != nullptr) {
                sdk_->releaseScene(*scene_);
            }
            sdk_->release();
        }
        scene_ = nullptr;
        sdk_ = nullptr;
    }

    void createWorld(NxU32 sceneFlags)
    {
        if (sdk_ == nullptr) {
            sdk_ = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION, nullptr, &output_);
        }
        ASSERT_NE(sdk_, nullptr);
        NxSceneDesc desc;
        desc.gravity.set(0.0f, -9.81f, 0.0f);
        desc.flags = sceneFlags;
        scene_ = sdk_->createScene(desc);
        ASSERT_NE(scene_, nullptr);
    }

    // One simulate / fetch pair.
    void step(NxReal seconds = 1.0f / 60.0f)
    {
        scene_->simulate(seconds);
        NxU32 error = 0;
        ASSERT_TRUE(scene_->fetchResults(NX_RIGID_BODY_FINISHED, true, &error));
        ASSERT_EQ(error, 0u);
    }
    void steps(int count)
    {
        for (int i = 0; i < count; ++i) {
            step();
        }
    }

    NxActor* addGroundPlane(NxU32 mask = 0)
    {
        NxPlaneShapeDesc plane;
        plane.groupsMask.bits0 = mask;
        NxActorDesc desc;
        desc.shapes.pushBack(&plane);
        return scene_->createActor(desc);
    }

    // A static heightfield of n x n samples the given spacing apart, laid
    // out the way the engine lays out terrain: a raw height of 0 (sample
    // -32767) lies at y 0 and the grid is centred on the origin.
    NxActor* addHeightField(const std::vector<NxHeightFieldSample>& samples, NxU32 n, NxReal spacing,
                            NxReal heightScale, NxReal thickness = -32767.0f)
    {
        NxHeightFieldDesc fieldDesc;
        fieldDesc.nbRows = n;
        fieldDesc.nbColumns = n;
        fieldDesc.sampleStride = sizeof(NxHeightFieldSample);
        fieldDesc.samples = samples.data();
        fieldDesc.thickness = thickness;
        NxHeightField* field = sdk_->createHeightField(fieldDesc);
        EXPECT_NE(field, nullptr);
        NxHeightFieldShapeDesc shape;
        shape.heightField = field;
        shape.heightScale = heightScale;
        shape.rowScale = spacing;
        shape.columnScale = spacing;
        const NxReal half = spacing * NxReal(n - 1) * 0.5f;
        shape.localPose.t.set(-half, heightScale * 32767.0f, -half);
        NxActorDesc desc;
        desc.shapes.pushBack(&shape);
        return scene_->createActor(desc);
    }

    // kind: 0 static, 1 dynamic, 2 kinematic.
    NxActor* addBox(const NxVec3& position, const NxVec3& halfExtents, int kind = 1, NxU32 mask = 0,
                    NxReal density = 1.0f, NxU32 shapeFlags = NX_SF_VISUALIZATION)
    {
        NxBoxShapeDesc box;
        box.dimensions = halfExtents;
        box.groupsMask.bits0 = mask;
        box.density = density;
        box.shapeFlags = shapeFlags;
        NxBodyDesc body;
        if (kind == 2) {
            body.flags |= NX_BF_KINEMATIC;
        }
        NxActorDesc desc;
        desc.shapes.pushBack(&box);
        desc.body = kind == 0 ? nullptr : &body;
        desc.density = 1.0f;
        desc.globalPose.t = position;
        return scene_->createActor(desc);
    }

    NxActor* addSphere(const NxVec3& position, NxReal radius, bool dynamic)
    {
        NxSphereShapeDesc sphere;
        sphere.radius = radius;
        NxBodyDesc body;
        NxActorDesc desc;
        desc.shapes.pushBack(&sphere);
        desc.body = dynamic ? &body : nullptr;
        desc.density = 1.0f;
        desc.globalPose.t = position;
        return scene_->createActor(desc);
    }

    // The scene filter the engine uses: shapes collide when their first mask
    // words share a bit.
    void useMaskFilter()
    {
        scene_->setFilterOps(NX_FILTEROP_OR, NX_FILTEROP_OR, NX_FILTEROP_AND);
        scene_->setFilterBool(true);
        NxGroupsMask zero;
        scene_->setFilterConstant0(zero);
        scene_->setFilterConstant1(zero);
    }

    RecordingOutputStream output_;
    NxPhysicsSDK* sdk_ = nullptr;
    NxScene* scene_ = nullptr;
};
