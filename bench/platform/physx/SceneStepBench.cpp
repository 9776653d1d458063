// Stepping cost of a scene of 1,000 boxes (falling, or static), and ray
// casts into it.
#include "platform/physx/NxPhysics.h"

#include "support/BenchSink.h"

#include <benchmark/benchmark.h>

namespace {

// 1,000 one-metre boxes in a 10 x 10 x 10 block above a ground plane,
// spaced so that they fall, collide and pile up; or the same boxes static.
class BoxWorld {
public:
    explicit BoxWorld(NxU32 sceneFlags, bool dynamic = true)
    {
        sdk_ = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION);
        NxSceneDesc desc;
        desc.gravity.set(0.0f, -9.81f, 0.0f);
        desc.flags = sceneFlags;
        scene_ = sdk_->createScene(desc);
        NxPlaneShapeDesc plane;
        NxActorDesc ground;
        ground.shapes.pushBack(&plane);
        scene_->createActor(ground);
        for (int i = 0; i < 1000; ++i) {
            NxBoxShapeDesc box;
            box.dimensions.set(0.5f, 0.5f, 0.5f);
            NxBodyDesc body;
            NxActorDesc actor;
            actor.shapes.pushBack(&box);
            actor.body = dynamic ? &body : nullptr;
            actor.density = 1.0f;
            actor.globalPose.t.set(float(i % 10) * 1.2f - 6.0f, 1.0f + float(i / 100) * 1.2f,
                                   float((i / 10) % 10) * 1.2f - 6.0f);
            actors_.push_back(scene_->createActor(actor));
        }
    }
    ~BoxWorld()
    {
        sdk_->releaseScene(*scene_);
        sdk_->release();
    }
    void step()
    {
        scene_->simulate(1.0f / 60.0f);
        scene_->fetchResults(NX_RIGID_BODY_FINISHED, true);
    }
    // Puts every box back into the falling block, awake.
    void restart()
    {
        for (size_t i = 0; i < actors_.size(); ++i) {
            NxMat34 pose;
            pose.t.set(float(i % 10) * 1.2f - 6.0f, 1.0f + float(i / 100) * 1.2f, float((i / 10) % 10) * 1.2f - 6.0f);
            actors_[i]->setGlobalPose(pose);
            actors_[i]->setLinearVelocity(NxVec3(0.0f, 0.0f, 0.0f));
            actors_[i]->setAngularVelocity(NxVec3(0.0f, 0.0f, 0.0f));
            actors_[i]->wakeUp();
        }
    }

    NxPhysicsSDK* sdk_;
    NxScene* scene_;
    std::vector<NxActor*> actors_;
};

void stepThousandBoxes(benchmark::State& state, NxU32 sceneFlags)
{
    BoxWorld world(sceneFlags);
    int steps = 0;
    for (auto _ : state) {
        // Every 120 steps (2 s) the pile is rebuilt, so the measured steps
        // are of falling, colliding and settling boxes, not sleeping ones.
        if (++steps % 120 == 0) {
            state.PauseTiming();
            world.restart();
            state.ResumeTiming();
        }
        world.step();
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}

void BM_ThousandBoxesStepOnWorkerThread(benchmark::State& state)
{
    stepThousandBoxes(state, NX_SF_SIMULATE_SEPARATE_THREAD | NX_SF_ENABLE_ACTIVETRANSFORMS);
}
BENCHMARK(BM_ThousandBoxesStepOnWorkerThread)->Unit(benchmark::kMillisecond);

void BM_ThousandBoxesStepInFetch(benchmark::State& state)
{
    stepThousandBoxes(state, NX_SF_ENABLE_ACTIVETRANSFORMS);
}
BENCHMARK(BM_ThousandBoxesStepInFetch)->Unit(benchmark::kMillisecond);

// A threaded scene of static shapes only (a level before anything in it
// moves) steps on the calling thread: the cost of that step.
void BM_ThousandStaticBoxesStep(benchmark::State& state)
{
    BoxWorld world(NX_SF_SIMULATE_SEPARATE_THREAD | NX_SF_ENABLE_ACTIVETRANSFORMS, false);
    for (auto _ : state) {
        world.step();
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_ThousandStaticBoxesStep)->Unit(benchmark::kMicrosecond);

class CountHits : public NxUserRaycastReport {
public:
    bool onHit(const NxRaycastHit&) override { return true; }
};

void BM_RaycastAllThroughThousandBoxes(benchmark::State& state)
{
    BoxWorld world(NX_SF_SIMULATE_SEPARATE_THREAD);
    CountHits report;
    NxRay ray(NxVec3(-10.0f, 2.2f, 0.1f), NxVec3(1.0f, 0.0f, 0.0f));
    for (auto _ : state) {
        BenchSink::keep(world.scene_->raycastAllShapes(ray, report, NX_ALL_SHAPES));
    }
}
BENCHMARK(BM_RaycastAllThroughThousandBoxes)->Unit(benchmark::kMicrosecond);

}
