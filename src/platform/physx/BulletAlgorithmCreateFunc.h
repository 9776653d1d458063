// The factory Bullet's dispatcher calls for a pair of shape types: builds
// one of our collision algorithms in the dispatcher's pool, told whether the
// pair arrives in the other order.
#pragma once

#include <BulletCollision/CollisionDispatch/btCollisionCreateFunc.h>
#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>

#include <new>

template <class Algorithm>
struct BulletAlgorithmCreateFunc : public btCollisionAlgorithmCreateFunc {
    explicit BulletAlgorithmCreateFunc(bool swapped) { m_swapped = swapped; }

    btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& ci,
                                                   const btCollisionObjectWrapper* body0,
                                                   const btCollisionObjectWrapper* body1) override
    {
        void* memory = ci.m_dispatcher1->allocateCollisionAlgorithm(sizeof(Algorithm));
        return new (memory) Algorithm(ci, body0, body1, m_swapped);
    }
};
