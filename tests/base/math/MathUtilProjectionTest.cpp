// Projections, views, window projection and plane operations.
#include "base/math/MathUtil.h"

#include "MathTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using mathtest::byRows;
using mathtest::nearMatrix;
using mathtest::nearVector;

namespace {

// Pre-fills a matrix with a marker value, so that an element a builder fails to write, or writes
// when it should not, shows up in the comparison.
Matrix4 filled(float value)
{
    Matrix4 m;
    for (float& e : m.m) {
        e = value;
    }
    return m;
}

// Projects p and divides by w, giving normalised device coordinates in which the visible volume
// runs from -1 to 1 on each axis.
Vector3 through(const Matrix4& m, const Vector3& p)
{
    Vector3 out;
    MathUtil::transformPointHomogeneous(m, p, out);
    return out;
}

} // namespace

TEST(MathUtilProjection, PerspectiveWorkedExampleWritesEveryElement)
{
    Matrix4 m = filled(9.0f);
    MathUtil::buildPerspective(m, 90.0f, 2.0f, 1.0f, 3.0f);
    // cot(45 degrees) = 1 scales y, and 1 / aspect = 0.5 scales x. With near 1 and far 3 the depth
    // row is -(3 + 1) / (3 - 1) = -2 and -2 * 3 * 1 / (3 - 1) = -3. The -1 in the bottom row makes
    // w the distance in front of the eye.
    Matrix4 expected = byRows({0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, -2, -3, 0, 0, -1, 0});
    EXPECT_TRUE(nearMatrix(m, expected, 1e-6f));
}

TEST(MathUtilProjection, OffCenterMatchesSymmetricPerspectiveAndMapsDepth)
{
    float l, r, b, t;
    // At near distance 1 the half height is tan(45 degrees) = 1, and the aspect of 2 makes the
    // half width 2. Feeding these extents to the off-centre builder must then give the symmetric
    // matrix again.
    MathUtil::getFrustumExtents(90.0f, 2.0f, 1.0f, &l, &r, &b, &t);
    EXPECT_NEAR(l, -2.0f, 1e-6f);
    EXPECT_NEAR(r, 2.0f, 1e-6f);
    EXPECT_NEAR(b, -1.0f, 1e-6f);
    EXPECT_NEAR(t, 1.0f, 1e-6f);

    Matrix4 symmetric;
    MathUtil::buildPerspective(symmetric, 90.0f, 2.0f, 1.0f, 3.0f);
    Matrix4 offCenter = filled(9.0f);
    // The builder returns a reference to the matrix passed in, not to a copy.
    EXPECT_EQ(&MathUtil::buildPerspectiveOffCenter(offCenter, l, r, b, t, 1.0f, 3.0f), &offCenter);
    EXPECT_TRUE(nearMatrix(offCenter, symmetric, 1e-6f));

    // Off-centre window: its left edge on the near plane lands on x = -1.
    MathUtil::buildPerspectiveOffCenter(offCenter, 0.0f, 2.0f, -1.0f, 1.0f, 1.0f, 3.0f);
    EXPECT_TRUE(nearVector(through(offCenter, Vector3(0, 1, -1)), Vector3(-1, 1, -1), 1e-6f));
    // At the far distance of 3 the window is three times its near size, so right 2 becomes 6 and
    // bottom -1 becomes -3; the far plane has depth 1.
    EXPECT_TRUE(nearVector(through(offCenter, Vector3(6, -3, -3)), Vector3(1, -1, 1), 1e-6f));
}

TEST(MathUtilProjection, OrthographicOfTheUnitCubeFlipsOnlyZ)
{
    Matrix4 m = filled(9.0f);
    EXPECT_EQ(&MathUtil::buildOrthographic(m, -1, 1, -1, 1, -1, 1), &m);
    EXPECT_TRUE(nearMatrix(m, byRows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1}), 0.0f));
    MathUtil::buildOrthographic(m, 0, 4, -1, 3, 1, 5);
    // Near and far are distances along -z, so the box corners lie at z = -1 and z = -5 and map to
    // opposite corners of the cube.
    EXPECT_TRUE(nearVector(through(m, Vector3(0, -1, -1)), Vector3(-1, -1, -1), 1e-6f));
    EXPECT_TRUE(nearVector(through(m, Vector3(4, 3, -5)), Vector3(1, 1, 1), 1e-6f));
}

TEST(MathUtilProjection, ObliqueNearPlaneMapsTheClipPlaneToNearDepth)
{
    Matrix4 m;
    MathUtil::buildPerspective(m, 90.0f, 1.0f, 1.0f, 100.0f);
    Matrix4 before = m;
    // A tilted view-space plane in front of the camera (camera on its
    // negative side).
    float plane[4] = {0.0f, 0.3f, -1.0f, -5.0f};
    MathUtil::setObliqueNearPlane(plane, m);
    // Only indices 2, 6, 10 and 14, the depth row, may change; x, y and w must keep their exact
    // values or the image itself would shift.
    for (int i : {0, 1, 3, 4, 5, 7, 8, 9, 11, 12, 13, 15}) {
        EXPECT_EQ(m.m[i], before.m[i]) << i;
    }
    // Each point satisfies 0.3y - z - 5 = 0, for example (1, 2, -4.4): 0.6 + 4.4 - 5 = 0.
    const Vector3 onPlane[] = {Vector3(0, 0, -5), Vector3(1, 2, -4.4f), Vector3(-3, -10, -8)};
    for (const Vector3& p : onPlane) {
        EXPECT_NEAR(through(m, p).z, -1.0f, 1e-4f) << p.x << " " << p.y;
    }
    // Here the plane equation gives 20 - 5 = 15, the side that stays visible, so the depth must
    // lie beyond the near value.
    EXPECT_GT(through(m, Vector3(0, 0, -20)).z, -1.0f);
}

TEST(MathUtilProjection, LookAtMovesTheEyeToTheOriginLookingDownMinusZ)
{
    Matrix4 m = filled(9.0f);
    MathUtil::buildLookAt(m, Vector3(1, 2, 3), Vector3(0, 0, -1), Vector3(0, 1, 0));
    // Looking down -z with y up needs no turn, so the rotation is the identity and the translation
    // is the negated eye.
    EXPECT_TRUE(nearMatrix(m, byRows({1, 0, 0, -1, 0, 1, 0, -2, 0, 0, 1, -3, 0, 0, 0, 1}), 0.0f));

    Vector3 eye(4, -1, 2), direction(1, 0, 1);
    MathUtil::buildLookAt(m, eye, direction, Vector3(0, 1, 0));
    Vector3 out;
    MathUtil::transformPoint(m, eye, out);
    EXPECT_TRUE(nearVector(out, Vector3(0, 0, 0), 1e-6f));
    MathUtil::transformPoint(m, eye + direction, out);
    // The direction has length sqrt(2). A view matrix keeps distances, so the point lands at
    // -sqrt(2); using the direction without normalising it would give -2.
    EXPECT_TRUE(nearVector(out, Vector3(0, 0, -std::sqrt(2.0f)), 1e-5f));
    MathUtil::transformPoint(m, eye + Vector3(0, 1, 0), out);
    EXPECT_TRUE(nearVector(out, Vector3(0, 1, 0), 1e-6f));
}

TEST(MathUtilProjection, CubeFacesLookAlongTheirAxes)
{
    const Vector3 axes[6] = {Vector3(1, 0, 0), Vector3(-1, 0, 0), Vector3(0, 1, 0),
                             Vector3(0, -1, 0), Vector3(0, 0, 1), Vector3(0, 0, -1)};
    // The world direction that appears as "up" on each face: OpenGL's
    // cube-map faces are stored upside down, -y up except on the y faces.
    const Vector3 worldUp[6] = {Vector3(0, -1, 0), Vector3(0, -1, 0), Vector3(0, 0, 1),
                                Vector3(0, 0, -1), Vector3(0, -1, 0), Vector3(0, -1, 0)};
    for (int face = 0; face < 6; ++face) {
        Matrix4 m = filled(9.0f);
        MathUtil::buildCubeFaceRotation(m, face);
        Vector3 out;
        MathUtil::transformPoint(m, axes[face], out);
        // A tolerance of 0 works because the face rotations consist of exact 0, 1 and -1 entries.
        EXPECT_TRUE(nearVector(out, Vector3(0, 0, -1), 0.0f)) << face;
        MathUtil::transformPoint(m, worldUp[face], out);
        EXPECT_TRUE(nearVector(out, Vector3(0, 1, 0), 0.0f)) << face;
        // The matrix started full of 9s, so these show that the bottom row and the translation are
        // written as well as the rotation.
        EXPECT_EQ(m.m[3], 0.0f);
        EXPECT_EQ(m.m[12], 0.0f);
        EXPECT_EQ(m.m[15], 1.0f);
    }
    // A face outside 0 to 5 leaves the matrix untouched, so the caller keeps whatever it held
    // before.
    for (int face : {6, -1}) {
        Matrix4 m = filled(9.0f);
        MathUtil::buildCubeFaceRotation(m, face);
        EXPECT_TRUE(nearMatrix(m, filled(9.0f), 0.0f));
    }
}

TEST(MathUtilProjection, ProjectAndUnprojectThroughAViewport)
{
    Matrix4 projection;
    MathUtil::buildPerspective(projection, 60.0f, 4.0f / 3.0f, 1.0f, 50.0f);
    Matrix4 identity;
    const float viewport[4] = {10, 20, 640, 480};
    float x, y, z;
    MathUtil::project(Vector3(0, 0, -1), projection, identity, viewport, &x, &y, &z);
    // A point on the view axis lands in the middle of the viewport: 10 + 640 / 2 = 330 and 20 +
    // 480 / 2 = 260. On the near plane the window depth is 0.
    EXPECT_NEAR(x, 330.0f, 1e-4f);
    EXPECT_NEAR(y, 260.0f, 1e-4f);
    EXPECT_NEAR(z, 0.0f, 1e-6f);

    Matrix4 view;
    MathUtil::buildLookAt(view, Vector3(3, 1, 8), Vector3(-0.2f, 0.1f, -1), Vector3(0, 1, 0));
    const Vector3 points[] = {Vector3(1, 2, -3), Vector3(-2.5f, 0.5f, 0), Vector3(3, 1, -20)};
    for (const Vector3& p : points) {
        MathUtil::project(p, projection, view, viewport, &x, &y, &z);
        float ux, uy, uz;
        MathUtil::unproject(x, y, z, projection, view, viewport, &ux, &uy, &uz);
        // The tolerance is wide because perspective crowds distant points into depths close to 1,
        // where float rounding costs more once it is undone.
        EXPECT_TRUE(nearVector(Vector3(ux, uy, uz), p, 2e-3f)) << p.x << " " << p.y << " " << p.z;
    }
}

TEST(MathUtilPlane, DefaultPlaneIsTheGroundThroughTheOrigin)
{
    Plane p;
    EXPECT_EQ(p.n, Vector3(0, 1, 0));
    EXPECT_EQ(p.d, 0.0f);
}

// The normal follows (c - a) x (b - a), here y x x = -z. A plane holds the points with n.p + d =
// 0, so z = 2 gives d = 2, and the origin lies 2 units on the positive side.
TEST(MathUtilPlane, TriangleNormalIsRightHandedForACB)
{
    Plane p;
    MathUtil::triangleNormal(p, Vector3(0, 0, 2), Vector3(1, 0, 2), Vector3(0, 1, 2));
    EXPECT_TRUE(nearVector(p.n, Vector3(0, 0, -1), 1e-6f));
    EXPECT_NEAR(p.d, 2.0f, 1e-6f);
    EXPECT_NEAR(p.distance(Vector3(0, 0, 0)), 2.0f, 1e-6f);
}

TEST(MathUtilPlane, NormalizeScalesNormalAndOffset)
{
    Plane p(0, 3, 4, 10);
    // The normal has length 5. Dividing d by it too, 10 / 5 = 2, keeps the same set of points on
    // the plane.
    MathUtil::normalizePlane(p);
    EXPECT_TRUE(nearVector(p.n, Vector3(0, 0.6f, 0.8f), 1e-6f));
    EXPECT_NEAR(p.d, 2.0f, 1e-6f);
}

// The matrix turns the plane first and then moves it. In the last case y = 1 turns to x = -1 and
// moves by 5 to x = 4, which with normal (-1, 0, 0) reads d = 4.
TEST(MathUtilPlane, TransformPlaneMovesAndTurnsIt)
{
    struct Case {
        Vector3 translation, angles;
        Vector3 normal;
        float d;
    } cases[] = {
        {Vector3(0, 2, 0), Vector3(), Vector3(0, 1, 0), -3.0f},
        {Vector3(), Vector3(0, 0, 1.5707964f), Vector3(-1, 0, 0), -1.0f},
        {Vector3(5, 0, 0), Vector3(0, 0, 1.5707964f), Vector3(-1, 0, 0), 4.0f},
    };
    for (const Case& c : cases) {
        Matrix4 m;
        MathUtil::composeTransform(m, c.translation, c.angles, Vector3(1, 1, 1));
        Plane p(0, 1, 0, -1); // y = 1
        MathUtil::transformPlane(m, p);
        EXPECT_TRUE(nearVector(p.n, c.normal, 1e-6f));
        EXPECT_NEAR(p.d, c.d, 1e-5f);
    }
}

TEST(MathUtilPlane, RayAndLineIntersections)
{
    Plane ground(0, 1, 0, -1);
    float t = 99.0f;
    EXPECT_TRUE(MathUtil::intersectRayPlaneDistance(Vector3(0, 5, 0), Vector3(0, -1, 0), ground, t));
    EXPECT_EQ(t, 4.0f);
    // A plane behind the origin still counts as a hit, with a negative distance; a caller that
    // wants only hits ahead must check the sign.
    EXPECT_TRUE(MathUtil::intersectRayPlaneDistance(Vector3(0, 5, 0), Vector3(0, 1, 0), ground, t));
    EXPECT_EQ(t, -4.0f);
    t = 99.0f;
    // The direction meets the normal at only 0.00009, which is treated as parallel, and t keeps
    // its old value.
    EXPECT_FALSE(MathUtil::intersectRayPlaneDistance(Vector3(0, 5, 0), Vector3(1, 0.00009f, 0), ground, t));
    EXPECT_EQ(t, 99.0f);

    Vector3 out(7, 7, 7);
    EXPECT_FALSE(MathUtil::intersectLinePlane(Vector3(0, 5, 0), Vector3(0, 0, 1), ground, out));
    EXPECT_EQ(out, Vector3(7, 7, 7));
    // The direction has length 2, yet the hit point is the true one: the result does not depend on
    // the direction's length.
    EXPECT_TRUE(MathUtil::intersectLinePlane(Vector3(1, 5, 2), Vector3(0, -2, 0), ground, out));
    EXPECT_EQ(out, Vector3(1, 1, 2));
}

TEST(MathUtilPlane, IntersectPlanesWorkedExampleAndAxisChoice)
{
    Vector3 point, direction;
    // The direction is the second normal crossed with the first, y x x = -z, so swapping the
    // planes reverses it. The point is picked with 0 on the axis where the direction is largest,
    // here z.
    ASSERT_TRUE(MathUtil::intersectPlanes(Plane(1, 0, 0, -1), Plane(0, 1, 0, -2), point, direction));
    EXPECT_EQ(point, Vector3(1, 2, 0));
    EXPECT_EQ(direction, Vector3(0, 0, -1));

    // |dir.x| = |dir.y|: the tie goes to x, so the point has x = 0.
    const float k = 0.70710677f;
    Plane p(0, 0, 1, -1), q(k, k, 0, -2);
    ASSERT_TRUE(MathUtil::intersectPlanes(p, q, point, direction));
    EXPECT_EQ(point.x, 0.0f);
    EXPECT_NEAR(p.distance(point), 0.0f, 1e-6f);
    EXPECT_NEAR(q.distance(point), 0.0f, 1e-6f);
    EXPECT_TRUE(nearVector(direction, Vector3(k, -k, 0), 1e-6f));

    point = Vector3(5, 5, 5);
    direction = Vector3(5, 5, 5);
    // Parallel planes zero both outputs, unlike intersectLinePlane, which leaves its output alone
    // on failure. The 5s set beforehand prove the write.
    EXPECT_FALSE(MathUtil::intersectPlanes(Plane(0, 1, 0, -1), Plane(0, -1, 0, 3), point, direction));
    EXPECT_EQ(point, Vector3(0, 0, 0));
    EXPECT_EQ(direction, Vector3(0, 0, 0));
}
