// A started physics SDK on exact binary time steps (1/64 s, up to 8 a
// step), the process-wide physics context with its statistics page, and box
// bodies bound to transform nodes the way the actor building binds them
// (made here directly, so these tests do not depend on the mesh cooking).
#pragma once

#include "physics/PhysicsHolder.h"
#include "physics/PhysicsManager.h"
#include "physics/PhysicsNodeHooks.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsRBObject.h"
#include "physics/PhysicsStats.h"
#include "physics/ScenegraphPhysicsContext.h"

#include "base/math/Vector3.h"
#include "platform/physx/NxActor.h"
#include "platform/physx/NxBoxShape.h"
#include "platform/physx/NxScene.h"
#include "scenegraph/TransformGroup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class PhysicsTestScene : public ::testing::Test {
protected:
    static constexpr float TIMESTEP = 1.0f / 64.0f;
    static constexpr float FRAME_MS = 1000.0f / 64.0f;  // one substep, exactly
    static constexpr float GRAVITY = -9.81f;             // the settings' default

    void SetUp() override
    {
        PhysicsNodeHooks::install();
        PhysicsSettings settings;
        settings.timestep = TIMESTEP;
        settings.maxIterations = 8;
        ASSERT_TRUE(PhysicsManager::getInstance().initSDK(settings));
        // The holder's context: rigid-body type changes add nodes to it.
        context_ = PhysicsHolder::getPhysicsContext();
        ASSERT_NE(context_->getScene(), nullptr);
        stats_ = context_->getStats();
    }

    void TearDown() override
    {
        // Nodes go first: their objects release their actors into the scene.
        for (TransformGroup* node : nodes_)
            delete node;
        nodes_.clear();
        PhysicsHolder::deletePhysicsContext();
        context_ = nullptr;
        PhysicsManager::getInstance().releaseSDK();
    }

    // A box body of the kind (PhysicsObject::FLAG_STATIC, _DYNAMIC or
    // _KINEMATIC), undamped, in the scene at once; owned by the fixture, or
    // by parent when one is given.
    TransformGroup* makeBody(const std::string& name, unsigned int kindFlag, const Vector3& position,
                             const Vector3& halfExtents = Vector3(0.5f, 0.5f, 0.5f), uint32_t mask = 255,
                             TransformGroup* parent = nullptr)
    {
        TransformGroup* node = new TransformGroup(name);
        if (parent)
            parent->addChild(node);
        else
            nodes_.push_back(node);
        node->setTranslation(position);
        PhysicsRBObject* object = new PhysicsRBObject(node);
        object->flags_ |= kindFlag | PhysicsObject::FLAG_IN_SCENE;
        object->collisionMask_ = mask;
        node->setPhysicsObject(object);
        object->addToScene(context_, createActor(node, kindFlag, halfExtents, mask));
        return node;
    }

    NxActor* createActor(TransformGroup* node, unsigned int kindFlag, const Vector3& halfExtents, uint32_t mask)
    {
        NxBoxShapeDesc box;
        box.dimensions = NxVec3(halfExtents.x, halfExtents.y, halfExtents.z);
        box.groupsMask.bits0 = mask;
        box.userData = node;
        NxBodyDesc bodyDesc;
        // Undamped, a falling body's speed tells the simulated time exactly.
        bodyDesc.linearDamping = 0.0f;
        bodyDesc.angularDamping = 0.0f;
        if (kindFlag == PhysicsObject::FLAG_KINEMATIC)
            bodyDesc.flags |= NX_BF_KINEMATIC;
        NxActorDesc desc;
        desc.shapes.pushBack(&box);
        desc.density = 1.0f;
        if (kindFlag != PhysicsObject::FLAG_STATIC)
            desc.body = &bodyDesc;
        desc.globalPose.setColumnMajor44(node->getWorldMatrix().data());
        desc.userData = node;
        desc.name = node->getName();
        NxActor* actor = context_->getScene()->createActor(desc);
        EXPECT_NE(actor, nullptr);
        return actor;
    }

    // Frames of exactly one substep through the context's per-frame entry.
    void frames(int count)
    {
        for (int i = 0; i < count; ++i)
            context_->update(FRAME_MS);
    }

    static PhysicsRBObject* body(RawTransformGroup* node)
    {
        PhysicsObject* object = node->getPhysicsObject();
        return object && object->isRigidBody() ? static_cast<PhysicsRBObject*>(object) : nullptr;
    }
    static NxActor* actor(RawTransformGroup* node)
    {
        PhysicsRBObject* object = body(node);
        return object ? object->actor_ : nullptr;
    }
    static float worldY(RawTransformGroup* node) { return node->getWorldMatrix().m[13]; }
    static float actorY(RawTransformGroup* node) { return actor(node)->getGlobalPosition().y; }

    PhysicsStats* stats_ = nullptr;
    ScenegraphPhysicsContext* context_ = nullptr;
    // Roots owned by the test, deleted first in TearDown.
    std::vector<TransformGroup*> nodes_;
};
