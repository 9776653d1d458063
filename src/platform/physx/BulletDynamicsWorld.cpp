#include "platform/physx/BulletDynamicsWorld.h"

BulletDynamicsWorld::BulletDynamicsWorld(btDispatcher* dispatcher, btBroadphaseInterface* broadphase,
                                         btConstraintSolver* solver, btCollisionConfiguration* configuration)
    : btDiscreteDynamicsWorld(dispatcher, broadphase, solver, configuration)
{
}

void BulletDynamicsWorld::addRigidBody(btRigidBody* body)
{
    const int before = m_nonStaticRigidBodies.size();
    btDiscreteDynamicsWorld::addRigidBody(body);
    rememberIfAdded(body, before);
}

void BulletDynamicsWorld::addRigidBody(btRigidBody* body, int group, int mask)
{
    const int before = m_nonStaticRigidBodies.size();
    btDiscreteDynamicsWorld::addRigidBody(body, group, mask);
    rememberIfAdded(body, before);
}

void BulletDynamicsWorld::rememberIfAdded(btRigidBody* body, int sizeBefore)
{
    // Bullet appends moving bodies only; a static body leaves the list alone.
    const int last = m_nonStaticRigidBodies.size() - 1;
    if (last >= sizeBefore && m_nonStaticRigidBodies[last] == body) {
        movingIndex_[body] = last;
    }
}

void BulletDynamicsWorld::removeRigidBody(btRigidBody* body)
{
    auto found = movingIndex_.find(body);
    if (found == movingIndex_.end()) {
        // Only addRigidBody puts a body on the moving list, and it was not
        // put there (a static body, or one not in this world): there is
        // nothing to search for.
        btCollisionWorld::removeCollisionObject(body);
        return;
    }
    const int index = found->second;
    movingIndex_.erase(found);
    const int last = m_nonStaticRigidBodies.size() - 1;
    if (index < 0 || index > last || m_nonStaticRigidBodies[index] != body) {
        // The list was changed behind this index's back; search as Bullet does.
        btDiscreteDynamicsWorld::removeRigidBody(body);
        return;
    }
    if (index != last) {
        m_nonStaticRigidBodies.swap(index, last);
        movingIndex_[m_nonStaticRigidBodies[index]] = index;
    }
    m_nonStaticRigidBodies.pop_back();
    btCollisionWorld::removeCollisionObject(body);
}
