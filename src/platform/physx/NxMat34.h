// A rigid (or affine) transform: rotation M then translation t, acting on
// points as M * p + t.
#pragma once

#include "platform/physx/NxMat33.h"
#include "platform/physx/NxVec3.h"

class NxMat34 {
public:
    bool isFinite() const { return M.isFinite() && t.isFinite(); }
    NxMat33 M;
    NxVec3 t;

    // The identity.
    NxMat34() = default;
    NxMat34(const NxMat33& rotation, const NxVec3& translation) : M(rotation), t(translation) {}

    void id() { M.id(); t.zero(); }

    NxVec3 operator*(const NxVec3& p) const { return M * p + t; }
    void multiply(const NxVec3& p, NxVec3& out) const { out = *this * p; }
    // The inverse transform of p, valid for an orthonormal M.
    void multiplyByInverseRT(const NxVec3& p, NxVec3& out) const { M.multiplyByTranspose(p - t, out); }

    NxMat34 operator*(const NxMat34& b) const { return NxMat34(M * b.M, M * b.t + t); }

    // The general inverse; false (and out untouched) for a singular M.
    bool getInverse(NxMat34& out) const
    {
        NxMat33 inverse;
        if (!M.getInverse(inverse)) {
            return false;
        }
        out.M = inverse;
        out.t = -(inverse * t);
        return true;
    }
    // The inverse of a rotation-and-translation transform.
    void getInverseRT(NxMat34& out) const
    {
        out.M = M.getTransposed();
        out.t = -(out.M * t);
    }

    // Sixteen floats as an OpenGL / engine Matrix4 holds them (column-major,
    // translation in elements 12 to 14); the bottom row is ignored on set.
    void setColumnMajor44(const NxReal* d)
    {
        for (int c = 0; c < 3; ++c) {
            for (int r = 0; r < 3; ++r) {
                M.m[r][c] = d[c * 4 + r];
            }
        }
        t.set(d[12], d[13], d[14]);
    }
    void getColumnMajor44(NxReal* d) const
    {
        for (int c = 0; c < 3; ++c) {
            for (int r = 0; r < 3; ++r) {
                d[c * 4 + r] = M.m[r][c];
            }
            d[c * 4 + 3] = 0.0f;
        }
        d[12] = t.x;
        d[13] = t.y;
        d[14] = t.z;
        d[15] = 1.0f;
    }
    void setRowMajor44(const NxReal* d)
    {
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                M.m[r][c] = d[r * 4 + c];
            }
        }
        t.set(d[3], d[7], d[11]);
    }
    void getRowMajor44(NxReal* d) const
    {
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                d[r * 4 + c] = M.m[r][c];
            }
        }
        d[3] = t.x;
        d[7] = t.y;
        d[11] = t.z;
        d[12] = d[13] = d[14] = 0.0f;
        d[15] = 1.0f;
    }
};
