// Real physics scenes for the actor, query and script-binding tests: the SDK
// started with default settings, the process-wide physics context, and box
// shapes (CPU-only meshes) with rigid-body objects of any kind.
#pragma once

#include "physics/PhysicsHolder.h"
#include "physics/PhysicsManager.h"
#include "physics/PhysicsNodeHooks.h"
#include "physics/PhysicsRBObject.h"
#include "physics/ScenegraphPhysicsContext.h"

#include "base/math/Vector3.h"
#include "platform/physx/NxActor.h"
#include "platform/physx/NxScene.h"
#include "scenegraph/Shape.h"
#include "scenegraph/TransformGroup.h"
#include "scenegraph/geometry/IndexedTriangleSetGeometry.h"
#include "scenegraph/geometry/MeshData.h"

#include <string>

namespace physicstest {

// The eight corners of a box centred on the origin and its twelve
// triangles; fewer vertices give a broken mesh of one triangle (or none).
inline MeshData* makeBoxMesh(const Vector3& half, uint32_t vertexLimit = 8)
{
    MeshData* mesh = new MeshData();
    uint32_t vertexCount = vertexLimit < 8 ? vertexLimit : 8;
    mesh->alloc(0, vertexCount);
    float* p = mesh->getPositions();
    for (uint32_t i = 0; i < vertexCount; ++i) {
        p[i * 3 + 0] = (i & 1) ? half.x : -half.x;
        p[i * 3 + 1] = (i & 2) ? half.y : -half.y;
        p[i * 3 + 2] = (i & 4) ? half.z : -half.z;
    }
    static const uint16_t faces[36] = {0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4,
                                       2, 6, 7, 2, 7, 3, 0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5};
    uint32_t indexCount = vertexCount == 8 ? 36 : (vertexCount >= 3 ? 3 : 0);
    if (indexCount > 0) {
        mesh->allocIndices(indexCount);
        for (uint32_t i = 0; i < indexCount; ++i) {
            mesh->setIndex(i, vertexCount == 8 ? faces[i] : i);
        }
        MeshSubset subset;
        subset.indexCount = indexCount;
        mesh->addSubset(subset);
        mesh->updateSubsetRange(0);
    }
    return mesh;
}

inline Geometry* makeBoxGeometry(const Vector3& half, uint32_t vertexLimit = 8)
{
    return new IndexedTriangleSetGeometry(nullptr, makeBoxMesh(half, vertexLimit), "box", 0);
}

// Gives node a rigid-body object with the flags added to the defaults
// (rigid body, collision) and the collision mask.
inline PhysicsRBObject* giveRigidBody(RawTransformGroup* node, unsigned int flags, uint32_t collisionMask = 255)
{
    PhysicsRBObject* object = new PhysicsRBObject(node);
    object->flags_ |= flags;
    object->collisionMask_ = collisionMask;
    node->setPhysicsObject(object);
    return object;
}

inline PhysicsRBObject* rigidBodyOf(RawTransformGroup* node)
{
    PhysicsObject* object = node->getPhysicsObject();
    return object != nullptr && object->isRigidBody() ? static_cast<PhysicsRBObject*>(object) : nullptr;
}

inline NxActor* actorOf(RawTransformGroup* node)
{
    PhysicsRBObject* object = rigidBodyOf(node);
    return object != nullptr ? object->actor_ : nullptr;
}

// A box shape at a position; without a geometry it gets a fresh box.
inline Shape* makeBoxShape(const std::string& name, const Vector3& position, const Vector3& half,
                           Geometry* geometry = nullptr)
{
    Shape* shape = new Shape(name, geometry != nullptr ? geometry : makeBoxGeometry(half));
    shape->setTranslation(position);
    return shape;
}

// Starts the SDK, makes the process-wide context (the one the script
// functions use) and a root node; tears down nodes, context, SDK in order.
class PhysicsActorScene {
public:
    PhysicsActorScene()
    {
        PhysicsNodeHooks::install();
        PhysicsManager::getInstance().initSDK(PhysicsSettings());
        context_ = PhysicsHolder::getPhysicsContext();
        root_ = new TransformGroup("root");
    }

    ~PhysicsActorScene()
    {
        delete root_;
        PhysicsHolder::deletePhysicsContext();
        PhysicsManager::getInstance().releaseSDK();
    }

    PhysicsActorScene(const PhysicsActorScene&) = delete;
    PhysicsActorScene& operator=(const PhysicsActorScene&) = delete;

    ScenegraphPhysicsContext& context() { return *context_; }
    NxScene& scene() { return *context_->getScene(); }
    TransformGroup* root() { return root_; }

    // A box shape with a rigid body below parent (the root by default); not
    // yet handed to physics.
    Shape* addBox(const std::string& name, const Vector3& position, const Vector3& half, unsigned int flags,
                  TransformGroup* parent = nullptr, uint32_t collisionMask = 255)
    {
        Shape* shape = makeBoxShape(name, position, half);
        giveRigidBody(shape, flags, collisionMask);
        (parent != nullptr ? parent : root_)->addChild(shape);
        return shape;
    }

    // Frames of 1/60 s through the context's per-frame entry.
    void stepFrames(int frames)
    {
        for (int i = 0; i < frames; ++i) {
            context_->update(1000.0f / 60.0f);
        }
    }

private:
    ScenegraphPhysicsContext* context_ = nullptr;
    TransformGroup* root_ = nullptr;  // owned, deleted before the context
};

}  // namespace physicstest
