// Conversions between the Nx value types and Bullet's, and the few
// transform helpers the Bullet-backed classes share.
#pragma once

#include "platform/physx/NxMat34.h"
#include "platform/physx/NxQuat.h"
#include "platform/physx/NxVec3.h"

#include <LinearMath/btTransform.h>

#include <cmath>

class BulletMathUtil {
public:
    static btVector3 toBt(const NxVec3& v) { return btVector3(v.x, v.y, v.z); }
    static NxVec3 toNx(const btVector3& v) { return NxVec3(v.x(), v.y(), v.z()); }

    static btMatrix3x3 toBt(const NxMat33& m)
    {
        return btMatrix3x3(m.m[0][0], m.m[0][1], m.m[0][2],
                           m.m[1][0], m.m[1][1], m.m[1][2],
                           m.m[2][0], m.m[2][1], m.m[2][2]);
    }
    static NxMat33 toNx(const btMatrix3x3& b)
    {
        NxMat33 m;
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                m.m[r][c] = b[r][c];
            }
        }
        return m;
    }

    static btTransform toBt(const NxMat34& m) { return btTransform(toBt(m.M), toBt(m.t)); }
    static NxMat34 toNx(const btTransform& t) { return NxMat34(toNx(t.getBasis()), toNx(t.getOrigin())); }

    static btQuaternion toBt(const NxQuat& q) { return btQuaternion(q.x, q.y, q.z, q.w); }
    static NxQuat toNx(const btQuaternion& q) { return NxQuat(q.x(), q.y(), q.z(), q.w()); }

    // What setters accept: finite values small enough that their products
    // with masses, inertias and time steps stay finite inside a step. A
    // value past this is no position, speed or force of any game world.
    static constexpr float MAX_INPUT = 1.0e15f;
    static bool isUsable(NxReal v) { return std::isfinite(v) && std::fabs(v) <= MAX_INPUT; }
    static bool isUsable(const NxVec3& v) { return isUsable(v.x) && isUsable(v.y) && isUsable(v.z); }
    static bool isUsable(const NxMat33& m)
    {
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                if (!isUsable(m.m[r][c])) {
                    return false;
                }
            }
        }
        return true;
    }
    static bool isUsable(const NxMat34& m) { return isUsable(m.M) && isUsable(m.t); }
    static bool isUsable(const NxQuat& q) { return isUsable(q.x) && isUsable(q.y) && isUsable(q.z) && isUsable(q.w); }

    // Sizes (radii, heights, travels) beyond this are no part of any game
    // world; the queries and the solver lose every digit on them.
    static constexpr float MAX_EXTENT = 1.0e6f;
    static bool isExtent(NxReal v) { return std::isfinite(v) && std::fabs(v) <= MAX_EXTENT; }

    // Finiteness without a branch for each value, as the step checks every
    // body's pose and speeds: a finite value times zero is zero, an infinity
    // or a NaN times zero is NaN, and a NaN carries through the sum.
    static btScalar zeroWhenFinite(const btVector3& v)
    {
        return v.x() * btScalar(0) + v.y() * btScalar(0) + v.z() * btScalar(0);
    }
    static btScalar zeroWhenFinite(const btTransform& t)
    {
        const btMatrix3x3& b = t.getBasis();
        return zeroWhenFinite(t.getOrigin()) + zeroWhenFinite(b[0]) + zeroWhenFinite(b[1]) + zeroWhenFinite(b[2]);
    }
    static bool isFinite(const btVector3& v) { return zeroWhenFinite(v) == btScalar(0); }
    static bool isFinite(const btTransform& t) { return zeroWhenFinite(t) == btScalar(0); }
    static bool isFinite(const btTransform& t, const btVector3& a, const btVector3& b)
    {
        return zeroWhenFinite(t) + zeroWhenFinite(a) + zeroWhenFinite(b) == btScalar(0);
    }

    // A frame whose x axis is along axis and whose y axis is normal made
    // orthogonal to it (Gram-Schmidt), placed at anchor. A normal parallel
    // to the axis is replaced by any perpendicular direction.
    static btTransform frameFromAxes(const NxVec3& anchor, const NxVec3& axis, const NxVec3& normal)
    {
        btVector3 x = toBt(axis);
        if (x.length2() < 1e-12f) {
            x.setValue(1.0f, 0.0f, 0.0f);
        }
        x.normalize();
        btVector3 y = toBt(normal) - x * x.dot(toBt(normal));
        if (y.length2() < 1e-12f) {
            btVector3 z;
            btPlaneSpace1(x, y, z);
        }
        y.normalize();
        btVector3 z = x.cross(y);
        btMatrix3x3 basis(x.x(), y.x(), z.x(),
                          x.y(), y.y(), z.y(),
                          x.z(), y.z(), z.z());
        return btTransform(basis, toBt(anchor));
    }
};
