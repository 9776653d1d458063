// 1,000 boxes falling onto a ground plane, stepped through our PhysX-shaped
// layer and through a bare Bullet world set up the way that layer sets up
// its own (same broadphase, solver, iterations, margins, mass, friction,
// damping, sleep thresholds and fixed 1/60 s step), so the ratio of the two
// is the layer's own cost: snapshots, reports, filters and active transforms.
#include "platform/physx/NxPhysics.h"

#include <btBulletDynamicsCommon.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// Two world classes offer the same step() and restart(), and the template stepThousandBoxes drives
// either one, so the loop and the rebuild schedule are identical for both. Each constructor makes
// a ground plane and 1,000 unit boxes at the places dropPosition gives. The physical settings of
// the two classes must be changed together, or the ratio stops measuring the layer alone.
const int BOX_COUNT = 1000;
const float STEP = 1.0f / 60.0f;
// Every 120 steps (2 s) the pile is rebuilt, so the measured steps are of
// falling, colliding and settling boxes, not sleeping ones.
const int STEPS_PER_DROP = 120;

// Units digit picks x, tens digit z and hundreds digit the height: box 237 starts at (2.4, 3.4,
// -2.4). At a spacing of 1.2 the unit boxes start 0.2 apart, without touching.
btVector3 dropPosition(int i)
{
    return btVector3(float(i % 10) * 1.2f - 6.0f, 1.0f + float(i / 100) * 1.2f, float((i / 10) % 10) * 1.2f - 6.0f);
}

class OurBoxWorld {
public:
    OurBoxWorld()
    {
        sdk_ = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION);
        NxSceneDesc desc;
        desc.gravity.set(0.0f, -9.81f, 0.0f);
        desc.flags = NX_SF_ENABLE_ACTIVETRANSFORMS;
        scene_ = sdk_->createScene(desc);
        NxPlaneShapeDesc plane;
        NxActorDesc ground;
        // The descriptors hold plain pointers to one another, so the shape and body descriptors
        // must stay alive until createActor returns.
        ground.shapes.pushBack(&plane);
        scene_->createActor(ground);
        for (int i = 0; i < BOX_COUNT; ++i) {
            NxBoxShapeDesc box;
            box.dimensions.set(0.5f, 0.5f, 0.5f);
            NxBodyDesc body;
            NxActorDesc actor;
            actor.shapes.pushBack(&box);
            actor.body = &body;
            // The dimensions are half-extents, so each box has volume 1 and density 1 gives it
            // mass 1, the mass that RawBoxWorld passes directly.
            actor.density = 1.0f;
            const btVector3 p = dropPosition(i);
            actor.globalPose.t.set(p.x(), p.y(), p.z());
            actors_.push_back(scene_->createActor(actor));
        }
    }
    ~OurBoxWorld()
    {
        sdk_->releaseScene(*scene_);
        sdk_->release();
    }
    void step()
    {
        scene_->simulate(STEP);
        // The true makes the fetch wait for the step to finish, so the whole step falls inside the
        // timed iteration.
        scene_->fetchResults(NX_RIGID_BODY_FINISHED, true);
    }
    void restart()
    {
        for (size_t i = 0; i < actors_.size(); ++i) {
            // Only the translation is set; the rotation relies on a new NxMat34 starting as
            // identity, which stands tumbled boxes upright again.
            NxMat34 pose;
            const btVector3 p = dropPosition(int(i));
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

class RawBoxWorld {
public:
    RawBoxWorld()
    {
        configuration_.reset(new btDefaultCollisionConfiguration());
        configuration_->setPlaneConvexMultipointIterations(3, 3);
        dispatcher_.reset(new btCollisionDispatcher(configuration_.get()));
        broadphase_.reset(new btDbvtBroadphase());
        solver_.reset(new btSequentialImpulseConstraintSolver());
        world_.reset(
            new btDiscreteDynamicsWorld(dispatcher_.get(), broadphase_.get(), solver_.get(), configuration_.get()));
        world_->setGravity(btVector3(0.0f, -9.81f, 0.0f));
        // Bounding boxes of sleeping bodies are not refreshed at each step.
        world_->setForceUpdateAllAabbs(false);
        world_->getSolverInfo().m_numIterations = 10;

        plane_.reset(new btStaticPlaneShape(btVector3(0.0f, 1.0f, 0.0f), 0.0f));
        box_.reset(new btBoxShape(btVector3(0.5f, 0.5f, 0.5f)));
        box_->setMargin(0.04f);
        // Bullet multiplies the two bodies' friction; the layer's default
        // material combines 0.5 with 0.5 to 0.5.
        const float friction = std::sqrt(0.5f);
        // Mass 0 makes the ground a static body in Bullet.
        ground_.reset(new btRigidBody(btRigidBody::btRigidBodyConstructionInfo(0.0f, nullptr, plane_.get())));
        ground_->setFriction(friction);
        world_->addRigidBody(ground_.get());
        btVector3 inertia;
        // All boxes share one shape and mass, so the inertia is worked out once and reused.
        box_->calculateLocalInertia(1.0f, inertia);
        for (int i = 0; i < BOX_COUNT; ++i) {
            btRigidBody::btRigidBodyConstructionInfo info(1.0f, nullptr, box_.get(), inertia);
            info.m_friction = friction;
            info.m_linearDamping = 0.0f;
            info.m_angularDamping = 0.05f;
            info.m_linearSleepingThreshold = 0.15f;
            info.m_angularSleepingThreshold = 0.14f;
            btRigidBody* body = new btRigidBody(info);
            // Placed before it joins the world, so that the broadphase first sees the box at its
            // drop position and not at the origin.
            body->setWorldTransform(btTransform(btQuaternion::getIdentity(), dropPosition(i)));
            world_->addRigidBody(body);
            bodies_.emplace_back(body);
        }
    }
    ~RawBoxWorld()
    {
        // bodies_ and ground_ are destroyed before world_, as they are declared after it, so they
        // must leave the world first or it would be left with dangling pointers.
        for (auto& body : bodies_)
            world_->removeRigidBody(body.get());
        world_->removeRigidBody(ground_.get());
    }
    // The elapsed time equals the fixed step, so each call runs one substep; the limit of 8 is not
    // reached.
    void step() { world_->stepSimulation(STEP, 8, STEP); }
    void restart()
    {
        for (size_t i = 0; i < bodies_.size(); ++i) {
            btRigidBody& body = *bodies_[i];
            body.setWorldTransform(btTransform(btQuaternion::getIdentity(), dropPosition(int(i))));
            // Bullet keeps this second transform apart from the first, and setWorldTransform does
            // not touch it, so it would still hold the old place.
            body.setInterpolationWorldTransform(body.getWorldTransform());
            body.setLinearVelocity(btVector3(0.0f, 0.0f, 0.0f));
            body.setAngularVelocity(btVector3(0.0f, 0.0f, 0.0f));
            // A sleeping body is not moved by the solver; without waking, a settled box would hang
            // at its drop position.
            body.activate(true);
        }
    }

private:
    // Declaration order matters: destruction runs backwards, so the bodies go before their shapes,
    // and the world before the solver, broadphase, dispatcher and configuration it points to.
    std::unique_ptr<btDefaultCollisionConfiguration> configuration_;
    std::unique_ptr<btCollisionDispatcher> dispatcher_;
    std::unique_ptr<btDbvtBroadphase> broadphase_;
    std::unique_ptr<btSequentialImpulseConstraintSolver> solver_;
    std::unique_ptr<btDiscreteDynamicsWorld> world_;
    std::unique_ptr<btCollisionShape> plane_;
    std::unique_ptr<btBoxShape> box_;
    std::unique_ptr<btRigidBody> ground_;
    std::vector<std::unique_ptr<btRigidBody>> bodies_;
};

template <class World> void stepThousandBoxes(benchmark::State& state)
{
    World world;
    int steps = 0;
    for (auto _ : state) {
        // The restart comes before the step it falls on, so the first drop lasts 119 steps and
        // later ones 120. The timer is paused so that the rebuild is not counted.
        if (++steps % STEPS_PER_DROP == 0) {
            state.PauseTiming();
            world.restart();
            state.ResumeTiming();
        }
        world.step();
    }
    state.SetItemsProcessed(state.iterations() * BOX_COUNT);
}

void BM_ThousandBoxesOurLayer(benchmark::State& state)
{
    stepThousandBoxes<OurBoxWorld>(state);
}
BENCHMARK(BM_ThousandBoxesOurLayer)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_ThousandBoxesRawBullet(benchmark::State& state)
{
    stepThousandBoxes<RawBoxWorld>(state);
}
BENCHMARK(BM_ThousandBoxesRawBullet)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace
