// The view frustum as six inward-facing planes, extracted from a combined
// (projection * view) matrix.
#pragma once

#include "base/math/CullingBody.h"
#include "base/math/Matrix4.h"
#include "base/math/Plane.h"

class Frustum : public CullingBody {
public:
    enum PlaneIndex { RIGHT = 0, LEFT = 1, BOTTOM = 2, TOP = 3, FAR_PLANE = 4, NEAR_PLANE = 5, PLANE_COUNT = 6 };

    Frustum() = default;
    explicit Frustum(const Matrix4& m);

    void setFromMatrix(const Matrix4& m);
    // A point on a plane counts as outside.
    bool containsPoint(const Vector3& p) const override;
    bool intersectsSphere(const Vector3& centre, float radius) const override;
    // Order: near-left-bottom, near-left-top, far-left-bottom, far-left-top,
    // near-right-bottom, near-right-top, far-right-bottom, far-right-top.
    // A corner whose planes do not meet is left unwritten.
    void getCorners(Vector3* out) const;

    const Plane& getPlane(int i) const { return planes_[i]; }
    void setPlane(int i, const Plane& plane) { planes_[i] = plane; }

private:
    Plane planes_[PLANE_COUNT];
};
