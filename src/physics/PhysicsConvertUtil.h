// Conversions between the engine's math records and the physics layer's.
#pragma once

#include "base/math/Matrix4.h"
#include "base/math/Vector3.h"
#include "platform/physx/NxMat34.h"
#include "platform/physx/NxVec3.h"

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
    static Matrix4 toMatrix4(const NxMat34& m)
    {
        Matrix4 out;
        m.getColumnMajor44(out.data());
        return out;
    }
};
