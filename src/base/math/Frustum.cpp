// View frustum culling body.
#include "base/math/Frustum.h"

#include "base/math/MathUtil.h"

Frustum::Frustum(const Matrix4& m)
{
    setFromMatrix(m);
}

void Frustum::setFromMatrix(const Matrix4& m)
{
    // Row i of m is (m[i], m[4+i], m[8+i], m[12+i]); each clip-space
    // half-space -w <= x <= w etc. becomes r3 +- ri.
    auto plane = [&m](int row, float sign) {
        // Adding or subtracting rows gives w + x or w - x as a linear function of the
        // untransformed point, positive on the inner side. Right is w - x >= 0, hence row 0 with
        // sign -1.
        return Plane(m.m[3] + sign * m.m[row], m.m[7] + sign * m.m[4 + row], m.m[11] + sign * m.m[8 + row],
                     m.m[15] + sign * m.m[12 + row]);
    };
    planes_[RIGHT] = plane(0, -1.0f);
    planes_[LEFT] = plane(0, 1.0f);
    planes_[BOTTOM] = plane(1, 1.0f);
    planes_[TOP] = plane(1, -1.0f);
    planes_[FAR_PLANE] = plane(2, -1.0f);
    planes_[NEAR_PLANE] = plane(2, 1.0f);
    for (Plane& p : planes_) {
        // The sphere test compares plane distances with a radius, which needs unit normals.
        MathUtil::normalizePlane(p);
    }
}

bool Frustum::containsPoint(const Vector3& p) const
{
    for (const Plane& plane : planes_) {
        if (plane.distance(p) <= 0.0f) {
            return false;
        }
    }
    return true;
}

bool Frustum::intersectsSphere(const Vector3& centre, float radius) const
{
    for (const Plane& plane : planes_) {
        // The centre may lie outside by less than the radius: at distance -2 a radius of 3 passes
        // and a radius of 2 is rejected. An infinite radius passes.
        if (plane.distance(centre) <= -radius) {
            return false;
        }
    }
    return true;
}

void Frustum::getCorners(Vector3* out) const
{
    // Near or far meeting left or right gives a side edge line, which bottom and top then cut into
    // two corners; pair k = 1 fills out[2] and out[3].
    static const int sides[4][2] = {
        {NEAR_PLANE, LEFT}, {FAR_PLANE, LEFT}, {NEAR_PLANE, RIGHT}, {FAR_PLANE, RIGHT}};
    for (int k = 0; k < 4; ++k) {
        Vector3 point;
        Vector3 direction;
        if (!MathUtil::intersectPlanes(planes_[sides[k][0]], planes_[sides[k][1]], point, direction)) {
            continue;
        }
        MathUtil::intersectLinePlane(point, direction, planes_[BOTTOM], out[k * 2]);
        MathUtil::intersectLinePlane(point, direction, planes_[TOP], out[k * 2 + 1]);
    }
}
