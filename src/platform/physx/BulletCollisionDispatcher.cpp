// The thinnest-shape bound on manifold thresholds: see the header.
#include "platform/physx/BulletCollisionDispatcher.h"

#include <BulletCollision/CollisionDispatch/btCollisionObject.h>
#include <BulletCollision/CollisionShapes/btCollisionShape.h>
#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <BulletCollision/NarrowPhaseCollision/btPersistentManifold.h>

#include <algorithm>

namespace {

// The share of a shape's smallest extent its points may lie apart and
// still be taken for one: a tenth keeps apart the two edges of the face a
// twelve-sided barrel lies on (a quarter of its radius apart).
const btScalar kExtentShare = 0.1f;

}

BulletCollisionDispatcher::BulletCollisionDispatcher(btCollisionConfiguration* configuration)
    : btCollisionDispatcher(configuration)
{
}

btPersistentManifold* BulletCollisionDispatcher::getNewManifold(const btCollisionObject* body0,
                                                                const btCollisionObject* body1)
{
    btPersistentManifold* manifold = btCollisionDispatcher::getNewManifold(body0, body1);
    if (manifold != nullptr && body0 != nullptr && body1 != nullptr) {
        manifold->setContactBreakingThreshold(breakingThreshold(*body0, *body1));
    }
    return manifold;
}

btScalar BulletCollisionDispatcher::breakingThreshold(const btCollisionObject& body0, const btCollisionObject& body1)
{
    const btCollisionShape& shape0 = *body0.getCollisionShape();
    const btCollisionShape& shape1 = *body1.getCollisionShape();
    const btScalar usual = std::min(shape0.getContactBreakingThreshold(gContactBreakingThreshold),
                                    shape1.getContactBreakingThreshold(gContactBreakingThreshold));
    // Only a moving body's extent counts: a thin static plate is a ground
    // like any other, and its points are the body's.
    const btScalar thinnest = std::min(body0.isStaticOrKinematicObject() ? BT_LARGE_FLOAT : smallestExtent(shape0),
                                       body1.isStaticOrKinematicObject() ? BT_LARGE_FLOAT : smallestExtent(shape1));
    return std::min(usual, kExtentShare * thinnest);
}

btScalar BulletCollisionDispatcher::smallestExtent(const btCollisionShape& shape)
{
    if (shape.isCompound()) {
        const btCompoundShape& compound = static_cast<const btCompoundShape&>(shape);
        btScalar least = BT_LARGE_FLOAT;
        for (int i = 0; i < compound.getNumChildShapes(); ++i) {
            least = std::min(least, smallestExtent(*compound.getChildShape(i)));
        }
        return least;
    }
    if (!shape.isConvex()) {
        return BT_LARGE_FLOAT;
    }
    btTransform identity;
    identity.setIdentity();
    btVector3 low, high;
    shape.getAabb(identity, low, high);
    const btVector3 extent = high - low;
    return std::max(btScalar(0.0f), std::min(extent.x(), std::min(extent.y(), extent.z())));
}
