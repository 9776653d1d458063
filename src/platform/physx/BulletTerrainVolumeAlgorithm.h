// Convex shapes against a terrain with a solid volume: Bullet's surface
// contacts, then every point of the shape inside the volume is pushed out
// along the surface normal above it, so nothing sinks or passes through.
#pragma once

#include <BulletCollision/CollisionDispatch/btConvexConcaveCollisionAlgorithm.h>

class btCollisionDispatcher;

class BulletTerrainVolumeAlgorithm : public btConvexConcaveCollisionAlgorithm {
public:
    BulletTerrainVolumeAlgorithm(const btCollisionAlgorithmConstructionInfo& ci, const btCollisionObjectWrapper* body0,
                                 const btCollisionObjectWrapper* body1, bool isSwapped);

    void processCollision(const btCollisionObjectWrapper* body0, const btCollisionObjectWrapper* body1,
                          const btDispatcherInfo& dispatchInfo, btManifoldResult* resultOut) override;

    // Used for every convex shape against terrain shapes, for contacts and
    // for closest-point queries; other pairs keep Bullet's algorithms.
    static void registerWith(btCollisionDispatcher& dispatcher);
};
