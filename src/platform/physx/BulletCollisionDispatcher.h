// Bullet's collision dispatcher, with each new manifold's matching and
// breaking distance bound by the thinnest of its two shapes.
//
// Bullet sets a manifold's breaking threshold from the size of the shapes
// (a fiftieth of the radius that bounds each), and the manifold takes any
// point found within that distance of one it holds for the same point. For
// a slender body that distance passes its thickness: a 6 m rod 5 cm thick
// gets 6 cm, so the two corners across the rod merge into one point, and
// nothing stops the rod rolling about its length (it rolled for ever, and
// with one point sank through a triangle-mesh floor). The distance is kept
// below a tenth of the moving shape's smallest extent; grounds (planes,
// meshes, height fields, static bodies) leave it to the body.
#pragma once

#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>

class btCollisionObject;
class btCollisionShape;

class BulletCollisionDispatcher : public btCollisionDispatcher {
public:
    explicit BulletCollisionDispatcher(btCollisionConfiguration* configuration);

    btPersistentManifold* getNewManifold(const btCollisionObject* body0, const btCollisionObject* body1) override;

    // The breaking threshold of a manifold between the two objects: Bullet's
    // size-relative one, bound by the thinner shape (metres).
    static btScalar breakingThreshold(const btCollisionObject& body0, const btCollisionObject& body1);
    // The least extent of a convex shape or of the convex parts of a
    // compound, along its own axes (metres); BT_LARGE_FLOAT for grounds.
    static btScalar smallestExtent(const btCollisionShape& shape);
};
