// The points a convex shape touches a flat face with: a hull's or box's
// corners on it (and, where the face ends under the shape, the points where
// the shape's touching outline crosses the face's rim and the face's
// corners under the shape), a capsule's end balls, a sphere's one point.
// Each is fixed on the body while it rests or slides, which the four-point
// choice (BulletContactReducer) needs to keep the solver's impulses; one
// point a step from Bullet's convex contacts moves about the face instead.
#pragma once

#include "platform/physx/BulletContactReducer.h"

#include <LinearMath/btTransform.h>
#include <LinearMath/btVector3.h>

#include <vector>

class btConvexShape;

class BulletFaceContactGenerator {
public:
    // A cooked hull has at most 256 vertices, but the hull Bullet holds is
    // shrunk by its margin, which cuts each corner into several (a rounded
    // box of 248 points has 672); a shape of more is not handled.
    static constexpr int MAX_CORNERS = 1024;

    // The shape placed in the frame the faces are given in; points up to
    // reach above a face count as touching it (as the manifold keeps points
    // up to its breaking threshold).
    BulletFaceContactGenerator(const btConvexShape& convex, const btTransform& convexInFrame, btScalar reach);

    // Whether the shape is one whose touching points are known: a box, a
    // hull of at most MAX_CORNERS vertices, a sphere or a capsule.
    bool handles() const { return featureCount_ > 0; }

    // How deep the shape's deepest point lies under the face's plane.
    btScalar deepest(const btVector3& normal, const btVector3& onFace) const;

    // Adds the shape's points touching the face through onFace, its normal
    // pointing to the shape, bounded by the convex polygon of count corners
    // in its plane (count 0: the whole plane). Each candidate gets the
    // given source. Returns the number added.
    int addFace(const btVector3& normal, const btVector3& onFace, const btVector3* corners, int count, int source,
                std::vector<BulletContactCandidate>& out) const;

    // The corners a hull was cooked to, when the shape is one of this
    // layer's cooked hulls (their collision shapes point back to the
    // layer's shape); null for any other shape.
    static const std::vector<btVector3>* cookedCorners(const btConvexShape& convex);

private:
    void addPoint(const btVector3& feature, const btVector3& normal, const btVector3& onFace, int source,
                  std::vector<BulletContactCandidate>& out, bool onRim = false) const;

    btScalar reach_;
    // The shape's corners or ball centres (frame), and how far the shape
    // reaches beyond them (a hull's margin, a ball's radius).
    btVector3 features_[MAX_CORNERS];
    int featureCount_ = 0;
    btScalar radius_ = 0.0f;
};
