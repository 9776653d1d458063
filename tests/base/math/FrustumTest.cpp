// View frustum: plane extraction, point and sphere culling, corners.
#include "base/math/Frustum.h"

#include "base/math/MathUtil.h"
#include "MathTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>

using mathtest::bits;
using mathtest::byRows;
using mathtest::nearVector;

TEST(Frustum, DefaultPlanesAreTheGround)
{
    Frustum f;
    for (int i = 0; i < Frustum::PLANE_COUNT; ++i) {
        EXPECT_EQ(f.getPlane(i).n, Vector3(0, 1, 0));
        EXPECT_EQ(f.getPlane(i).d, 0.0f);
    }
}

TEST(Frustum, PlaneExtractionGivesExactBits)
{
    // Rows combine as r3 - r0, r3 + r0, r3 + r1, r3 - r1, r3 - r2, r3 + r2,
    // each scaled by the fast inverse length of its normal. Reference bits
    // computed independently.
    Matrix4 m = byRows({2, 0, 0, 0, 0, 3, 0, 0, 0, 0, -2, -3, 0, 0, -1, 0});
    const std::uint32_t expected[6][4] = {
        {0xBF64F92Eu, 0x00000000u, 0xBEE4F92Eu, 0x00000000u}, // right
        {0x3F64F92Eu, 0x00000000u, 0xBEE4F92Eu, 0x00000000u}, // left
        {0x00000000u, 0x3F72DCE8u, 0xBEA1E89Bu, 0x00000000u}, // bottom
        {0x00000000u, 0xBF72DCE8u, 0xBEA1E89Bu, 0x00000000u}, // top
        {0x00000000u, 0x00000000u, 0x3F800000u, 0x40400000u}, // far
        {0x00000000u, 0x00000000u, 0xBF800000u, 0xBF800000u}, // near
    };
    Frustum f(m);
    Frustum g;
    g.setFromMatrix(m);
    for (int i = 0; i < 6; ++i) {
        const Plane& p = f.getPlane(i);
        EXPECT_EQ(bits(p.n.x), expected[i][0]) << i;
        EXPECT_EQ(bits(p.n.y), expected[i][1]) << i;
        EXPECT_EQ(bits(p.n.z), expected[i][2]) << i;
        EXPECT_EQ(bits(p.d), expected[i][3]) << i;
        EXPECT_EQ(bits(g.getPlane(i).d), expected[i][3]) << i;
    }
}

TEST(Frustum, IdentityFrustumIsTheClipCubeWithOpenFaces)
{
    Frustum f{Matrix4()};
    struct Case {
        Vector3 p;
        bool inside;
    } cases[] = {
        {Vector3(0, 0, 0), true},       {Vector3(2, 0, 0), false},       {Vector3(1, 0, 0), false},
        {Vector3(0.999f, 0, 0), true},  {Vector3(-1, 0, 0), false},      {Vector3(0, 0.5f, -0.999f), true},
        {Vector3(0, 0, 1), false},      {Vector3(0, -1.5f, 0), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(f.containsPoint(c.p), c.inside) << c.p.x << " " << c.p.y << " " << c.p.z;
    }
}

TEST(Frustum, SphereCullingBoundaries)
{
    Frustum f{Matrix4()};
    struct Case {
        Vector3 centre;
        float radius;
        bool visible;
    } cases[] = {
        {Vector3(0, 0, 0), 0.0f, true},
        {Vector3(2, 0, 0), 1.0f, false},    // touching the right plane from outside
        {Vector3(2, 0, 0), 1.001f, true},
        {Vector3(1, 0, 0), 0.0f, false},    // a point on a plane is out
        {Vector3(0, 0, -5), 3.0f, false},   // behind the near plane
        {Vector3(0, 0, -5), 4.5f, true},
        {Vector3(1.6f, 1.6f, 0), 0.9f, true}, // outside the corner, yet passes each plane
    };
    for (const Case& c : cases) {
        EXPECT_EQ(f.intersectsSphere(c.centre, c.radius), c.visible)
            << c.centre.x << " " << c.centre.y << " " << c.centre.z << " r " << c.radius;
    }
}

TEST(Frustum, CullsAgainstAWorldSpaceCamera)
{
    Matrix4 projection, view, viewProjection;
    MathUtil::buildPerspective(projection, 90.0f, 1.0f, 1.0f, 100.0f);
    MathUtil::buildLookAt(view, Vector3(0, 0, 10), Vector3(0, 0, -1), Vector3(0, 1, 0));
    MathUtil::multiply(viewProjection, projection, view);
    Frustum f(viewProjection);
    EXPECT_TRUE(f.containsPoint(Vector3(0, 0, 0)));
    EXPECT_TRUE(f.containsPoint(Vector3(9.9f, 0, 0)));
    EXPECT_FALSE(f.containsPoint(Vector3(10.1f, 0, 0)));
    EXPECT_FALSE(f.containsPoint(Vector3(0, 0, 9.5f)));   // closer than near
    EXPECT_FALSE(f.containsPoint(Vector3(0, 0, -90.5f))); // past far
    // Behind the eye, 3 units from the near plane.
    EXPECT_TRUE(f.intersectsSphere(Vector3(0, 0, 12), 3.01f));
    EXPECT_FALSE(f.intersectsSphere(Vector3(0, 0, 12), 2.99f));
}

TEST(Frustum, CornersOfPerspectiveAndOrthographicFrusta)
{
    Matrix4 perspective, orthographic;
    MathUtil::buildPerspective(perspective, 90.0f, 1.0f, 1.0f, 3.0f);
    MathUtil::buildOrthographic(orthographic, -1, 1, -2, 2, 1, 5);
    struct Case {
        const char* name;
        Matrix4 m;
        Vector3 corners[8];
    } cases[] = {
        {"perspective", perspective,
         {Vector3(-1, -1, -1), Vector3(-1, 1, -1), Vector3(-3, -3, -3), Vector3(-3, 3, -3), Vector3(1, -1, -1),
          Vector3(1, 1, -1), Vector3(3, -3, -3), Vector3(3, 3, -3)}},
        {"orthographic", orthographic,
         {Vector3(-1, -2, -1), Vector3(-1, 2, -1), Vector3(-1, -2, -5), Vector3(-1, 2, -5), Vector3(1, -2, -1),
          Vector3(1, 2, -1), Vector3(1, -2, -5), Vector3(1, 2, -5)}},
    };
    for (const Case& c : cases) {
        Frustum f(c.m);
        Vector3 corners[8];
        f.getCorners(corners);
        for (int i = 0; i < 8; ++i) {
            EXPECT_TRUE(nearVector(corners[i], c.corners[i], 1e-5f)) << c.name << " corner " << i;
        }
    }
}

TEST(Frustum, CornersOfParallelPlanesAreLeftUnwritten)
{
    Frustum f{Matrix4()};
    f.setPlane(Frustum::NEAR_PLANE, Plane(1, 0, 0, 1)); // parallel to left and right
    f.setPlane(Frustum::BOTTOM, Plane(0, 0, 1, 1));     // z = -1, parallel to the far edges
    Vector3 corners[8];
    for (Vector3& c : corners) {
        c = Vector3(7, 7, 7);
    }
    f.getCorners(corners);
    for (int i : {0, 1, 4, 5}) {
        EXPECT_EQ(corners[i], Vector3(7, 7, 7)) << i;
    }
    // The far-left line runs along y: the top plane cuts it, the bottom
    // plane (now z = -1, parallel to the line) does not.
    EXPECT_EQ(corners[2], Vector3(7, 7, 7));
    EXPECT_TRUE(nearVector(corners[3], Vector3(-1, 1, 1), 1e-6f));
}
