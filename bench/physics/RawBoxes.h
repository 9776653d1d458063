// The box pile as a raw Bullet program would build it, with the layer's
// settings: the same broadphase, solver and iterations, plane and hull
// contact points, friction, damping and sleep thresholds.
#pragma once

#include "BoxPile.h"

#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <memory>
#include <vector>

class RawBoxes {
public:
    RawBoxes()
        : dispatcher_(&configuration_), world_(&dispatcher_, &broadphase_, &solver_, &configuration_),
          box_(btVector3(0.5f, 0.5f, 0.5f)), plane_(btVector3(0.0f, 1.0f, 0.0f), 0.0f)
    {
        configuration_.setPlaneConvexMultipointIterations(3, 3);
        configuration_.setConvexConvexMultipointIterations(3, 3);
        world_.setGravity(btVector3(0.0f, -9.81f, 0.0f));
        world_.setForceUpdateAllAabbs(false);
        world_.getSolverInfo().m_numIterations = 10;
        btRigidBody::btRigidBodyConstructionInfo groundInfo(0.0f, nullptr, &plane_);
        groundInfo.m_friction = FRICTION;
        ground_.reset(new btRigidBody(groundInfo));
        world_.addRigidBody(ground_.get());
        btVector3 inertia;
        box_.calculateLocalInertia(1.0f, inertia);
        for (int i = 0; i < boxpile::BOXES; ++i) {
            btRigidBody::btRigidBodyConstructionInfo info(1.0f, nullptr, &box_, inertia);
            info.m_startWorldTransform.setIdentity();
            info.m_startWorldTransform.setOrigin(boxpile::boxStart(i));
            info.m_friction = FRICTION;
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
    RawBoxes(const RawBoxes&) = delete;
    RawBoxes& operator=(const RawBoxes&) = delete;

    void step() { world_.stepSimulation(boxpile::STEP, 8, boxpile::STEP); }
    void restart()
    {
        for (size_t i = 0; i < bodies_.size(); ++i) {
            btTransform pose;
            pose.setIdentity();
            pose.setOrigin(boxpile::boxStart(int(i)));
            bodies_[i]->setWorldTransform(pose);
            bodies_[i]->setInterpolationWorldTransform(pose);
            bodies_[i]->setLinearVelocity(btVector3(0.0f, 0.0f, 0.0f));
            bodies_[i]->setAngularVelocity(btVector3(0.0f, 0.0f, 0.0f));
            bodies_[i]->activate(true);
        }
    }

private:
    // The layer's default material combines 0.5 and 0.5 to their average,
    // 0.5; Bullet multiplies the two bodies' frictions, so each takes the
    // root (0.25 would let the raw pile slide and settle differently).
    static inline const btScalar FRICTION = std::sqrt(btScalar(0.5f));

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
