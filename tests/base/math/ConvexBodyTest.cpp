// Convex body: building from a frustum, clipping, collecting corners.
#include "base/math/ConvexBody.h"

#include "base/math/BoundingAxisAlignedBox.h"
#include "base/math/Frustum.h"
#include "base/math/MathUtil.h"
#include "MathTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using mathtest::nearVector;

namespace {

using Snapshot = std::vector<std::vector<Vector3>>;

// The box x in [-1, 1], y in [-2, 2], z in [-5, -1], as seen by an
// orthographic camera at the origin.
void buildBoxBody(ConvexBody& body)
{
    Matrix4 m;
    // Near and far are distances along -z, so 1 and 5 become z = -1 and z = -5.
    MathUtil::buildOrthographic(m, -1, 1, -2, 2, 1, 5);
    body.fromFrustum(Frustum(m));
}

// Copies the vertices, so a snapshot taken before a clip can be compared with the body afterwards.
Snapshot snapshot(const ConvexBody& body)
{
    Snapshot s;
    for (size_t i = 0; i < body.getPolygonCount(); ++i) {
        s.push_back(body.getPolygon(i));
    }
    return s;
}

// Newell's normal: the right-hand normal of a planar loop, unit length.
Vector3 loopNormal(const ConvexBody::Polygon& p)
{
    // Summing over the edges works for any number of vertices, and the winding sets the sign. The
    // near face, wound (1, 2), (-1, 2), (-1, -2), (1, -2), gives z = 8 + 0 + 8 + 0 = 16, twice its
    // area and pointing to +z, out of the body.
    Vector3 n;
    for (size_t i = 0; i < p.size(); ++i) {
        const Vector3& a = p[i];
        // The modulo adds the closing edge from the last vertex back to the first.
        const Vector3& b = p[(i + 1) % p.size()];
        n.x += (a.y - b.y) * (a.z + b.z);
        n.y += (a.z - b.z) * (a.x + b.x);
        n.z += (a.x - b.x) * (a.y + b.y);
    }
    // Needs a loop with some area; otherwise the length is 0 and the division fails to give a unit
    // vector.
    return n * (1.0f / std::sqrt(n.lengthSquared()));
}

// Needs at least one point, because it divides by the count.
Vector3 centroid(const std::vector<Vector3>& points)
{
    Vector3 c;
    for (const Vector3& p : points) {
        c += p;
    }
    return c * (1.0f / static_cast<float>(points.size()));
}

// addTriangles drops repeated points, so vertices shared by several faces come out once.
std::vector<Vector3> corners(const ConvexBody& body)
{
    std::vector<Vector3> points;
    body.addTriangles(points);
    return points;
}

::testing::AssertionResult facesPointOutward(const ConvexBody& body)
{
    // The mean of the corners of a convex body lies inside it, so an outward normal makes a
    // positive dot product with the line from there to its face.
    Vector3 middle = centroid(corners(body));
    for (size_t i = 0; i < body.getPolygonCount(); ++i) {
        const ConvexBody::Polygon& p = body.getPolygon(i);
        // Zero is refused as well: such a face would be edge-on to the middle.
        if (MathUtil::dot(loopNormal(p), centroid(p) - middle) <= 0.0f) {
            return ::testing::AssertionFailure() << "polygon " << i << " faces inward";
        }
    }
    return ::testing::AssertionSuccess();
}

bool containsPoint(const std::vector<Vector3>& points, const Vector3& p)
{
    for (const Vector3& q : points) {
        if (MathUtil::equalsTolerance(p, q, 1e-4f)) {
            return true;
        }
    }
    return false;
}

} // namespace

TEST(ConvexBody, FromFrustumGivesSixOutwardQuadsAndEightCorners)
{
    ConvexBody body;
    buildBoxBody(body);
    ASSERT_EQ(body.getPolygonCount(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(body.getPolygon(i).size(), 4u);
    }
    EXPECT_TRUE(facesPointOutward(body));
    // Near face first, wound NRT, NLT, NLB, NRB.
    EXPECT_TRUE(nearVector(body.getPolygon(0)[0], Vector3(1, 2, -1), 1e-5f));
    EXPECT_TRUE(nearVector(body.getPolygon(0)[2], Vector3(-1, -2, -1), 1e-5f));
    std::vector<Vector3> points = corners(body);
    // Six quads hold 24 vertices, and each corner is shared by three of them.
    ASSERT_EQ(points.size(), 8u);
    for (float x : {-1.0f, 1.0f}) {
        for (float y : {-2.0f, 2.0f}) {
            for (float z : {-1.0f, -5.0f}) {
                EXPECT_TRUE(containsPoint(points, Vector3(x, y, z))) << x << " " << y << " " << z;
            }
        }
    }
    // Building again replaces the polygons.
    buildBoxBody(body);
    EXPECT_EQ(body.getPolygonCount(), 6u);
}

// A clip keeps the side where the plane distance is zero or negative. The first plane gives z -
// 10, at most -11 for this body; the second gives z + 1, exactly 0 on the near face, which must
// survive unchanged.
TEST(ConvexBody, PlanesThatCutNothingKeepThePolygonsInOrder)
{
    struct Case {
        const char* name;
        Plane plane;
    } cases[] = {
        {"far away", Plane(0, 0, 1, -10)},
        {"touching the near face: on the plane is inside", Plane(0, 0, 1, 1)},
    };
    for (const Case& c : cases) {
        ConvexBody body;
        buildBoxBody(body);
        Snapshot before = snapshot(body);
        body.clip(c.plane);
        EXPECT_EQ(snapshot(body), before) << c.name;
    }
}

TEST(ConvexBody, PlaneWithEverythingOutsideEmptiesTheBody)
{
    ConvexBody body;
    buildBoxBody(body);
    body.clip(Plane(0, 0, 1, 10)); // keeps z <= -10
    EXPECT_EQ(body.getPolygonCount(), 0u);
    body.clip(Plane(0, 1, 0, 0)); // an empty body stays empty
    EXPECT_EQ(body.getPolygonCount(), 0u);
}

TEST(ConvexBody, ClipThroughTheMiddleClosesTheCut)
{
    // The first plane keeps z + 3 <= 0, the far half. Negating all four numbers keeps the other
    // side of the same cut.
    struct Case {
        Plane plane;
        float keptZ, cutZ;
    } cases[] = {
        {Plane(0, 0, 1, 3), -5.0f, -3.0f},  // keeps the far half
        {Plane(0, 0, -1, -3), -1.0f, -3.0f}, // keeps the near half
    };
    for (const Case& c : cases) {
        ConvexBody body;
        buildBoxBody(body);
        Snapshot before = snapshot(body);
        body.clip(c.plane);
        // The untouched face, four cut sides, then the closing quad.
        ASSERT_EQ(body.getPolygonCount(), 6u) << c.keptZ;
        // Polygon 0 is the near face and polygon 1 the far one; the half that is kept decides
        // which stays whole. It moves to the front because the other one is dropped.
        size_t untouched = c.keptZ == -5.0f ? 1 : 0;
        EXPECT_EQ(body.getPolygon(0), before[untouched]) << c.keptZ;
        for (size_t i = 1; i < 5; ++i) {
            ASSERT_EQ(body.getPolygon(i).size(), 4u) << i;
            for (const Vector3& v : body.getPolygon(i)) {
                EXPECT_LE(c.plane.distance(v), 1e-5f);
            }
        }
        const ConvexBody::Polygon& closing = body.getPolygon(5);
        ASSERT_EQ(closing.size(), 4u);
        for (const Vector3& v : closing) {
            EXPECT_NEAR(v.z, c.cutZ, 1e-5f);
        }
        // The removed part lay on the positive side, so the closing face must look along the plane
        // normal to point outward.
        EXPECT_TRUE(nearVector(loopNormal(closing), c.plane.n, 1e-5f));
        EXPECT_TRUE(facesPointOutward(body));
        std::vector<Vector3> points = corners(body);
        // Four original corners and four new ones on the cut.
        ASSERT_EQ(points.size(), 8u);
        for (const Vector3& p : points) {
            EXPECT_TRUE(std::fabs(p.z - c.keptZ) < 1e-5f || std::fabs(p.z - c.cutZ) < 1e-5f) << p.z;
        }
    }
}

TEST(ConvexBody, CuttingOffACornerLeavesATriangle)
{
    ConvexBody body;
    buildBoxBody(body);
    Vector3 n(1, 1, 1);
    MathUtil::normalize(n);
    // Without the scaling the plane keeps x + y + z <= 1. Only the corner (1, 2, -1), with sum 2,
    // lies outside, and its three edges are cut at (0, 2, -1), (1, 1, -1) and (1, 2, -2).
    Plane plane(n, -MathUtil::dot(n, Vector3(1, 2, -2))); // through (1, 2, -2), near the corner (1, 2, -1)
    body.clip(plane);
    // The six faces survive, three of them trimmed, and the closing triangle comes last.
    ASSERT_EQ(body.getPolygonCount(), 7u);
    const ConvexBody::Polygon& closing = body.getPolygon(6);
    ASSERT_EQ(closing.size(), 3u);
    EXPECT_TRUE(nearVector(loopNormal(closing), n, 1e-5f));
    EXPECT_TRUE(facesPointOutward(body));
    std::vector<Vector3> points = corners(body);
    // 8 corners - 1 cut off + 3 new ones.
    EXPECT_EQ(points.size(), 10u);
    EXPECT_FALSE(containsPoint(points, Vector3(1, 2, -1)));
    for (const Vector3& cut : {Vector3(0, 2, -1), Vector3(1, 1, -1), Vector3(1, 2, -2)}) {
        EXPECT_TRUE(containsPoint(points, cut)) << cut.x << " " << cut.y << " " << cut.z;
    }
}

TEST(ConvexBody, ClipByBoxKeepsWhatIsInside)
{
    ConvexBody body;
    buildBoxBody(body);
    Snapshot before = snapshot(body);
    body.clipByBox(BoundingAxisAlignedBox(Vector3(-10, -10, -10), Vector3(10, 10, 10)));
    EXPECT_EQ(snapshot(body), before);

    // The box reaches past the body at y = 3 and z = 0, so there the body keeps its own limits, 2
    // and -1. The other four sides come from the box.
    body.clipByBox(BoundingAxisAlignedBox(Vector3(-0.5f, -0.5f, -4), Vector3(0.5f, 3, 0)));
    EXPECT_EQ(body.getPolygonCount(), 6u);
    EXPECT_TRUE(facesPointOutward(body));
    std::vector<Vector3> points = corners(body);
    ASSERT_EQ(points.size(), 8u);
    for (float x : {-0.5f, 0.5f}) {
        for (float y : {-0.5f, 2.0f}) {
            for (float z : {-1.0f, -4.0f}) {
                EXPECT_TRUE(containsPoint(points, Vector3(x, y, z))) << x << " " << y << " " << z;
            }
        }
    }
}

TEST(ConvexBody, DegeneratePolygonsAreDroppedByAClip)
{
    ConvexBody body;
    buildBoxBody(body);
    // Two points enclose no area. The body stores them as given; it is the next clip that removes
    // them, even though its plane cuts nothing.
    body.addPolygon(new ConvexBody::Polygon{Vector3(0, 0, -2), Vector3(0, 1, -2)});
    ASSERT_EQ(body.getPolygonCount(), 7u);
    body.clip(Plane(0, 0, 1, -10));
    EXPECT_EQ(body.getPolygonCount(), 6u);
}

TEST(ConvexBody, AddTrianglesCollectsNearbyPointsOnce)
{
    ConvexBody body;
    // The third point is about 0.00103 from the origin yet counts as the same, so the 0.001
    // tolerance applies to each axis, not to the distance.
    body.addPolygon(new ConvexBody::Polygon{Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0.0005f, 0, 0.0009f)});
    body.addPolygon(new ConvexBody::Polygon{Vector3(1, 0.0009f, 0), Vector3(2, 0, 0), Vector3(0, 0.001f, 0)});
    // Points already in the list are compared too, so (2, 0, 0) is not added again.
    std::vector<Vector3> points{Vector3(2, 0, 0)};
    body.addTriangles(points);
    // (0.0005, 0, 0.0009) and (1, 0.0009, 0) are within 0.001 of earlier
    // points; (0, 0.001, 0) is exactly 0.001 away and so distinct.
    ASSERT_EQ(points.size(), 4u);
    EXPECT_EQ(points[0], Vector3(2, 0, 0));
    EXPECT_EQ(points[1], Vector3(0, 0, 0));
    EXPECT_EQ(points[2], Vector3(1, 0, 0));
    EXPECT_EQ(points[3], Vector3(0, 0.001f, 0));

    body.clearPolygons();
    EXPECT_EQ(body.getPolygonCount(), 0u);
}
