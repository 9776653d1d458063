// A unit quaternion (x, y, z, w) for orientations.
#pragma once

#include "platform/physx/NxVec3.h"

#include <cmath>

class NxQuat {
public:
    NxReal x, y, z, w;

    // The identity rotation.
    NxQuat() : x(0.0f), y(0.0f), z(0.0f), w(1.0f) {}
    NxQuat(NxReal qx, NxReal qy, NxReal qz, NxReal qw) : x(qx), y(qy), z(qz), w(qw) {}
    // A rotation of angleDegrees about axis (need not be normalised).
    NxQuat(NxReal angleDegrees, const NxVec3& axis) { fromAngleAxis(angleDegrees, axis); }

    void id() { x = y = z = 0.0f; w = 1.0f; }
    void setXYZW(NxReal qx, NxReal qy, NxReal qz, NxReal qw) { x = qx; y = qy; z = qz; w = qw; }
    void setWXYZ(NxReal qw, NxReal qx, NxReal qy, NxReal qz) { x = qx; y = qy; z = qz; w = qw; }

    // The angle is in degrees, as the SDK has always taken it here.
    void fromAngleAxis(NxReal angleDegrees, const NxVec3& axis)
    {
        fromAngleAxisFast(angleDegrees * NX_PI / 180.0f, axis);
    }

    // The angle in radians; a zero axis gives the identity.
    void fromAngleAxisFast(NxReal angleRadians, const NxVec3& axis)
    {
        NxVec3 unit = axis;
        if (unit.normalize() == 0.0f) {
            id();
            return;
        }
        NxReal s = std::sin(angleRadians * 0.5f);
        x = unit.x * s;
        y = unit.y * s;
        z = unit.z * s;
        w = std::cos(angleRadians * 0.5f);
    }

    NxReal magnitude() const { return std::sqrt(x * x + y * y + z * z + w * w); }
    void normalize()
    {
        NxReal m = magnitude();
        if (m > 0.0f) {
            x /= m; y /= m; z /= m; w /= m;
        }
    }
    NxQuat conjugate() const { return NxQuat(-x, -y, -z, w); }

    NxQuat operator*(const NxQuat& q) const
    {
        return NxQuat(w * q.x + x * q.w + y * q.z - z * q.y,
                      w * q.y + y * q.w + z * q.x - x * q.z,
                      w * q.z + z * q.w + x * q.y - y * q.x,
                      w * q.w - x * q.x - y * q.y - z * q.z);
    }

    // v rotated by this (unit) quaternion.
    NxVec3 rot(const NxVec3& v) const
    {
        NxVec3 u(x, y, z);
        NxVec3 t = u.cross(v) * 2.0f;
        return v + t * w + u.cross(t);
    }
};
