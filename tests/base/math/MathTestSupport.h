// Small helpers shared by the math tests: bit patterns, tolerant compares and
// matrices written out by rows.
#pragma once

#include "base/math/Matrix4.h"
#include "base/math/Vector3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace mathtest {

// memcpy copies the raw representation without breaking the aliasing rules, so a test can demand
// exact bits and even tell 0 from -0.
inline std::uint32_t bits(float f)
{
    std::uint32_t b;
    std::memcpy(&b, &f, sizeof(b));
    return b;
}

inline float fromBits(std::uint32_t b)
{
    float f;
    std::memcpy(&f, &b, sizeof(f));
    return f;
}

// A matrix given as it is written on paper, row by row.
inline Matrix4 byRows(const float (&rows)[16])
{
    Matrix4 m;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            // Storage is column by column, so row r, column c sits at c * 4 + r: the fourth number
            // written, the x translation, goes to m[12].
            m.m[c * 4 + r] = rows[r * 4 + c];
        }
    }
    return m;
}

inline ::testing::AssertionResult nearVector(const Vector3& actual, const Vector3& expected, float tol)
{
    // The bound is inclusive, so a tolerance of 0 asks for equality, and a NaN component makes its
    // comparison false and fails.
    if (std::fabs(actual.x - expected.x) <= tol && std::fabs(actual.y - expected.y) <= tol &&
        std::fabs(actual.z - expected.z) <= tol) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "(" << actual.x << ", " << actual.y << ", " << actual.z
                                         << ") is not within " << tol << " of (" << expected.x << ", "
                                         << expected.y << ", " << expected.z << ")";
}

inline ::testing::AssertionResult nearMatrix(const Matrix4& actual, const Matrix4& expected, float tol)
{
    for (int i = 0; i < 16; ++i) {
        // Written as a negated <= so that NaN counts as a mismatch; a plain > tol would be false
        // for NaN and let it pass.
        if (!(std::fabs(actual.m[i] - expected.m[i]) <= tol)) {
            return ::testing::AssertionFailure() << "element " << i << " is " << actual.m[i] << ", expected "
                                                 << expected.m[i] << " within " << tol;
        }
    }
    return ::testing::AssertionSuccess();
}

} // namespace mathtest
