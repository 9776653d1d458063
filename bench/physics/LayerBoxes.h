// The box pile through our layer, stepped in the fetch (no worker thread),
// with active transforms on as the engine's scenes have them.
#pragma once

#include "BoxPile.h"

#include "platform/physx/NxPhysics.h"

#include <vector>

// Builds a ground plane and the boxes of boxpile in one scene, then lets a caller advance them
// with step() and put them back with restart(). The caller decides when to restart; nothing here
// counts steps. The SDK and scene live as long as the object, and the actor pointers are kept only
// for restarting.
class LayerBoxes {
public:
    LayerBoxes()
    {
        sdk_ = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION);
        NxSceneDesc desc;
        desc.gravity.set(0.0f, -9.81f, 0.0f);
        desc.flags = NX_SF_ENABLE_ACTIVETRANSFORMS;
        scene_ = sdk_->createScene(desc);
        NxPlaneShapeDesc plane;
        NxActorDesc ground;
        ground.shapes.pushBack(&plane);
        scene_->createActor(ground);
        for (int i = 0; i < boxpile::BOXES; ++i) {
            NxBoxShapeDesc box;
            box.dimensions.set(0.5f, 0.5f, 0.5f);
            NxBodyDesc body;
            NxActorDesc actor;
            actor.shapes.pushBack(&box);
            actor.body = &body;
            // Half-extents of 0.5 give volume 1, so density 1 means mass 1.
            actor.density = 1.0f;
            const btVector3 p = boxpile::boxStart(i);
            actor.globalPose.t.set(p.x(), p.y(), p.z());
            actors_.push_back(scene_->createActor(actor));
        }
    }
    ~LayerBoxes()
    {
        sdk_->releaseScene(*scene_);
        sdk_->release();
    }
    // The destructor releases the scene and SDK, so a copy would release them twice.
    LayerBoxes(const LayerBoxes&) = delete;
    LayerBoxes& operator=(const LayerBoxes&) = delete;

    void step()
    {
        scene_->simulate(boxpile::STEP);
        scene_->fetchResults(NX_RIGID_BODY_FINISHED, true);
    }
    void restart()
    {
        for (size_t i = 0; i < actors_.size(); ++i) {
            NxMat34 pose;
            const btVector3 p = boxpile::boxStart(int(i));
            pose.t.set(p.x(), p.y(), p.z());
            actors_[i]->setGlobalPose(pose);
            // Clearing both velocities stops the boxes from carrying the last fall's motion into
            // the new one.
            actors_[i]->setLinearVelocity(NxVec3(0.0f, 0.0f, 0.0f));
            actors_[i]->setAngularVelocity(NxVec3(0.0f, 0.0f, 0.0f));
            actors_[i]->wakeUp();
        }
    }

private:
    NxPhysicsSDK* sdk_;
    NxScene* scene_;
    std::vector<NxActor*> actors_;
};
