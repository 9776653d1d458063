// The dynamics world that finds its moving bodies by index: after any
// sequence of bodies added, removed and added again, its lists hold the
// same bodies in the same order as Bullet's own world given the same calls,
// so the simulation's order does not change with it.
#include "platform/physx/BulletDynamicsWorld.h"

#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletCollision/CollisionDispatch/btDefaultCollisionConfiguration.h>
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletDynamics/ConstraintSolver/btSequentialImpulseConstraintSolver.h>
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

namespace {

// One world with its parts, of either kind.
template <typename World>
struct WorldParts {
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    World world{&dispatcher, &broadphase, &solver, &configuration};
};

struct Bodies {
    btBoxShape shape{btVector3(0.5f, 0.5f, 0.5f)};
    std::vector<std::unique_ptr<btRigidBody>> list;

    explicit Bodies(int count)
    {
        for (int i = 0; i < count; ++i) {
            // Every third body is static: Bullet keeps those off its moving list.
            const btScalar mass = i % 3 == 0 ? 0.0f : 1.0f;
            btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, &shape, btVector3(0, 0, 0));
            info.m_startWorldTransform.setOrigin(btVector3(btScalar(i) * 2.0f, 0.0f, 0.0f));
            list.emplace_back(new btRigidBody(info));
        }
    }
};

std::vector<int> indicesOf(const btAlignedObjectArray<btRigidBody*>& bodies, const Bodies& all)
{
    std::vector<int> result;
    for (int i = 0; i < bodies.size(); ++i) {
        for (size_t j = 0; j < all.list.size(); ++j) {
            if (all.list[j].get() == bodies[i]) {
                result.push_back(int(j));
            }
        }
    }
    return result;
}

TEST(BulletDynamicsWorldTest, MovingBodiesKeepBulletsOrderThroughAddsAndRemoves)
{
    WorldParts<btDiscreteDynamicsWorld> reference;
    WorldParts<BulletDynamicsWorld> indexed;
    Bodies referenceBodies(40);
    Bodies indexedBodies(40);
    std::vector<bool> inWorld(40, false);
    std::mt19937 random(11);
    for (int step = 0; step < 2000; ++step) {
        const int i = int(random() % 40);
        if (inWorld[size_t(i)]) {
            reference.world.removeRigidBody(referenceBodies.list[size_t(i)].get());
            // Half the removals come the way a scene's teardown sends them.
            if (step % 2 == 0) {
                indexed.world.removeRigidBody(indexedBodies.list[size_t(i)].get());
            } else {
                indexed.world.removeCollisionObject(indexedBodies.list[size_t(i)].get());
            }
        } else if (step % 5 == 0) {
            reference.world.addRigidBody(referenceBodies.list[size_t(i)].get(), 1, -1);
            indexed.world.addRigidBody(indexedBodies.list[size_t(i)].get(), 1, -1);
        } else {
            reference.world.addRigidBody(referenceBodies.list[size_t(i)].get());
            indexed.world.addRigidBody(indexedBodies.list[size_t(i)].get());
        }
        inWorld[size_t(i)] = !inWorld[size_t(i)];
        ASSERT_EQ(indicesOf(reference.world.getNonStaticRigidBodies(), referenceBodies),
                  indicesOf(indexed.world.getNonStaticRigidBodies(), indexedBodies))
            << "step " << step;
        ASSERT_EQ(reference.world.getNumCollisionObjects(), indexed.world.getNumCollisionObjects());
    }
    // Removing a body that is not in the world changes nothing.
    for (int i = 0; i < 40; ++i) {
        if (!inWorld[size_t(i)]) {
            indexed.world.removeRigidBody(indexedBodies.list[size_t(i)].get());
        }
    }
    EXPECT_EQ(indicesOf(reference.world.getNonStaticRigidBodies(), referenceBodies),
              indicesOf(indexed.world.getNonStaticRigidBodies(), indexedBodies));
    for (int i = 0; i < 40; ++i) {
        if (inWorld[size_t(i)]) {
            reference.world.removeRigidBody(referenceBodies.list[size_t(i)].get());
            indexed.world.removeRigidBody(indexedBodies.list[size_t(i)].get());
        }
    }
    EXPECT_EQ(0, indexed.world.getNonStaticRigidBodies().size());
    EXPECT_EQ(0, indexed.world.getNumCollisionObjects());
}

}  // namespace
