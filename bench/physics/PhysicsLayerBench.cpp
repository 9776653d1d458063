// 1,000 falling boxes stepped through our physics layer beside the same
// scene stepped in raw Bullet in the same program (the "ours_over_raw"
// counter is the ratio of their step times; the goal is at most 1.10), and
// 20 four-wheel cars driving through the layer, per step.
#include "platform/physx/NxPhysics.h"

#include <btBulletDynamicsCommon.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

namespace {

constexpr int BOXES = 1000;
constexpr float STEP = 1.0f / 60.0f;
// Every this many steps the pile is rebuilt, so the steps measured are of
// falling, colliding and settling boxes, not sleeping ones.
constexpr int RESTART_STEPS = 120;

btVector3 boxStart(int i)
{
    return btVector3(float(i % 10) * 1.2f - 6.0f, 1.0f + float(i / 100) * 1.2f, float((i / 10) % 10) * 1.2f - 6.0f);
}

// The boxes through our layer, stepped in the fetch (no worker thread).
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
        for (int i = 0; i < BOXES; ++i) {
            NxBoxShapeDesc box;
            box.dimensions.set(0.5f, 0.5f, 0.5f);
            NxBodyDesc body;
            NxActorDesc actor;
            actor.shapes.pushBack(&box);
            actor.body = &body;
            actor.density = 1.0f;
            const btVector3 p = boxStart(i);
            actor.globalPose.t.set(p.x(), p.y(), p.z());
            actors_.push_back(scene_->createActor(actor));
        }
    }
    ~LayerBoxes()
    {
        sdk_->releaseScene(*scene_);
        sdk_->release();
    }
    void step()
    {
        scene_->simulate(STEP);
        scene_->fetchResults(NX_RIGID_BODY_FINISHED, true);
    }
    void restart()
    {
        for (size_t i = 0; i < actors_.size(); ++i) {
            NxMat34 pose;
            const btVector3 p = boxStart(int(i));
            pose.t.set(p.x(), p.y(), p.z());
            actors_[i]->setGlobalPose(pose);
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

// The same scene as a raw Bullet program would build it, with the layer's
// settings: the same broadphase, solver and iterations, plane contact
// points, friction, damping and sleep thresholds.
class RawBoxes {
public:
    RawBoxes()
        : dispatcher_(&configuration_), world_(&dispatcher_, &broadphase_, &solver_, &configuration_),
          box_(btVector3(0.5f, 0.5f, 0.5f)), plane_(btVector3(0.0f, 1.0f, 0.0f), 0.0f)
    {
        configuration_.setPlaneConvexMultipointIterations(3, 3);
        world_.setGravity(btVector3(0.0f, -9.81f, 0.0f));
        world_.setForceUpdateAllAabbs(false);
        world_.getSolverInfo().m_numIterations = 10;
        btRigidBody::btRigidBodyConstructionInfo groundInfo(0.0f, nullptr, &plane_);
        groundInfo.m_friction = 0.5f;
        ground_.reset(new btRigidBody(groundInfo));
        world_.addRigidBody(ground_.get());
        btVector3 inertia;
        box_.calculateLocalInertia(1.0f, inertia);
        for (int i = 0; i < BOXES; ++i) {
            btRigidBody::btRigidBodyConstructionInfo info(1.0f, nullptr, &box_, inertia);
            info.m_startWorldTransform.setIdentity();
            info.m_startWorldTransform.setOrigin(boxStart(i));
            info.m_friction = 0.5f;
            info.m_angularDamping = 0.05f;
            info.m_linearSleepingThreshold = 0.15f;
            info.m_angularSleepingThreshold = 0.14f;
            bodies_.emplace_back(new btRigidBody(info));
            world_.addRigidBody(bodies_.back().get());
        }
    }
    ~RawBoxes()
    {
        for (auto& body : bodies_)
            world_.removeRigidBody(body.get());
        world_.removeRigidBody(ground_.get());
    }
    void step() { world_.stepSimulation(STEP, 8, STEP); }
    void restart()
    {
        for (size_t i = 0; i < bodies_.size(); ++i) {
            btTransform pose;
            pose.setIdentity();
            pose.setOrigin(boxStart(int(i)));
            bodies_[i]->setWorldTransform(pose);
            bodies_[i]->setInterpolationWorldTransform(pose);
            bodies_[i]->setLinearVelocity(btVector3(0.0f, 0.0f, 0.0f));
            bodies_[i]->setAngularVelocity(btVector3(0.0f, 0.0f, 0.0f));
            bodies_[i]->activate(true);
        }
    }

private:
    btDefaultCollisionConfiguration configuration_;
    btCollisionDispatcher dispatcher_;
    btDbvtBroadphase broadphase_;
    btSequentialImpulseConstraintSolver solver_;
    btDiscreteDynamicsWorld world_;
    btBoxShape box_;
    btStaticPlaneShape plane_;
    std::unique_ptr<btRigidBody> ground_;
    std::vector<std::unique_ptr<btRigidBody>> bodies_;
};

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

// Both worlds stepped in turn through the same motion, each step timed on
// its own: "ours_over_raw" is our total step time over raw Bullet's.
void BM_Boxes1000OursOverRaw(benchmark::State& state)
{
    LayerBoxes ours;
    RawBoxes raw;
    double oursSeconds = 0.0;
    double rawSeconds = 0.0;
    int steps = 0;
    for (auto _ : state) {
        if (++steps % RESTART_STEPS == 0) {
            ours.restart();
            raw.restart();
        }
        auto t0 = std::chrono::steady_clock::now();
        ours.step();
        auto t1 = std::chrono::steady_clock::now();
        raw.step();
        auto t2 = std::chrono::steady_clock::now();
        oursSeconds += std::chrono::duration<double>(t1 - t0).count();
        rawSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["ours_ms"] = benchmark::Counter(1000.0 * oursSeconds / double(state.iterations()));
    state.counters["raw_ms"] = benchmark::Counter(1000.0 * rawSeconds / double(state.iterations()));
    state.counters["ours_over_raw"] = benchmark::Counter(rawSeconds > 0.0 ? oursSeconds / rawSeconds : 0.0);
}
BENCHMARK(BM_Boxes1000OursOverRaw)->Unit(benchmark::kMillisecond)->Iterations(600);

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

}  // namespace
