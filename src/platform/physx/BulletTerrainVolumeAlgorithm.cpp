// The terrain volume's contacts: shape points below the surface (and above
// the floor), or just above it, get a contact whose normal is the surface
// normal above them; grid samples and edges of the surface's peaks and
// ridges inside the shape get one pushing the shape off them. Of all these,
// four points fixed on the body are handed to the manifold each step.
#include "platform/physx/BulletTerrainVolumeAlgorithm.h"

#include "platform/physx/BulletAlgorithmCreateFunc.h"
#include "platform/physx/BulletContactReducer.h"
#include "platform/physx/BulletFaceContactGenerator.h"

#include "platform/physx/BulletTerrainVolumeShape.h"

#include <BulletCollision/BroadphaseCollision/btBroadphaseProxy.h>
#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <BulletCollision/CollisionDispatch/btManifoldResult.h>
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btPolyhedralConvexShape.h>
#include <BulletCollision/CollisionShapes/btTriangleCallback.h>
#include <BulletCollision/CollisionShapes/btTriangleShape.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkEpa2.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <initializer_list>
#include <new>
#include <vector>

// The dispatcher's pool hands out blocks sized for Bullet's own algorithms.
static_assert(sizeof(BulletTerrainVolumeAlgorithm) == sizeof(btConvexConcaveCollisionAlgorithm),
              "the terrain algorithm must fit the dispatcher's algorithm pool");

namespace {

// More corners than this and only the deepest point along each normal is
// used. A cooked hull has at most 256 vertices, but the hull Bullet holds
// is shrunk by its margin, which cuts each corner into several: a rounded
// box of 248 points has 672.
const int kMaxCorners = 1024;
// Points where the shape's face crosses the grid's edges: the outermost two
// along each edge.
const int kMaxCrossings = 8;
const int kMaxPoints = kMaxCorners + kMaxCrossings;

// A contact found under the shape, in the terrain's frame: the point on the
// shape, the surface normal there, how deep it lies, and the triangle it
// lies on (for its material and identifiers).
struct Candidate {
    btVector3 point;
    btVector3 normal;
    btScalar depth;
    btVector3 triangle[3];
    int partId;
    int triangleIndex;
};

// Reused from step to step (one list a thread: scenes may step on threads
// of their own).
std::vector<Candidate>& candidateList()
{
    thread_local std::vector<Candidate> list;
    return list;
}
// Grid samples standing out of the surface around them (peaks, ridges) met
// under one shape; past this many the rest go without a contact.
const int kMaxReliefSamples = 128;
// Samples around a shape scanned for one standing out before its triangles
// are searched; a shape over more has each triangle's samples looked up.
const int kMaxReliefScan = 4096;
// How far (twice an area, square metres) a point may lie outside a
// triangle's edge and still count as over it.
const btScalar kOverSlack = 1.0e-6f;

std::atomic<bool> searchShortcutsOn{true};

// Collects, per surface triangle above them, the shape's points inside the
// volume or just above it and adds their contacts (in the terrain's frame
// until added).
class VolumeCallback : public btTriangleCallback {
public:
    // Points up to reach above the surface count as well (as the manifold
    // keeps points up to its breaking threshold): a shape at rest sits on
    // the surface, its points a hair above it as often as below.
    // The points found are only collected; choose() picks the manifold's
    // four and addChosen() adds them.
    VolumeCallback(const BulletTerrainVolumeShape& terrain, const btCollisionObjectWrapper* terrainWrap,
                   const btConvexShape& convex, const btTransform& convexToTerrain, btManifoldResult& result,
                   btScalar reach, const btPersistentManifold& manifold)
        : terrain_(terrain), terrainWrap_(terrainWrap), convex_(convex), convexToTerrain_(convexToTerrain),
          terrainWorld_(terrainWrap->getWorldTransform()),
          terrainIsResultB_(result.getBody1Internal() == terrainWrap->getCollisionObject()), result_(result),
          reach_(reach), manifold_(manifold), candidates_(candidateList()),
          reduced_(BulletContactReducer::threadList()),
          reducer_(manifold, terrainWrap->getWorldTransform(), reach)
    {
        candidates_.clear();
        convex.getAabb(convexToTerrain, shapeLo_, shapeHi_);
        cellX_ = terrain.getLocalScaling().x();
        cellZ_ = terrain.getLocalScaling().z();
        const btPolyhedralConvexShape* poly = nullptr;
        if (convex.isPolyhedral()) {
            poly = static_cast<const btPolyhedralConvexShape*>(&convex);
        }
        const std::vector<btVector3>* cooked = BulletFaceContactGenerator::cookedCorners(convex);
        if (cooked != nullptr && int(cooked->size()) <= kMaxCorners) {
            // A cooked hull rests on its own corners (see
            // BulletFaceContactGenerator), not on the margin-rounded ones.
            cornerCount_ = int(cooked->size());
            for (int i = 0; i < cornerCount_; ++i) {
                corners_[i] = convexToTerrain * (*cooked)[size_t(i)];
            }
            cornerMargin_ = 0.0f;
            addEdgeCrossings();
        } else if (poly != nullptr && poly->getNumVertices() > 0 && poly->getNumVertices() <= kMaxCorners) {
            cornerCount_ = poly->getNumVertices();
            for (int i = 0; i < cornerCount_; ++i) {
                btVector3 v;
                poly->getVertex(i, v);
                corners_[i] = convexToTerrain * v;
            }
            // A box's corners already hold its margin; other hulls are
            // rounded by it.
            cornerMargin_ = convex.getShapeType() == BOX_SHAPE_PROXYTYPE ? 0.0f : convex.getMargin();
            addEdgeCrossings();
        }
        const bool shortcuts = BulletTerrainVolumeAlgorithm::searchShortcuts();
        cullTriangles_ = shortcuts;
        reliefNear_ = !shortcuts || reliefMayStandNear();
    }

    void processTriangle(btVector3* triangle, int partId, int triangleIndex) override
    {
        btVector3 normal = (triangle[1] - triangle[0]).cross(triangle[2] - triangle[0]);
        if (normal.y() < 0.0f) {
            normal = -normal;
        }
        btScalar length = normal.length();
        if (!(length > SIMD_EPSILON) || !(normal.y() > SIMD_EPSILON * length)) {
            return;
        }
        normal /= length;
        if (!cullTriangles_ || !boundsMissTriangle(triangle)) {
            tryShapePoints(triangle, normal, partId, triangleIndex);
        }
        if (reliefNear_) {
            tryRelief(triangle, partId, triangleIndex);
        }
    }

private:
    // The shape's corners over the triangle, or its deepest points along
    // the triangle's normal.
    void tryShapePoints(const btVector3* triangle, const btVector3& normal, int partId, int triangleIndex)
    {
        if (cornerCount_ > 0) {
            for (int i = 0; i < cornerCount_; ++i) {
                tryPoint(triangle, normal, corners_[i] - normal * cornerMargin_, partId, triangleIndex);
            }
        } else {
            const btMatrix3x3 toShape = convexToTerrain_.getBasis().transpose();
            const btVector3 deepest = convexToTerrain_ * convex_.localGetSupportingVertex(toShape * -normal);
            tryPoint(triangle, normal, deepest, partId, triangleIndex);
            // A sphere has one deepest point; a capsule or cylinder lying on
            // the triangle has a line or a disc of them, of which the
            // support picks one end: held up there alone, the other end
            // sinks. Directions tipped a hair each way along the triangle
            // find the ends.
            if (convex_.getShapeType() != SPHERE_SHAPE_PROXYTYPE) {
                // Only ends farther than the manifold's matching distance
                // from the points tried: nearer ones would take each
                // other's place in it every step, and what the solver built
                // up in them with it.
                btVector3 along[2];
                btPlaneSpace1(normal, along[0], along[1]);
                const btScalar tip = 0.01f;
                btVector3 tried[5] = {deepest};
                int triedCount = 1;
                for (int k = 0; k < 4; ++k) {
                    const btVector3 direction = -normal + along[k / 2] * (k % 2 == 0 ? tip : -tip);
                    const btVector3 end = convexToTerrain_ * convex_.localGetSupportingVertex(toShape * direction);
                    bool apart = true;
                    for (int i = 0; i < triedCount && apart; ++i) {
                        apart = (end - tried[i]).length2() > reach_ * reach_;
                    }
                    if (apart) {
                        tried[triedCount++] = end;
                        tryPoint(triangle, normal, end, partId, triangleIndex);
                    }
                }
            }
        }
    }

    // The triangle's samples that stand out, and the crests along its edges.
    void tryRelief(const btVector3* triangle, int partId, int triangleIndex)
    {
        bool stands[3];
        for (int k = 0; k < 3; ++k) {
            stands[k] = tryReliefSample(triangle, triangle[k], partId, triangleIndex);
        }
        for (int k = 0; k < 3; ++k) {
            if (stands[k] || stands[(k + 1) % 3]) {
                tryCrest(triangle, triangle[k], triangle[(k + 1) % 3], partId, triangleIndex);
            }
        }
    }

    // Bullet hands over every triangle of the cells around the shape's
    // bounds, a cell more each way: for a shape smaller than a cell, eight
    // triangles, most of them clear of it. Every point tryShapePoints tries
    // lies in the shape's bounds (a corner less the margin, a crossing
    // between two corners, a supporting point), so where the bounds' x-z
    // rectangle lies wholly outside one edge of the triangle, by more than
    // over()'s slack and an allowance for rounding, none of those points
    // lies over it and the triangle is passed over. Whether the points
    // outside one edge are out altogether follows from the three edge
    // values summing to twice the triangle's area: one below -slack leaves
    // another above slack. A sliver of a triangle is always searched.
    bool boundsMissTriangle(const btVector3* t) const
    {
        const btScalar twiceArea = side(t[0], t[1], t[2]);
        if (!(btFabs(twiceArea) > 1.0e-3f)) {
            return false;
        }
        const btScalar winding = twiceArea > 0.0f ? 1.0f : -1.0f;
        const btScalar allowance =
            1.0e-3f + 1.0e-5f * (btFabs(shapeLo_.x()) + btFabs(shapeHi_.x()) + btFabs(shapeLo_.z()) + btFabs(shapeHi_.z()));
        const btScalar xs[2] = {shapeLo_.x() - allowance, shapeHi_.x() + allowance};
        const btScalar zs[2] = {shapeLo_.z() - allowance, shapeHi_.z() + allowance};
        for (int k = 0; k < 3; ++k) {
            const btVector3& a = t[k];
            const btVector3& b = t[(k + 1) % 3];
            bool allOutside = true;
            for (int c = 0; c < 4 && allOutside; ++c) {
                const btVector3 corner(xs[c % 2], 0.0f, zs[c / 2]);
                allOutside = winding * side(a, b, corner) < -kOverSlack;
            }
            if (allOutside) {
                return true;
            }
        }
        return false;
    }

    // Whether a grid sample that stands out lies where tryReliefSample
    // takes samples (the shape's bounds widened by reach and a cell, a row
    // more each way for the rounding of a sample's key). On flat ground and
    // even slopes none does, and the samples of every triangle need not be
    // looked up. Bounds too wide to scan cheaply, or not finite, are
    // searched sample by sample as before.
    bool reliefMayStandNear() const
    {
        const btScalar hx = terrain_.halfX(), hz = terrain_.halfZ();
        const btScalar rowLo = std::floor((shapeLo_.x() - reach_ - cellX_ + hx) / cellX_) - 1.0f;
        const btScalar rowHi = std::ceil((shapeHi_.x() + reach_ + cellX_ + hx) / cellX_) + 1.0f;
        const btScalar columnLo = std::floor((shapeLo_.z() - reach_ - cellZ_ + hz) / cellZ_) - 1.0f;
        const btScalar columnHi = std::ceil((shapeHi_.z() + reach_ + cellZ_ + hz) / cellZ_) + 1.0f;
        if (!std::isfinite(rowLo) || !std::isfinite(rowHi) || !std::isfinite(columnLo) || !std::isfinite(columnHi)) {
            return true;
        }
        const int firstRow = int(std::max(btScalar(0.0f), rowLo));
        const int lastRow = int(std::min(btScalar(terrain_.rows() - 1), rowHi));
        const int firstColumn = int(std::max(btScalar(0.0f), columnLo));
        const int lastColumn = int(std::min(btScalar(terrain_.columns() - 1), columnHi));
        if (firstRow > lastRow || firstColumn > lastColumn) {
            return false;
        }
        if ((lastRow - firstRow + 1) * (lastColumn - firstColumn + 1) > kMaxReliefScan) {
            return true;
        }
        for (int column = firstColumn; column <= lastColumn; ++column) {
            for (int row = firstRow; row <= lastRow; ++row) {
                if (terrain_.standsOut(row, column)) {
                    return true;
                }
            }
        }
        return false;
    }

    // The search's shortcuts, fixed for the pair's step.
    bool cullTriangles_ = false;
    bool reliefNear_ = true;

    // A shape reaching over the grid's edge rests on the edge too, not on
    // its corners over the grid alone (which would leave it tipping over a
    // line and sliding off). Each segment from a corner over the grid to one
    // beyond lies in the shape; where it leaves the grid is a point of the
    // shape over the edge, tried like a corner.
    void addEdgeCrossings()
    {
        const btScalar hx = terrain_.halfX();
        const btScalar hz = terrain_.halfZ();
        auto inside = [hx, hz](const btVector3& p) { return btFabs(p.x()) <= hx && btFabs(p.z()) <= hz; };
        const int corners = cornerCount_;
        bool anyOutside = false;
        btScalar lowest = BT_LARGE_FLOAT;
        for (int i = 0; i < corners; ++i) {
            anyOutside = anyOutside || !inside(corners_[i]);
            lowest = std::min(lowest, corners_[i].y());
        }
        if (!anyOutside) {
            return;
        }
        // Only segments between the lowest corners (the face the shape
        // rests on), and of their crossings only the two outermost along
        // each edge of the grid: between them lies every crossing of the
        // face with the edge, so they and the face's corners over the grid
        // span all it rests on. Any number of corners gives at most eight
        // points, found from every pair (a rounded hull has hundreds).
        const btScalar band = lowest + 0.25f * reach_;
        // Per edge (x = +hx, x = -hx, z = +hz, z = -hz): the crossings
        // farthest along it each way.
        btVector3 extreme[4][2];
        btScalar extent[4][2];
        bool found[4] = {false, false, false, false};
        for (int i = 0; i < corners; ++i) {
            if (!inside(corners_[i]) || corners_[i].y() > band) {
                continue;
            }
            for (int j = 0; j < corners; ++j) {
                if (inside(corners_[j]) || corners_[j].y() > band) {
                    continue;
                }
                const btVector3& a = corners_[i];
                const btVector3 d = corners_[j] - a;
                btScalar t = 1.0f;
                int edge = -1;
                if (btFabs(a.x() + d.x()) > hx) {
                    t = ((d.x() > 0.0f ? hx : -hx) - a.x()) / d.x();
                    edge = d.x() > 0.0f ? 0 : 1;
                }
                if (btFabs(a.z() + d.z()) > hz) {
                    const btScalar tz = ((d.z() > 0.0f ? hz : -hz) - a.z()) / d.z();
                    if (edge < 0 || tz < t) {
                        t = tz;
                        edge = d.z() > 0.0f ? 2 : 3;
                    }
                }
                if (edge < 0) {
                    continue;
                }
                // Just inside, so that the point lies over an edge triangle.
                const btVector3 crossing = a + d * (t * (1.0f - 1.0e-5f));
                const btScalar along = edge < 2 ? crossing.z() : crossing.x();
                if (!found[edge]) {
                    found[edge] = true;
                    extreme[edge][0] = extreme[edge][1] = crossing;
                    extent[edge][0] = extent[edge][1] = along;
                } else if (along < extent[edge][0]) {
                    extreme[edge][0] = crossing;
                    extent[edge][0] = along;
                } else if (along > extent[edge][1]) {
                    extreme[edge][1] = crossing;
                    extent[edge][1] = along;
                }
            }
        }
        for (int edge = 0; edge < 4; ++edge) {
            if (found[edge]) {
                corners_[cornerCount_++] = extreme[edge][0];
                if (extent[edge][1] > extent[edge][0]) {
                    corners_[cornerCount_++] = extreme[edge][1];
                }
            }
        }
    }

    // Twice the signed area of a, b, q seen from above (x-z): positive with
    // q to the left of a to b.
    static btScalar side(const btVector3& a, const btVector3& b, const btVector3& q)
    {
        return (b.x() - a.x()) * (q.z() - a.z()) - (b.z() - a.z()) * (q.x() - a.x());
    }

    // Whether (x, z) of p lies over the triangle, edges included.
    static bool over(const btVector3* t, const btVector3& p)
    {
        btScalar d0 = side(t[0], t[1], p);
        btScalar d1 = side(t[1], t[2], p);
        btScalar d2 = side(t[2], t[0], p);
        const btScalar slack = kOverSlack;
        bool anyNegative = d0 < -slack || d1 < -slack || d2 < -slack;
        bool anyPositive = d0 > slack || d1 > slack || d2 > slack;
        return !(anyNegative && anyPositive);
    }

    void tryPoint(const btVector3* triangle, const btVector3& normal, const btVector3& point, int partId,
                  int triangleIndex)
    {
        btScalar depth = (triangle[0] - point).dot(normal);
        if (!(depth > -reach_) || point.y() < terrain_.floorHeight() || !over(triangle, point)) {
            return;
        }
        ++found_;
        contact(triangle, normal, point, depth, partId, triangleIndex);
    }

    // The shape's corners (or its deepest points along each triangle's
    // normal) miss a peak or ridge of the grid poking into a face: a large
    // crate with a corner on the ground and a rock under its middle would
    // sink over the rock. So every grid sample that stands out of the
    // surface around it and lies inside the shape, or within reach below
    // it, gets a contact of its own, pushing the shape off it through the
    // nearest of the shape's faces that looks down. Samples on flat ground,
    // on an even slope or in a hollow are left out: there the corners are
    // the deepest points, and extra contacts would only crowd a resting
    // crate's manifold. Returns whether the sample stands out (so its edges
    // are tried too); its contact is added the first time it is met.
    bool tryReliefSample(const btVector3* triangle, const btVector3& sample, int partId, int triangleIndex)
    {
        // Samples up to a cell beyond the shape still end crests across it.
        if (sample.x() < shapeLo_.x() - reach_ - cellX_ || sample.x() > shapeHi_.x() + reach_ + cellX_
            || sample.z() < shapeLo_.z() - reach_ - cellZ_ || sample.z() > shapeHi_.z() + reach_ + cellZ_
            || sample.y() < shapeLo_.y() - reach_) {
            return false;
        }
        const int key = sampleKey(sample);
        if (!terrain_.standsOut(key % terrain_.rows(), key / terrain_.rows())) {
            return false;
        }
        int* seen = remember(key, -1);
        if (seen == nullptr || seen[2] >= 0) {
            return true;
        }
        seen[2] = 1;
        btVector3 onShape, outward;
        btScalar distance = 0.0f;
        if (distanceToShape(sample, distance, onShape, outward) && distance < reach_) {
            contact(triangle, -outward, onShape, -distance, partId, triangleIndex);
        }
        return true;
    }

    // An edge from a sample that stands out (along a ridge, or down a
    // peak's flank) can pass through a shape narrower than the grid's
    // spacing with both its ends outside it; its point deepest in the shape
    // gets a contact. The signed distance to a convex shape is convex along
    // a line, so a golden-section search finds that point; at a standing
    // end the sample's own contact serves, at the other the shape's corners.
    void tryCrest(const btVector3* triangle, const btVector3& a, const btVector3& b, int partId, int triangleIndex)
    {
        const int ka = sampleKey(a), kb = sampleKey(b);
        int* seen = remember(std::min(ka, kb), std::max(ka, kb));
        if (seen == nullptr || seen[2] >= 0) {
            return;
        }
        seen[2] = 1;
        if (btMax(a.x(), b.x()) < shapeLo_.x() - reach_ || btMin(a.x(), b.x()) > shapeHi_.x() + reach_
            || btMax(a.z(), b.z()) < shapeLo_.z() - reach_ || btMin(a.z(), b.z()) > shapeHi_.z() + reach_
            || btMax(a.y(), b.y()) < shapeLo_.y() - reach_) {
            return;
        }
        auto along = [&](btScalar t) {
            btVector3 onShape, outward;
            btScalar distance = 0.0f;
            return distanceToShape(a.lerp(b, t), distance, onShape, outward) ? distance : btScalar(BT_LARGE_FLOAT);
        };
        const btScalar ratio = 0.618034f;
        btScalar t0 = 0.0f, t1 = 1.0f;
        btScalar m0 = t1 - ratio, m1 = t0 + ratio;
        btScalar f0 = along(m0), f1 = along(m1);
        for (int i = 0; i < 20; ++i) {
            if (f0 < f1) {
                t1 = m1;
                m1 = m0;
                f1 = f0;
                m0 = t1 - ratio * (t1 - t0);
                f0 = along(m0);
            } else {
                t0 = m0;
                m0 = m1;
                f0 = f1;
                m1 = t0 + ratio * (t1 - t0);
                f1 = along(m1);
            }
        }
        const btScalar t = 0.5f * (t0 + t1);
        btVector3 onShape, outward;
        btScalar distance = 0.0f;
        if (t > 0.01f && t < 0.99f && distanceToShape(a.lerp(b, t), distance, onShape, outward)
            && distance < reach_) {
            contact(triangle, -outward, onShape, -distance, partId, triangleIndex);
        }
    }

    int sampleKey(const btVector3& sample) const
    {
        const int row = int(std::lround((sample.x() + terrain_.halfX()) / cellX_));
        const int column = int(std::lround((sample.z() + terrain_.halfZ()) / cellZ_));
        return column * terrain_.rows() + row;
    }

    // The record of a sample (second: -1) or crest met before, or a new one
    // (third: -1); null once the records are full.
    int* remember(int first, int second)
    {
        for (int i = 0; i < reliefCount_; ++i) {
            if (relief_[i][0] == first && relief_[i][1] == second) {
                return relief_[i];
            }
        }
        if (reliefCount_ == kMaxReliefSamples) {
            return nullptr;
        }
        int* record = relief_[reliefCount_++];
        record[0] = first;
        record[1] = second;
        record[2] = -1;
        return record;
    }

    // Signed distance (negative inside) from the shape to p, with the
    // shape's nearest point and its outward normal there, in the terrain's
    // frame. Inside, only faces that look down count: the solid is below,
    // so the way off a sample is up. False when there is no such way.
    bool distanceToShape(const btVector3& p, btScalar& distance, btVector3& onShape, btVector3& outward) const
    {
        if (convex_.getShapeType() == BOX_SHAPE_PROXYTYPE) {
            const btVector3 half = static_cast<const btBoxShape&>(convex_).getHalfExtentsWithMargin();
            const btVector3 q = convexToTerrain_.invXform(p);
            const btMatrix3x3& basis = convexToTerrain_.getBasis();
            btVector3 clamped(btMax(-half.x(), btMin(half.x(), q.x())), btMax(-half.y(), btMin(half.y(), q.y())),
                              btMax(-half.z(), btMin(half.z(), q.z())));
            const btVector3 off = q - clamped;
            if (off.length2() > btScalar(0.0f)) {
                distance = off.length();
                onShape = convexToTerrain_ * clamped;
                outward = basis * (off / distance);
                return outward.y() < 0.0f;
            }
            int bestAxis = -1;
            btScalar bestSign = 1.0f;
            btScalar bestDepth = BT_LARGE_FLOAT;
            for (int axis = 0; axis < 3; ++axis) {
                for (btScalar sign : {btScalar(-1.0f), btScalar(1.0f)}) {
                    const btScalar depth = half[axis] - sign * q[axis];
                    if (sign * basis[1][axis] < 0.0f && depth < bestDepth) {
                        bestAxis = axis;
                        bestSign = sign;
                        bestDepth = depth;
                    }
                }
            }
            if (bestAxis < 0) {
                return false;
            }
            btVector3 face = q;
            face[bestAxis] = bestSign * half[bestAxis];
            btVector3 localNormal(0.0f, 0.0f, 0.0f);
            localNormal[bestAxis] = bestSign;
            distance = -bestDepth;
            onShape = convexToTerrain_ * face;
            outward = basis * localNormal;
            return true;
        }
        btGjkEpaSolver2::sResults results;
        // Left as it was when the solver finds no normal.
        results.normal.setValue(0.0f, 0.0f, 0.0f);
        const btScalar d = btGjkEpaSolver2::SignedDistance(p, 0.0f, &convex_, convexToTerrain_, results);
        if (!(d < BT_LARGE_FLOAT) || !(btFabs(results.normal.length2() - 1.0f) < 1.0e-3f)
            || !(results.normal.y() < 0.0f)) {
            return false;
        }
        distance = d;
        onShape = results.witnesses[0];
        outward = results.normal;
        return true;
    }

    // A contact at point (on the shape, in the terrain's frame) depth
    // inside along the terrain's normal, kept for choose().
    void contact(const btVector3* triangle, const btVector3& normal, const btVector3& point, btScalar depth,
                 int partId, int triangleIndex)
    {
        Candidate c;
        c.point = point;
        c.normal = normal;
        c.depth = depth;
        c.triangle[0] = triangle[0];
        c.triangle[1] = triangle[1];
        c.triangle[2] = triangle[2];
        c.partId = partId;
        c.triangleIndex = triangleIndex;
        candidates_.push_back(c);
    }

public:
    // Picks at most four of the points found, the ones a body can rest on
    // step after step (see BulletContactReducer).
    void choose()
    {
        for (size_t i = 0; i < candidates_.size(); ++i) {
            const Candidate& c = candidates_[i];
            reduced_.push_back({c.point, c.normal, c.depth, int(i), -1, 0.0f});
        }
        reducer_.choose(reduced_);
    }

    btScalar chosenSpacing() const { return reducer_.chosenSpacing(); }
    void dropUnkept(btPersistentManifold& manifold) const { reducer_.dropUnkept(manifold); }

    void addChosen()
    {
        for (int k = 0; k < reducer_.chosenCount(); ++k) {
            const Candidate& c = candidates_[size_t(reduced_[size_t(reducer_.chosen(k))].source)];
            add(c.triangle, c.normal, c.point, c.depth, c.partId, c.triangleIndex);
        }
    }

private:
    void add(const btVector3* triangle, const btVector3& normal, const btVector3& point, btScalar depth, int partId,
             int triangleIndex)
    {
        btVector3 worldNormal = terrainWorld_.getBasis() * normal;
        btVector3 surface = terrainWorld_ * point + worldNormal * depth;
        // Reported on the touched triangle, as Bullet reports the surface's
        // own contacts, so the triangle's material applies. The identifiers
        // follow the result's order of the two objects, the point the
        // manifold's, which always holds the convex shape first: the normal
        // lies on the terrain and points to the shape. The result's order is
        // its own: for a shape inside a compound it is the order in which
        // the compound's pair came, not the order of this algorithm's two
        // objects.
        btTriangleShape touched(triangle[0], triangle[1], triangle[2]);
        btCollisionObjectWrapper touchedWrap(terrainWrap_, &touched, terrainWrap_->getCollisionObject(),
                                             terrainWrap_->getWorldTransform(), partId, triangleIndex);
        if (terrainIsResultB_) {
            const btCollisionObjectWrapper* whole = result_.getBody1Wrap();
            result_.setBody1Wrap(&touchedWrap);
            result_.setShapeIdentifiersB(partId, triangleIndex);
            result_.addContactPoint(worldNormal, surface, -depth);
            result_.setBody1Wrap(whole);
        } else {
            const btCollisionObjectWrapper* whole = result_.getBody0Wrap();
            result_.setBody0Wrap(&touchedWrap);
            result_.setShapeIdentifiersA(partId, triangleIndex);
            result_.addContactPoint(worldNormal, surface, -depth);
            result_.setBody0Wrap(whole);
        }
    }

    const BulletTerrainVolumeShape& terrain_;
    const btCollisionObjectWrapper* terrainWrap_;
    const btConvexShape& convex_;
    btTransform convexToTerrain_;
    btTransform terrainWorld_;
    bool terrainIsResultB_;
    btManifoldResult& result_;
    btScalar reach_;
public:
    // Points under the surface (or within reach above it) met so far.
    int found() const { return found_; }

private:
    btVector3 corners_[kMaxPoints];
    btVector3 shapeLo_, shapeHi_;
    btScalar cellX_ = 1.0f, cellZ_ = 1.0f;
    // Standing samples (key, -1, 1) and crests (key, key, 1) tried.
    int relief_[kMaxReliefSamples][3];
    int reliefCount_ = 0;
    int cornerCount_ = 0;
    btScalar cornerMargin_ = 0.0f;
    const btPersistentManifold& manifold_;
    std::vector<Candidate>& candidates_;
    std::vector<BulletContactCandidate>& reduced_;
    BulletContactReducer reducer_;
    int found_ = 0;
};

}

BulletTerrainVolumeAlgorithm::BulletTerrainVolumeAlgorithm(const btCollisionAlgorithmConstructionInfo& ci,
                                                           const btCollisionObjectWrapper* body0,
                                                           const btCollisionObjectWrapper* body1, bool isSwapped)
    : btConvexConcaveCollisionAlgorithm(ci, body0, body1, isSwapped)
{
}

void BulletTerrainVolumeAlgorithm::processCollision(const btCollisionObjectWrapper* body0,
                                                    const btCollisionObjectWrapper* body1,
                                                    const btDispatcherInfo& dispatchInfo, btManifoldResult* resultOut)
{
    // No member says which side is the terrain (the pool's block size is
    // fixed), so the shape types tell.
    bool terrainIsB = body1->getCollisionShape()->getShapeType() == TERRAIN_SHAPE_PROXYTYPE;
    const btCollisionObjectWrapper* terrainWrap = terrainIsB ? body1 : body0;
    const btCollisionObjectWrapper* convexWrap = terrainIsB ? body0 : body1;
    // The pair's one manifold, asked for without a heap allocation.
    btPersistentManifold* own[1] = {nullptr};
    btManifoldArray manifolds;
    manifolds.initializeFromBuffer(own, 0, 1);
    getAllContactManifolds(manifolds);
    if (terrainWrap->getCollisionShape()->getShapeType() != TERRAIN_SHAPE_PROXYTYPE
        || !convexWrap->getCollisionShape()->isConvex() || manifolds.size() != 1) {
        btConvexConcaveCollisionAlgorithm::processCollision(body0, body1, dispatchInfo, resultOut);
        return;
    }
    // Every terrain shape in a scene of this layer is a volume shape.
    const BulletTerrainVolumeShape& terrain =
        *static_cast<const BulletTerrainVolumeShape*>(terrainWrap->getCollisionShape());
    const btConvexShape& convex = *static_cast<const btConvexShape*>(convexWrap->getCollisionShape());
    const btTransform& terrainWorld = terrainWrap->getWorldTransform();
    btTransform convexToTerrain = terrainWorld.inverseTimes(convexWrap->getWorldTransform());
    btPersistentManifold& manifold = *manifolds[0];
    // How far above the surface a point still makes a contact: the
    // manifold's breaking threshold as the dispatcher set it, but no more
    // than Bullet's usual one, so that a large shape does not take the
    // volume's contacts far off it. (The threshold the manifold holds now
    // may be one widened for a sliding body; see
    // BulletContactReducer::keepSlidingPoints.)
    const btScalar usual = BulletContactReducer::usualBreakingThreshold(manifold);
    manifold.setContactBreakingThreshold(usual);
    const btScalar reach = std::min(usual, btScalar(gContactBreakingThreshold));
    btVector3 lo, hi;
    convex.getAabb(convexToTerrain, lo, hi);
    const bool mayReach =
        terrain.hasVolume() && lo.y() <= terrain.surfaceTop() + reach && hi.y() >= terrain.floorHeight();
    // Every cell under the shape, whatever its height.
    lo.setY(terrain.surfaceBottom() - 1.0f);
    hi.setY(terrain.surfaceTop() + 1.0f);
    VolumeCallback underSurface(terrain, terrainWrap, convex, convexToTerrain, *resultOut, reach, manifold);
    if (mayReach) {
        terrain.processAllTriangles(&underSurface, lo, hi);
    }

    if (underSurface.found() == 0) {
        btConvexConcaveCollisionAlgorithm::processCollision(body0, body1, dispatchInfo, resultOut);
        if (!terrain.hasVolume()) {
            return;
        }
        // Under a solid volume the surface's outward normal always has the
        // terrain's up in it; surface contacts that would push the shape
        // down (a shape sunk past the middle of a thin triangle) are dropped.
        btVector3 up = terrainWorld.getBasis().getColumn(1);
        bool terrainIsManifoldB = manifold.getBody1() == terrainWrap->getCollisionObject();
        for (int i = manifold.getNumContacts() - 1; i >= 0; --i) {
            btScalar upward = manifold.getContactPoint(i).m_normalWorldOnB.dot(up);
            if ((terrainIsManifoldB ? upward : -upward) < 0.0f) {
                manifold.removeContactPoint(i);
            }
        }
        pushOutDeepPoints(manifold);
        return;
    }

    // A shape with points under the surface, or on it, has the volume's
    // contacts only: the surface's take the nearest edge of a neighbouring
    // triangle for the way out of a deep dive, which on a slope points
    // anywhere (along the slope as much as up) and throws a shape that came
    // in fast back out. The surface's algorithm is therefore not asked at
    // all. The manifold
    // keeps each of its points that a point chosen now continues, so a
    // resting shape keeps the impulses (normal and friction) the solver
    // built up over the steps before; without them every step starts from
    // nothing and a crate at rest creeps and never sleeps. Points that
    // nothing continues go.
    resultOut->setPersistentManifold(&manifold);
    manifold.setBodies(convexWrap->getCollisionObject(), terrainWrap->getCollisionObject());
    underSurface.choose();
    underSurface.dropUnkept(manifold);
    underSurface.addChosen();
    BulletContactReducer::keepSlidingPoints(manifold, *convexWrap, dispatchInfo.m_timeStep, underSurface.chosenSpacing());
    resultOut->refreshContactPoints();
    pushOutDeepPoints(manifold);
}

void BulletTerrainVolumeAlgorithm::pushOutDeepPoints(btPersistentManifold& manifold)
{
    // A body that met the ground fast can end a step metres inside the
    // volume; at the solver's usual rate of error reduction it would take a
    // third of a second to come out. Points that deep are pushed out at a
    // higher rate; the solver does that as a position correction (split
    // impulse), so it adds no speed and the body does not jump out.
    for (int i = 0; i < manifold.getNumContacts(); ++i) {
        btManifoldPoint& point = manifold.getContactPoint(i);
        if (point.getDistance() < -DEEP_POINT_DEPTH) {
            point.m_contactPointFlags |= BT_CONTACT_FLAG_HAS_CONTACT_ERP;
            point.m_contactERP = DEEP_POINT_ERROR_REDUCTION;
        } else {
            point.m_contactPointFlags &= ~BT_CONTACT_FLAG_HAS_CONTACT_ERP;
        }
    }
}

void BulletTerrainVolumeAlgorithm::setSearchShortcuts(bool on)
{
    searchShortcutsOn.store(on, std::memory_order_relaxed);
}

bool BulletTerrainVolumeAlgorithm::searchShortcuts()
{
    return searchShortcutsOn.load(std::memory_order_relaxed);
}

void BulletTerrainVolumeAlgorithm::registerWith(btCollisionDispatcher& dispatcher)
{
    static BulletAlgorithmCreateFunc<BulletTerrainVolumeAlgorithm> convexFirst(false);
    static BulletAlgorithmCreateFunc<BulletTerrainVolumeAlgorithm> terrainFirst(true);
    for (int type = 0; type < CONCAVE_SHAPES_START_HERE; ++type) {
        if (!btBroadphaseProxy::isConvex(type)) {
            continue;
        }
        dispatcher.registerCollisionCreateFunc(type, TERRAIN_SHAPE_PROXYTYPE, &convexFirst);
        dispatcher.registerCollisionCreateFunc(TERRAIN_SHAPE_PROXYTYPE, type, &terrainFirst);
        dispatcher.registerClosestPointsCreateFunc(type, TERRAIN_SHAPE_PROXYTYPE, &convexFirst);
        dispatcher.registerClosestPointsCreateFunc(TERRAIN_SHAPE_PROXYTYPE, type, &terrainFirst);
    }
}
