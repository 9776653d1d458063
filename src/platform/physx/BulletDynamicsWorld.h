// Bullet's discrete dynamics world, with its moving bodies indexed.
//
// Bullet removes a body from its list of moving bodies by a linear search,
// so taking N bodies out of a scene of N costs N x N, and so does refreshing
// the pairs of many bodies (a remove and an add each). This world keeps each
// moving body's place in that list; removal swaps the last body into the gap,
// exactly as Bullet's own removal does, so the list's order is unchanged.
#pragma once

#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <unordered_map>

ATTRIBUTE_ALIGNED16(class) BulletDynamicsWorld : public btDiscreteDynamicsWorld {
public:
    BT_DECLARE_ALIGNED_ALLOCATOR();

    BulletDynamicsWorld(btDispatcher* dispatcher, btBroadphaseInterface* broadphase,
                        btConstraintSolver* solver, btCollisionConfiguration* configuration);

    void addRigidBody(btRigidBody* body) override;
    void addRigidBody(btRigidBody* body, int group, int mask) override;
    void removeRigidBody(btRigidBody* body) override;

private:
    void rememberIfAdded(btRigidBody* body, int sizeBefore);

    std::unordered_map<const btRigidBody*, int> movingIndex_;
};
