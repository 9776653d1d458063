// The resting scenes the terrain-against-plane figures step: 900 boxes or
// barrels, 10 m apart and kept awake, on a flat terrain or on a plane, in
// the benchmark (PhysicsLayerBench.cpp) and in the instruction count
// (resting-instructions.sh) alike.
#pragma once

#include "platform/physx/NxPhysics.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace restingscenes {

constexpr int BODIES = 900;
// Steps after which every body has landed.
constexpr int SETTLE_STEPS = 60;

// A solid height field of n x n samples the given spacing apart, laid out as
// the engine lays out terrain: raw height 0 at y 0, centred on the origin.
inline void addTerrain(NxPhysicsSDK* sdk, NxScene* scene, const std::vector<NxHeightFieldSample>& samples, NxU32 n,
                NxReal spacing)
{
    NxHeightFieldDesc fieldDesc;
    fieldDesc.nbRows = fieldDesc.nbColumns = n;
    fieldDesc.sampleStride = sizeof(NxHeightFieldSample);
    fieldDesc.samples = samples.data();
    fieldDesc.thickness = -32767.0f;
    NxHeightFieldShapeDesc field;
    field.heightField = sdk->createHeightField(fieldDesc);
    field.heightScale = 0.01f;
    field.rowScale = field.columnScale = spacing;
    const NxReal half = spacing * NxReal(n - 1) * 0.5f;
    field.localPose.t.set(-half, 0.01f * 32767.0f, -half);
    NxActorDesc ground;
    ground.shapes.pushBack(&field);
    scene->createActor(ground);
}

// A box that never sleeps, so that every step works out its contacts.
inline void addAwakeBox(NxScene* scene, const NxVec3& halfExtents, const NxVec3& position)
{
    NxBoxShapeDesc box;
    box.dimensions = halfExtents;
    NxBodyDesc body;
    body.sleepLinearVelocity = 0.0f;
    body.sleepAngularVelocity = 0.0f;
    NxActorDesc actor;
    actor.shapes.pushBack(&box);
    actor.body = &body;
    actor.density = 1.0f;
    actor.globalPose.t = position;
    scene->createActor(actor);
}

// A scene of the engine's settings and gravity, stepping in the fetch.
inline NxScene* createScene(NxPhysicsSDK* sdk)
{
    NxSceneDesc sceneDesc;
    sceneDesc.gravity.set(0.0f, -9.81f, 0.0f);
    sceneDesc.flags = NX_SF_ENABLE_ACTIVETRANSFORMS;
    return sdk->createScene(sceneDesc);
}

// The ground: the flat terrain of 65 x 65 samples 10 m apart laid out as
// the engine lays out terrain (its thickness makes it solid below the
// surface), or a plane.
inline void addGround(NxPhysicsSDK* sdk, NxScene* scene, bool terrain)
{
    if (!terrain) {
        NxPlaneShapeDesc plane;
        NxActorDesc ground;
        ground.shapes.pushBack(&plane);
        scene->createActor(ground);
        return;
    }
    const NxU32 n = 65;
    std::vector<NxHeightFieldSample> samples(n * n);
    for (NxU32 i = 0; i < n * n; ++i) {
        std::memset(&samples[i], 0, sizeof(samples[i]));
        samples[i].height = -32767;
        samples[i].tessFlag = i % 2;
    }
    addTerrain(sdk, scene, samples, n, 10.0f);
}

// 900 boxes of 1 m on the ground.
inline NxScene* boxesResting(NxPhysicsSDK* sdk, bool terrain)
{
    NxScene* scene = createScene(sdk);
    addGround(sdk, scene, terrain);
    for (int i = 0; i < BODIES; ++i)
        addAwakeBox(scene, NxVec3(0.5f, 0.5f, 0.5f),
                    NxVec3(-149.7f + 10.0f * float(i % 30), 0.55f, -149.8f + 10.0f * float(i / 30)));
    return scene;
}

// A cooked mesh's bytes in memory.
class MemoryStream : public NxStream {
public:
    NxU8 readByte() const override { NxU8 v = 0; readBuffer(&v, 1); return v; }
    NxU16 readWord() const override { NxU16 v = 0; readBuffer(&v, 2); return v; }
    NxU32 readDword() const override { NxU32 v = 0; readBuffer(&v, 4); return v; }
    NxF32 readFloat() const override { NxF32 v = 0; readBuffer(&v, 4); return v; }
    NxF64 readDouble() const override { NxF64 v = 0; readBuffer(&v, 8); return v; }
    void readBuffer(void* buffer, NxU32 size) const override
    {
        std::memset(buffer, 0, size);
        const size_t n = std::min<size_t>(size, bytes_.size() > read_ ? bytes_.size() - read_ : 0);
        if (n > 0)
            std::memcpy(buffer, bytes_.data() + read_, n);
        read_ += size;
    }
    size_t getBytesLeft() const override { return bytes_.size() > read_ ? bytes_.size() - read_ : 0; }
    NxStream& storeByte(NxU8 b) override { return storeBuffer(&b, 1); }
    NxStream& storeWord(NxU16 w) override { return storeBuffer(&w, 2); }
    NxStream& storeDword(NxU32 d) override { return storeBuffer(&d, 4); }
    NxStream& storeFloat(NxF32 f) override { return storeBuffer(&f, 4); }
    NxStream& storeDouble(NxF64 f) override { return storeBuffer(&f, 8); }
    NxStream& storeBuffer(const void* buffer, NxU32 size) override
    {
        const unsigned char* b = static_cast<const unsigned char*>(buffer);
        bytes_.insert(bytes_.end(), b, b + size);
        return *this;
    }

private:
    std::vector<unsigned char> bytes_;
    mutable size_t read_ = 0;
};

// 900 upright barrels (hulls of 24 sides, 48 corners, 0.4 m across and
// 0.6 m high) on the ground.
inline NxScene* barrelsResting(NxPhysicsSDK* sdk, bool terrain)
{
    NxScene* scene = createScene(sdk);
    addGround(sdk, scene, terrain);
    std::vector<NxVec3> points;
    for (int i = 0; i < 24; ++i) {
        const float a = 6.2831853f * (float(i) + 0.5f) / 24.0f;
        points.push_back(NxVec3(0.2f * std::cos(a), -0.3f, 0.2f * std::sin(a)));
        points.push_back(NxVec3(0.2f * std::cos(a), 0.3f, 0.2f * std::sin(a)));
    }
    NxCookingInterface* cooking = NxGetCookingLib(NX_PHYSICS_SDK_VERSION);
    cooking->NxInitCooking();
    NxConvexMeshDesc meshDesc;
    meshDesc.numVertices = NxU32(points.size());
    meshDesc.pointStrideBytes = sizeof(NxVec3);
    meshDesc.points = points.data();
    meshDesc.flags = NX_CF_COMPUTE_CONVEX;
    MemoryStream stream;
    cooking->NxCookConvexMesh(meshDesc, stream);
    NxConvexMesh* mesh = sdk->createConvexMesh(stream);
    for (int i = 0; i < BODIES; ++i) {
        NxConvexShapeDesc hull;
        hull.meshData = mesh;
        NxBodyDesc body;
        body.sleepLinearVelocity = 0.0f;
        body.sleepAngularVelocity = 0.0f;
        NxActorDesc actor;
        actor.shapes.pushBack(&hull);
        actor.body = &body;
        actor.density = 1.0f;
        actor.globalPose.t.set(-149.7f + 10.0f * float(i % 30), 0.32f, -149.8f + 10.0f * float(i / 30));
        scene->createActor(actor);
    }
    return scene;
}

}  // namespace restingscenes
