// Generated cases for the matrix routines, judged against a second code
// path: the same maths done in double precision by hand here.
#include "base/math/MathUtil.h"
#include "support/gen/MathGen.h"

#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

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

namespace {

// The shapes of affine matrix a node's world transform can take, each
// drawn as often as the others: a rotation, then per-axis scales from 1/1000
// to 1000 (a negative one mirrors), then a shear, one axis squashed to
// 1/10000 of the others (nearly singular), and a zero column (singular).
enum class AffineShape { Rigid, Scaled, Sheared, NearlySingular, Singular };

struct AffineCase {
    AffineShape shape;
    Matrix4 m;
};

rc::Gen<float> scaleFactor(int lowExponent, int highExponent)
{
    return rc::gen::apply(
        [](float exponent, bool mirrored) { return (mirrored ? -1.0f : 1.0f) * std::pow(10.0f, exponent); },
        MathGen::floatIn(float(lowExponent), float(highExponent)), rc::gen::arbitrary<bool>());
}

rc::Gen<AffineCase> affineCase()
{
    return rc::gen::mapcat(
        rc::gen::element(AffineShape::Rigid, AffineShape::Scaled, AffineShape::Sheared, AffineShape::NearlySingular,
                         AffineShape::Singular),
        [](AffineShape shape) {
            return rc::gen::apply(
                [shape](const Matrix4& rigid, float sx, float sy, float sz, const Vector3& shear, float squash,
                        int squashed, int zeroColumn) {
                    double scale[3] = {1, 1, 1};
                    double h[3] = {0, 0, 0};  // xy, xz, yz of an upper unit triangle
                    if (shape != AffineShape::Rigid) {
                        scale[0] = sx, scale[1] = sy, scale[2] = sz;
                    }
                    if (shape == AffineShape::Sheared || shape == AffineShape::NearlySingular) {
                        h[0] = shear.x, h[1] = shear.y, h[2] = shear.z;
                    }
                    if (shape == AffineShape::NearlySingular) {
                        scale[0] = scale[1] = scale[2] = 1;
                        scale[squashed] = squash;
                    }
                    const double shearMatrix[3][3] = {{1, h[0], h[1]}, {0, 1, h[2]}, {0, 0, 1}};
                    AffineCase c{shape, rigid};
                    for (int r = 0; r < 3; ++r)
                        for (int col = 0; col < 3; ++col) {
                            double sum = 0;
                            for (int k = 0; k < 3; ++k)
                                sum += double(rigid.at(r, k)) * scale[k] * shearMatrix[k][col];
                            c.m.at(r, col) = float(sum);
                        }
                    if (shape == AffineShape::Singular)
                        for (int r = 0; r < 3; ++r)
                            c.m.at(r, zeroColumn) = 0.0f;
                    return c;
                },
                MathGen::rigidTransform(5000.0f), scaleFactor(-3, 3), scaleFactor(-3, 3), scaleFactor(-3, 3),
                MathGen::vector3(3.0f), scaleFactor(-4, -4), rc::gen::inRange(0, 3), rc::gen::inRange(0, 3));
        });
}

// The inverse of the 3 x 3 part in double precision, by cofactors.
bool inverse3(const double a[3][3], double out[3][3], double& det)
{
    det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
          a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    if (det == 0.0)
        return false;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
            out[r][c] = (a[r1][c1] * a[r2][c2] - a[r1][c2] * a[r2][c1]) / det;
        }
    return true;
}

} // namespace

namespace {

// One matrix against the oracle the property below states.
void checkInverse(const AffineCase& c)
{
    double a[3][3];
    for (int r = 0; r < 3; ++r)
        for (int col = 0; col < 3; ++col)
            a[r][col] = c.m.at(r, col);
    double expected[3][3], det = 0;
    const bool invertible = inverse3(a, expected, det);
    Matrix4 inverse;
    const bool inverted = MathUtil::invertAffine(c.m, inverse);
    if (c.shape == AffineShape::Singular) {
        RC_ASSERT(!inverted);
        return;
    }
    RC_ASSERT(invertible);
    RC_ASSERT(inverted);
    // The rounding bound of the cofactor method in single precision, worked
    // out from the entries: each cofactor a*b - c*d is off by a few units
    // of |a*b| + |c*d|, the determinant by a few units of the sum of its
    // terms' sizes, and an entry by both relative to the determinant. Any
    // correct single-precision inverse keeps to it; a transpose, a sign or
    // a swapped cofactor is off by the entry's own size.
    const double unit = 8.0 * std::ldexp(1.0, -24);
    double cofactorSize[3][3];
    for (int r = 0; r < 3; ++r)
        for (int col = 0; col < 3; ++col) {
            const int r1 = (col + 1) % 3, r2 = (col + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
            cofactorSize[r][col] = std::fabs(a[r1][c1] * a[r2][c2]) + std::fabs(a[r1][c2] * a[r2][c1]);
        }
    const double detSize = std::fabs(a[0][0]) * cofactorSize[0][0] + std::fabs(a[0][1]) * cofactorSize[1][0] +
                           std::fabs(a[0][2]) * cofactorSize[2][0];
    // A determinant that single precision cannot tell from a quarter of
    // itself leaves nothing to judge but that the call returns (a sheared
    // matrix can be that ill-conditioned); the bound is first-order, so the
    // determinant's own error is taken off before dividing by it.
    const double detError = unit * detSize;
    if (4.0 * detError > std::fabs(det))
        return;
    const double least = std::fabs(det) - detError;
    for (int r = 0; r < 3; ++r) {
        double translation = 0;
        double bound = 0;
        for (int col = 0; col < 3; ++col) {
            const double entryBound =
                unit * (cofactorSize[r][col] / least + std::fabs(expected[r][col]) * detSize / least) +
                std::fabs(expected[r][col]) * detError / least;
            RC_ASSERT(std::fabs(inverse.at(r, col) - expected[r][col]) <= entryBound);
            translation -= expected[r][col] * c.m.at(col, 3);
            bound += (entryBound + unit * std::fabs(expected[r][col])) * std::fabs(c.m.at(col, 3));
        }
        RC_ASSERT(std::fabs(inverse.at(r, 3) - translation) <= bound + 1e-30);
        RC_ASSERT(inverse.at(3, r) == 0.0f);
    }
    RC_ASSERT(inverse.at(3, 3) == 1.0f);
}

} // namespace

// Oracle: the inverse worked out here in double precision by cofactors,
// from the same float entries. Every entry of the engine's inverse lies
// within the single-precision rounding bound of it; a singular matrix is
// refused. Drawn: rigid, scaled (mirrors too), sheared,
// nearly singular and singular matrices, one kind as often as another.
RC_GTEST_PROP(MathUtilGenerated, InvertAffineInvertsScaledShearedAndNearlySingularMatricesOracleDoubleCofactors,
              ())
{
    // Eight matrices a case: the check is cheap, so the CI run's hundred
    // cases judge 800. Held at RapidCheck's largest size, which otherwise
    // narrows every range in the early cases: each draws from the whole
    // space.
    const std::vector<AffineCase> cases =
        *rc::gen::resize(100, rc::gen::container<std::vector<AffineCase>>(8, affineCase()));
    for (const AffineCase& c : cases)
        checkInverse(c);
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
