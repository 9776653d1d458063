// 1,000 falling boxes stepped through our physics layer beside the same
// scene stepped in raw Bullet in the same program (the "ours_over_raw"
// counter is the median ratio of their rounds' times; the goal is at most
// 1.10), 20
// four-wheel cars driving through the layer, and 900 boxes or barrels
// resting on a flat terrain and on a plane, per step.
#include "LayerBoxes.h"
#include "RawBoxes.h"
#include "RestingScenes.h"

#include "platform/physx/NxPhysics.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

using boxpile::BOXES;
using boxpile::RESTART_STEPS;
using boxpile::STEP;
using restingscenes::SETTLE_STEPS;
using restingscenes::addAwakeBox;
using restingscenes::addTerrain;

template <typename World>
void stepBoxes(benchmark::State& state)
{
    World world;
    int steps = 0;
    for (auto _ : state) {
        if (++steps % RESTART_STEPS == 0) {
            state.PauseTiming();
            world.restart();
            state.ResumeTiming();
        }
        world.step();
    }
    state.SetItemsProcessed(state.iterations() * BOXES);
}

void BM_Boxes1000OurLayerInFetch(benchmark::State& state) { stepBoxes<LayerBoxes>(state); }
BENCHMARK(BM_Boxes1000OurLayerInFetch)->Unit(benchmark::kMillisecond);

void BM_Boxes1000RawBulletSameSettings(benchmark::State& state) { stepBoxes<RawBoxes>(state); }
BENCHMARK(BM_Boxes1000RawBulletSameSettings)->Unit(benchmark::kMillisecond);

// The thread's CPU time in seconds: time the kernel gave other processes
// on a busy machine is not in it.
double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + 1e-9 * double(now.tv_nsec);
}

// Both worlds stepped by turns through the same motion, a step of ours and
// then the same step of raw Bullet's, each timed on the thread's CPU clock;
// one iteration is a round of the pile (rebuilt, then RESTART_STEPS steps
// of each). "ours_over_raw" is the median over the rounds of our round's
// time over raw Bullet's: on a shared machine a burst of load falls on both
// sides' steps of a round alike, and a round it hits harder than the rest
// is left out by the median, where it moves the fastest of separately timed
// runs by as much as it lasts. "ours_ms" and "raw_ms" are the mean step
// times.
void BM_Boxes1000OursOverRaw(benchmark::State& state)
{
    LayerBoxes ours;
    RawBoxes raw;
    double oursSeconds = 0.0;
    double rawSeconds = 0.0;
    std::vector<double> ratios;
    for (auto _ : state) {
        ours.restart();
        raw.restart();
        double oursRound = 0.0;
        double rawRound = 0.0;
        for (int step = 0; step < RESTART_STEPS; ++step) {
            const double t0 = threadSeconds();
            ours.step();
            const double t1 = threadSeconds();
            raw.step();
            const double t2 = threadSeconds();
            oursRound += t1 - t0;
            rawRound += t2 - t1;
        }
        oursSeconds += oursRound;
        rawSeconds += rawRound;
        if (rawRound > 0.0) {
            ratios.push_back(oursRound / rawRound);
        }
    }
    const double steps = double(state.iterations()) * double(RESTART_STEPS);
    std::sort(ratios.begin(), ratios.end());
    const double median = ratios.empty() ? 0.0
                        : ratios.size() % 2 == 1 ? ratios[ratios.size() / 2]
                                                 : 0.5 * (ratios[ratios.size() / 2 - 1] + ratios[ratios.size() / 2]);
    state.counters["ours_ms"] = benchmark::Counter(1000.0 * oursSeconds / steps);
    state.counters["raw_ms"] = benchmark::Counter(1000.0 * rawSeconds / steps);
    state.counters["ours_over_raw"] = benchmark::Counter(median);
}
// 15 rounds a side: 1,800 steps of each, about 8 s.
BENCHMARK(BM_Boxes1000OursOverRaw)->Unit(benchmark::kMillisecond)->Iterations(15);

// 20 cars of 200 kg on four wheels each, driving and steering in a row on a
// ground plane, through the layer; one iteration is one step.
void BM_TwentyFourWheelCarsPerStep(benchmark::State& state)
{
    NxPhysicsSDK* sdk = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION);
    NxSceneDesc sceneDesc;
    sceneDesc.gravity.set(0.0f, -9.81f, 0.0f);
    sceneDesc.flags = NX_SF_ENABLE_ACTIVETRANSFORMS;
    NxScene* scene = sdk->createScene(sceneDesc);
    NxPlaneShapeDesc plane;
    NxActorDesc ground;
    ground.shapes.pushBack(&plane);
    scene->createActor(ground);
    const float mounts[4][2] = {{-1.0f, -1.5f}, {1.0f, -1.5f}, {-1.0f, 1.5f}, {1.0f, 1.5f}};
    std::vector<NxWheelShape*> wheels;
    for (int car = 0; car < 20; ++car) {
        NxBoxShapeDesc chassis;
        chassis.dimensions.set(1.0f, 0.25f, 2.0f);
        chassis.density = 50.0f;
        NxBodyDesc body;
        NxActorDesc actor;
        actor.shapes.pushBack(&chassis);
        actor.body = &body;
        actor.density = 1.0f;
        actor.globalPose.t.set(float(car) * 4.0f - 40.0f, 0.95f, 0.0f);
        NxActor* created = scene->createActor(actor);
        for (const auto& mount : mounts) {
            NxWheelShapeDesc wheel;
            wheel.localPose.t.set(mount[0], -0.25f, mount[1]);
            wheel.radius = 0.4f;
            wheel.suspensionTravel = 0.4f;
            wheel.suspension = NxSpringDesc(5000.0f, 1000.0f, 0.0f);
            wheel.inverseWheelMass = 0.1f;
            NxShape* shape = created->createShape(wheel);
            wheels.push_back(shape != nullptr ? shape->isWheel() : nullptr);
        }
    }
    int steps = 0;
    for (auto _ : state) {
        // Drive, then steer, by turns: the tires work in every step.
        const bool steering = (steps++ / 120) % 2 == 1;
        for (size_t i = 0; i < wheels.size(); ++i) {
            if (wheels[i] == nullptr)
                continue;
            const bool front = i % 4 >= 2;
            wheels[i]->setMotorTorque(front ? 0.0f : 150.0f);
            wheels[i]->setBrakeTorque(0.0f);
            wheels[i]->setSteerAngle(front && steering ? 0.3f : 0.0f);
        }
        scene->simulate(STEP);
        scene->fetchResults(NX_RIGID_BODY_FINISHED, true);
    }
    state.SetItemsProcessed(state.iterations() * 20);
    sdk->releaseScene(*scene);
    sdk->release();
}
BENCHMARK(BM_TwentyFourWheelCarsPerStep)->Unit(benchmark::kMicrosecond);

// Steps the scene until its bodies have landed, then times one step an
// iteration; the scene and its SDK are released.
void timeRestingScene(benchmark::State& state, NxPhysicsSDK* sdk, NxScene* scene, int settleSteps, int bodies)
{
    for (int i = 0; i < settleSteps; ++i) {
        scene->simulate(STEP);
        scene->fetchResults(NX_RIGID_BODY_FINISHED, true);
    }
    for (auto _ : state) {
        scene->simulate(STEP);
        scene->fetchResults(NX_RIGID_BODY_FINISHED, true);
    }
    state.SetItemsProcessed(state.iterations() * bodies);
    sdk->releaseScene(*scene);
    sdk->release();
}

// 900 boxes resting on the flat terrain, kept awake; one iteration is one
// step.
void BM_Boxes900RestingOnTerrainPerStep(benchmark::State& state)
{
    NxPhysicsSDK* sdk = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION);
    timeRestingScene(state, sdk, restingscenes::boxesResting(sdk, true), SETTLE_STEPS, restingscenes::BODIES);
}
BENCHMARK(BM_Boxes900RestingOnTerrainPerStep)->Unit(benchmark::kMillisecond);

// The same 900 boxes resting on a ground plane: what the terrain's rows
// above are measured against (the goal: terrain at most 2.5 x the plane).
void BM_Boxes900RestingOnPlanePerStep(benchmark::State& state)
{
    NxPhysicsSDK* sdk = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION);
    timeRestingScene(state, sdk, restingscenes::boxesResting(sdk, false), SETTLE_STEPS, restingscenes::BODIES);
}
BENCHMARK(BM_Boxes900RestingOnPlanePerStep)->Unit(benchmark::kMillisecond);

// 900 upright barrels on the flat terrain or on a plane, kept awake; one
// iteration is one step.
void BM_Barrels900RestingOnTerrainPerStep(benchmark::State& state)
{
    NxPhysicsSDK* sdk = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION);
    timeRestingScene(state, sdk, restingscenes::barrelsResting(sdk, true), SETTLE_STEPS, restingscenes::BODIES);
}
BENCHMARK(BM_Barrels900RestingOnTerrainPerStep)->Unit(benchmark::kMillisecond);
void BM_Barrels900RestingOnPlanePerStep(benchmark::State& state)
{
    NxPhysicsSDK* sdk = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION);
    timeRestingScene(state, sdk, restingscenes::barrelsResting(sdk, false), SETTLE_STEPS, restingscenes::BODIES);
}
BENCHMARK(BM_Barrels900RestingOnPlanePerStep)->Unit(benchmark::kMillisecond);

// 900 crates of 4 x 1 x 4 m, 5 m apart, each dropped onto a peak of 0.3 m
// (one raised sample) of a height field of 151 x 151 samples 1 m apart, so
// each rests tilted on its peak and one edge: the peaks' contacts are worked
// out every step. Kept awake; one iteration is one step.
void BM_Crates900RestingOnPeaksPerStep(benchmark::State& state)
{
    NxPhysicsSDK* sdk = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION);
    NxSceneDesc sceneDesc;
    sceneDesc.gravity.set(0.0f, -9.81f, 0.0f);
    sceneDesc.flags = NX_SF_ENABLE_ACTIVETRANSFORMS;
    NxScene* scene = sdk->createScene(sceneDesc);
    const NxU32 n = 151;
    // Crate i stands over sample (3 + 5 (i % 30), 3 + 5 (i / 30)).
    auto isPeak = [](NxU32 row, NxU32 column) {
        return row >= 3 && column >= 3 && (row - 3) % 5 == 0 && (column - 3) % 5 == 0 && row < 150 && column < 150;
    };
    std::vector<NxHeightFieldSample> samples(n * n);
    for (NxU32 row = 0; row < n; ++row) {
        for (NxU32 column = 0; column < n; ++column) {
            NxHeightFieldSample& sample = samples[row * n + column];
            std::memset(&sample, 0, sizeof(sample));
            sample.height = NxI16(isPeak(row, column) ? -32767 + 30 : -32767);
            sample.tessFlag = (row + column) % 2;
        }
    }
    addTerrain(sdk, scene, samples, n, 1.0f);
    // A little off each peak, so that it tips one way.
    for (int i = 0; i < 900; ++i)
        addAwakeBox(scene, NxVec3(2.0f, 0.5f, 2.0f),
                    NxVec3(-72.0f + 5.0f * float(i % 30) + 0.3f, 0.85f, -72.0f + 5.0f * float(i / 30) + 0.1f));
    timeRestingScene(state, sdk, scene, 180, 900);
}
BENCHMARK(BM_Crates900RestingOnPeaksPerStep)->Unit(benchmark::kMillisecond);

}  // namespace
