// Dynamic convex shapes on flat static grounds: hulls on a plane or a
// static box, and spheres and capsules on a static box. Their contacts are the shape's touching
// points on the ground's face (BulletFaceContactGenerator), of which four
// fixed on the body go to the manifold each step (BulletContactReducer):
// Bullet's convex contacts add one point a step, found anew by GJK/EPA or
// by perturbing the shape, and such points replace each other in the
// manifold, taking what the solver built up in them along (hulls of many
// corners creep and stay awake, spheres and lying capsules roll off a
// static box). Other pairs of the same shape types keep Bullet's
// algorithms, as do boxes on either ground and spheres and capsules on a
// plane.
#pragma once

#include <BulletCollision/CollisionDispatch/btActivatingCollisionAlgorithm.h>

class btCollisionDispatcher;
class btPersistentManifold;

class BulletFlatGroundAlgorithm : public btActivatingCollisionAlgorithm {
public:
    // mf: a manifold handed in by the caller (a compound's), or null to
    // have one of its own.
    BulletFlatGroundAlgorithm(btPersistentManifold* mf, const btCollisionAlgorithmConstructionInfo& ci,
                              const btCollisionObjectWrapper* body0, const btCollisionObjectWrapper* body1,
                              bool groundIsB);
    ~BulletFlatGroundAlgorithm() override;

    void processCollision(const btCollisionObjectWrapper* body0, const btCollisionObjectWrapper* body1,
                          const btDispatcherInfo& dispatchInfo, btManifoldResult* resultOut) override;
    btScalar calculateTimeOfImpact(btCollisionObject* body0, btCollisionObject* body1,
                                   const btDispatcherInfo& dispatchInfo, btManifoldResult* resultOut) override;
    void getAllContactManifolds(btManifoldArray& manifoldArray) override;

    // Takes the contact pairs of convex shapes with planes and boxes; the
    // pairs it does not handle go on to the configuration's algorithms.
    static void registerWith(btCollisionDispatcher& dispatcher);

    // Which of the pair is a flat ground this algorithm handles: 0 or 1, or
    // -1 for none.
    static int groundOf(const btCollisionObjectWrapper* body0, const btCollisionObjectWrapper* body1);

private:
    // Bullet's one-point contact, for a pair the face contacts cannot
    // tell (a shape meeting a static box's edge with its own edge).
    void addClosestPoint(const btCollisionObjectWrapper& convexWrap, const btCollisionObjectWrapper& groundWrap,
                         btManifoldResult& result);

    btPersistentManifold* manifold_;
    bool ownManifold_;
    bool groundIsB_;
};
