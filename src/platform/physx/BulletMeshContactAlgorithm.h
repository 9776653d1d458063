// Convex shapes against static triangle meshes, with contacts computed in a
// frame centred on the convex shape and on the part of each triangle near
// it: a scene box becomes a mesh of two triangles a face, hundreds of
// metres long, and Bullet's convex-triangle code, run on the whole triangle
// in the mesh's frame, loses centimetres to float precision there (bodies
// dip in, wander and never sleep).
#pragma once

#include <BulletCollision/CollisionDispatch/btConvexConcaveCollisionAlgorithm.h>

class btCollisionDispatcher;

class BulletMeshContactAlgorithm : public btConvexConcaveCollisionAlgorithm {
public:
    BulletMeshContactAlgorithm(const btCollisionAlgorithmConstructionInfo& ci, const btCollisionObjectWrapper* body0,
                               const btCollisionObjectWrapper* body1, bool isSwapped);

    void processCollision(const btCollisionObjectWrapper* body0, const btCollisionObjectWrapper* body1,
                          const btDispatcherInfo& dispatchInfo, btManifoldResult* resultOut) override;

    // Used for every convex shape against triangle mesh shapes (plain and
    // scaled), for contacts; closest-point queries keep Bullet's.
    static void registerWith(btCollisionDispatcher& dispatcher);

    // A triangle reaching farther than this from the convex shape (beyond
    // its bounding radius) is cut down to the square patch of this half
    // size, plus that radius, around the shape before the contact is
    // computed. Larger than any step's movement and the manifold's
    // breaking distance, so the cut edges are never touched.
    static constexpr float PATCH_REACH = 0.5f;
};
