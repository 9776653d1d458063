// Convex-against-mesh contacts in a frame centred on the convex shape, each
// large triangle cut down to the patch of it near the shape.
#include "platform/physx/BulletMeshContactAlgorithm.h"

#include "platform/physx/BulletAlgorithmCreateFunc.h"
#include "platform/physx/BulletContactReducer.h"
#include "platform/physx/BulletFaceContactGenerator.h"

#include <BulletCollision/BroadphaseCollision/btBroadphaseProxy.h>
#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <BulletCollision/CollisionDispatch/btManifoldResult.h>
#include <BulletCollision/CollisionShapes/btConcaveShape.h>
#include <BulletCollision/CollisionShapes/btCapsuleShape.h>
#include <BulletCollision/CollisionShapes/btConvexPointCloudShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <BulletCollision/CollisionShapes/btConvexShape.h>
#include <BulletCollision/CollisionShapes/btTriangleCallback.h>
#include <BulletCollision/CollisionShapes/btTriangleShape.h>
#include <LinearMath/btAabbUtil2.h>

#include <algorithm>
#include <initializer_list>
#include <new>
#include <vector>

// The dispatcher's pool hands out blocks sized for Bullet's own algorithms.
static_assert(sizeof(BulletMeshContactAlgorithm) == sizeof(btConvexConcaveCollisionAlgorithm),
              "the mesh algorithm must fit the dispatcher's algorithm pool");

namespace {

// A triangle clipped by four lines has at most seven corners.
const int kMaxPatchCorners = 8;

// Cuts the triangle (corners 0-2, centred frame) to the square of
// patchHalf around the shape's middle in the triangle's plane; returns
// the corner count left and sets clipped when anything was cut.
int clipPatch(btVector3* corners, const btVector3& normal, btScalar patchHalf, bool& clipped)
{
    btVector3 u, v;
    btPlaneSpace1(normal, u, v);
    // The shape's middle (the origin) dropped onto the plane.
    const btVector3 middle = normal * normal.dot(corners[0]);
    const btVector3 axes[4] = {u, -u, v, -v};
    int count = 3;
    clipped = false;
    btVector3 next[kMaxPatchCorners];
    for (const btVector3& axis : axes) {
        const btScalar limit = axis.dot(middle) + patchHalf;
        int kept = 0;
        for (int i = 0; i < count; ++i) {
            const btVector3& a = corners[i];
            const btVector3& b = corners[(i + 1) % count];
            const btScalar da = axis.dot(a) - limit, db = axis.dot(b) - limit;
            if (da <= 0.0f) {
                next[kept++] = a;
            }
            if ((da < 0.0f && db > 0.0f) || (da > 0.0f && db < 0.0f)) {
                next[kept++] = a + (b - a) * (da / (da - db));
                clipped = true;
            } else if (da > 0.0f) {
                clipped = true;
            }
            if (kept == kMaxPatchCorners) {
                break;
            }
        }
        count = kept;
        for (int i = 0; i < count; ++i) {
            corners[i] = next[i];
        }
        if (count < 3) {
            return count;
        }
    }
    return count;
}

// Hands the contacts found in the centred frame on to the pair's result in
// world coordinates. The normal needs no change (the frame is only moved).
class CentredResult : public btManifoldResult {
public:
    CentredResult(const btCollisionObjectWrapper* convexWrap, const btCollisionObjectWrapper* patchWrap,
                  btManifoldResult& target, const btVector3& centre)
        : btManifoldResult(convexWrap, patchWrap), target_(target), centre_(centre)
    {
        m_closestPointDistanceThreshold = target.m_closestPointDistanceThreshold;
        setPersistentManifold(target.getPersistentManifold());
    }

    void addContactPoint(const btVector3& normalOnBInWorld, const btVector3& pointInWorld, btScalar depth) override
    {
        target_.addContactPoint(normalOnBInWorld, pointInWorld + centre_, depth);
    }

private:
    btManifoldResult& target_;
    btVector3 centre_;
};

class PatchCallback : public btTriangleCallback {
public:
    PatchCallback(btDispatcher& dispatcher, const btDispatcherInfo& info, const btCollisionObjectWrapper* convexWrap,
                  const btCollisionObjectWrapper* meshWrap, btManifoldResult& result, btPersistentManifold& manifold,
                  const btVector3& aabbMin, const btVector3& aabbMax, btScalar triangleMargin)
        : dispatcher_(dispatcher), info_(info), convexWrap_(convexWrap), meshWrap_(meshWrap), result_(result),
          manifold_(manifold), aabbMin_(aabbMin), aabbMax_(aabbMax), triangleMargin_(triangleMargin)
    {
        // The frame's origin: the middle of the shape's bounds in the world.
        btVector3 lo, hi;
        const btConvexShape& convex = *static_cast<const btConvexShape*>(convexWrap->getCollisionShape());
        convex.getAabb(convexWrap->getWorldTransform(), lo, hi);
        centre_ = (lo + hi) * 0.5f;
        patchHalf_ = (hi - lo).length() * 0.5f + BulletMeshContactAlgorithm::PATCH_REACH;
        convexCentred_ = convexWrap->getWorldTransform();
        convexCentred_.setOrigin(convexCentred_.getOrigin() - centre_);
        const btTransform& mesh = meshWrap->getWorldTransform();
        meshBasis_ = mesh.getBasis();
        meshOffset_ = mesh.getOrigin() - centre_;
        identity_.setIdentity();
        const btCollisionShape* shape = convexWrap->getCollisionShape();
        if (shape->getShapeType() == SPHERE_SHAPE_PROXYTYPE) {
            ballRadius_ = static_cast<const btSphereShape*>(shape)->getRadius();
            balls_[0] = convexCentred_.getOrigin();
            ballCount_ = 1;
        } else if (shape->getShapeType() == CAPSULE_SHAPE_PROXYTYPE) {
            const btCapsuleShape* capsule = static_cast<const btCapsuleShape*>(shape);
            ballRadius_ = capsule->getRadius();
            btVector3 axis(0.0f, 0.0f, 0.0f);
            axis[capsule->getUpAxis()] = capsule->getHalfHeight();
            balls_[0] = convexCentred_ * axis;
            balls_[1] = convexCentred_ * -axis;
            ballCount_ = 2;
        }
    }

    void processTriangle(btVector3* triangle, int partId, int triangleIndex) override
    {
        if (!TestTriangleAgainstAabb2(triangle, aabbMin_, aabbMax_)) {
            return;
        }
        btVector3 corners[kMaxPatchCorners];
        for (int k = 0; k < 3; ++k) {
            corners[k] = meshBasis_ * triangle[k] + meshOffset_;
        }
        btVector3 normal = (corners[1] - corners[0]).cross(corners[2] - corners[0]);
        if (!(normal.length2() > SIMD_EPSILON * SIMD_EPSILON)) {
            return;
        }
        normal.normalize();
        if (ballCount_ > 0) {
            addBallContacts(corners, triangle, partId, triangleIndex);
            return;
        }
        int count = clipToPatch(corners, normal);
        if (count < 3) {
            return;
        }
        btTriangleShape whole(corners[0], corners[1], corners[2]);
        whole.setMargin(triangleMargin_);
        btConvexPointCloudShape patch;
        const btConvexShape* near = &whole;
        if (count > 3 || clipped_) {
            patch.setPoints(corners, count, true);
            patch.setMargin(triangleMargin_);
            near = &patch;
        }
        btCollisionObjectWrapper convexCentred(convexWrap_->m_parent, convexWrap_->getCollisionShape(),
                                               convexWrap_->getCollisionObject(), convexCentred_,
                                               convexWrap_->m_partId, convexWrap_->m_index);
        btCollisionObjectWrapper nearWrap(meshWrap_, near, meshWrap_->getCollisionObject(), identity_, partId,
                                          triangleIndex);
        // The contact is reported on the mesh's own triangle, in the mesh's
        // frame, as Bullet's triangle code reports it: the triangle's
        // material applies and the shared-edge correction sees its true
        // edges, not the patch's cut ones.
        btTriangleShape original(triangle[0], triangle[1], triangle[2]);
        original.setMargin(triangleMargin_);
        btCollisionObjectWrapper originalWrap(meshWrap_, &original, meshWrap_->getCollisionObject(),
                                              meshWrap_->getWorldTransform(), partId, triangleIndex);
        reportOn(originalWrap, partId, triangleIndex);
        CentredResult centred(&convexCentred, &nearWrap, result_, centre_);
        btCollisionAlgorithm* algorithm =
            dispatcher_.findAlgorithm(&convexCentred, &nearWrap, &manifold_, BT_CONTACT_POINT_ALGORITHMS);
        if (algorithm != nullptr) {
            algorithm->processCollision(&convexCentred, &nearWrap, info_, &centred);
            algorithm->~btCollisionAlgorithm();
            dispatcher_.freeCollisionAlgorithm(algorithm);
        }
        restoreReport();
    }

private:
    // Makes the pair's result report on the given triangle wrapper.
    void reportOn(const btCollisionObjectWrapper& triangleWrap, int partId, int triangleIndex)
    {
        whole0_ = result_.getBody0Wrap();
        whole1_ = result_.getBody1Wrap();
        if (result_.getBody0Internal() == meshWrap_->getCollisionObject()) {
            result_.setBody0Wrap(&triangleWrap);
            result_.setShapeIdentifiersA(partId, triangleIndex);
        } else {
            result_.setBody1Wrap(&triangleWrap);
            result_.setShapeIdentifiersB(partId, triangleIndex);
        }
    }
    void restoreReport()
    {
        result_.setBody0Wrap(whole0_);
        result_.setBody1Wrap(whole1_);
    }

    // A sphere or capsule is a ball or two balls at its segment's ends: its
    // contact with a triangle is exact, from each ball's centre to the
    // closest point of the triangle (centred frame). A capsule lying flat
    // gets a point at each end, as it rests.
    void addBallContacts(const btVector3* corners, const btVector3* triangle, int partId, int triangleIndex)
    {
        btTriangleShape original(triangle[0], triangle[1], triangle[2]);
        original.setMargin(triangleMargin_);
        btCollisionObjectWrapper originalWrap(meshWrap_, &original, meshWrap_->getCollisionObject(),
                                              meshWrap_->getWorldTransform(), partId, triangleIndex);
        bool reporting = false;
        for (int i = 0; i < ballCount_; ++i) {
            const btVector3 onTriangle = closestOnTriangle(balls_[i], corners[0], corners[1], corners[2]);
            const btVector3 out = balls_[i] - onTriangle;
            const btScalar distance = out.length();
            if (distance - ballRadius_ > manifold_.getContactBreakingThreshold() || distance < SIMD_EPSILON) {
                continue;
            }
            if (!reporting) {
                reportOn(originalWrap, partId, triangleIndex);
                reporting = true;
            }
            result_.addContactPoint(out / distance, onTriangle + centre_, distance - ballRadius_);
        }
        if (reporting) {
            restoreReport();
        }
    }

    // The point of triangle abc closest to p, by the triangle's regions.
    static btVector3 closestOnTriangle(const btVector3& p, const btVector3& a, const btVector3& b,
                                       const btVector3& c)
    {
        const btVector3 ab = b - a, ac = c - a, ap = p - a;
        const btScalar d1 = ab.dot(ap), d2 = ac.dot(ap);
        if (d1 <= 0.0f && d2 <= 0.0f) {
            return a;
        }
        const btVector3 bp = p - b;
        const btScalar d3 = ab.dot(bp), d4 = ac.dot(bp);
        if (d3 >= 0.0f && d4 <= d3) {
            return b;
        }
        const btScalar vc = d1 * d4 - d3 * d2;
        if (vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f) {
            return a + ab * (d1 / (d1 - d3));
        }
        const btVector3 cp = p - c;
        const btScalar d5 = ab.dot(cp), d6 = ac.dot(cp);
        if (d6 >= 0.0f && d5 <= d6) {
            return c;
        }
        const btScalar vb = d5 * d2 - d1 * d6;
        if (vb <= 0.0f && d2 >= 0.0f && d6 <= 0.0f) {
            return a + ac * (d2 / (d2 - d6));
        }
        const btScalar va = d3 * d6 - d5 * d4;
        if (va <= 0.0f && (d4 - d3) >= 0.0f && (d5 - d6) >= 0.0f) {
            return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
        }
        const btScalar denominator = 1.0f / (va + vb + vc);
        return a + ab * (vb * denominator) + ac * (vc * denominator);
    }

    int clipToPatch(btVector3* corners, const btVector3& normal)
    {
        return clipPatch(corners, normal, patchHalf_, clipped_);
    }

    btDispatcher& dispatcher_;
    const btDispatcherInfo& info_;
    const btCollisionObjectWrapper* convexWrap_;
    const btCollisionObjectWrapper* meshWrap_;
    btManifoldResult& result_;
    btPersistentManifold& manifold_;
    btVector3 aabbMin_, aabbMax_;
    btScalar triangleMargin_;
    btVector3 centre_;
    btScalar patchHalf_ = 0.0f;
    // The wrappers keep references to their transforms.
    btTransform convexCentred_;
    btTransform identity_;
    btMatrix3x3 meshBasis_;
    btVector3 meshOffset_;
    bool clipped_ = false;
    // A sphere's or capsule's ball centres (centred frame) and radius.
    btVector3 balls_[2];
    int ballCount_ = 0;
    btScalar ballRadius_ = 0.0f;
    const btCollisionObjectWrapper* whole0_ = nullptr;
    const btCollisionObjectWrapper* whole1_ = nullptr;
};

// A triangle under a hull or box, for its face contacts: its patch
// (centred frame), normal (towards the shape), and what the contact is
// reported on.
struct MeshFace {
    btVector3 corners[kMaxPatchCorners];
    int count;
    btVector3 normal;
    btVector3 triangle[3];
    int partId;
    int triangleIndex;
    btScalar deepest;
};

// Past this many triangles under one shape (a finely cut mesh under a
// large crate) the pair keeps Bullet's triangle contacts.
const int kMaxFaces = 64;
// A triangle the shape lies deeper under than this (metres) is not what it
// rests on (the side of a mesh box reaching under a crate at its rim, or a
// body that came in fast); it is left to Bullet's triangle contacts.
const btScalar kMaxFaceDepth = 0.05f;

// Gathers the triangles under a hull or box, cut to the patch around it.
class FaceCallback : public btTriangleCallback {
public:
    FaceCallback(const BulletFaceContactGenerator& generator, const btMatrix3x3& meshBasis,
                 const btVector3& meshOffset, const btVector3& aabbMin, const btVector3& aabbMax, btScalar patchHalf)
        : generator_(generator), meshBasis_(meshBasis), meshOffset_(meshOffset), aabbMin_(aabbMin),
          aabbMax_(aabbMax), patchHalf_(patchHalf), faces_(faceList())
    {
        faces_.clear();
    }

    void processTriangle(btVector3* triangle, int partId, int triangleIndex) override
    {
        if (!TestTriangleAgainstAabb2(triangle, aabbMin_, aabbMax_)) {
            return;
        }
        if (int(faces_.size()) == kMaxFaces) {
            overflow_ = true;
            return;
        }
        MeshFace face;
        for (int k = 0; k < 3; ++k) {
            face.corners[k] = meshBasis_ * triangle[k] + meshOffset_;
            face.triangle[k] = triangle[k];
        }
        btVector3 normal = (face.corners[1] - face.corners[0]).cross(face.corners[2] - face.corners[0]);
        if (!(normal.length2() > SIMD_EPSILON * SIMD_EPSILON)) {
            return;
        }
        normal.normalize();
        // Towards the shape, whose middle is the frame's origin.
        if (face.corners[0].dot(normal) > 0.0f) {
            normal = -normal;
        }
        face.normal = normal;
        bool clipped = false;
        face.count = clipPatch(face.corners, normal, patchHalf_, clipped);
        if (face.count < 3) {
            return;
        }
        face.partId = partId;
        face.triangleIndex = triangleIndex;
        face.deepest = generator_.deepest(normal, face.corners[0]);
        faces_.push_back(face);
    }

    // Whether every triangle under the shape was gathered.
    bool complete() const { return !overflow_; }
    const std::vector<MeshFace>& faces() const { return faces_; }

private:
    const BulletFaceContactGenerator& generator_;
    btMatrix3x3 meshBasis_;
    btVector3 meshOffset_;
    btVector3 aabbMin_, aabbMax_;
    btScalar patchHalf_;
    // Reused from step to step, one list a thread.
    static std::vector<MeshFace>& faceList()
    {
        thread_local std::vector<MeshFace> list;
        return list;
    }
    std::vector<MeshFace>& faces_;
    bool overflow_ = false;
};

bool isMesh(int type)
{
    return type == TRIANGLE_MESH_SHAPE_PROXYTYPE || type == SCALED_TRIANGLE_MESH_SHAPE_PROXYTYPE;
}


// Whether two faces lie in one plane (within a millimetre and a hair of
// angle).
bool onSamePlane(const MeshFace& a, const MeshFace& b)
{
    return a.normal.dot(b.normal) > 0.99999f && btFabs((b.corners[0] - a.corners[0]).dot(a.normal)) < 0.001f;
}

// Whether the point, dropped onto the face's plane, lies on the face (its
// rim within a hair included).
bool covers(const MeshFace& face, const btVector3& point)
{
    bool anyPositive = false, anyNegative = false;
    for (int k = 0; k < face.count; ++k) {
        const btVector3 edge = face.corners[(k + 1) % face.count] - face.corners[k];
        if (!(edge.length2() > 1.0e-12f)) {
            continue;
        }
        const btScalar side = face.normal.dot(edge.cross(point - face.corners[k])) / edge.length();
        anyPositive = anyPositive || side > 1.0e-4f;
        anyNegative = anyNegative || side < -1.0e-4f;
    }
    return !(anyPositive && anyNegative);
}

// Reports the contact on the mesh's own triangle, so the triangle's
// material applies (see PatchCallback).
void addOnTriangle(btManifoldResult& result, const btCollisionObjectWrapper* meshWrap, const MeshFace& face,
                   const btVector3& normal, const btVector3& pointInWorld, btScalar depth)
{
    btTriangleShape original(face.triangle[0], face.triangle[1], face.triangle[2]);
    btCollisionObjectWrapper originalWrap(meshWrap, &original, meshWrap->getCollisionObject(),
                                          meshWrap->getWorldTransform(), face.partId, face.triangleIndex);
    if (result.getBody0Internal() == meshWrap->getCollisionObject()) {
        const btCollisionObjectWrapper* whole = result.getBody0Wrap();
        result.setBody0Wrap(&originalWrap);
        result.setShapeIdentifiersA(face.partId, face.triangleIndex);
        result.addContactPoint(normal, pointInWorld, depth);
        result.setBody0Wrap(whole);
    } else {
        const btCollisionObjectWrapper* whole = result.getBody1Wrap();
        result.setBody1Wrap(&originalWrap);
        result.setShapeIdentifiersB(face.partId, face.triangleIndex);
        result.addContactPoint(normal, pointInWorld, depth);
        result.setBody1Wrap(whole);
    }
}

// A shape's contacts with the triangles it rests on, as face contacts
// reduced to four points fixed on the body (as on terrain): Bullet's
// triangle contacts add one point a triangle a step, which replace each
// other in the manifold (a hull creeps and stays awake, a small box sliding
// over a mesh's seams falls behind; a ball over a fine mesh meets the edges
// of the triangles around the one under it too, and rolls). The triangles
// it rests on are those it lies least deep under, within the matching
// distance. False when this does not apply (no such triangle, or too many
// triangles): then Bullet's contacts are used.
bool addFaceContacts(const btCollisionObjectWrapper* convexWrap, const btCollisionObjectWrapper* meshWrap,
                     const btConcaveShape& mesh, btPersistentManifold& manifold, btManifoldResult& result,
                     const btVector3& meshLo, const btVector3& meshHi, btScalar timeStep)
{
    const btConvexShape& convex = *static_cast<const btConvexShape*>(convexWrap->getCollisionShape());
    btVector3 lo, hi;
    convex.getAabb(convexWrap->getWorldTransform(), lo, hi);
    const btVector3 centre = (lo + hi) * 0.5f;
    const btScalar patchHalf = (hi - lo).length() * 0.5f + BulletMeshContactAlgorithm::PATCH_REACH;
    btTransform convexCentred = convexWrap->getWorldTransform();
    convexCentred.setOrigin(convexCentred.getOrigin() - centre);
    const btScalar usual = BulletContactReducer::usualBreakingThreshold(manifold);
    const btScalar reach = std::min(usual, btScalar(gContactBreakingThreshold));
    BulletFaceContactGenerator generator(convex, convexCentred, reach);
    if (!generator.handles()) {
        return false;
    }
    const btTransform& meshWorld = meshWrap->getWorldTransform();
    FaceCallback gather(generator, meshWorld.getBasis(), meshWorld.getOrigin() - centre, meshLo, meshHi, patchHalf);
    mesh.processAllTriangles(&gather, meshLo, meshHi);
    const std::vector<MeshFace>& faces = gather.faces();
    if (!gather.complete() || faces.empty()) {
        return false;
    }
    btScalar least = BT_LARGE_FLOAT;
    for (const MeshFace& face : faces) {
        least = std::min(least, face.deepest);
    }
    if (!(least < kMaxFaceDepth)) {
        return false;
    }
    std::vector<BulletContactCandidate>& candidates = BulletContactReducer::threadList();
    for (size_t i = 0; i < faces.size(); ++i) {
        const MeshFace& face = faces[i];
        if (face.deepest <= least + reach) {
            generator.addFace(face.normal, face.corners[0], face.corners, face.count, int(i), candidates);
        }
    }
    // Two triangles of one flat surface meet at a seam under the shape,
    // where each cuts the shape's outline: points there are no rim of the
    // surface and would slide along the body as it moves, so those lying
    // on another face of the same plane go.
    size_t kept = 0;
    for (size_t i = 0; i < candidates.size(); ++i) {
        const BulletContactCandidate& c = candidates[i];
        bool seam = false;
        for (size_t f = 0; f < faces.size() && c.onRim && !seam; ++f) {
            seam = int(f) != c.source && onSamePlane(faces[f], faces[size_t(c.source)]) && covers(faces[f], c.point);
        }
        if (!seam) {
            candidates[kept++] = c;
        }
    }
    candidates.resize(kept);
    // A shape over no face's inside (only their rims under it): Bullet's
    // triangle contacts find what it touches.
    if (candidates.empty()) {
        return false;
    }
    manifold.setContactBreakingThreshold(usual);
    const btTransform frameToWorld(btMatrix3x3::getIdentity(), centre);
    BulletContactReducer reducer(manifold, frameToWorld, reach);
    reducer.choose(candidates);
    reducer.dropUnkept(manifold);
    for (int k = 0; k < reducer.chosenCount(); ++k) {
        const BulletContactCandidate& c = candidates[size_t(reducer.chosen(k))];
        addOnTriangle(result, meshWrap, faces[size_t(c.source)], c.normal, frameToWorld * (c.point + c.normal * c.depth),
                      -c.depth);
    }
    BulletContactReducer::keepSlidingPoints(manifold, *convexWrap, timeStep, reducer.chosenSpacing());
    return true;
}

}

BulletMeshContactAlgorithm::BulletMeshContactAlgorithm(const btCollisionAlgorithmConstructionInfo& ci,
                                                       const btCollisionObjectWrapper* body0,
                                                       const btCollisionObjectWrapper* body1, bool isSwapped)
    : btConvexConcaveCollisionAlgorithm(ci, body0, body1, isSwapped)
{
}

void BulletMeshContactAlgorithm::processCollision(const btCollisionObjectWrapper* body0,
                                                  const btCollisionObjectWrapper* body1,
                                                  const btDispatcherInfo& dispatchInfo, btManifoldResult* resultOut)
{
    // No member says which side is the mesh (the pool's block size is
    // fixed), so the shape types tell.
    const bool meshIsB = isMesh(body1->getCollisionShape()->getShapeType());
    const btCollisionObjectWrapper* meshWrap = meshIsB ? body1 : body0;
    const btCollisionObjectWrapper* convexWrap = meshIsB ? body0 : body1;
    btPersistentManifold* own[1] = {nullptr};
    btManifoldArray manifolds;
    manifolds.initializeFromBuffer(own, 0, 1);
    getAllContactManifolds(manifolds);
    if (!isMesh(meshWrap->getCollisionShape()->getShapeType()) || !convexWrap->getCollisionShape()->isConvex()
        || manifolds.size() != 1 || resultOut->m_closestPointDistanceThreshold > 0.0f) {
        btConvexConcaveCollisionAlgorithm::processCollision(body0, body1, dispatchInfo, resultOut);
        return;
    }
    const btConcaveShape& mesh = *static_cast<const btConcaveShape*>(meshWrap->getCollisionShape());
    const btConvexShape& convex = *static_cast<const btConvexShape*>(convexWrap->getCollisionShape());
    btPersistentManifold& manifold = *manifolds[0];
    // The triangles under the shape's bounds in the mesh's frame, widened by
    // the triangles' margin as Bullet widens them.
    const btScalar margin = mesh.getMargin();
    btVector3 lo, hi;
    convex.getAabb(meshWrap->getWorldTransform().inverseTimes(convexWrap->getWorldTransform()), lo, hi);
    lo -= btVector3(margin, margin, margin);
    hi += btVector3(margin, margin, margin);
    resultOut->setPersistentManifold(&manifold);
    manifold.setBodies(convexWrap->getCollisionObject(), meshWrap->getCollisionObject());
    if (addFaceContacts(convexWrap, meshWrap, mesh, manifold, *resultOut, lo, hi, dispatchInfo.m_timeStep)) {
        resultOut->refreshContactPoints();
        return;
    }
    PatchCallback callback(*m_dispatcher, dispatchInfo, convexWrap, meshWrap, *resultOut, manifold, lo, hi, margin);
    mesh.processAllTriangles(&callback, lo, hi);
    resultOut->refreshContactPoints();
}

void BulletMeshContactAlgorithm::registerWith(btCollisionDispatcher& dispatcher)
{
    static BulletAlgorithmCreateFunc<BulletMeshContactAlgorithm> convexFirst(false);
    static BulletAlgorithmCreateFunc<BulletMeshContactAlgorithm> meshFirst(true);
    for (int type = 0; type < CONCAVE_SHAPES_START_HERE; ++type) {
        if (!btBroadphaseProxy::isConvex(type)) {
            continue;
        }
        for (int mesh : {int(TRIANGLE_MESH_SHAPE_PROXYTYPE), int(SCALED_TRIANGLE_MESH_SHAPE_PROXYTYPE)}) {
            dispatcher.registerCollisionCreateFunc(type, mesh, &convexFirst);
            dispatcher.registerCollisionCreateFunc(mesh, type, &meshFirst);
        }
    }
}
