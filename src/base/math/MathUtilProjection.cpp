// The projection, view and plane half of MathUtil: OpenGL clip-space
// projections (camera down -z, depth -1 at near to +1 at far), window
// projection, cube-face views and plane operations.
#include "base/math/MathUtil.h"

#include <cmath>

namespace {

// Zero gives 0, not a side, so setObliqueNearPlane aims at the middle of the clip cube along an
// axis on which the plane has no slope.
float sign(float v)
{
    if (v > 0.0f) {
        return 1.0f;
    }
    if (v < 0.0f) {
        return -1.0f;
    }
    return 0.0f;
}

// The projection builders count on this for the elements they do not assign: a fresh Matrix4 is
// the identity, and a reused one holds old terms.
void clear(Matrix4& m)
{
    for (float& e : m.m) {
        e = 0.0f;
    }
}

} // namespace

// With near 1 and far 3, m[10] is -2 and m[14] is -3: a point at z = -1 gets clip z -1 over w 1,
// depth -1, and one at z = -3 gets 3 over 3, depth +1. aspect must not be 0 and nearZ must differ
// from farZ, since both end up in divisors.
void MathUtil::buildPerspective(Matrix4& m, float fovYDegrees, float aspect, float nearZ, float farZ)
{
    float f = 1.0f / std::tan(fovYDegrees * 0.5f * PI / 180.0f);
    clear(m);
    m.m[0] = f / aspect;
    m.m[5] = f;
    m.m[10] = -(farZ + nearZ) / (farZ - nearZ);
    // Makes clip w equal to -z, the distance in front of the camera, so the perspective divide
    // shrinks distant points.
    m.m[11] = -1.0f;
    m.m[14] = -2.0f * farZ * nearZ / (farZ - nearZ);
    m.m[15] = 0.0f;
}

Matrix4& MathUtil::buildPerspectiveOffCenter(Matrix4& m, float left, float right, float bottom, float top,
                                             float nearZ, float farZ)
{
    clear(m);
    m.m[0] = 2.0f * nearZ / (right - left);
    m.m[5] = 2.0f * nearZ / (top - bottom);
    // These two terms shift a lopsided window to the centre. With left 0, right 2 and near 1, m[0]
    // and m[8] are both 1, so x = 0 on the near plane lands at -1 and x = 2 at +1. A symmetric
    // window makes them 0.
    m.m[8] = (right + left) / (right - left);
    m.m[9] = (top + bottom) / (top - bottom);
    m.m[10] = -(farZ + nearZ) / (farZ - nearZ);
    m.m[11] = -1.0f;
    m.m[14] = -2.0f * farZ * nearZ / (farZ - nearZ);
    m.m[15] = 0.0f;
    return m;
}

Matrix4& MathUtil::buildOrthographic(Matrix4& m, float left, float right, float bottom, float top, float nearZ,
                                     float farZ)
{
    clear(m);
    m.m[0] = 2.0f / (right - left);
    m.m[5] = 2.0f / (top - bottom);
    m.m[10] = -2.0f / (farZ - nearZ);
    // The offsets sit in the translation column because w stays 1 here and nothing is divided by
    // depth. For near 1 and far 3, z = -1 maps to 1 - 2 = -1 and z = -3 to 3 - 2 = +1.
    m.m[12] = -(right + left) / (right - left);
    m.m[13] = -(top + bottom) / (top - bottom);
    m.m[14] = -(farZ + nearZ) / (farZ - nearZ);
    m.m[15] = 1.0f;
    return m;
}

void MathUtil::getFrustumExtents(float fovYDegrees, float aspect, float nearZ, float* left, float* right,
                                 float* bottom, float* top)
{
    // At 90 degrees, aspect 2 and near 1 the window is about -2 to 2 by -1 to 1. Passed to
    // buildPerspectiveOffCenter, these extents give the same projection as buildPerspective, up to
    // rounding.
    float t = std::tan(fovYDegrees * 0.5f * PI / 180.0f) * nearZ;
    float b = -t;
    float l = b * aspect;
    *top = t;
    *bottom = b;
    *left = l;
    *right = -l;
}

void MathUtil::setObliqueNearPlane(const float* clipPlane, Matrix4& m)
{
    // The clip-space corner opposite the plane, taken back to view space;
    // scaling the plane through it keeps the far plane where it was.
    float a = clipPlane[0];
    float b = clipPlane[1];
    float c = clipPlane[2];
    float d = clipPlane[3];
    // m must still be an unmodified perspective matrix: its scale, offset and depth terms are read
    // here to invert the projection by hand, before the depth row is overwritten.
    float qx = (sign(a) + m.m[8]) / m.m[0];
    float qy = (sign(b) + m.m[9]) / m.m[5];
    float qz = -1.0f;
    float qw = (1.0f + m.m[10]) / m.m[14];
    float k = 2.0f / (a * qx + b * qy + c * qz + d * qw);
    m.m[2] = a * k;
    m.m[6] = b * k;
    // The new depth row is the scaled plane minus the w row (0, 0, -1, 0), hence the + 1. Near 1,
    // far 3 and the plane (0, 0, -1, -1) give k = 3, so m[10] = -2 and m[14] = -3, the ordinary
    // projection again.
    m.m[10] = c * k + 1.0f;
    m.m[14] = d * k;
}

// The axes go into the rows, which is the inverse of the camera's rotation. direction needs no
// unit length, but it must not be parallel to up, or the cross product leaves no right axis.
void MathUtil::buildLookAt(Matrix4& m, const Vector3& eye, const Vector3& direction, const Vector3& up)
{
    Vector3 f = direction;
    normalize(f);
    Vector3 s;
    cross(s, f, up);
    normalize(s);
    Vector3 u;
    // s and f are perpendicular unit vectors by now, so u needs no normalizing of its own.
    cross(u, s, f);
    m.m[0] = s.x;
    m.m[4] = s.y;
    m.m[8] = s.z;
    m.m[1] = u.x;
    m.m[5] = u.y;
    m.m[9] = u.z;
    m.m[2] = -f.x;
    m.m[6] = -f.y;
    m.m[10] = -f.z;
    m.m[3] = 0.0f;
    m.m[7] = 0.0f;
    m.m[11] = 0.0f;
    // Moves eye to the origin after the rotation; the third term is positive because that row
    // holds -f.
    m.m[12] = -dot(s, eye);
    m.m[13] = -dot(u, eye);
    m.m[14] = dot(f, eye);
    m.m[15] = 1.0f;
}

void MathUtil::buildCubeFaceRotation(Matrix4& m, int face)
{
    // Rows of the 3x3 part per face: the camera's right, up and backward axes.
    static const float rows[6][9] = {
        {0, 0, -1, 0, -1, 0, -1, 0, 0}, // +x
        {0, 0, 1, 0, -1, 0, 1, 0, 0},   // -x
        {1, 0, 0, 0, 0, 1, 0, -1, 0},   // +y
        {1, 0, 0, 0, 0, -1, 0, 1, 0},   // -y
        {1, 0, 0, 0, -1, 0, 0, 0, -1},  // +z
        {-1, 0, 0, 0, -1, 0, 0, 0, 1},  // -z
    };
    if (face < 0 || face > 5) {
        return;
    }
    clear(m);
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            // The table is written row by row while Matrix4 stores columns, so the indices swap
            // here.
            m.m[col * 4 + row] = rows[face][row * 3 + col];
        }
    }
    m.m[15] = 1.0f;
}

void MathUtil::project(const Vector3& point, const Matrix4& a, const Matrix4& b, const float* viewport,
                       float* outX, float* outY, float* outZ)
{
    Matrix4 ab;
    // b acts on the point first and a second, so a view matrix belongs in b and a projection in a.
    // unproject needs the same order.
    multiply(ab, a, b);
    Vector3 c;
    transformPointHomogeneous(ab, point, c);
    *outX = (c.x + 1.0f) * viewport[2] * 0.5f + viewport[0];
    *outY = (c.y + 1.0f) * viewport[3] * 0.5f + viewport[1];
    *outZ = (c.z + 1.0f) * 0.5f;
}

void MathUtil::unproject(float winX, float winY, float winZ, const Matrix4& a, const Matrix4& b,
                         const float* viewport, float* outX, float* outY, float* outZ)
{
    Matrix4 ab;
    multiply(ab, a, b);
    Matrix4 inverse;
    invert(inverse, ab);
    // Undoes project's viewport mapping: in a viewport starting at 0 and 640 wide, winX 320
    // becomes 0, and winZ from 0 to 1 becomes -1 to 1.
    Vector3 n((winX - viewport[0]) * 2.0f / viewport[2] - 1.0f, (winY - viewport[1]) * 2.0f / viewport[3] - 1.0f,
              winZ * 2.0f - 1.0f);
    Vector3 out;
    transformPointHomogeneous(inverse, n, out);
    *outX = out.x;
    *outY = out.y;
    *outZ = out.z;
}

void MathUtil::triangleNormal(Plane& plane, const Vector3& a, const Vector3& b, const Vector3& c)
{
    // With c at the origin, b = (1, 0, 0) and a = (0, 1, 0) the normal is +z. Swapping a and b
    // flips it.
    Vector3 bc = b - c;
    Vector3 ac = a - c;
    Vector3 n;
    cross(n, bc, ac);
    normalize(n);
    plane.n = n;
    plane.d = -dot(n, c);
}

void MathUtil::normalizePlane(Plane& plane)
{
    // d is scaled along with the normal, which keeps the same points on the plane: (0, 2, 0) with
    // d = -4 becomes about (0, 1, 0) with -2, still y = 2.
    float k = fastInvSqrt(plane.n.x * plane.n.x + plane.n.y * plane.n.y + plane.n.z * plane.n.z);
    plane.n.x *= k;
    plane.n.y *= k;
    plane.n.z *= k;
    plane.d *= k;
}

void MathUtil::transformPlane(const Matrix4& m, Plane& plane)
{
    // This is the plane's point nearest the origin, which holds for a unit normal. The point and
    // the normal are transformed separately and d is rebuilt from them; turning the normal by m
    // itself suits rotation, translation and uniform scale.
    Vector3 q = plane.n * -plane.d;
    Vector3 n;
    rotateVector(m, plane.n, n);
    normalize(n);
    transformPoint(m, q, q);
    plane.n = n;
    plane.d = -dot(n, q);
}

bool MathUtil::intersectRayPlaneDistance(const Vector3& origin, const Vector3& direction, const Plane& plane,
                                         float& t)
{
    float nd = dot(plane.n, direction);
    // Nearly parallel, so t is left alone. The limit applies to the raw dot product and therefore
    // depends on the length of direction, as t does: it counts multiples of direction and is
    // negative for a plane behind origin.
    if (std::fabs(nd) < 0.0001f) {
        return false;
    }
    t = -(dot(plane.n, origin) + plane.d) / nd;
    return true;
}

bool MathUtil::intersectLinePlane(const Vector3& origin, const Vector3& direction, const Plane& plane,
                                  Vector3& out)
{
    float t;
    if (!intersectRayPlaneDistance(origin, direction, plane, t)) {
        return false;
    }
    // A negative t is accepted, so the hit may lie behind origin.
    out = origin + direction * t;
    return true;
}

bool MathUtil::intersectPlanes(const Plane& p, const Plane& q, Vector3& outPoint, Vector3& outDirection)
{
    Vector3 dir;
    cross(dir, q.n, p.n);
    if (std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z) < 0.000001f) {
        outPoint = Vector3();
        outDirection = Vector3();
        return false;
    }
    float ax = std::fabs(dir.x);
    float ay = std::fabs(dir.y);
    float az = std::fabs(dir.z);
    Vector3 point;
    // Fixes the coordinate along the largest component of dir at 0 and solves the two plane
    // equations for the others, so the divisor is as far from 0 as possible. For the planes x = 1
    // (p) and y = 2 (q), dir is (0, 0, -1) and the point comes out as (1, 2, 0).
    if (az > ax && az > ay) {
        point.x = (p.d * q.n.y - q.d * p.n.y) / dir.z;
        point.y = (q.d * p.n.x - p.d * q.n.x) / dir.z;
        point.z = 0.0f;
    } else if (ay > ax) {
        point.x = (q.d * p.n.z - p.d * q.n.z) / dir.y;
        point.y = 0.0f;
        point.z = (p.d * q.n.x - q.d * p.n.x) / dir.y;
    } else {
        point.x = 0.0f;
        point.y = (p.d * q.n.z - q.d * p.n.z) / dir.x;
        point.z = (q.d * p.n.y - p.d * q.n.y) / dir.x;
    }
    outPoint = point;
    // Must follow the divisions above, which need the unscaled cross product.
    normalize(dir);
    outDirection = dir;
    return true;
}
