// Generated cases for the matrix routines, judged against a second code
// path: the same maths done in double precision by hand here.
#include "base/math/MathUtil.h"
#include "support/gen/MathGen.h"

#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include <cmath>

namespace {

// Applies the affine matrix m to p in double precision.
void transformDouble(const Matrix4& m, const double p[3], double out[3])
{
    for (int r = 0; r < 3; ++r)
        out[r] = m.at(r, 0) * p[0] + m.at(r, 1) * p[1] + m.at(r, 2) * p[2] + m.at(r, 3);
}

} // namespace

// Oracle: a point moved by m, then by the inverse the engine computes, comes
// back to where it was (within float error for translations of 5 km).
RC_GTEST_PROP(MathUtilGenerated, InvertAffineUndoesARigidTransformOracleDoubleRoundTrip, ())
{
    const Matrix4 m = *MathGen::rigidTransform(5000.0f);
    const Vector3 p = *MathGen::vector3(100.0f);
    Matrix4 inverse;
    RC_ASSERT(MathUtil::invertAffine(m, inverse));
    double in[3] = {p.x, p.y, p.z}, moved[3], back[3];
    transformDouble(m, in, moved);
    transformDouble(inverse, moved, back);
    for (int i = 0; i < 3; ++i)
        RC_ASSERT(std::fabs(back[i] - in[i]) < 0.02);
}

// Oracle: the product computed term by term in double precision.
RC_GTEST_PROP(MathUtilGenerated, MultiplyAffineMatchesTheDoubleProductOracleHandProduct, ())
{
    const Matrix4 a = *MathGen::rigidTransform(1000.0f);
    const Matrix4 b = *MathGen::rigidTransform(1000.0f);
    Matrix4 out;
    MathUtil::multiplyAffine(out, a, b);
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k)
                sum += double(a.at(r, k)) * double(b.at(k, c));
            RC_ASSERT(std::fabs(out.at(r, c) - sum) < 1e-3);
        }
    }
}
