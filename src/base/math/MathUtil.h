// The engine's 3D arithmetic as free functions: vectors, matrices and
// transforms, projections and views, planes. Operands come by reference and
// results go through out-parameters; a matrix output must not alias an input
// unless the function works in place.
#pragma once

#include "base/math/Matrix4.h"
#include "base/math/Plane.h"
#include "base/math/Vector3.h"

#include <string>

class MathUtil {
public:
    // Single-precision constants the engine uses everywhere.
    static constexpr float PI = 3.1415927f;
    static constexpr float TWO_PI = 6.2831855f;

    // --- Vectors ---------------------------------------------------------
    // True when every component differs by strictly less than tol.
    static bool equalsTolerance(const Vector3& a, const Vector3& b, float tol);
    // Scales v to unit length with the table-seeded inverse square root;
    // a zero vector stays zero.
    static void normalize(Vector3& v);
    static void setLength(Vector3& v, float length);
    // The fast inverse square root of s (seed table and two Newton steps).
    static float fastInvSqrt(float s);
    static void lerp(Vector3& out, const Vector3& a, const Vector3& b, float t);
    // Per Euler component along the shorter arc; not wrapped into a range.
    static void lerpAngles(Vector3& out, const Vector3& a, const Vector3& b, float t);
    static std::string toString(const Vector3& v);
    static int indexOfMax(const float* values, int count);
    static float dot(const Vector3& a, const Vector3& b);
    static void cross(Vector3& out, const Vector3& a, const Vector3& b);

    // Draws from the shared generator (LcgRandom).
    static float randomFloat();
    static float randomRange(float a, float b);
    static void randomUnitVector(Vector3& out);

    // Fills the inverse-square-root seed table. It runs once before main;
    // calling it again rebuilds the same table.
    static void initInvSqrtTable();
    // Seed-table entry i (0 to 511): only mantissa bits 15 to 22 are set.
    static unsigned int getInvSqrtTableEntry(int i);

    // --- Matrices --------------------------------------------------------
    static void setIdentity(Matrix4& m);
    static Matrix4& copyMatrix(Matrix4& dst, const Matrix4& src);
    static void multiply(Matrix4& out, const Matrix4& a, const Matrix4& b);
    // Writes only the upper 3x4 part: out must already hold an affine
    // bottom row.
    static void multiplyAffine(Matrix4& out, const Matrix4& a, const Matrix4& b);
    static void transpose(Matrix4& m);
    static void scale(Matrix4& m, const Vector3& s);
    static void translateLocal(Matrix4& m, const Vector3& v);
    // m <- m * R_axis(angle) for axis 0 (x), 1 (y) or 2 (z).
    static void rotateAxis(Matrix4& m, int axis, float angle);
    // out = T(translation) * Rz(euler.z) * Ry(euler.y) * Rx(euler.x) * S(scale).
    static void composeTransform(Matrix4& out, const Vector3& translation, const Vector3& euler,
                                 const Vector3& scale);
    static void removeScale(Matrix4& dst, const Matrix4& src);
    static void getScale(const Matrix4& m, Vector3& out);
    static void transformPoint(const Matrix4& m, const Vector3& p, Vector3& out);
    static void transformPointHomogeneous(const Matrix4& m, const Vector3& p, Vector3& out);
    static void rotateVector(const Matrix4& m, const Vector3& v, Vector3& out);
    // |r| times the longest of the first three columns.
    static void transformRadius(const Matrix4& m, float r, float& out);
    // False, with out untouched, for a singular matrix.
    static bool invertAffine(const Matrix4& m, Matrix4& out);
    // False for a singular matrix; out then holds the adjugate.
    static bool invert(Matrix4& out, const Matrix4& m);
    // Writes only the 3x3 part: local z along direction, x = up x z.
    static void buildBasis(Matrix4& m, const Vector3& direction, const Vector3& up);
    // Euler angles of the rotation part, the inverse of composeTransform;
    // tolerates scale and rounding in the basis.
    static void getEulerAngles(const Matrix4& m, Vector3& out);

    // --- Projections and views (OpenGL clip space) -----------------------
    static void buildPerspective(Matrix4& m, float fovYDegrees, float aspect, float nearZ, float farZ);
    static Matrix4& buildPerspectiveOffCenter(Matrix4& m, float left, float right, float bottom,
                                              float top, float nearZ, float farZ);
    static Matrix4& buildOrthographic(Matrix4& m, float left, float right, float bottom, float top,
                                      float nearZ, float farZ);
    static void getFrustumExtents(float fovYDegrees, float aspect, float nearZ, float* left,
                                  float* right, float* bottom, float* top);
    // clipPlane: four floats (a, b, c, d) of a view-space plane.
    static void setObliqueNearPlane(const float* clipPlane, Matrix4& m);
    static void buildLookAt(Matrix4& m, const Vector3& eye, const Vector3& direction, const Vector3& up);
    // Face 0 to 5 in OpenGL cube-map order; other faces leave m unchanged.
    static void buildCubeFaceRotation(Matrix4& m, int face);
    // viewport: x, y, width, height.
    static void project(const Vector3& point, const Matrix4& a, const Matrix4& b, const float* viewport,
                        float* outX, float* outY, float* outZ);
    static void unproject(float winX, float winY, float winZ, const Matrix4& a, const Matrix4& b,
                          const float* viewport, float* outX, float* outY, float* outZ);

    // --- Planes ----------------------------------------------------------
    // Plane through a, b, c with the right-hand normal of a -> c -> b.
    static void triangleNormal(Plane& plane, const Vector3& a, const Vector3& b, const Vector3& c);
    static void normalizePlane(Plane& plane);
    static void transformPlane(const Matrix4& m, Plane& plane);
    static bool intersectRayPlaneDistance(const Vector3& origin, const Vector3& direction,
                                          const Plane& plane, float& t);
    // On failure out is not written.
    static bool intersectLinePlane(const Vector3& origin, const Vector3& direction, const Plane& plane,
                                   Vector3& out);
    // The common line of two planes; false (outputs zeroed) when parallel.
    static bool intersectPlanes(const Plane& p, const Plane& q, Vector3& outPoint, Vector3& outDirection);
};
