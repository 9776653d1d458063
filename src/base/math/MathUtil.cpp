// Vectors, matrices and transforms: normalisation through the seed table,
// interpolation, random draws, products, inverses and Euler angles.
#include "base/math/MathUtil.h"

#include "base/math/LcgRandom.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <sstream>

namespace {

// Mantissa seeds of 1/sqrt for the 512 top-bit patterns of [0.5, 2).
std::uint32_t invSqrtTable[512];

std::uint32_t floatBits(float f)
{
    // Copying the bytes is the defined way to read a float's bits; a pointer cast would break the
    // aliasing rules.
    std::uint32_t b;
    std::memcpy(&b, &f, sizeof(b));
    return b;
}

float bitsFloat(std::uint32_t b)
{
    float f;
    std::memcpy(&f, &b, sizeof(f));
    return f;
}

// The table is filled before main by the initialiser below. A static
// constructor in another unit may normalise a vector before that initialiser
// has run, so every lookup also goes through this first-use guard.
const std::uint32_t* seedTable()
{
    // A function-local static is initialised once, on the first call. initInvSqrtTable must
    // therefore not call seedTable or normalise anything, as re-entering this initialisation is
    // undefined.
    static const bool filled = (MathUtil::initInvSqrtTable(), true);
    (void)filled;
    return invSqrtTable;
}

struct InvSqrtTableFiller {
    InvSqrtTableFiller() { seedTable(); }
};
// Fills the table during static initialisation, unless an earlier caller has already done so.
InvSqrtTableFiller invSqrtTableFiller;

// Turns the shorter way round. From 3 to -3 the difference is -6, so a full turn is added and the
// step becomes 0.283; t = 0.5 gives 3.14. The result is not wrapped back, so it can pass PI.
float lerpAngle(float a, float b, float t)
{
    float d = b - a;
    float ad = std::fabs(d);
    if (ad > MathUtil::TWO_PI - ad) {
        if (d > 0.0f) {
            return a + t * (d - MathUtil::TWO_PI);
        }
        return a + t * (d + MathUtil::TWO_PI);
    }
    return a + t * d;
}

} // namespace

void MathUtil::initInvSqrtTable()
{
    for (std::uint32_t i = 0; i < 512; ++i) {
        // Builds the float whose exponent's lowest bit and top eight mantissa bits are i: 0 gives
        // 0.5, 256 gives 1 and 511 gives about 1.996.
        float f = bitsFloat((i | 0x7E00u) << 15);
        float g = 1.0f / std::sqrt(f);
        // Keeps the top eight mantissa bits of the root; fastInvSqrt supplies the exponent itself.
        invSqrtTable[i] = (floatBits(g) + 0x2000u) & 0x7F8000u;
    }
    // f = 1 rounds its seed up into the next exponent; the mantissa alone
    // cannot say so, so the entry is pinned just below 2 instead.
    invSqrtTable[256] = 0x7F8000u;
}

unsigned int MathUtil::getInvSqrtTableEntry(int i)
{
    // The mask folds any index into 0 to 511, so -1 reads the last entry.
    return seedTable()[i & 0x1FF];
}

float MathUtil::fastInvSqrt(float s)
{
    // The result's exponent is about minus half that of s, and its mantissa depends on whether the
    // exponent is odd, so the table index includes that bit. For s = 4 the biased exponent is 129,
    // the result's is (380 - 129) >> 1 = 125, and entry 256 gives the seed 0.49902. For s = 0 the
    // result is a large finite number, about 2.9e19, not infinity.
    std::uint32_t b = floatBits(s);
    std::uint32_t e = (b >> 23) & 0xFFu;
    std::uint32_t seedBits = (((380u - e) >> 1) << 23) | seedTable()[(b >> 15) & 0x1FFu];
    long double r = bitsFloat(seedBits);
    long double h = static_cast<long double>(s) * 0.5L;
    // A Newton step for 1/sqrt(s), which roughly squares the relative error. For s = 4 the seed
    // 0.49902 becomes 0.499997, and the second step reaches 0.5 at float precision.
    r = r * (1.5L - h * r * r);
    r = r * (1.5L - h * r * r);
    return static_cast<float>(r);
}

bool MathUtil::equalsTolerance(const Vector3& a, const Vector3& b, float tol)
{
    // The comparison is strict and per axis, so a difference of exactly tol does not match, nor
    // does a NaN component.
    return std::fabs(b.x - a.x) < tol && std::fabs(b.y - a.y) < tol && std::fabs(b.z - a.z) < tol;
}

void MathUtil::normalize(Vector3& v)
{
    float s = v.x * v.x + v.y * v.y + v.z * v.z;
    // A zero vector stays zero: fastInvSqrt(0) is finite, so the products are 0 and not NaN.
    // removeScale and buildBasis pass through here too.
    float k = fastInvSqrt(s);
    v.x *= k;
    v.y *= k;
    v.z *= k;
}

void MathUtil::setLength(Vector3& v, float length)
{
    float s = v.x * v.x + v.y * v.y + v.z * v.z;
    // A negative length reverses the vector, and a zero vector stays zero for any finite length.
    float k = fastInvSqrt(s) * length;
    v.x *= k;
    v.y *= k;
    v.z *= k;
}

void MathUtil::lerp(Vector3& out, const Vector3& a, const Vector3& b, float t)
{
    // t is clamped to 0 to 1, and the ends are copied so that they come out exact, without the
    // rounding of a + (b - a).
    if (t <= 0.0f) {
        out = a;
        return;
    }
    if (t >= 1.0f) {
        out = b;
        return;
    }
    out.x = a.x + t * (b.x - a.x);
    out.y = a.y + t * (b.y - a.y);
    out.z = a.z + t * (b.z - a.z);
}

void MathUtil::lerpAngles(Vector3& out, const Vector3& a, const Vector3& b, float t)
{
    if (t <= 0.0f) {
        out = a;
        return;
    }
    if (t >= 1.0f) {
        out = b;
        return;
    }
    // All three angles are worked out before out is written, and each axis takes its own shorter
    // way.
    float x = lerpAngle(a.x, b.x, t);
    float y = lerpAngle(a.y, b.y, t);
    float z = lerpAngle(a.z, b.z, t);
    out.x = x;
    out.y = y;
    out.z = z;
}

std::string MathUtil::toString(const Vector3& v)
{
    std::ostringstream s;
    s << "{" << v.x << ", " << v.y << ", " << v.z << "}";
    return s.str();
}

int MathUtil::indexOfMax(const float* values, int count)
{
    // Ties keep the lowest index because the comparison is strict. A count of 0 or less returns 0,
    // so the caller must check for an empty array.
    int best = 0;
    for (int i = 1; i < count; ++i) {
        if (values[best] < values[i]) {
            best = i;
        }
    }
    return best;
}

float MathUtil::dot(const Vector3& a, const Vector3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

void MathUtil::cross(Vector3& out, const Vector3& a, const Vector3& b)
{
    // Locals hold the result because out may be a or b, whose components are still needed for the
    // later lines.
    float x = a.y * b.z - a.z * b.y;
    float y = a.z * b.x - a.x * b.z;
    float z = a.x * b.y - a.y * b.x;
    out.x = x;
    out.y = y;
    out.z = z;
}

float MathUtil::randomFloat()
{
    // Both ends are reachable: a draw of 0 gives 0 and a draw of 32767 gives exactly 1, so
    // randomRange can return b itself.
    return static_cast<float>(LcgRandom::next()) / static_cast<float>(LcgRandom::MAX);
}

float MathUtil::randomRange(float a, float b)
{
    return a + (b - a) * randomFloat();
}

void MathUtil::randomUnitVector(Vector3& out)
{
    // Equal steps of z cover equal areas of a sphere, so a uniform z and a uniform angle spread
    // the directions evenly. The two draws are separate statements to fix their order, on which
    // seeded sequences depend. As u1 lies in 0 to 1, z stays within -1 to 1 and the root is real;
    // u1 = 0.5 gives z = 0 and r = 1.
    float u1 = randomFloat();
    float u2 = randomFloat();
    float z = 2.0f * u1 - 1.0f;
    float r = std::sqrt(1.0f - z * z);
    float phi = u2 * TWO_PI - PI;
    out.x = r * std::cos(phi);
    out.y = r * std::sin(phi);
    out.z = z;
}

void MathUtil::setIdentity(Matrix4& m)
{
    m = Matrix4();
}

Matrix4& MathUtil::copyMatrix(Matrix4& dst, const Matrix4& src)
{
    std::memcpy(dst.m, src.m, sizeof(dst.m));
    return dst;
}

void MathUtil::multiply(Matrix4& out, const Matrix4& a, const Matrix4& b)
{
    // Into a local first: out may be a or b, and with a store to out between
    // the reads the compiler could not keep the columns in registers.
    float product[16];
    // Matrices are stored by columns, so element (r, c) is at c * 4 + r. The product applies b to
    // a point first, then a.
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            product[c * 4 + r] = a.m[r] * b.m[c * 4] + a.m[4 + r] * b.m[c * 4 + 1] + a.m[8 + r] * b.m[c * 4 + 2] +
                                 a.m[12 + r] * b.m[c * 4 + 3];
        }
    }
    std::memcpy(out.m, product, sizeof product);
}

void MathUtil::multiplyAffine(Matrix4& out, const Matrix4& a, const Matrix4& b)
{
    // Treats both inputs as having the bottom row 0, 0, 0, 1. Results go straight into out while a
    // and b are still being read, so out must be a third matrix. Its elements 3, 7, 11 and 15 are
    // not written and must already hold that row.
    for (int c = 0; c < 3; ++c) {
        for (int r = 0; r < 3; ++r) {
            out.m[c * 4 + r] = a.m[r] * b.m[c * 4] + a.m[4 + r] * b.m[c * 4 + 1] + a.m[8 + r] * b.m[c * 4 + 2];
        }
    }
    for (int r = 0; r < 3; ++r) {
        out.m[12 + r] = a.m[r] * b.m[12] + a.m[4 + r] * b.m[13] + a.m[8 + r] * b.m[14] + a.m[12 + r];
    }
}

void MathUtil::transpose(Matrix4& m)
{
    // Index pairs c * 4 + r and r * 4 + c for the six elements on one side of the diagonal; the
    // diagonal itself stays put.
    static const int pairs[6][2] = {{1, 4}, {2, 8}, {3, 12}, {6, 9}, {7, 13}, {11, 14}};
    for (const auto& p : pairs) {
        float t = m.m[p[0]];
        m.m[p[0]] = m.m[p[1]];
        m.m[p[1]] = t;
    }
}

void MathUtil::scale(Matrix4& m, const Vector3& s)
{
    // Scales the columns, which is m times a scale matrix: points are scaled in local space before
    // the rest of m applies.
    for (int r = 0; r < 4; ++r) {
        m.m[r] *= s.x;
        m.m[4 + r] *= s.y;
        m.m[8 + r] *= s.z;
    }
}

void MathUtil::translateLocal(Matrix4& m, const Vector3& v)
{
    for (int r = 0; r < 3; ++r) {
        // Moves along the matrix's own axes, including their scale. If m turns by 90 degrees about
        // z, v = (1, 0, 0) moves the origin along +y.
        m.m[12 + r] += m.m[r] * v.x + m.m[4 + r] * v.y + m.m[8 + r] * v.z;
    }
}

void MathUtil::rotateAxis(Matrix4& m, int axis, float angle)
{
    // The two columns each rotation mixes, in cyclic order; y uses (2, 0) and not (0, 2), or it
    // would turn the opposite way from the other axes.
    static const int columns[3][2] = {{1, 2}, {2, 0}, {0, 1}};
    if (axis < 0 || axis > 2) {
        return;
    }
    float c = std::cos(angle);
    float s = std::sin(angle);
    int p = columns[axis][0] * 4;
    int q = columns[axis][1] * 4;
    for (int r = 0; r < 4; ++r) {
        // Both old values are read before either is written. On an identity matrix, 90 degrees
        // about z turns column 0 into (0, 1, 0) and column 1 into (-1, 0, 0). The rotation is
        // applied before whatever m already held.
        float vp = m.m[p + r];
        float vq = m.m[q + r];
        m.m[p + r] = c * vp + s * vq;
        m.m[q + r] = c * vq - s * vp;
    }
}

void MathUtil::composeTransform(Matrix4& out, const Vector3& translation, const Vector3& euler,
                                const Vector3& scaleFactors)
{
    // Later calls multiply on the right, so a point meets them in reverse: scale, then x, y and z
    // rotation, then translation. getEulerAngles assumes this same rotation order, so the two must
    // change together.
    setIdentity(out);
    out.m[12] = translation.x;
    out.m[13] = translation.y;
    out.m[14] = translation.z;
    rotateAxis(out, 2, euler.z);
    rotateAxis(out, 1, euler.y);
    rotateAxis(out, 0, euler.x);
    scale(out, scaleFactors);
}

void MathUtil::removeScale(Matrix4& dst, const Matrix4& src)
{
    for (int c = 0; c < 3; ++c) {
        // The column is copied before dst is written, so dst may be src. A mirrored axis keeps its
        // direction, since normalising removes length but not sign.
        Vector3 axis(src.m[c * 4], src.m[c * 4 + 1], src.m[c * 4 + 2]);
        normalize(axis);
        dst.m[c * 4] = axis.x;
        dst.m[c * 4 + 1] = axis.y;
        dst.m[c * 4 + 2] = axis.z;
        dst.m[c * 4 + 3] = 0.0f;
    }
    dst.m[12] = src.m[12];
    dst.m[13] = src.m[13];
    dst.m[14] = src.m[14];
    dst.m[15] = 1.0f;
}

void MathUtil::getScale(const Matrix4& m, Vector3& out)
{
    for (int c = 0; c < 3; ++c) {
        float x = m.m[c * 4];
        float y = m.m[c * 4 + 1];
        float z = m.m[c * 4 + 2];
        float length = std::sqrt(x * x + y * y + z * z);
        // Rounding leaves an unscaled rotation slightly off unit length; snapping to 1 gives
        // callers an exact value to compare. Lengths are positive, so a mirroring scale of -2
        // reads as 2.
        if (length > 0.99999f && length < 1.00001f) {
            length = 1.0f;
        }
        out[c] = length;
    }
}

void MathUtil::transformPoint(const Matrix4& m, const Vector3& p, Vector3& out)
{
    float x = m.m[0] * p.x + m.m[4] * p.y + m.m[8] * p.z + m.m[12];
    float y = m.m[1] * p.x + m.m[5] * p.y + m.m[9] * p.z + m.m[13];
    float z = m.m[2] * p.x + m.m[6] * p.y + m.m[10] * p.z + m.m[14];
    out.x = x;
    out.y = y;
    out.z = z;
}

void MathUtil::transformPointHomogeneous(const Matrix4& m, const Vector3& p, Vector3& out)
{
    float x = m.m[0] * p.x + m.m[4] * p.y + m.m[8] * p.z + m.m[12];
    float y = m.m[1] * p.x + m.m[5] * p.y + m.m[9] * p.z + m.m[13];
    float z = m.m[2] * p.x + m.m[6] * p.y + m.m[10] * p.z + m.m[14];
    float w = m.m[3] * p.x + m.m[7] * p.y + m.m[11] * p.z + m.m[15];
    // The point must not lie where w is 0, as the division has no guard. For an affine matrix w is
    // 1 and the result equals transformPoint.
    float k = 1.0f / w;
    out.x = x * k;
    out.y = y * k;
    out.z = z * k;
}

void MathUtil::rotateVector(const Matrix4& m, const Vector3& v, Vector3& out)
{
    // The translation is left out, so this suits directions. The length is not restored: scale in
    // m carries over to the result.
    float x = m.m[0] * v.x + m.m[4] * v.y + m.m[8] * v.z;
    float y = m.m[1] * v.x + m.m[5] * v.y + m.m[9] * v.z;
    float z = m.m[2] * v.x + m.m[6] * v.y + m.m[10] * v.z;
    out.x = x;
    out.y = y;
    out.z = z;
}

void MathUtil::transformRadius(const Matrix4& m, float r, float& out)
{
    // An unbounded volume (a directional light's influence) stays unbounded:
    // the products below would turn its zero matrix elements into NaN.
    if (std::isinf(r)) {
        out = std::numeric_limits<float>::infinity();
        return;
    }
    // A sphere must still cover the shape after uneven scaling, so the longest scaled axis sets
    // the radius: scales 1, 3 and 2 with r = 2 give 6.
    float best = 0.0f;
    for (int c = 0; c < 3; ++c) {
        float x = m.m[c * 4] * r;
        float y = m.m[c * 4 + 1] * r;
        float z = m.m[c * 4 + 2] * r;
        float s = x * x + y * y + z * z;
        if (s > best) {
            best = s;
        }
    }
    out = std::sqrt(best);
}

bool MathUtil::invertAffine(const Matrix4& m, Matrix4& out)
{
    const float* a = m.m;
    float det = a[0] * (a[5] * a[10] - a[9] * a[6]) - a[4] * (a[1] * a[10] - a[9] * a[2]) +
                a[8] * (a[1] * a[6] - a[5] * a[2]);
    // The negated test also refuses a NaN determinant.
    if (!(std::fabs(det) > 1e-36f)) {
        return false;
    }
    float r[9];
    // The cofactors over the determinant, stored by columns, give the inverse of the upper 3x3
    // part.
    r[0] = (a[5] * a[10] - a[6] * a[9]) / det;
    r[1] = (a[2] * a[9] - a[1] * a[10]) / det;
    r[2] = (a[1] * a[6] - a[2] * a[5]) / det;
    r[3] = (a[6] * a[8] - a[4] * a[10]) / det;
    r[4] = (a[0] * a[10] - a[2] * a[8]) / det;
    r[5] = (a[2] * a[4] - a[0] * a[6]) / det;
    r[6] = (a[4] * a[9] - a[5] * a[8]) / det;
    r[7] = (a[1] * a[8] - a[0] * a[9]) / det;
    r[8] = (a[0] * a[5] - a[1] * a[4]) / det;
    // The translation is saved before out is written, and the lines below read nothing but locals,
    // so out may be m.
    float tx = a[12];
    float ty = a[13];
    float tz = a[14];
    out.m[0] = r[0];
    out.m[1] = r[1];
    out.m[2] = r[2];
    out.m[3] = 0.0f;
    out.m[4] = r[3];
    out.m[5] = r[4];
    out.m[6] = r[5];
    out.m[7] = 0.0f;
    out.m[8] = r[6];
    out.m[9] = r[7];
    out.m[10] = r[8];
    out.m[11] = 0.0f;
    // Undoing "rotate and scale, then move" means passing the negated translation through the
    // inverted 3x3 part. Scale 2 with a move of 10 inverts to scale 0.5 with a move of -5.
    out.m[12] = -(r[0] * tx + r[3] * ty + r[6] * tz);
    out.m[13] = -(r[1] * tx + r[4] * ty + r[7] * tz);
    out.m[14] = -(r[2] * tx + r[5] * ty + r[8] * tz);
    out.m[15] = 1.0f;
    return true;
}

bool MathUtil::invert(Matrix4& out, const Matrix4& m)
{
    // Laplace expansion by 2x2 sub-determinants of rows 0-1 (s) and 2-3 (c).
    auto a = [&m](int row, int col) { return m.m[col * 4 + row]; };
    float s0 = a(0, 0) * a(1, 1) - a(1, 0) * a(0, 1);
    float s1 = a(0, 0) * a(1, 2) - a(1, 0) * a(0, 2);
    float s2 = a(0, 0) * a(1, 3) - a(1, 0) * a(0, 3);
    float s3 = a(0, 1) * a(1, 2) - a(1, 1) * a(0, 2);
    float s4 = a(0, 1) * a(1, 3) - a(1, 1) * a(0, 3);
    float s5 = a(0, 2) * a(1, 3) - a(1, 2) * a(0, 3);
    float c5 = a(2, 2) * a(3, 3) - a(3, 2) * a(2, 3);
    float c4 = a(2, 1) * a(3, 3) - a(3, 1) * a(2, 3);
    float c3 = a(2, 1) * a(3, 2) - a(3, 1) * a(2, 2);
    float c2 = a(2, 0) * a(3, 3) - a(3, 0) * a(2, 3);
    float c1 = a(2, 0) * a(3, 2) - a(3, 0) * a(2, 2);
    float c0 = a(2, 0) * a(3, 1) - a(3, 0) * a(2, 1);
    float b[16];
    auto set = [&b](int row, int col, float v) { b[col * 4 + row] = v; };
    set(0, 0, a(1, 1) * c5 - a(1, 2) * c4 + a(1, 3) * c3);
    set(0, 1, -a(0, 1) * c5 + a(0, 2) * c4 - a(0, 3) * c3);
    set(0, 2, a(3, 1) * s5 - a(3, 2) * s4 + a(3, 3) * s3);
    set(0, 3, -a(2, 1) * s5 + a(2, 2) * s4 - a(2, 3) * s3);
    set(1, 0, -a(1, 0) * c5 + a(1, 2) * c2 - a(1, 3) * c1);
    set(1, 1, a(0, 0) * c5 - a(0, 2) * c2 + a(0, 3) * c1);
    set(1, 2, -a(3, 0) * s5 + a(3, 2) * s2 - a(3, 3) * s1);
    set(1, 3, a(2, 0) * s5 - a(2, 2) * s2 + a(2, 3) * s1);
    set(2, 0, a(1, 0) * c4 - a(1, 1) * c2 + a(1, 3) * c0);
    set(2, 1, -a(0, 0) * c4 + a(0, 1) * c2 - a(0, 3) * c0);
    set(2, 2, a(3, 0) * s4 - a(3, 1) * s2 + a(3, 3) * s0);
    set(2, 3, -a(2, 0) * s4 + a(2, 1) * s2 - a(2, 3) * s0);
    set(3, 0, -a(1, 0) * c3 + a(1, 1) * c1 - a(1, 2) * c0);
    set(3, 1, a(0, 0) * c3 - a(0, 1) * c1 + a(0, 2) * c0);
    set(3, 2, -a(3, 0) * s3 + a(3, 1) * s1 - a(3, 2) * s0);
    set(3, 3, a(2, 0) * s3 - a(2, 1) * s1 + a(2, 2) * s0);
    // out must be a different matrix from m, because the determinant below still reads m's first
    // row after this copy. On a false return out has been overwritten with the undivided
    // cofactors, unlike invertAffine, which leaves it alone.
    std::memcpy(out.m, b, sizeof(b));
    // The first row of m times the first column of the adjugate is the determinant, so no separate
    // expansion is needed.
    float det = m.m[0] * out.m[0] + m.m[4] * out.m[1] + m.m[8] * out.m[2] + m.m[12] * out.m[3];
    if (!(std::fabs(det) >= 1e-36f)) {
        return false;
    }
    float k = 1.0f / det;
    for (float& e : out.m) {
        e *= k;
    }
    return true;
}

void MathUtil::buildBasis(Matrix4& m, const Vector3& direction, const Vector3& up)
{
    // direction becomes the z axis, and up just picks the roll. Up +y with direction +z gives x =
    // +x and y = +y, the identity. up must not be parallel to direction, or x comes out as zero.
    // The translation and bottom row of m are left as they were.
    Vector3 f = direction;
    normalize(f);
    Vector3 x;
    cross(x, up, f);
    normalize(x);
    Vector3 y;
    // f and x are perpendicular and of unit length, so their cross product needs no normalising.
    cross(y, f, x);
    m.m[0] = x.x;
    m.m[1] = x.y;
    m.m[2] = x.z;
    m.m[4] = y.x;
    m.m[5] = y.y;
    m.m[6] = y.z;
    m.m[8] = f.x;
    m.m[9] = f.y;
    m.m[10] = f.z;
}

void MathUtil::getEulerAngles(const Matrix4& m, Vector3& out)
{
    // Scaled nodes and accumulated rounding leave the basis off unit length,
    // which would push |sin y| past 1 and the square root below into NaN:
    // read the angles from the normalised columns and clamp sin y.
    float r[9];
    for (int c = 0; c < 3; ++c) {
        float x = m.m[c * 4];
        float y = m.m[c * 4 + 1];
        float z = m.m[c * 4 + 2];
        float length = std::sqrt(x * x + y * y + z * z);
        // A column scaled to zero gives k = 0, which avoids a division by zero.
        float k = length > 0.0f ? 1.0f / length : 0.0f;
        r[c * 3] = x * k;
        r[c * 3 + 1] = y * k;
        r[c * 3 + 2] = z * k;
    }
    // In the z * y * x order of composeTransform the first column is (cos z cos y, sin z cos y,
    // -sin y), so its third element yields sin y directly.
    float a = -r[2];
    if (a > 1.0f) {
        a = 1.0f;
    } else if (a < -1.0f) {
        a = -1.0f;
    }
    float b = 1.0f - a * a;
    float c;
    float x;
    float z;
    // b is cos y squared; the limit is passed while cos y is above 0.001, about 0.06 degrees away
    // from straight up or down. Closer than that, the elements used for x and z are too small to
    // give an angle.
    if (b > 0.000001f) {
        c = std::sqrt(b);
        x = std::atan2(r[5] / c, r[8] / c);
        z = std::atan2(r[1] / c, r[0] / c);
    } else {
        // Gimbal lock: x and z turn about the same axis; x takes the whole turn.
        x = std::atan2(-r[7], r[4]);
        // With c = 0 the atan2 below returns exactly a quarter turn, its sign taken from a. In the
        // other branch c is positive, so y stays within a quarter turn either way.
        z = 0.0f;
        c = 0.0f;
    }
    out.x = x;
    out.y = std::atan2(a, c);
    out.z = z;
}
