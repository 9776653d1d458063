// Vectors, matrices and transforms.
#include "base/math/MathUtil.h"

#include "base/math/LcgRandom.h"
#include "MathTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

using mathtest::bits;
using mathtest::byRows;
using mathtest::fromBits;
using mathtest::nearMatrix;
using mathtest::nearVector;

namespace {

// The nearest float to pi/2 lies slightly above it, so its cosine is a tiny negative number and
// not 0; quarter-turn results therefore need a tolerance.
const float HALF_PI = 1.5707964f;

// The three elementary rotations are written out here, apart from the engine's own routines, so
// they can judge rotateAxis and composeTransform. A positive angle turns y towards z.
Matrix4 rotationX(float a)
{
    float c = std::cos(a), s = std::sin(a);
    return byRows({1, 0, 0, 0, 0, c, -s, 0, 0, s, c, 0, 0, 0, 0, 1});
}

// The minus sits in the lower left, unlike in the x and z rotations, because a positive turn about
// y carries z towards x.
Matrix4 rotationY(float a)
{
    float c = std::cos(a), s = std::sin(a);
    return byRows({c, 0, s, 0, 0, 1, 0, 0, -s, 0, c, 0, 0, 0, 0, 1});
}

Matrix4 rotationZ(float a)
{
    float c = std::cos(a), s = std::sin(a);
    return byRows({c, -s, 0, 0, s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
}

// Points are column vectors, so in a * b the factor b acts first.
Matrix4 product(const Matrix4& a, const Matrix4& b)
{
    Matrix4 out;
    MathUtil::multiply(out, a, b);
    return out;
}

// Takes translation, Euler angles in radians, and scale; the scale acts first and the translation
// last.
Matrix4 compose(const Vector3& t, const Vector3& e, const Vector3& s)
{
    Matrix4 m;
    MathUtil::composeTransform(m, t, e, s);
    return m;
}

// Marker fill for outputs: an element that keeps the value was not written by the call under test.
Matrix4 filled(float value)
{
    Matrix4 m;
    for (float& e : m.m) {
        e = value;
    }
    return m;
}

// Normalised by a static initialiser, possibly before the seed table's own
// initialiser has run in its unit.
const Vector3 normalisedAtStartUp = [] {
    Vector3 v(3, 0, 4);
    MathUtil::normalize(v);
    return v;
}();

} // namespace

// --- Fast inverse square root: the numbers later culling tests rely on ------

TEST(MathUtilInvSqrt, TableEntriesHoldOnlyMantissaBits15To22)
{
    // The mask covers bits 15 to 22, so each entry may use only the top eight mantissa bits; the
    // sign, the exponent and the low 15 bits must be clear.
    for (int i = 0; i < 512; ++i) {
        EXPECT_EQ(MathUtil::getInvSqrtTableEntry(i) & ~0x7F8000u, 0u) << i;
    }
    struct Case {
        int index;
        unsigned int entry;
    } cases[] = {{0, 0x350000u}, {1, 0x348000u}, {255, 0x0u}, {256, 0x7F8000u}, {257, 0x7F8000u}, {511, 0x350000u}};
    // The cases sit at both ends of each half of the table. The jump from 0 to 0x7F8000 between
    // entries 255 and 256 shows an index that is off by one across the middle.
    for (const Case& c : cases) {
        EXPECT_EQ(MathUtil::getInvSqrtTableEntry(c.index), c.entry) << c.index;
    }
}

TEST(MathUtilInvSqrt, SeedAndTwoExtendedNewtonStepsGiveExactBits)
{
    // Reference bits computed independently with exact rational arithmetic
    // rounded to the 64-bit significand after every step. The last two
    // differ by one unit from the correctly rounded 1/sqrt.
    struct Case {
        // Inputs and results are raw IEEE single bits, so no decimal conversion can blur them:
        // 0x41C80000 is 25 and must give 0x3E4CCCCD, the float nearest 0.2.
        std::uint32_t input;
        std::uint32_t result;
    } cases[] = {
        {0x41C80000u, 0x3E4CCCCDu}, // 25
        {0x3F800000u, 0x3F800000u}, // 1 (entry 256)
        {0x40000000u, 0x3F3504F3u}, // 2
        {0x3F000000u, 0x3FB504F3u}, // 0.5
        {0x40400000u, 0x3F13CD3Au}, // 3
        {0x436A65AAu, 0x3D85C4BBu}, // 234.39713
        {0x443EE727u, 0x3D1439CAu}, // 763.61176
        {0x4331CFFAu, 0x3D9995C5u}, // 177.81241: Newton steps in float would give ...C6
    };
    for (const Case& c : cases) {
        // Comparing bits makes an error of one unit in the last place a failure. The input is
        // printed in hex so that it can be matched to its row.
        EXPECT_EQ(bits(MathUtil::fastInvSqrt(fromBits(c.input))), c.result) << std::hex << c.input;
    }
}

TEST(MathUtilInvSqrt, TableIsReadyForStaticInitialisers)
{
    // 3/5 = 0.6 and 4/5 = 0.8, the same bits that NormalizeGivesExactBits expects for this vector
    // later in the run, so start-up order must not affect the result.
    EXPECT_EQ(bits(normalisedAtStartUp.x), 0x3F19999Au);
    EXPECT_EQ(bits(normalisedAtStartUp.z), 0x3F4CCCCDu);
}

TEST(MathUtilInvSqrt, ZeroGivesAFiniteSeed)
{
    // Zero has no inverse square root, but a finite answer matters: 0 times a finite number is 0,
    // while 0 times infinity is NaN and would spread through a scaled vector.
    EXPECT_TRUE(std::isfinite(MathUtil::fastInvSqrt(0.0f)));
}

TEST(MathUtilInvSqrt, RebuildingTheTableChangesNothing)
{
    // The entries are copied first because the rebuild writes to the same table; afterwards there
    // would be nothing to compare with.
    unsigned int before[512];
    for (int i = 0; i < 512; ++i) {
        before[i] = MathUtil::getInvSqrtTableEntry(i);
    }
    MathUtil::initInvSqrtTable();
    for (int i = 0; i < 512; ++i) {
        EXPECT_EQ(MathUtil::getInvSqrtTableEntry(i), before[i]);
    }
}

// --- Vectors ---------------------------------------------------------------

TEST(MathUtilVector, NormalizeGivesExactBits)
{
    // The zero vector has no direction and must come back as zero rather than NaN. Its expected
    // bits are 0u, so a negative zero would fail too.
    struct Case {
        Vector3 in;
        std::uint32_t x, y, z;
    } cases[] = {
        {Vector3(3, 0, 4), 0x3F19999Au, 0u, 0x3F4CCCCDu},
        {Vector3(1, 2, 3), 0x3E88D677u, 0x3F08D677u, 0x3F4D41B2u},
        {Vector3(0, 0, 0), 0u, 0u, 0u},
    };
    for (const Case& c : cases) {
        Vector3 v = c.in;
        MathUtil::normalize(v);
        EXPECT_EQ(bits(v.x), c.x);
        EXPECT_EQ(bits(v.y), c.y);
        EXPECT_EQ(bits(v.z), c.z);
    }
}

TEST(MathUtilVector, SetLengthScalesToTheLength)
{
    Vector3 v(3, 0, 4);
    // The length goes from 5 to 10, so each component doubles. A zero vector cannot be given a
    // length and stays zero.
    MathUtil::setLength(v, 10.0f);
    EXPECT_TRUE(nearVector(v, Vector3(6, 0, 8), 1e-5f));
    Vector3 zero;
    MathUtil::setLength(zero, 10.0f);
    EXPECT_EQ(zero, Vector3(0, 0, 0));
}

// The difference must be below the tolerance on each axis. The values 0.25 and 0.5 are exact in
// binary, so the boundary rows really differ by exactly the tolerance and not by a rounding error.
TEST(MathUtilVector, EqualsToleranceIsStrictOnEachAxis)
{
    struct Case {
        Vector3 b;
        bool equal;
    } cases[] = {
        {Vector3(1.0f, 1.0f, 1.0f), true},
        {Vector3(1.25f, 0.75f, 1.0f), true},
        {Vector3(1.5f, 1.0f, 1.0f), false}, // difference exactly the tolerance
        {Vector3(1.0f, 0.5f, 1.0f), false},
        {Vector3(1.0f, 1.0f, 2.0f), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MathUtil::equalsTolerance(Vector3(1, 1, 1), c.b, 0.5f), c.equal) << c.b.x << " " << c.b.y;
    }
}

// Outside 0 to 1 the result is the nearer end itself, with no extrapolation. At 0.25 the sums are
// exact in float, for example 1 + 0.25 * 4 = 2, so equality can be asked for.
TEST(MathUtilVector, LerpClampsAndInterpolates)
{
    Vector3 a(1, 2, 3), b(5, -2, 3.5f);
    struct Case {
        float t;
        Vector3 expected;
    } cases[] = {
        {-0.5f, a}, {0.0f, a}, {0.25f, Vector3(2, 1, 3.125f)}, {1.0f, b}, {1.5f, b},
    };
    for (const Case& c : cases) {
        Vector3 out;
        MathUtil::lerp(out, a, b, c.t);
        EXPECT_EQ(out, c.expected) << c.t;
    }
}

// A difference larger than pi is shortened by a full turn. From 0.1 to 6.2 it is 6.1, which
// becomes -0.1831853; half of that added to 0.1 gives 0.0084073. The result is not wrapped back
// into a range, and at t = 1 it is b as given, not an equivalent angle a turn away.
TEST(MathUtilVector, LerpAnglesTakesTheShortArcAcrossTheSeam)
{
    struct Case {
        float a, b, t, expected, tol;
    } cases[] = {
        {0.1f, 6.2f, 0.5f, 0.0084073f, 1e-6f},      // through 0, not the long way round
        {6.2f, 0.1f, 0.5f, 6.2915927f, 1e-6f},      // the same arc backwards, not wrapped
        {-3.0f, 3.0f, 0.5f, -3.1415927f, 1e-6f},    // across +-pi
        {3.0f, -3.0f, 0.25f, 3.0707963f, 1e-6f},
        {0.0f, MathUtil::PI, 0.5f, HALF_PI, 0.0f}, // d exactly pi stays plain
        {1.0f, 2.0f, 0.5f, 1.5f, 0.0f},
        {0.1f, 6.2f, 1.0f, 6.2f, 0.0f},             // exactly b at the end
        {0.1f, 6.2f, 0.0f, 0.1f, 0.0f},
    };
    for (const Case& c : cases) {
        Vector3 out;
        // The same angles go into x and z with y at zero, so one call shows that the axes are
        // treated alike and do not mix.
        MathUtil::lerpAngles(out, Vector3(c.a, 0, c.a), Vector3(c.b, 0, c.b), c.t);
        EXPECT_NEAR(out.x, c.expected, c.tol) << c.a << " -> " << c.b << " at " << c.t;
        EXPECT_EQ(out.x, out.z);
        EXPECT_EQ(out.y, 0.0f);
    }
}

// The default format keeps six significant digits and drops trailing zeros, so 1234567 becomes
// 1.23457e+06. The text is for reading and cannot restore the exact float.
TEST(MathUtilVector, ToStringUsesTheDefaultStreamFormat)
{
    struct Case {
        Vector3 v;
        const char* text;
    } cases[] = {
        {Vector3(1, 0.5f, -2), "{1, 0.5, -2}"},
        {Vector3(0.1f, 100, -2.5f), "{0.1, 100, -2.5}"},
        {Vector3(1e-7f, 1234567.0f, 0.333333343f), "{1e-07, 1.23457e+06, 0.333333}"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MathUtil::toString(c.v), c.text);
    }
}

// Only a strictly larger value replaces the current best, so the first 5 wins. An empty array also
// gives 0, so the caller must check the count before using the index. The negative row fails if
// the search starts from a maximum of 0.
TEST(MathUtilVector, IndexOfMaxPicksTheFirstOfEqualMaxima)
{
    const float values[] = {2, 5, 5, 1};
    const float negatives[] = {-3, -1, -2};
    EXPECT_EQ(MathUtil::indexOfMax(values, 4), 1);
    EXPECT_EQ(MathUtil::indexOfMax(values, 1), 0);
    EXPECT_EQ(MathUtil::indexOfMax(values, 0), 0);
    EXPECT_EQ(MathUtil::indexOfMax(negatives, 3), 1);
}

// --- Random draws ------------------------------------------------------------

TEST(MathUtilRandom, RandomFloatDividesTheSharedDrawBy32767)
{
    LcgRandom::seed(1);
    EXPECT_EQ(MathUtil::randomFloat(), 41.0f / 32767.0f);
    EXPECT_EQ(MathUtil::randomFloat(), 18467.0f / 32767.0f);
    // Seeds whose first draw is 0 and 32767.
    LcgRandom::seed(2708534849u);
    EXPECT_EQ(MathUtil::randomFloat(), 0.0f);
    LcgRandom::seed(4028364353u);
    // The top draw gives exactly 1, so the range includes both ends; scaling by n and truncating
    // can therefore yield n itself, one past the last index.
    EXPECT_EQ(MathUtil::randomFloat(), 1.0f);
}

TEST(MathUtilRandom, RandomRangeScalesOneDraw)
{
    LcgRandom::seed(1);
    // One draw is scaled into the range: 41 / 32767 is about 0.00125, so the result is about
    // 10.0125.
    EXPECT_FLOAT_EQ(MathUtil::randomRange(10.0f, 20.0f), 10.0f + 10.0f * (41.0f / 32767.0f));
    LcgRandom::seed(4028364353u);
    // With the top draw the upper limit is returned: -2 + 5 * 1 = 3.
    EXPECT_EQ(MathUtil::randomRange(-2.0f, 3.0f), 3.0f);
}

TEST(MathUtilRandom, RandomUnitVectorUsesTwoDrawsInOrder)
{
    LcgRandom::seed(1);
    Vector3 v;
    MathUtil::randomUnitVector(v);
    // The first draw sets the height z and the second the angle around it. Order matters to anyone
    // relying on a seeded sequence: here z is about -0.9975, while swapped draws would give about
    // 0.127.
    float u1 = 41.0f / 32767.0f, u2 = 18467.0f / 32767.0f;
    float z = 2.0f * u1 - 1.0f;
    float phi = u2 * MathUtil::TWO_PI - MathUtil::PI;
    // The radius of the circle at height z, which makes the vector unit length. A height spread
    // evenly over -1 to 1 also spreads the directions evenly over the sphere.
    float r = std::sqrt(1.0f - z * z);
    EXPECT_TRUE(nearVector(v, Vector3(r * std::cos(phi), r * std::sin(phi), z), 1e-6f));
    for (int i = 0; i < 200; ++i) {
        MathUtil::randomUnitVector(v);
        EXPECT_NEAR(v.lengthSquared(), 1.0f, 1e-5f);
    }
}

// --- Matrices --------------------------------------------------------------

TEST(MathUtilMatrix, MultiplyIsTheRowByColumnProduct)
{
    Matrix4 a = byRows({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    Matrix4 b = byRows({2, 0, 1, 0, 0, 1, 0, 3, 1, 0, 0, 1, 0, 2, 1, 0});
    // The first element is 1*2 + 2*0 + 3*1 + 4*0 = 5. The entries are small integers and exact in
    // float, so the comparison allows no tolerance.
    Matrix4 expected = byRows({5, 10, 5, 9, 17, 22, 13, 25, 29, 34, 21, 41, 41, 46, 29, 57});
    EXPECT_TRUE(nearMatrix(product(a, b), expected, 0.0f));
}

TEST(MathUtilMatrix, MultiplyAffineMatchesTheFullProductAndLeavesTheBottomRow)
{
    Matrix4 a = compose(Vector3(1, 2, 3), Vector3(0.3f, -0.2f, 1.1f), Vector3(1, 2, 0.5f));
    Matrix4 b = compose(Vector3(-4, 0.5f, 7), Vector3(-1.0f, 0.4f, 2.0f), Vector3(3, 1, 1));
    Matrix4 out = filled(9.0f);
    MathUtil::multiplyAffine(out, a, b);
    Matrix4 full = product(a, b);
    for (int i : {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14}) {
        EXPECT_NEAR(out.m[i], full.m[i], 1e-5f) << i;
    }
    // The bottom row still holds the 9s: multiplyAffine does not write it, so the destination must
    // already have 0, 0, 0, 1 there to be a usable affine matrix.
    for (int i : {3, 7, 11, 15}) {
        EXPECT_EQ(out.m[i], 9.0f) << i;
    }
}

TEST(MathUtilMatrix, TransposeSwapsAcrossTheDiagonal)
{
    Matrix4 m = byRows({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    // The transpose works in place, so each pair has to be swapped and not merely copied, or one
    // half would be lost.
    MathUtil::transpose(m);
    EXPECT_TRUE(nearMatrix(m, byRows({1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 4, 8, 12, 16}), 0.0f));
}

// Each row turns an axis by 90 degrees into the next one in the cycle: y to z about x, z to x
// about y, x to y about z.
TEST(MathUtilMatrix, RotateAxisTurnsCounterClockwiseSeenFromThePositiveAxis)
{
    struct Case {
        int axis;
        Vector3 in, out;
    } cases[] = {
        {0, Vector3(0, 1, 0), Vector3(0, 0, 1)},
        {1, Vector3(0, 0, 1), Vector3(1, 0, 0)},
        {2, Vector3(1, 0, 0), Vector3(0, 1, 0)},
    };
    for (const Case& c : cases) {
        Matrix4 m;
        MathUtil::rotateAxis(m, c.axis, HALF_PI);
        Vector3 out;
        MathUtil::rotateVector(m, c.in, out);
        EXPECT_TRUE(nearVector(out, c.out, 1e-6f)) << c.axis;
    }
}

// Multiplying on the right makes the new turn act before the existing transform, about the
// matrix's own axes. The base has translation and uneven scale, so a product taken in the other
// order would not match.
TEST(MathUtilMatrix, RotateAxisMultipliesOnTheRight)
{
    Matrix4 base = compose(Vector3(1, 2, 3), Vector3(0.5f, 0.25f, -0.75f), Vector3(1, 2, 3));
    const Matrix4 elementary[3] = {rotationX(0.7f), rotationY(0.7f), rotationZ(0.7f)};
    for (int axis = 0; axis < 3; ++axis) {
        Matrix4 m = base;
        MathUtil::rotateAxis(m, axis, 0.7f);
        EXPECT_TRUE(nearMatrix(m, product(base, elementary[axis]), 1e-5f)) << axis;
    }
}

TEST(MathUtilMatrix, ScaleAndTranslateLocalActAlongTheMatrixAxes)
{
    Matrix4 m = compose(Vector3(1, 2, 3), Vector3(0, 0, HALF_PI), Vector3(1, 1, 1));
    MathUtil::translateLocal(m, Vector3(1, 0, 0)); // local x is world y
    // Elements 12 to 14 hold the translation. After the quarter turn about z, one unit along local
    // x adds (0, 1, 0) to (1, 2, 3).
    EXPECT_TRUE(nearVector(Vector3(m.m[12], m.m[13], m.m[14]), Vector3(1, 3, 3), 1e-6f));
    MathUtil::scale(m, Vector3(2, 3, 4));
    Vector3 scale;
    MathUtil::getScale(m, scale);
    // The scale stays attached to the matrix's own axes, as the lengths of its columns. Applied on
    // the left it would follow the world axes and read (3, 2, 4) after this turn.
    EXPECT_TRUE(nearVector(scale, Vector3(2, 3, 4), 1e-6f));
}

TEST(MathUtilMatrix, ComposeTransformWorkedExample)
{
    Matrix4 m = compose(Vector3(1, 2, 3), Vector3(0, 0, HALF_PI), Vector3(2, 2, 2));
    Vector3 out;
    MathUtil::transformPoint(m, Vector3(1, 0, 0), out);
    // (1, 0, 0) scales to (2, 0, 0), turns to (0, 2, 0) and moves to (1, 4, 3).
    EXPECT_TRUE(nearVector(out, Vector3(1, 4, 3), 1e-6f));
}

TEST(MathUtilMatrix, ComposeTransformIsTRzRyRxS)
{
    Vector3 t(-3, 0.5f, 8), e(0.3f, -0.2f, 1.1f), s(2, 0.5f, 3);
    // Built up from the left, starting with the translation, so the factor appended last, the
    // scale, is the first to act on a point.
    Matrix4 expected = byRows({1, 0, 0, t.x, 0, 1, 0, t.y, 0, 0, 1, t.z, 0, 0, 0, 1});
    expected = product(expected, rotationZ(e.z));
    expected = product(expected, rotationY(e.y));
    expected = product(expected, rotationX(e.x));
    expected = product(expected, byRows({s.x, 0, 0, 0, 0, s.y, 0, 0, 0, 0, s.z, 0, 0, 0, 0, 1}));
    EXPECT_TRUE(nearMatrix(compose(t, e, s), expected, 1e-5f));
}

TEST(MathUtilMatrix, EulerAnglesRoundTripIncludingScaledNodes)
{
    // The y angles stay strictly between -pi/2 and pi/2 and the others within pi, where a rotation
    // has only one such set of angles. The scales check that column lengths are divided out before
    // the angles are read.
    struct Case {
        Vector3 angles, scale;
    } cases[] = {
        {Vector3(0.3f, -0.2f, 1.1f), Vector3(1, 1, 1)},
        {Vector3(-2.5f, 1.2f, 3.0f), Vector3(1, 1, 1)},
        {Vector3(0.3f, -0.2f, 1.1f), Vector3(2, 0.5f, 3)},
        {Vector3(1.0f, 1.5f, -0.5f), Vector3(0.01f, 0.01f, 0.01f)},
        {Vector3(-0.7f, -1.4f, 2.9f), Vector3(100, 1, 7)},
        {Vector3(0.0f, 0.0f, 0.0f), Vector3(1.0001f, 0.9999f, 1)},
    };
    for (const Case& c : cases) {
        Vector3 out;
        MathUtil::getEulerAngles(compose(Vector3(4, 5, 6), c.angles, c.scale), out);
        EXPECT_TRUE(nearVector(out, c.angles, 2e-5f)) << c.angles.x << " " << c.angles.y << " " << c.angles.z
                                                       << " scale " << c.scale.x;
    }
}

TEST(MathUtilMatrix, EulerAnglesAtGimbalLockFoldTheTurnIntoX)
{
    // At y = +-90 degrees x and z turn about one axis: z reads 0 and x the
    // combined turn, and the angles rebuild the same rotation.
    struct Case {
        // At +90 degrees only x - z is determined, 0.8 - 0.3 = 0.5; at -90 degrees only x + z,
        // giving 1.1. The last row is 0.0005 short of the pole and is still treated as locked.
        Vector3 angles, scale;
        float expectedX, expectedY;
    } cases[] = {
        {Vector3(0.8f, HALF_PI, 0.3f), Vector3(1, 1, 1), 0.5f, HALF_PI},
        {Vector3(0.8f, -HALF_PI, 0.3f), Vector3(1, 1, 1), 1.1f, -HALF_PI},
        // Scale used to push |sin y| above 1 here and give NaN.
        {Vector3(0.8f, HALF_PI, 0.3f), Vector3(1.5f, 3, 0.2f), 0.5f, HALF_PI},
        {Vector3(-1.0f, HALF_PI - 0.0005f, 0.5f), Vector3(1, 1, 1), -1.5f, HALF_PI},
    };
    for (const Case& c : cases) {
        Matrix4 m = compose(Vector3(), c.angles, c.scale);
        Vector3 out;
        MathUtil::getEulerAngles(m, out);
        EXPECT_NEAR(out.x, c.expectedX, 1e-3f);
        EXPECT_NEAR(out.y, c.expectedY, 1e-3f);
        EXPECT_EQ(out.z, 0.0f);
        // The original angles cannot be recovered here, so the rebuilt matrix is the real check.
        // Its tolerance leaves room for the last row, whose y is moved onto the pole.
        Matrix4 rebuilt = compose(Vector3(), out, c.scale);
        EXPECT_TRUE(nearMatrix(rebuilt, m, 2e-3f));
    }
}

TEST(MathUtilMatrix, EulerAnglesNeverNaNForAnOvershootingBasis)
{
    // Rounding can leave |m[2]| above 1, which once gave sqrt of a negative.
    Matrix4 m = byRows({0, 0, 1, 0, 0, 1, 0, 0, -1.00001f, 0, 0, 0, 0, 0, 0, 1});
    Vector3 out;
    // The sine of y is read from -m[2], here 1.00001, beyond what an arcsine accepts. The angle
    // must settle at pi/2.
    MathUtil::getEulerAngles(m, out);
    EXPECT_FALSE(std::isnan(out.x) || std::isnan(out.y) || std::isnan(out.z));
    EXPECT_NEAR(out.y, HALF_PI, 1e-6f);
}

TEST(MathUtilMatrix, GetScaleSnapsNearOneAndRemoveScaleNormalises)
{
    Vector3 scale;
    MathUtil::getScale(compose(Vector3(), Vector3(0.3f, -0.2f, 1.1f), Vector3(1, 1, 1)), scale);
    // Column lengths of a rotation may miss 1 by rounding, yet the answer must be exactly 1, so
    // that callers can compare a scale with (1, 1, 1) directly.
    EXPECT_EQ(scale, Vector3(1, 1, 1));

    Matrix4 scaled = compose(Vector3(7, 8, 9), Vector3(0.3f, -0.2f, 1.1f), Vector3(2, 3, 4));
    // A stray value in the bottom row shows that removeScale writes 0 there instead of copying it;
    // the translation, in contrast, is carried over.
    scaled.m[3] = 5.0f;
    Matrix4 plain;
    MathUtil::removeScale(plain, scaled);
    EXPECT_TRUE(nearMatrix(plain, compose(Vector3(7, 8, 9), Vector3(0.3f, -0.2f, 1.1f), Vector3(1, 1, 1)), 1e-6f));
    EXPECT_EQ(plain.m[3], 0.0f);
}

TEST(MathUtilMatrix, PointsVectorsAndRadii)
{
    Matrix4 m = compose(Vector3(1, 2, 3), Vector3(0, 0, HALF_PI), Vector3(2, 3, 4));
    Vector3 out;
    MathUtil::rotateVector(m, Vector3(1, 0, 0), out);
    // rotateVector applies the whole 3 x 3 part, scale included, and leaves out the translation,
    // so the unit x vector comes back with length 2.
    EXPECT_TRUE(nearVector(out, Vector3(0, 2, 0), 1e-6f));
    float radius = 0.0f;
    MathUtil::transformRadius(m, -0.5f, radius);
    // The radius grows by the largest of the three scales and its sign is dropped: 0.5 * 4 = 2.
    // The resulting sphere still encloses the stretched one.
    EXPECT_FLOAT_EQ(radius, 2.0f);

    // The bottom row makes w equal to z, here 2. The homogeneous version divides by it, while
    // transformPoint ignores the bottom row and returns the point as it was.
    Matrix4 projective = byRows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0});
    MathUtil::transformPointHomogeneous(projective, Vector3(2, 4, 2), out);
    EXPECT_EQ(out, Vector3(1, 2, 1));
    MathUtil::transformPoint(projective, Vector3(2, 4, 2), out);
    EXPECT_EQ(out, Vector3(2, 4, 2));
}

TEST(MathUtilMatrix, InvertAffineUndoesTheTransform)
{
    Matrix4 m = compose(Vector3(1, -2, 3), Vector3(0.3f, -0.2f, 1.1f), Vector3(2, 0.5f, 3));
    Matrix4 inverse;
    ASSERT_TRUE(MathUtil::invertAffine(m, inverse));
    EXPECT_TRUE(nearMatrix(product(inverse, m), Matrix4(), 1e-5f));
    EXPECT_EQ(inverse.m[3], 0.0f);
    EXPECT_EQ(inverse.m[15], 1.0f);
}

TEST(MathUtilMatrix, InvertUndoesAProjection)
{
    Matrix4 m;
    MathUtil::buildPerspective(m, 60.0f, 1.5f, 0.5f, 100.0f);
    // Adds an x translation that a symmetric perspective lacks, so the general inverse has to deal
    // with more than the usual pattern of zeros.
    m.m[12] = 0.25f;
    Matrix4 inverse;
    ASSERT_TRUE(MathUtil::invert(inverse, m));
    // The product is checked in both orders, since a true inverse gives the identity from either
    // side.
    EXPECT_TRUE(nearMatrix(product(m, inverse), Matrix4(), 1e-5f));
    EXPECT_TRUE(nearMatrix(product(inverse, m), Matrix4(), 1e-5f));
}

TEST(MathUtilMatrix, SingularMatricesAreRefused)
{
    Matrix4 zeroColumn = compose(Vector3(1, 2, 3), Vector3(0.3f, 0.2f, 0.1f), Vector3(1, 0, 1));
    Matrix4 nanMatrix;
    nanMatrix.m[5] = std::nanf("");
    // The determinant is the cube of 1e-13, about 1e-39: not zero, but too small to divide by with
    // any accuracy, so it is refused like a singular matrix.
    Matrix4 tiny = compose(Vector3(), Vector3(), Vector3(1e-13f, 1e-13f, 1e-13f));
    for (const Matrix4& m : {zeroColumn, nanMatrix, tiny}) {
        Matrix4 out = filled(7.0f);
        EXPECT_FALSE(MathUtil::invertAffine(m, out));
        // A refusal must not touch the output, so a caller keeps its earlier matrix and has to
        // look at the return value to know that nothing was computed.
        EXPECT_TRUE(nearMatrix(out, filled(7.0f), 0.0f));
    }
    Matrix4 out;
    EXPECT_FALSE(MathUtil::invert(out, zeroColumn));
    EXPECT_FALSE(MathUtil::invert(out, tiny));
}

TEST(MathUtilMatrix, BuildBasisWritesOnlyTheRotation)
{
    Matrix4 m = filled(9.0f);
    MathUtil::buildBasis(m, Vector3(0, 0, 5), Vector3(0, 1, 0));
    // The direction becomes the z column after its length of 5 is divided out. The translation and
    // bottom row keep their 9s, so the caller must set them.
    EXPECT_TRUE(nearMatrix(m, byRows({1, 0, 0, 9, 0, 1, 0, 9, 0, 0, 1, 9, 9, 9, 9, 9}), 1e-6f));
    MathUtil::buildBasis(m, Vector3(1, 0, 0), Vector3(0, 1, 0));
    Vector3 out;
    MathUtil::rotateVector(m, Vector3(0, 0, 1), out);
    // Local z follows the direction, and local x is up crossed with it: y x x = -z.
    EXPECT_TRUE(nearVector(out, Vector3(1, 0, 0), 1e-6f));
    MathUtil::rotateVector(m, Vector3(1, 0, 0), out);
    EXPECT_TRUE(nearVector(out, Vector3(0, 0, -1), 1e-6f));
}

TEST(MathUtilMultiplyTest, TheProductMayBeWrittenOverEitherFactor)
{
    // Both full (projective) matrices, so that every element of a factor
    // takes part in the product.
    const Matrix4 a = byRows({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 17});
    const Matrix4 b = byRows({2, 0, 1, 3, -1, 4, 0, 2, 0.5f, 1, 2, -3, 1, 1, 0, 1});
    // The reference product goes to a separate matrix. Writing results straight over a factor
    // would feed overwritten elements into later sums, which the cases below would reveal.
    const Matrix4 expected = product(a, b);
    Matrix4 overA = a;
    MathUtil::multiply(overA, overA, b);
    Matrix4 overB = b;
    MathUtil::multiply(overB, a, overB);
    Matrix4 squared = a;
    // The hardest case: the output and both factors are one object.
    MathUtil::multiply(squared, squared, squared);
    const Matrix4 expectedSquare = product(a, a);
    for (int i = 0; i < 16; ++i) {
        // Equality is exact because sharing storage must not change the arithmetic, only where the
        // result is stored.
        EXPECT_EQ(overA.m[i], expected.m[i]) << i;
        EXPECT_EQ(overB.m[i], expected.m[i]) << i;
        EXPECT_EQ(squared.m[i], expectedSquare.m[i]) << i;
    }
}
