// Ground ends of contact points follow the body: see the header.
#include "platform/physx/BulletGroundPointFollower.h"

#include <BulletCollision/BroadphaseCollision/btBroadphaseProxy.h>
#include <BulletCollision/CollisionDispatch/btCollisionObject.h>
#include <BulletCollision/CollisionShapes/btCollisionShape.h>
#include <BulletCollision/NarrowPhaseCollision/btPersistentManifold.h>

namespace {

// Bullet's own box-on-plane contacts add one point a step (the deepest
// corner, and a few more from tilted copies of the box only while fewer
// than three are kept). A point's ground end stays where it was found, and
// Bullet drops a point once its two ends have moved apart sideways by the
// breaking threshold (about a centimetre for a small box): a box sliding
// faster than that a step keeps one or two corners, rocks on them, and
// slides at 85 to 95 % of the rate friction lets it (the solver honours
// Coulomb on each point: what goes wrong is which points there are). The
// ground's end is where a fresh query of a flat ground would put it, so it
// is moved there and the point lives as long as the corner touches. Boxes
// and hulls on triangle meshes lose their points the same way where face
// contacts do not apply (over more triangles than those take).
bool followsOwnContacts(const btCollisionShape& ground, const btCollisionShape& body)
{
    const int groundType = ground.getShapeType();
    const int bodyType = body.getShapeType();
    if (groundType == STATIC_PLANE_PROXYTYPE) {
        return bodyType == BOX_SHAPE_PROXYTYPE;
    }
    const bool mesh = groundType == TRIANGLE_MESH_SHAPE_PROXYTYPE || groundType == SCALED_TRIANGLE_MESH_SHAPE_PROXYTYPE;
    return mesh && (bodyType == BOX_SHAPE_PROXYTYPE || bodyType == CONVEX_HULL_SHAPE_PROXYTYPE);
}

}

void BulletGroundPointFollower::follow(btPersistentManifold& manifold)
{
    const btCollisionObject* a = manifold.getBody0();
    const btCollisionObject* b = manifold.getBody1();
    const bool groundIsB = b->isStaticObject() && !a->isStaticOrKinematicObject();
    const bool groundIsA = a->isStaticObject() && !b->isStaticOrKinematicObject();
    if (!groundIsA && !groundIsB) {
        return;
    }
    const btCollisionObject* ground = groundIsB ? b : a;
    const btCollisionObject* body = groundIsB ? a : b;
    if (!followsOwnContacts(*ground->getCollisionShape(), *body->getCollisionShape())) {
        return;
    }
    // Only points that have moved sideways by a quarter of the threshold
    // are moved: a body at rest keeps the ground ends it settled on, so that
    // a corner creeping away from its place is dropped and found anew
    // (following every point, small boxes on meshes far out settled late
    // and a crate over a slab's edge crept). Waiting for half the threshold
    // is too late: a 1 m crate sliding on a mesh incline lost its rear
    // corners first and rode on its front edge.
    const btScalar keep = 0.25f * manifold.getContactBreakingThreshold();
    for (int i = 0; i < manifold.getNumContacts(); ++i) {
        btManifoldPoint& point = manifold.getContactPoint(i);
        // Bullet's convention: the point on A is the point on B plus the
        // normal (on B, towards A) times the distance.
        const btVector3 onA = a->getWorldTransform() * point.m_localPointA;
        const btVector3 onB = b->getWorldTransform() * point.m_localPointB;
        const btVector3& normal = point.m_normalWorldOnB;
        const btScalar distance = (onA - onB).dot(normal);
        const btVector3 sideways = onA - onB - normal * distance;
        if (sideways.length2() < keep * keep) {
            continue;
        }
        if (groundIsB) {
            point.m_positionWorldOnB = onA - normal * distance;
            point.m_localPointB = b->getWorldTransform().invXform(point.m_positionWorldOnB);
        } else {
            point.m_positionWorldOnA = onB + normal * distance;
            point.m_localPointA = a->getWorldTransform().invXform(point.m_positionWorldOnA);
        }
    }
}
