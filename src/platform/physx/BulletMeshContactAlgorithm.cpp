// Convex-against-mesh contacts in a frame centred on the convex shape, each
// large triangle cut down to the patch of it near the shape.
#include "platform/physx/BulletMeshContactAlgorithm.h"
#include "platform/physx/BulletTerrainVolumeAlgorithm.h"

#include <BulletCollision/BroadphaseCollision/btBroadphaseProxy.h>
#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <BulletCollision/CollisionDispatch/btManifoldResult.h>
#include <BulletCollision/CollisionShapes/btConcaveShape.h>
#include <BulletCollision/CollisionShapes/btCapsuleShape.h>
#include <BulletCollision/CollisionShapes/btConvexPointCloudShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <BulletCollision/CollisionShapes/btConvexShape.h>
#include <BulletCollision/CollisionShapes/btPolyhedralConvexShape.h>
#include <BulletCollision/CollisionShapes/btTriangleCallback.h>
#include <BulletCollision/CollisionShapes/btTriangleShape.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <LinearMath/btAabbUtil2.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <new>
#include <vector>

// The dispatcher's pool hands out blocks sized for Bullet's own algorithms.
static_assert(sizeof(BulletMeshContactAlgorithm) == sizeof(btConvexConcaveCollisionAlgorithm),
              "the mesh algorithm must fit the dispatcher's algorithm pool");

namespace {

// A triangle clipped by four lines has at most seven corners.
const int kMaxPatchCorners = 8;
// Polytopes of more corners than this take the patch's contacts on floors.
const int kMaxFloorCorners = 1024;
// Triangles within 0.5 degrees and a millimetre of one plane make a floor.
const btScalar kFlatCosine = 0.99996f;
const btScalar kFlatTolerance = 0.001f;
// A corner's foot this far (metres) past a triangle's edge is still on it.
const btScalar kInsideTolerance = 1.0e-5f;
const btScalar kFloorDepthTie = 1.0e-4f;
const btScalar kFloorSpanTie = 1.0e-3f;
// Faster than this (metres a second, at the shape's rim) a body on a floor
// takes the patch's contacts.
const btScalar kFloorRestSpeed = 0.1f;
// An edge contact of a ball no nearer than a face one by this (metres) is
// the face's shadow.
const btScalar kEdgeShadow = 1.0e-5f;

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
        } else if (shape->isPolyhedral()) {
            const btPolyhedralConvexShape* poly = static_cast<const btPolyhedralConvexShape*>(shape);
            const int n = poly->getNumVertices();
            if (n > 0 && n <= kMaxFloorCorners) {
                shapeCorners_.resize(size_t(n));
                for (int i = 0; i < n; ++i) {
                    btVector3 v;
                    poly->getVertex(i, v);
                    shapeCorners_[size_t(i)] = convexCentred_ * v;
                }
                // A box's corners already hold its margin; other hulls are
                // rounded by it.
                cornerMargin_ = shape->getShapeType() == BOX_SHAPE_PROXYTYPE ? 0.0f : poly->getMargin();
                // Only for a body at rest or nearly: a sliding crate on
                // its corners alone rides on its leading edge and slides as
                // if its friction were a fifth higher.
                const btRigidBody* body = btRigidBody::upcast(convexWrap->getCollisionObject());
                btVector3 centre;
                btScalar radius = 0.0f;
                shape->getBoundingSphere(centre, radius);
                flatCapable_ = body == nullptr
                            || body->getLinearVelocity().length() + body->getAngularVelocity().length() * radius
                                   < kFloorRestSpeed;
            }
        }
    }

    void processTriangle(btVector3* triangle, int partId, int triangleIndex) override
    {
        if (!TestTriangleAgainstAabb2(triangle, aabbMin_, aabbMax_)) {
            return;
        }
        if (flatCapable_) {
            if (storedCount_ < kMaxStored) {
                Stored& t = stored_[storedCount_++];
                for (int k = 0; k < 3; ++k) {
                    t.triangle[k] = triangle[k];
                }
                t.partId = partId;
                t.triangleIndex = triangleIndex;
                return;
            }
            // Too many to treat as one floor: each as it comes.
            flatCapable_ = false;
            for (int i = 0; i < storedCount_; ++i) {
                onTriangle(stored_[i].triangle, stored_[i].partId, stored_[i].triangleIndex);
            }
            storedCount_ = 0;
        }
        onTriangle(triangle, partId, triangleIndex);
    }

    // After the triangles: a polytope over one flat floor rests on its own
    // corners (see restOnFloor); otherwise each triangle held back is
    // treated on its own.
    void finish()
    {
        addBallContacts();
        if (storedCount_ == 0 || restOnFloor()) {
            return;
        }
        for (int i = 0; i < storedCount_; ++i) {
            onTriangle(stored_[i].triangle, stored_[i].partId, stored_[i].triangleIndex);
        }
    }

private:
    void onTriangle(btVector3* triangle, int partId, int triangleIndex)
    {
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
            findBallContacts(corners, triangle, partId, triangleIndex);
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

    struct FloorPoint {
        // On the floor (B) and on the shape (A), centred frame.
        btVector3 onFloor, onShape;
        btScalar depth;
        int corner;
        int stored;
        int continues;
    };

    // A convex polytope over triangles that all lie in one plane, every
    // corner of it near that plane lying over one of them: the exact
    // contact is at its corners, as on a plane. Up to four of them go into
    // the manifold, the same ones step after step: first those continuing
    // a manifold point (so what the solver built up carries on), then the
    // deepest, then those spanning the most area, ties going to the lower
    // corner number. Returns false (nothing added) when the triangles are
    // not one flat floor or a corner near its plane lies past its rim.
    bool restOnFloor()
    {
        btVector3 tri[kMaxStored][3];
        btVector3 normal(0.0f, 0.0f, 0.0f);
        for (int i = 0; i < storedCount_; ++i) {
            for (int k = 0; k < 3; ++k) {
                tri[i][k] = meshBasis_ * stored_[i].triangle[k] + meshOffset_;
            }
            btVector3 n = (tri[i][1] - tri[i][0]).cross(tri[i][2] - tri[i][0]);
            if (!(n.length2() > SIMD_EPSILON * SIMD_EPSILON)) {
                continue;
            }
            n.normalize();
            // Towards the shape's middle (the origin).
            if (n.dot(tri[i][0]) > 0.0f) {
                n = -n;
            }
            if (normal.isZero()) {
                normal = n;
            } else if (n.dot(normal) < kFlatCosine) {
                return false;
            }
        }
        if (normal.isZero()) {
            return false;
        }
        const btScalar level = normal.dot(tri[0][0]);
        for (int i = 0; i < storedCount_; ++i) {
            for (int k = 0; k < 3; ++k) {
                if (std::fabs(normal.dot(tri[i][k]) - level) > kFlatTolerance) {
                    return false;
                }
            }
        }
        const btScalar reach = manifold_.getContactBreakingThreshold();
        const btScalar margins = cornerMargin_ + triangleMargin_;
        std::vector<FloorPoint>& points = floorPoints();
        points.clear();
        for (int c = 0; c < int(shapeCorners_.size()); ++c) {
            const btVector3& corner = shapeCorners_[size_t(c)];
            const btScalar height = normal.dot(corner) - level;
            const btScalar depth = height - margins;
            if (depth > reach) {
                continue;
            }
            const btVector3 foot = corner - normal * height;
            int over = -1;
            for (int i = 0; i < storedCount_ && over < 0; ++i) {
                if (inside(foot, tri[i], normal)) {
                    over = i;
                }
            }
            if (over < 0) {
                return false;
            }
            FloorPoint f;
            f.onShape = corner - normal * cornerMargin_;
            f.onFloor = f.onShape - normal * depth;
            f.depth = depth;
            f.corner = c;
            f.stored = over;
            const btVector3 onBody =
                manifold_.getBody0()->getWorldTransform().invXform(f.onShape + centre_);
            btManifoldPoint probe(onBody, btVector3(0.0f, 0.0f, 0.0f), normal, 0.0f);
            f.continues = manifold_.getCacheEntry(probe);
            points.push_back(f);
        }
        int chosen[4];
        const int count = chooseFloorPoints(points, reach, normal, chosen);
        unsigned kept = 0;
        for (int k = 0; k < count; ++k) {
            if (points[size_t(chosen[k])].continues >= 0) {
                kept |= 1u << points[size_t(chosen[k])].continues;
            }
        }
        for (int m = manifold_.getNumContacts() - 1; m >= 0; --m) {
            if ((kept & (1u << m)) == 0) {
                manifold_.removeContactPoint(m);
            }
        }
        std::sort(chosen, chosen + count,
                  [&](int a, int b) { return points[size_t(a)].corner < points[size_t(b)].corner; });
        for (int k = 0; k < count; ++k) {
            const FloorPoint& f = points[size_t(chosen[k])];
            const Stored& t = stored_[f.stored];
            btTriangleShape original(t.triangle[0], t.triangle[1], t.triangle[2]);
            original.setMargin(triangleMargin_);
            btCollisionObjectWrapper originalWrap(meshWrap_, &original, meshWrap_->getCollisionObject(),
                                                  meshWrap_->getWorldTransform(), t.partId, t.triangleIndex);
            reportOn(originalWrap, t.partId, t.triangleIndex);
            result_.addContactPoint(normal, f.onFloor + centre_, f.depth);
            restoreReport();
        }
        btScalar spacing = BT_LARGE_FLOAT;
        for (int a = 0; a < count; ++a) {
            for (int b = a + 1; b < count; ++b) {
                spacing = std::min(spacing, (points[size_t(chosen[a])].onShape - points[size_t(chosen[b])].onShape).length());
            }
        }
        BulletTerrainVolumeAlgorithm::keepSlidingPoints(manifold_, *convexWrap_, info_.m_timeStep, spacing);
        return true;
    }

    static int chooseFloorPoints(const std::vector<FloorPoint>& points, btScalar reach, const btVector3& normal,
                                 int* chosen)
    {
        int count = 0;
        const int n = int(points.size());
        auto isChosen = [&](int i) { return std::find(chosen, chosen + count, i) != chosen + count; };
        // The deepest point continuing each manifold point.
        for (int m = 0; m < 4; ++m) {
            int best = -1;
            for (int i = 0; i < n; ++i) {
                if (points[size_t(i)].continues == m && (best < 0 || points[size_t(i)].depth < points[size_t(best)].depth)) {
                    best = i;
                }
            }
            if (best >= 0) {
                chosen[count++] = best;
            }
        }
        int deepest = -1;
        for (int i = 0; i < n; ++i) {
            if (deepest < 0 || points[size_t(i)].depth < points[size_t(deepest)].depth - kFloorDepthTie
                || (points[size_t(i)].depth < points[size_t(deepest)].depth + kFloorDepthTie
                    && points[size_t(i)].corner < points[size_t(deepest)].corner)) {
                deepest = i;
            }
        }
        if (deepest < 0) {
            return 0;
        }
        const btScalar tie = 0.25f * reach;
        btScalar deepestChosen = BT_LARGE_FLOAT;
        int shallowest = -1;
        for (int k = 0; k < count; ++k) {
            const btScalar d = points[size_t(chosen[k])].depth;
            deepestChosen = std::min(deepestChosen, d);
            if (shallowest < 0 || d > points[size_t(chosen[shallowest])].depth) {
                shallowest = k;
            }
        }
        if (!isChosen(deepest) && (count == 0 || points[size_t(deepest)].depth < deepestChosen - tie)) {
            if (count == 4) {
                chosen[shallowest] = deepest;
            } else {
                chosen[count++] = deepest;
            }
        }
        // How much area a point adds to those chosen; none within the
        // manifold's matching distance of one.
        auto span = [&](int i) {
            const btVector3& p = points[size_t(i)].onShape;
            for (int k = 0; k < count; ++k) {
                if ((points[size_t(chosen[k])].onShape - p).length2() <= reach * reach) {
                    return btScalar(0.0f);
                }
            }
            if (count == 1) {
                return (points[size_t(chosen[0])].onShape - p).length2();
            }
            btScalar sum = 0.0f;
            for (int a = 0; a < count; ++a) {
                for (int b = a + 1; b < count; ++b) {
                    sum += (points[size_t(chosen[a])].onShape - p).cross(points[size_t(chosen[b])].onShape - p).length();
                }
            }
            return sum;
        };
        // The face the shape rests on first (points as deep as the
        // deepest), then any. Of the face, first the points farthest out
        // along the solver's friction directions: a round face's points
        // picked by area alone sit at any angle, and the solver's
        // friction, taken one direction at a time, then turns a sliding
        // barrel about the normal and holds it back.
        const btScalar face = points[size_t(deepest)].depth + tie;
        btVector3 u, v;
        btPlaneSpace1(normal, u, v);
        for (const btVector3& d : {u, -u, v, -v}) {
            if (count == 4) {
                break;
            }
            int best = -1;
            for (int i = 0; i < n; ++i) {
                if (points[size_t(i)].depth > face || span(i) <= 0.0f) {
                    continue;
                }
                const btScalar out = points[size_t(i)].onShape.dot(d);
                const btScalar bestOut = best < 0 ? btScalar(0.0f) : points[size_t(best)].onShape.dot(d);
                if (best < 0 || out > bestOut + kFloorDepthTie
                    || (out > bestOut - kFloorDepthTie && points[size_t(i)].corner < points[size_t(best)].corner)) {
                    best = i;
                }
            }
            if (best >= 0) {
                chosen[count++] = best;
            }
        }
        for (const btScalar ceiling : {face, btScalar(BT_LARGE_FLOAT)}) {
            while (count < 4) {
                int best = -1;
                btScalar bestSpan = reach * reach * 0.01f;
                for (int i = 0; i < n; ++i) {
                    if (points[size_t(i)].depth > ceiling) {
                        continue;
                    }
                    const btScalar s = span(i);
                    if (s > bestSpan * (1.0f + kFloorSpanTie)
                        || (best >= 0 && s > bestSpan * (1.0f - kFloorSpanTie)
                            && points[size_t(i)].corner < points[size_t(best)].corner)) {
                        best = i;
                        bestSpan = std::max(bestSpan, s);
                    }
                }
                if (best < 0) {
                    break;
                }
                chosen[count++] = best;
            }
        }
        return count;
    }

    // Whether p (in the plane of triangle t of the given normal) lies on t.
    static bool inside(const btVector3& p, const btVector3* t, const btVector3& normal)
    {
        for (int k = 0; k < 3; ++k) {
            const btVector3& a = t[k];
            const btVector3& b = t[(k + 1) % 3];
            const btVector3& c = t[(k + 2) % 3];
            const btVector3 edge = b - a;
            // The side of the edge the third corner is on.
            const btScalar side = edge.cross(c - a).dot(normal);
            const btScalar at = edge.cross(p - a).dot(normal);
            if (side > 0.0f ? at < -kInsideTolerance * edge.length() : at > kInsideTolerance * edge.length()) {
                return false;
            }
        }
        return true;
    }

    static std::vector<FloorPoint>& floorPoints()
    {
        static thread_local std::vector<FloorPoint> points;
        return points;
    }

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
    // gets a point at each end, as it rests. They are held back until all
    // triangles are seen (see addBallContacts).
    void findBallContacts(const btVector3* corners, const btVector3* triangle, int partId, int triangleIndex)
    {
        for (int i = 0; i < ballCount_; ++i) {
            bool onFace = false;
            const btVector3 onTriangle = closestOnTriangle(balls_[i], corners[0], corners[1], corners[2], onFace);
            const btVector3 out = balls_[i] - onTriangle;
            const btScalar distance = out.length();
            if (distance - ballRadius_ > manifold_.getContactBreakingThreshold() || distance < SIMD_EPSILON) {
                continue;
            }
            if (ballContactCount_ == kMaxStored) {
                addBallContacts();
            }
            BallContact& b = ballContacts_[ballContactCount_++];
            b.normal = out / distance;
            b.onTriangle = onTriangle;
            b.distance = distance;
            b.ball = i;
            b.onFace = onFace;
            for (int k = 0; k < 3; ++k) {
                b.triangle.triangle[k] = triangle[k];
            }
            b.triangle.partId = partId;
            b.triangle.triangleIndex = triangleIndex;
        }
    }

    // Adds the balls' contacts held back. A ball over the face of one
    // triangle is nearer to it than to the edge of its neighbour, whose
    // slanted normal would push the ball sideways (a capsule lying across
    // two triangles of a flat floor would roll): a ball's contacts on an
    // edge or corner count only if no face is as near.
    void addBallContacts()
    {
        btScalar nearestFace[2] = {BT_LARGE_FLOAT, BT_LARGE_FLOAT};
        for (int i = 0; i < ballContactCount_; ++i) {
            const BallContact& b = ballContacts_[i];
            if (b.onFace) {
                nearestFace[b.ball] = std::min(nearestFace[b.ball], b.distance);
            }
        }
        for (int i = 0; i < ballContactCount_; ++i) {
            const BallContact& b = ballContacts_[i];
            if (!b.onFace && b.distance >= nearestFace[b.ball] - kEdgeShadow) {
                continue;
            }
            const Stored& t = b.triangle;
            btTriangleShape original(t.triangle[0], t.triangle[1], t.triangle[2]);
            original.setMargin(triangleMargin_);
            btCollisionObjectWrapper originalWrap(meshWrap_, &original, meshWrap_->getCollisionObject(),
                                                  meshWrap_->getWorldTransform(), t.partId, t.triangleIndex);
            reportOn(originalWrap, t.partId, t.triangleIndex);
            result_.addContactPoint(b.normal, b.onTriangle + centre_, b.distance - ballRadius_);
            restoreReport();
        }
        ballContactCount_ = 0;
    }

    // The point of triangle abc closest to p, by the triangle's regions.
    static btVector3 closestOnTriangle(const btVector3& p, const btVector3& a, const btVector3& b,
                                       const btVector3& c, bool& onFace)
    {
        onFace = false;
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
        onFace = true;
        const btScalar denominator = 1.0f / (va + vb + vc);
        return a + ab * (vb * denominator) + ac * (vc * denominator);
    }

    // Cuts the triangle (corners 0-2, centred frame) to the square of
    // patchHalf_ around the shape's middle in the triangle's plane; returns
    // the corner count left and sets clipped_ when anything was cut.
    int clipToPatch(btVector3* corners, const btVector3& normal)
    {
        btVector3 u, v;
        btPlaneSpace1(normal, u, v);
        // The shape's middle (the origin) dropped onto the plane.
        const btVector3 middle = normal * normal.dot(corners[0]);
        const btVector3 axes[4] = {u, -u, v, -v};
        int count = 3;
        clipped_ = false;
        btVector3 next[kMaxPatchCorners];
        for (const btVector3& axis : axes) {
            const btScalar limit = axis.dot(middle) + patchHalf_;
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
                    clipped_ = true;
                } else if (da > 0.0f) {
                    clipped_ = true;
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
    // A polytope's corners (centred frame) and the margin rounding them;
    // the triangles held back until all are known.
    struct Stored {
        btVector3 triangle[3];
        int partId, triangleIndex;
    };
    static const int kMaxStored = 32;
    bool flatCapable_ = false;
    std::vector<btVector3> shapeCorners_;
    btScalar cornerMargin_ = 0.0f;
    Stored stored_[kMaxStored];
    int storedCount_ = 0;
    struct BallContact {
        btVector3 normal, onTriangle;
        btScalar distance;
        int ball;
        bool onFace;
        Stored triangle;
    };
    BallContact ballContacts_[kMaxStored];
    int ballContactCount_ = 0;
};

bool isMesh(int type)
{
    return type == TRIANGLE_MESH_SHAPE_PROXYTYPE || type == SCALED_TRIANGLE_MESH_SHAPE_PROXYTYPE;
}

struct MeshContactCreateFunc : public btCollisionAlgorithmCreateFunc {
    explicit MeshContactCreateFunc(bool swapped) { m_swapped = swapped; }

    btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& ci,
                                                   const btCollisionObjectWrapper* body0,
                                                   const btCollisionObjectWrapper* body1) override
    {
        void* memory = ci.m_dispatcher1->allocateCollisionAlgorithm(sizeof(BulletMeshContactAlgorithm));
        return new (memory) BulletMeshContactAlgorithm(ci, body0, body1, m_swapped);
    }
};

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
    // Widened for a sliding body on a floor the step before, if it was.
    manifold.setContactBreakingThreshold(BulletTerrainVolumeAlgorithm::usualBreakingThreshold(manifold));
    PatchCallback callback(*m_dispatcher, dispatchInfo, convexWrap, meshWrap, *resultOut, manifold, lo, hi, margin);
    mesh.processAllTriangles(&callback, lo, hi);
    callback.finish();
    resultOut->refreshContactPoints();
}

void BulletMeshContactAlgorithm::registerWith(btCollisionDispatcher& dispatcher)
{
    static MeshContactCreateFunc convexFirst(false);
    static MeshContactCreateFunc meshFirst(true);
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
