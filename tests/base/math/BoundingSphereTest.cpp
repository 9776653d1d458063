// Sphere bounding volume and the smallest enclosing sphere.
#include "base/math/BoundingSphere.h"

#include "base/math/BoundingAxisAlignedBox.h"
#include "base/math/CullingBody.h"
#include "base/math/LcgRandom.h"
#include "base/math/MathUtil.h"
#include "MathTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using mathtest::nearVector;

namespace {

// Stands in for a frustum: it keeps the sphere it was asked about and returns a preset answer, so
// a test can see both what isVisible passes on and what it does with the reply.
class RecordingBody : public CullingBody {
public:
    // Constant false, so a visible result can only have come from intersectsSphere.
    bool containsPoint(const Vector3&) const override { return false; }
    bool intersectsSphere(const Vector3& centre, float radius) const override
    {
        centre_ = centre;
        radius_ = radius;
        return answer_;
    }
    bool answer_ = true;
    // Mutable because the recording happens inside a const query.
    mutable Vector3 centre_;
    // Starts at a value no real sphere has, which shows whether the query was made.
    mutable float radius_ = -1.0f;
};

// Takes ownership of the sphere that fromPoints allocates. An empty vector passes a count of 0,
// which still has to yield a sphere.
std::unique_ptr<BoundingSphere> enclosing(const std::vector<Vector3>& points)
{
    return std::unique_ptr<BoundingSphere>(
        BoundingSphere::fromPoints(points.data(), static_cast<int>(points.size())));
}

} // namespace

// Separate spheres merge to radius (distance + r1 + r2) / 2, centred midway between the outer
// ends. In the uneven case that is (10 + 1 + 3) / 2 = 7, and the ends y = -1 and y = 13 give the
// centre y = 6. If one sphere contains the other, the larger is kept. A radius of 0 means empty,
// so the point (9, 9, 9) is not enclosed.
TEST(BoundingSphere, MergeCases)
{
    struct Case {
        const char* name;
        BoundingSphere self, other;
        Vector3 centre;
        float radius;
    } cases[] = {
        {"apart", BoundingSphere(Vector3(0, 0, 0), 1), BoundingSphere(Vector3(4, 0, 0), 1), Vector3(2, 0, 0), 3},
        {"empty takes other", BoundingSphere(Vector3(9, 9, 9), 0), BoundingSphere(Vector3(1, 2, 3), 2),
         Vector3(1, 2, 3), 2},
        {"other contains", BoundingSphere(Vector3(0, 0, 0), 1), BoundingSphere(Vector3(0, 0, 0), 5),
         Vector3(0, 0, 0), 5},
        {"self contains", BoundingSphere(Vector3(0, 0, 0), 5), BoundingSphere(Vector3(1, 0, 0), 1),
         Vector3(0, 0, 0), 5},
        {"uneven", BoundingSphere(Vector3(0, 0, 0), 1), BoundingSphere(Vector3(0, 10, 0), 3), Vector3(0, 6, 0), 7},
    };
    for (Case& c : cases) {
        c.self.merge(c.other, nullptr);
        EXPECT_TRUE(nearVector(c.self.getCenter(), c.centre, 1e-6f)) << c.name;
        EXPECT_FLOAT_EQ(c.self.getRadius(), c.radius) << c.name;
    }
}

TEST(BoundingSphere, MergeThroughATransform)
{
    // Scaled by 2 the other sphere (radius 1 -> 2) swallows this one.
    Matrix4 m;
    // The other sphere ends up at distance 0.5 with radius 2. Since 0.5 + 1 is below 2, it
    // contains this one and is taken over whole.
    MathUtil::composeTransform(m, Vector3(0.5f, 0, 0), Vector3(0, 0, 0), Vector3(2, 2, 2));
    BoundingSphere self(Vector3(0, 0, 0), 1);
    self.merge(BoundingSphere(Vector3(0, 0, 0), 1), &m);
    EXPECT_TRUE(nearVector(self.getCenter(), Vector3(0.5f, 0, 0), 1e-6f));
    EXPECT_FLOAT_EQ(self.getRadius(), 2.0f);
}

// Merging or copying from a box leaves the sphere as it was, and intersects answers false although
// the sphere lies wholly inside the box. Callers with mixed volumes must check the type first.
TEST(BoundingSphere, OtherKindsAreIgnored)
{
    BoundingSphere s(Vector3(1, 1, 1), 2);
    BoundingAxisAlignedBox box(Vector3(-10, -10, -10), Vector3(10, 10, 10));
    s.merge(box, nullptr);
    s.copyFrom(box);
    EXPECT_EQ(s.getCenter(), Vector3(1, 1, 1));
    EXPECT_EQ(s.getRadius(), 2.0f);
    EXPECT_FALSE(s.intersects(box));
}

TEST(BoundingSphere, IntersectsAndContainsAreInclusive)
{
    BoundingSphere s(Vector3(0, 0, 0), 1);
    // Touching counts: the distance 3 equals 1 + 2.
    EXPECT_TRUE(s.intersects(BoundingSphere(Vector3(3, 0, 0), 2)));
    EXPECT_FALSE(s.intersects(BoundingSphere(Vector3(3.001f, 0, 0), 2)));
    EXPECT_TRUE(s.containsPoint(Vector3(0, 1, 0)));
    EXPECT_FALSE(s.containsPoint(Vector3(0, 1.0001f, 0)));
}

// The hit is tested against the whole line, and t is the point where the line enters the sphere:
// the closest approach minus half the chord. From the centre that is 0 - 1 = -1, from z = 5
// looking away -5 - 1 = -6, and a grazing line has no chord, so 5 - 0 = 5. A caller that wants
// only hits ahead must check the sign of t.
TEST(BoundingSphere, RayTests)
{
    BoundingSphere s(Vector3(0, 0, 0), 1);
    struct Case {
        Vector3 origin, direction;
        bool hit;
        float t;
    } cases[] = {
        {Vector3(0, 0, -5), Vector3(0, 0, 1), true, 4.0f},
        {Vector3(0, 0, -5), Vector3(0, 1, 0), false, std::numeric_limits<float>::infinity()},
        {Vector3(0, 0, 0), Vector3(1, 0, 0), true, -1.0f},  // from inside
        {Vector3(0, 0, 5), Vector3(0, 0, 1), true, -6.0f},  // the line behind the origin
        {Vector3(0, 1, -5), Vector3(0, 0, 1), true, 5.0f}, // grazing
    };
    for (const Case& c : cases) {
        // Starting at 0 proves that a miss writes infinity instead of leaving t alone.
        float t = 0.0f;
        EXPECT_EQ(s.intersectRay(c.origin, c.direction, &t), c.hit) << c.origin.z;
        EXPECT_EQ(t, c.t) << c.origin.z;
        // The yes-or-no form agrees with intersectRay, including for spheres behind the origin.
        EXPECT_EQ(s.intersectsRay(c.origin, c.direction), c.hit) << c.origin.z;
    }
}

TEST(BoundingSphere, TransformUsesTheLongestAxis)
{
    Matrix4 m;
    // Scale comes first, then the quarter turn about z, then the move: (1, 0, 0) stays, turns to
    // (0, 1, 0) and lands on (1, 3, 3). The radius grows by the largest scale, 2 * 3 = 6, so the
    // result still encloses the stretched shape.
    MathUtil::composeTransform(m, Vector3(1, 2, 3), Vector3(0, 0, 1.5707964f), Vector3(1, 3, 2));
    BoundingSphere s(Vector3(1, 0, 0), 2);
    s.transform(m);
    EXPECT_TRUE(nearVector(s.getCenter(), Vector3(1, 3, 3), 1e-6f));
    EXPECT_FLOAT_EQ(s.getRadius(), 6.0f);
}

TEST(BoundingSphere, CloneClearAndVisibility)
{
    BoundingSphere s(Vector3(1, 2, 3), 4);
    std::unique_ptr<BoundingVolume> copy(s.clone());
    // Clearing after the clone shows that the copy shares no state with its source.
    s.clear();
    EXPECT_EQ(s.getCenter(), Vector3(0, 0, 0));
    EXPECT_EQ(s.getRadius(), 0.0f);
    ASSERT_EQ(copy->getType(), BoundingVolume::TYPE_SPHERE);
    EXPECT_EQ(copy->getCenter(), Vector3(1, 2, 3));
    EXPECT_EQ(copy->getRadius(), 4.0f);

    RecordingBody body;
    EXPECT_TRUE(copy->isVisible(body));
    EXPECT_EQ(body.centre_, Vector3(1, 2, 3));
    EXPECT_EQ(body.radius_, 4.0f);
    body.answer_ = false;
    EXPECT_FALSE(copy->isVisible(body));
}

TEST(BoundingSphere, FromPointsWorkedExamples)
{
    std::vector<Vector3> cube;
    for (int i = 0; i < 8; ++i) {
        // Bits 0, 1 and 2 of i pick x, y and z, so i = 6 gives (0, 1, 1).
        cube.push_back(Vector3(static_cast<float>(i & 1), static_cast<float>((i >> 1) & 1),
                               static_cast<float>((i >> 2) & 1)));
    }
    // Two points give half their distance: sqrt(4 + 16) / 2 = sqrt(5). In the obtuse triangle the
    // long side alone is the diameter, and the third point lies 0.5 from the centre; a circle
    // through all three corners would have radius 4.25. Repeated and collinear points must not
    // upset the search, whatever their order.
    struct Case {
        const char* name;
        std::vector<Vector3> points;
        Vector3 centre;
        float radius;
    } cases[] = {
        {"cube", cube, Vector3(0.5f, 0.5f, 0.5f), std::sqrt(0.75f)},
        {"none", {}, Vector3(0, 0, 0), 0.0f},
        {"one", {Vector3(3, -4, 5)}, Vector3(3, -4, 5), 0.0f},
        {"two", {Vector3(1, 1, 1), Vector3(3, 5, 1)}, Vector3(2, 3, 1), std::sqrt(5.0f)},
        {"duplicates", {Vector3(2, 2, 2), Vector3(2, 2, 2), Vector3(2, 2, 2), Vector3(2, 2, 2)}, Vector3(2, 2, 2),
         0.0f},
        {"collinear", {Vector3(3, 0, 0), Vector3(10, 0, 0), Vector3(0, 0, 0), Vector3(7, 0, 0), Vector3(5, 0, 0)},
         Vector3(5, 0, 0), 5.0f},
        {"collinear duplicates", {Vector3(0, 1, 0), Vector3(0, 3, 0), Vector3(0, 1, 0), Vector3(0, 3, 0)},
         Vector3(0, 2, 0), 1.0f},
        {"square in a plane", {Vector3(-1, 2, -1), Vector3(1, 2, -1), Vector3(1, 2, 1), Vector3(-1, 2, 1),
                               Vector3(0, 2, 0), Vector3(0.5f, 2, 0.5f)},
         Vector3(0, 2, 0), std::sqrt(2.0f)},
        {"obtuse triangle", {Vector3(0, 0, 0), Vector3(4, 0, 0), Vector3(2, 0.5f, 0)}, Vector3(2, 0, 0), 2.0f},
    };
    for (const Case& c : cases) {
        std::unique_ptr<BoundingSphere> s = enclosing(c.points);
        EXPECT_TRUE(nearVector(s->getCenter(), c.centre, 1e-6f)) << c.name;
        EXPECT_NEAR(s->getRadius(), c.radius, 1e-6f) << c.name;
    }
}

TEST(BoundingSphere, FromPointsOfACircleWithNoiseIsTheCircle)
{
    // Many coplanar points: nearly degenerate support sets must be refused
    // rather than blow up the centre.
    std::vector<Vector3> points;
    for (int i = 0; i < 64; ++i) {
        // The 64 angles stop one step short of a full turn, so the first point is not repeated.
        float a = static_cast<float>(i) * (MathUtil::TWO_PI / 64.0f);
        points.push_back(Vector3(5 + 3 * std::cos(a), -2 + 3 * std::sin(a), 7));
    }
    std::unique_ptr<BoundingSphere> s = enclosing(points);
    EXPECT_TRUE(nearVector(s->getCenter(), Vector3(5, -2, 7), 1e-5f));
    EXPECT_NEAR(s->getRadius(), 3.0f, 1e-5f);
}

TEST(BoundingSphere, FromPointsEnclosesTightly)
{
    // Random points in the unit ball plus two poles: the smallest sphere is
    // the unit sphere itself.
    LcgRandom::seed(99u);
    std::vector<Vector3> points;
    for (int i = 0; i < 1000; ++i) {
        Vector3 v;
        MathUtil::randomUnitVector(v);
        points.push_back(v * (0.5f + 0.5f * MathUtil::randomFloat()));
    }
    // The poles are 2 apart, which forces a radius of at least 1. One sits in the middle and one
    // at the end, so the search has to keep growing the sphere after many points already fit.
    points.insert(points.begin() + 500, Vector3(1, 0, 0));
    points.push_back(Vector3(-1, 0, 0));
    std::unique_ptr<BoundingSphere> s = enclosing(points);
    EXPECT_TRUE(nearVector(s->getCenter(), Vector3(0, 0, 0), 1e-4f));
    EXPECT_NEAR(s->getRadius(), 1.0f, 1e-4f);
    for (const Vector3& p : points) {
        Vector3 d = p - s->getCenter();
        // The small relative slack covers rounding for points on the surface. ASSERT stops at the
        // first point outside instead of reporting each one.
        ASSERT_LE(std::sqrt(d.lengthSquared()), s->getRadius() * (1.0f + 1e-5f));
    }
}
