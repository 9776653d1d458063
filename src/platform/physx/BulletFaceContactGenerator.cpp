// A convex shape's touching points on a flat face, clipped to the face.
#include "platform/physx/BulletFaceContactGenerator.h"

#include "platform/physx/BulletConvexMesh.h"
#include "platform/physx/BulletShape.h"
#include "platform/physx/NxConvexShape.h"

#include <BulletCollision/BroadphaseCollision/btBroadphaseProxy.h>
#include <BulletCollision/CollisionShapes/btCapsuleShape.h>
#include <BulletCollision/CollisionShapes/btConvexShape.h>
#include <BulletCollision/CollisionShapes/btPolyhedralConvexShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>

#include <algorithm>

namespace {

// A face clipped to a patch has at most eight corners; a static box's face
// has four.
const int kMaxFaceCorners = 8;
// Points this close inside a face's rim (metres) still count as over it.
const btScalar kRimSlack = 1.0e-5f;

struct Flat {
    btScalar u, v;
    int index;
};

btScalar cross(const Flat& o, const Flat& a, const Flat& b)
{
    return (a.u - o.u) * (b.v - o.v) - (a.v - o.v) * (b.u - o.u);
}

// The convex outline (anticlockwise) of the flat points, by the monotone
// chain; returns its corner count, written to hull (room for n + 1).
int outline(std::vector<Flat>& points, Flat* hull)
{
    const int n = int(points.size());
    if (n < 3) {
        std::copy(points.begin(), points.end(), hull);
        return n;
    }
    std::sort(points.begin(), points.end(),
              [](const Flat& a, const Flat& b) { return a.u < b.u || (a.u == b.u && a.v < b.v); });
    int k = 0;
    for (int i = 0; i < n; ++i) {
        while (k >= 2 && cross(hull[k - 2], hull[k - 1], points[size_t(i)]) <= 0.0f) {
            --k;
        }
        hull[k++] = points[size_t(i)];
    }
    for (int i = n - 2, lower = k + 1; i >= 0; --i) {
        while (k >= lower && cross(hull[k - 2], hull[k - 1], points[size_t(i)]) <= 0.0f) {
            --k;
        }
        hull[k++] = points[size_t(i)];
    }
    return k - 1;
}

}

BulletFaceContactGenerator::BulletFaceContactGenerator(const btConvexShape& convex, const btTransform& convexInFrame,
                                                       btScalar reach)
    : reach_(reach)
{
    const int type = convex.getShapeType();
    if (type == SPHERE_SHAPE_PROXYTYPE) {
        features_[0] = convexInFrame.getOrigin();
        featureCount_ = 1;
        radius_ = static_cast<const btSphereShape&>(convex).getRadius();
    } else if (type == CAPSULE_SHAPE_PROXYTYPE) {
        const btCapsuleShape& capsule = static_cast<const btCapsuleShape&>(convex);
        btVector3 axis(0.0f, 0.0f, 0.0f);
        axis[capsule.getUpAxis()] = capsule.getHalfHeight();
        features_[0] = convexInFrame * axis;
        features_[1] = convexInFrame * -axis;
        featureCount_ = 2;
        radius_ = capsule.getRadius();
    } else if (const std::vector<btVector3>* cooked = cookedCorners(convex)) {
        // A cooked hull touches with its own corners: the hull Bullet holds
        // is the cooked one shrunk by the margin and rounded by it again,
        // so its faces lie where the cooked ones do but its edges are
        // rounded off by the margin, which narrows the face a small hull
        // rests on by a third (a barrel of 5 cm then tips on a slope it
        // stands on, and a sliding one rocks on its front edge).
        featureCount_ = std::min(int(cooked->size()), int(MAX_CORNERS));
        for (int i = 0; i < featureCount_; ++i) {
            features_[i] = convexInFrame * (*cooked)[size_t(i)];
        }
        radius_ = 0.0f;
    } else if (convex.isPolyhedral()) {
        const btPolyhedralConvexShape& poly = static_cast<const btPolyhedralConvexShape&>(convex);
        if (poly.getNumVertices() > 0 && poly.getNumVertices() <= MAX_CORNERS) {
            featureCount_ = poly.getNumVertices();
            for (int i = 0; i < featureCount_; ++i) {
                btVector3 v;
                poly.getVertex(i, v);
                features_[i] = convexInFrame * v;
            }
            // A box's corners already hold its margin; other hulls are
            // rounded by it.
            radius_ = type == BOX_SHAPE_PROXYTYPE ? 0.0f : convex.getMargin();
        }
    }
}

btScalar BulletFaceContactGenerator::deepest(const btVector3& normal, const btVector3& onFace) const
{
    btScalar depth = -BT_LARGE_FLOAT;
    for (int i = 0; i < featureCount_; ++i) {
        depth = std::max(depth, (onFace - features_[i]).dot(normal) + radius_);
    }
    return depth;
}

void BulletFaceContactGenerator::addPoint(const btVector3& feature, const btVector3& normal, const btVector3& onFace,
                                          int source, std::vector<BulletContactCandidate>& out, bool onRim) const
{
    const btVector3 point = feature - normal * radius_;
    const btScalar depth = (onFace - point).dot(normal);
    if (depth > -reach_) {
        out.push_back({point, normal, depth, source, -1, 0.0f, onRim});
    }
}

int BulletFaceContactGenerator::addFace(const btVector3& normal, const btVector3& onFace, const btVector3* corners,
                                        int count, int source, std::vector<BulletContactCandidate>& out) const
{
    const size_t before = out.size();
    // The shape's points near enough the face's plane to touch it.
    thread_local std::vector<int> near;
    near.clear();
    for (int i = 0; i < featureCount_; ++i) {
        if ((onFace - features_[i]).dot(normal) + radius_ > -reach_) {
            near.push_back(i);
        }
    }
    if (near.empty()) {
        return 0;
    }
    if (count == 0) {
        for (int i : near) {
            addPoint(features_[i], normal, onFace, source, out);
        }
        return int(out.size() - before);
    }
    // The rim's corners without repeats (a face cut to a patch repeats the
    // corner a cut passes through), and its inward normals, in the face's
    // plane.
    btVector3 rim[kMaxFaceCorners];
    int rimCount = 0;
    for (int k = 0; k < count && rimCount < kMaxFaceCorners; ++k) {
        if (rimCount == 0 || (corners[k] - rim[rimCount - 1]).length2() > kRimSlack * kRimSlack) {
            rim[rimCount++] = corners[k];
        }
    }
    while (rimCount > 1 && (rim[rimCount - 1] - rim[0]).length2() <= kRimSlack * kRimSlack) {
        --rimCount;
    }
    if (rimCount < 3) {
        return 0;
    }
    corners = rim;
    count = rimCount;
    btVector3 middle(0.0f, 0.0f, 0.0f);
    for (int k = 0; k < count; ++k) {
        middle += corners[k];
    }
    middle /= btScalar(count);
    btVector3 inward[kMaxFaceCorners];
    for (int k = 0; k < count; ++k) {
        inward[k] = normal.cross(corners[(k + 1) % count] - corners[k]);
        if ((middle - corners[k]).dot(inward[k]) < 0.0f) {
            inward[k] = -inward[k];
        }
        const btScalar length = inward[k].length();
        if (!(length > SIMD_EPSILON)) {
            return 0;
        }
        inward[k] /= length;
    }
    auto over = [&](const btVector3& p) {
        for (int k = 0; k < count; ++k) {
            if ((p - corners[k]).dot(inward[k]) < -kRimSlack) {
                return false;
            }
        }
        return true;
    };
    bool allOver = true;
    for (int i : near) {
        if (over(features_[i])) {
            addPoint(features_[i], normal, onFace, source, out);
        } else {
            allOver = false;
        }
    }
    if (allOver) {
        return int(out.size() - before);
    }
    // The face ends under the shape: the shape's touching outline, cut by
    // the face's rim, adds the points where its edges cross the rim, and
    // the face's corners inside it.
    btVector3 u, w;
    btPlaneSpace1(normal, u, w);
    thread_local std::vector<Flat> flat;
    flat.clear();
    for (int i : near) {
        flat.push_back({features_[i].dot(u), features_[i].dot(w), i});
    }
    thread_local std::vector<Flat> hull;
    hull.resize(flat.size() + 1);
    const int corners2 = outline(flat, hull.data());
    const int edges = corners2 < 2 ? 0 : corners2 == 2 ? 1 : corners2;
    for (int e = 0; e < edges; ++e) {
        const btVector3& a = features_[hull[size_t(e)].index];
        const btVector3& b = features_[hull[size_t((e + 1) % corners2)].index];
        btScalar t0 = 0.0f, t1 = 1.0f;
        bool crosses = true;
        for (int k = 0; k < count && crosses; ++k) {
            const btScalar start = (a - corners[k]).dot(inward[k]);
            const btScalar rate = (b - a).dot(inward[k]);
            if (btFabs(rate) < SIMD_EPSILON) {
                crosses = start >= -kRimSlack;
            } else if (rate > 0.0f) {
                t0 = std::max(t0, -start / rate);
            } else {
                t1 = std::min(t1, -start / rate);
            }
            crosses = crosses && t0 <= t1;
        }
        if (!crosses) {
            continue;
        }
        if (t0 > 0.0f) {
            addPoint(a.lerp(b, t0), normal, onFace, source, out, true);
        }
        if (t1 < 1.0f) {
            addPoint(a.lerp(b, t1), normal, onFace, source, out, true);
        }
    }
    // A face corner under the outline: the shape's point over it, from the
    // outline's fan of triangles (inside the shape, as the shape is convex).
    for (int k = 0; k < count && corners2 >= 3; ++k) {
        const Flat c{corners[k].dot(u), corners[k].dot(w), -1};
        for (int t = 1; t + 1 < corners2; ++t) {
            const Flat& p0 = hull[0];
            const Flat& p1 = hull[size_t(t)];
            const Flat& p2 = hull[size_t(t + 1)];
            const btScalar area = cross(p0, p1, p2);
            const btScalar b1 = cross(p0, c, p2) / area, b2 = cross(p0, p1, c) / area;
            const btScalar b0 = 1.0f - b1 - b2;
            if (!(area > 0.0f) || b0 < 0.0f || b1 < 0.0f || b2 < 0.0f) {
                continue;
            }
            const btVector3 inShape = features_[p0.index] * b0 + features_[p1.index] * b1 + features_[p2.index] * b2;
            // Moved onto the corner within the face's plane.
            const btVector3 offPlane = normal * (inShape - corners[k]).dot(normal);
            addPoint(corners[k] + offPlane, normal, onFace, source, out, true);
            break;
        }
    }
    return int(out.size() - before);
}

const std::vector<btVector3>* BulletFaceContactGenerator::cookedCorners(const btConvexShape& convex)
{
    if (convex.getShapeType() != CONVEX_HULL_SHAPE_PROXYTYPE || convex.getUserPointer() == nullptr) {
        return nullptr;
    }
    NxConvexShape* shape = static_cast<BulletShape*>(convex.getUserPointer())->nx().isConvexMesh();
    if (shape == nullptr) {
        return nullptr;
    }
    const std::vector<btVector3>& corners =
        static_cast<const BulletConvexMesh&>(shape->getConvexMesh()).getHullVertices();
    return corners.empty() ? nullptr : &corners;
}
