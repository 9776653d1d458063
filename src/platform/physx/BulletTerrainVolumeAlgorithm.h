// Convex shapes against a terrain with a solid volume: every point of the
// shape inside the volume (or resting on its surface) is pushed out along
// the surface normal above it, so nothing sinks or passes through, and the
// peaks and ridges of the grid inside it push it off them; a shape with no
// such point has Bullet's surface contacts.
#pragma once

#include <BulletCollision/CollisionDispatch/btConvexConcaveCollisionAlgorithm.h>

class btCollisionDispatcher;
class btPersistentManifold;

class BulletTerrainVolumeAlgorithm : public btConvexConcaveCollisionAlgorithm {
public:
    BulletTerrainVolumeAlgorithm(const btCollisionAlgorithmConstructionInfo& ci, const btCollisionObjectWrapper* body0,
                                 const btCollisionObjectWrapper* body1, bool isSwapped);

    void processCollision(const btCollisionObjectWrapper* body0, const btCollisionObjectWrapper* body1,
                          const btDispatcherInfo& dispatchInfo, btManifoldResult* resultOut) override;

    // Used for every convex shape against terrain shapes, for contacts and
    // for closest-point queries; other pairs keep Bullet's algorithms.
    static void registerWith(btCollisionDispatcher& dispatcher);

    // The search for points under the shape passes over the triangles and
    // samples that cannot give one (on by default). Off, it tries every one
    // Bullet hands over, so a test can hold the two searches' contacts
    // against each other; they are to be the same.
    static void setSearchShortcuts(bool on);
    static bool searchShortcuts();

    // Deeper than this (metres) a point is corrected at the higher rate;
    // shallower ones, resting contacts among them, keep the solver's own.
    static constexpr float DEEP_POINT_DEPTH = 0.1f;
    // The share of a deep point's depth corrected in one step.
    static constexpr float DEEP_POINT_ERROR_REDUCTION = 0.8f;

private:
    static void pushOutDeepPoints(btPersistentManifold& manifold);
};
