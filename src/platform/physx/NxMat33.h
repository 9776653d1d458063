// A 3x3 rotation (or general linear) matrix; columns are the images of the
// local axes, so M * v rotates v into the parent frame.
#pragma once

#include "platform/physx/NxQuat.h"
#include "platform/physx/NxVec3.h"

#include <cmath>

// Row-and-column arithmetic over one shared state, the nine floats in m, which the index operators
// and the row and column accessors expose directly and without range checks. Products and the
// transpose are built in a separate object, so their operands stay intact. fromQuat and toQuat
// convert between matrix and quaternion. Nothing here tests for orthonormality: toQuat and
// multiplyByTranspose used as an inverse depend on the caller for it, while getInverse also
// handles scale and shear.
class NxMat33 {
public:
    // m[row][column]
    NxReal m[3][3];

    // The identity.
    NxMat33() { id(); }
    explicit NxMat33(const NxQuat& q) { fromQuat(q); }
    NxMat33(const NxVec3& column0, const NxVec3& column1, const NxVec3& column2)
    {
        setColumn(0, column0);
        setColumn(1, column1);
        setColumn(2, column2);
    }

    void id()
    {
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                m[r][c] = r == c ? 1.0f : 0.0f;
            }
        }
    }
    void zero()
    {
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                m[r][c] = 0.0f;
            }
        }
    }
    bool isFinite() const
    {
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                if (!std::isfinite(m[r][c])) {
                    return false;
                }
            }
        }
        return true;
    }
    bool isIdentity() const
    {
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                // The comparison is exact, so a matrix that rounding has moved slightly off the
                // identity answers false, as does one holding a NaN.
                if (m[r][c] != (r == c ? 1.0f : 0.0f)) {
                    return false;
                }
            }
        }
        return true;
    }

    NxReal operator()(int row, int column) const { return m[row][column]; }
    NxReal& operator()(int row, int column) { return m[row][column]; }

    NxVec3 getRow(int r) const { return NxVec3(m[r][0], m[r][1], m[r][2]); }
    NxVec3 getColumn(int c) const { return NxVec3(m[0][c], m[1][c], m[2][c]); }
    void setRow(int r, const NxVec3& v) { m[r][0] = v.x; m[r][1] = v.y; m[r][2] = v.z; }
    void setColumn(int c, const NxVec3& v) { m[0][c] = v.x; m[1][c] = v.y; m[2][c] = v.z; }

    // Nine floats, column after column / row after row.
    void setColumnMajor(const NxReal* d)
    {
        for (int c = 0; c < 3; ++c) {
            for (int r = 0; r < 3; ++r) {
                // The column picks the group of three: d[5] is c = 1, r = 2 and lands in m[2][1].
                // setRowMajor puts the same d[5] in m[1][2], so mixing the two layouts transposes
                // the matrix.
                m[r][c] = d[c * 3 + r];
            }
        }
    }
    void getColumnMajor(NxReal* d) const
    {
        for (int c = 0; c < 3; ++c) {
            for (int r = 0; r < 3; ++r) {
                d[c * 3 + r] = m[r][c];
            }
        }
    }
    void setRowMajor(const NxReal* d)
    {
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                m[r][c] = d[r * 3 + c];
            }
        }
    }
    void getRowMajor(NxReal* d) const
    {
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                d[r * 3 + c] = m[r][c];
            }
        }
    }

    NxVec3 operator*(const NxVec3& v) const
    {
        return NxVec3(m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z,
                      m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
                      m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z);
    }
    void multiply(const NxVec3& v, NxVec3& out) const { out = *this * v; }
    // Transpose(M) * v: the inverse rotation of an orthonormal M.
    void multiplyByTranspose(const NxVec3& v, NxVec3& out) const
    {
        // Swapping the indices avoids building a transposed matrix. The full result exists before
        // the assignment, so out may be the same vector as v.
        out = NxVec3(m[0][0] * v.x + m[1][0] * v.y + m[2][0] * v.z,
                     m[0][1] * v.x + m[1][1] * v.y + m[2][1] * v.z,
                     m[0][2] * v.x + m[1][2] * v.y + m[2][2] * v.z);
    }

    NxMat33 operator*(const NxMat33& b) const
    {
        NxMat33 out;
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                // Vectors stand on the right, so (A * B) * v equals A * (B * v): b acts first,
                // then this matrix.
                out.m[r][c] = m[r][0] * b.m[0][c] + m[r][1] * b.m[1][c] + m[r][2] * b.m[2][c];
            }
        }
        return out;
    }

    NxMat33 getTransposed() const
    {
        NxMat33 out;
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                out.m[r][c] = m[c][r];
            }
        }
        return out;
    }
    // Goes through a temporary because a plain element-by-element copy in place would overwrite
    // m[0][1] before m[1][0] could take its value.
    void setTransposed() { *this = getTransposed(); }

    NxReal determinant() const
    {
        return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1])
             - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0])
             + m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    }

    // False (and out untouched) for a singular matrix.
    bool getInverse(NxMat33& out) const
    {
        NxReal det = determinant();
        // Only an exact zero is refused; a nearly singular matrix passes and yields very large
        // elements.
        if (det == 0.0f) {
            return false;
        }
        NxReal inv = 1.0f / det;
        // Transposed cofactors divided by the determinant. With 2, 4, 5 on the diagonal, det is 40
        // and this element is 20 / 40 = 0.5. out must be a different matrix from this one, since
        // later lines still read elements that would already be overwritten.
        out.m[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) * inv;
        out.m[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * inv;
        out.m[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * inv;
        out.m[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) * inv;
        out.m[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * inv;
        out.m[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * inv;
        out.m[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) * inv;
        out.m[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * inv;
        out.m[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * inv;
        return true;
    }

    // Rotations about one axis, angle in radians (right-handed).
    void rotX(NxReal angle)
    {
        NxReal c = std::cos(angle), s = std::sin(angle);
        // Resets all elements first, so the call replaces any earlier rotation instead of adding
        // to it.
        id();
        m[1][1] = c; m[1][2] = -s;
        m[2][1] = s; m[2][2] = c;
    }
    void rotY(NxReal angle)
    {
        NxReal c = std::cos(angle), s = std::sin(angle);
        id();
        // The minus sign sits below the diagonal here, unlike in rotX and rotZ, so that a quarter
        // turn takes +Z to +X.
        m[0][0] = c; m[0][2] = s;
        m[2][0] = -s; m[2][2] = c;
    }
    void rotZ(NxReal angle)
    {
        NxReal c = std::cos(angle), s = std::sin(angle);
        id();
        m[0][0] = c; m[0][1] = -s;
        m[1][0] = s; m[1][1] = c;
    }

    void fromQuat(const NxQuat& q)
    {
        NxReal xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
        NxReal xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
        NxReal wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
        // Assumes a unit q, as nothing is normalised here. For a quarter turn about Z, zz and wz
        // are both 0.5, giving m[0][0] = 0, m[0][1] = -1 and m[1][0] = 1.
        m[0][0] = 1.0f - 2.0f * (yy + zz); m[0][1] = 2.0f * (xy - wz);        m[0][2] = 2.0f * (xz + wy);
        m[1][0] = 2.0f * (xy + wz);        m[1][1] = 1.0f - 2.0f * (xx + zz); m[1][2] = 2.0f * (yz - wx);
        m[2][0] = 2.0f * (xz - wy);        m[2][1] = 2.0f * (yz + wx);        m[2][2] = 1.0f - 2.0f * (xx + yy);
    }

    // The rotation of an orthonormal matrix as a unit quaternion.
    void toQuat(NxQuat& q) const
    {
        NxReal trace = m[0][0] + m[1][1] + m[2][2];
        if (trace > 0.0f) {
            // For a rotation the trace is 4w² - 1, so s is 4|w| and above 2 here, which keeps the
            // divisions well conditioned. The identity has trace 3, s = 4 and w = 1.
            NxReal s = std::sqrt(trace + 1.0f) * 2.0f;
            q.w = 0.25f * s;
            q.x = (m[2][1] - m[1][2]) / s;
            q.y = (m[0][2] - m[2][0]) / s;
            q.z = (m[1][0] - m[0][1]) / s;
        } else if (m[0][0] > m[1][1] && m[0][0] > m[2][2]) {
            // With w small, the largest diagonal element marks the largest of x, y and z, and s is
            // four times that. A half turn about X has diagonal 1, -1, -1, so s = 4, x = 1 and w =
            // 0.
            NxReal s = std::sqrt(1.0f + m[0][0] - m[1][1] - m[2][2]) * 2.0f;
            q.w = (m[2][1] - m[1][2]) / s;
            q.x = 0.25f * s;
            q.y = (m[0][1] + m[1][0]) / s;
            q.z = (m[0][2] + m[2][0]) / s;
        } else if (m[1][1] > m[2][2]) {
            NxReal s = std::sqrt(1.0f + m[1][1] - m[0][0] - m[2][2]) * 2.0f;
            q.w = (m[0][2] - m[2][0]) / s;
            q.x = (m[0][1] + m[1][0]) / s;
            q.y = 0.25f * s;
            q.z = (m[1][2] + m[2][1]) / s;
        } else {
            NxReal s = std::sqrt(1.0f + m[2][2] - m[0][0] - m[1][1]) * 2.0f;
            q.w = (m[1][0] - m[0][1]) / s;
            q.x = (m[0][2] + m[2][0]) / s;
            q.y = (m[1][2] + m[2][1]) / s;
            q.z = 0.25f * s;
        }
        // Takes out rounding error left in the length. The sign is not preserved from an earlier
        // fromQuat: (0, 0, 0, -1) comes back as (0, 0, 0, 1), the same rotation.
        q.normalize();
    }
};
