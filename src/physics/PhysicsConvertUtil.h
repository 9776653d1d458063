// Conversions between the engine's math records and the physics layer's.
#pragma once

#include "base/math/Matrix4.h"
#include "base/math/Vector3.h"
#include "platform/physx/NxMat34.h"
#include "platform/physx/NxVec3.h"

#include <cmath>

class PhysicsConvertUtil {
public:
    static NxVec3 toNxVec3(const Vector3& v) { return NxVec3(v.x, v.y, v.z); }
    static Vector3 toVector3(const NxVec3& v) { return Vector3(v.x, v.y, v.z); }
    // Both hold column-major transforms; the bottom row is dropped / (0,0,0,1).
    static NxMat34 toNxMat34(const Matrix4& m)
    {
        NxMat34 out;
        out.setColumnMajor44(m.data());
        return out;
    }
    // What the physics layer accepts from scripts: finite, and small enough
    // that products with masses and time steps stay finite (the layer
    // refuses the rest with an invalid-parameter report of its own).
    static constexpr float MAX_INPUT = 1.0e15f;
    static bool isUsable(float v) { return std::isfinite(v) && std::fabs(v) <= MAX_INPUT; }
    static bool isUsable(const Vector3& v) { return isUsable(v.x) && isUsable(v.y) && isUsable(v.z); }
    static Matrix4 toMatrix4(const NxMat34& m)
    {
        Matrix4 out;
        m.getColumnMajor44(out.data());
        return out;
    }
};
