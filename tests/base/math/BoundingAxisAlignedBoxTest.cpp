// Axis-aligned box bounding volume.
#include "base/math/BoundingAxisAlignedBox.h"

#include "base/math/BoundingSphere.h"
#include "base/math/Frustum.h"
#include "base/math/MathUtil.h"
#include "MathTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

using mathtest::nearVector;

// An empty box is stored inside out, min at 1e33 and max at -1e33, so the first extend replaces
// both ends on each axis without a special case.
TEST(BoundingAxisAlignedBox, EmptyBoxTakesTheFirstPoint)
{
    BoundingAxisAlignedBox box;
    EXPECT_EQ(box.getMin(), Vector3(1e33f, 1e33f, 1e33f));
    EXPECT_EQ(box.getMax(), Vector3(-1e33f, -1e33f, -1e33f));
    box.extend(Vector3(1, 2, 3));
    EXPECT_EQ(box.getMin(), Vector3(1, 2, 3));
    EXPECT_EQ(box.getMax(), Vector3(1, 2, 3));
    // Each axis is handled by itself: x lowers min, y raises max, and z = 3 changes neither.
    box.extend(Vector3(-1, 5, 3));
    EXPECT_EQ(box.getMin(), Vector3(-1, 2, 3));
    EXPECT_EQ(box.getMax(), Vector3(1, 5, 3));
    box.clear();
    EXPECT_EQ(box.getMin(), Vector3(1e33f, 1e33f, 1e33f));
}

TEST(BoundingAxisAlignedBox, CentreCornersAndContainment)
{
    BoundingAxisAlignedBox box(Vector3(0, 0, 0), Vector3(2, 4, 6));
    EXPECT_EQ(box.getCenter(), Vector3(1, 2, 3));
    Vector3 corners[8];
    box.getCorners(corners);
    // The order is part of the contract: min, max, the three corners with one axis at max (x, y,
    // z), then the three with two axes at max (xy, xz, yz).
    const Vector3 expected[8] = {Vector3(0, 0, 0), Vector3(2, 4, 6), Vector3(2, 0, 0), Vector3(0, 4, 0),
                                 Vector3(0, 0, 6), Vector3(2, 4, 0), Vector3(2, 0, 6), Vector3(0, 4, 6)};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(corners[i], expected[i]) << i;
    }
    // Points on a face or corner count as inside; 0.0001 beyond a face is already out.
    struct Case {
        Vector3 p;
        bool inside;
    } cases[] = {
        {Vector3(1, 2, 3), true},  {Vector3(2, 2, 3), true},  {Vector3(0, 0, 0), true},
        {Vector3(2, 4, 6), true},  {Vector3(2.0001f, 2, 3), false}, {Vector3(1, -0.0001f, 3), false},
        {Vector3(1, 2, 6.5f), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(box.containsPoint(c.p), c.inside) << c.p.x << " " << c.p.y << " " << c.p.z;
    }
}

TEST(BoundingAxisAlignedBox, CopyFromSphereAndBox)
{
    BoundingAxisAlignedBox box;
    // The box spans centre minus radius to centre plus radius, so on x 1 - 2 = -1 and 1 + 2 = 3.
    box.copyFrom(BoundingSphere(Vector3(1, 2, 3), 2));
    EXPECT_EQ(box.getMin(), Vector3(-1, 0, 1));
    EXPECT_EQ(box.getMax(), Vector3(3, 4, 5));
    BoundingAxisAlignedBox other(Vector3(5, 5, 5), Vector3(6, 7, 8));
    // Copying replaces the old limits; a merge would have left min at (-1, 0, 1).
    box.copyFrom(other);
    EXPECT_EQ(box.getMin(), Vector3(5, 5, 5));
    EXPECT_EQ(box.getMax(), Vector3(6, 7, 8));
}

TEST(BoundingAxisAlignedBox, MergeSphereWithAndWithoutTransform)
{
    BoundingAxisAlignedBox box(Vector3(0, 0, 0), Vector3(1, 1, 1));
    // The sphere spans x from 2.5 to 3.5 and y and z from 0 to 1, so only max.x grows.
    box.merge(BoundingSphere(Vector3(3, 0.5f, 0.5f), 0.5f), nullptr);
    EXPECT_EQ(box.getMin(), Vector3(0, 0, 0));
    EXPECT_EQ(box.getMax(), Vector3(3.5f, 1, 1));

    Matrix4 m;
    // Translation, rotation and scale, in that order. The unit sphere becomes radius 2 around (0,
    // -10, 0), spanning y from -12 to -8 and x and z from -2 to 2; max.x and max.y therefore stay
    // as they were.
    MathUtil::composeTransform(m, Vector3(0, -10, 0), Vector3(), Vector3(2, 2, 2));
    BoundingSphere sphere(Vector3(0, 0, 0), 1);
    box.merge(sphere, &m);
    EXPECT_EQ(box.getMin(), Vector3(-2, -12, -2));
    EXPECT_EQ(box.getMax(), Vector3(3.5f, 1, 2));
    // The merged sphere itself is not moved.
    EXPECT_EQ(sphere.getCenter(), Vector3(0, 0, 0));
    EXPECT_EQ(sphere.getRadius(), 1.0f);
}

TEST(BoundingAxisAlignedBox, MergeRotatedBoxEnclosesAllEightCorners)
{
    // A unit cube turned 45 degrees about z: the images of min and max alone
    // would give x in [0, 0], far too narrow.
    Matrix4 m;
    MathUtil::composeTransform(m, Vector3(10, 0, 0), Vector3(0, 0, 0.78539819f), Vector3(1, 1, 1));
    BoundingAxisAlignedBox cube(Vector3(0, 0, 0), Vector3(1, 1, 1));
    // Starting from an empty box makes the result the turned cube alone, with nothing else
    // widening it.
    BoundingAxisAlignedBox merged;
    merged.merge(cube, &m);
    // Corner (0, 1) turns to x = -0.7071 and (1, 0) to x = +0.7071, both then moved by 10. Corner
    // (1, 1) gives the highest y, 1.4142.
    EXPECT_TRUE(nearVector(merged.getMin(), Vector3(10 - 0.70710677f, 0, 0), 1e-5f));
    EXPECT_TRUE(nearVector(merged.getMax(), Vector3(10 + 0.70710677f, 1.4142135f, 1), 1e-5f));
    Vector3 corners[8];
    cube.getCorners(corners);
    for (const Vector3& c : corners) {
        Vector3 p;
        MathUtil::transformPoint(m, c, p);
        // There is no tolerance here: the merged limits must be at least as wide as the corners
        // that transformPoint computes, to the last bit.
        EXPECT_TRUE(merged.containsPoint(p));
    }

    BoundingAxisAlignedBox plain(Vector3(-1, -1, -1), Vector3(0, 0, 0));
    plain.merge(cube, nullptr);
    EXPECT_EQ(plain.getMin(), Vector3(-1, -1, -1));
    EXPECT_EQ(plain.getMax(), Vector3(1, 1, 1));
}

TEST(BoundingAxisAlignedBox, TransformEnclosesTheTurnedBox)
{
    Matrix4 m;
    MathUtil::composeTransform(m, Vector3(), Vector3(0, 0, 0.78539819f), Vector3(1, 1, 1));
    BoundingAxisAlignedBox box(Vector3(0, 0, 0), Vector3(1, 1, 1));
    // The box is changed in place and its old limits are dropped: max.x falls from 1 to 0.7071.
    box.transform(m);
    EXPECT_TRUE(nearVector(box.getMin(), Vector3(-0.70710677f, 0, 0), 1e-6f));
    EXPECT_TRUE(nearVector(box.getMax(), Vector3(0.70710677f, 1.4142135f, 1), 1e-6f));
}

// The reported t belongs to the first matching face, not the nearest one. From x = 5 heading
// towards -x, the max.x face is met at t = 4, but min.x is tried earlier and gives 5. A hit can
// even carry a negative t: from x = 1 heading towards +x, the min.x plane lies at (0 - 1) / 1 =
// -1. Callers that need the entry point must not take t as such.
TEST(BoundingAxisAlignedBox, IntersectRayTakesTheFirstFaceInPlaneOrder)
{
    BoundingAxisAlignedBox box(Vector3(0, 0, 0), Vector3(1, 1, 1));
    struct Case {
        const char* name;
        Vector3 origin, direction;
        bool hit;
        float t;
    } cases[] = {
        {"from -x", Vector3(-5, 0.5f, 0.5f), Vector3(1, 0, 0), true, 5.0f},
        {"from +x: min.x face first, the far hit", Vector3(5, 0.5f, 0.5f), Vector3(-1, 0, 0), true, 5.0f},
        {"from +y", Vector3(0.5f, 3, 0.5f), Vector3(0, -1, 0), true, 3.0f},
        {"miss", Vector3(-5, 2, 0.5f), Vector3(1, 0, 0), false, 0.0f},
        {"on the min.x face", Vector3(0, 0.5f, 0.5f), Vector3(0, 0, 1), true, 0.0f},
        {"on the max.x face keeps the min.x t", Vector3(1, 0.5f, 0.5f), Vector3(1, 0, 0), true, -1.0f},
        {"pointing away", Vector3(-5, 0.5f, 0.5f), Vector3(-1, 0, 0), false, 0.0f},
    };
    for (const Case& c : cases) {
        float t = 99.0f;
        EXPECT_EQ(box.intersectRay(c.origin, c.direction, &t), c.hit) << c.name;
        // After a miss the value of t is left open, so only the return value counts.
        if (c.hit) {
            EXPECT_EQ(t, c.t) << c.name;
        }
    }
}

// These queries are not worked out for boxes. The two boxes overlap and the ray does run through
// this one, yet the answer is false, and the radius is 0 for a box two units wide. False here does
// not mean apart; ray queries on a box need intersectRay.
TEST(BoundingAxisAlignedBox, UntestedSlotsAnswerFalse)
{
    BoundingAxisAlignedBox box(Vector3(-1, -1, -1), Vector3(1, 1, 1));
    Frustum everything;
    EXPECT_FALSE(box.intersects(BoundingAxisAlignedBox(Vector3(0, 0, 0), Vector3(2, 2, 2))));
    EXPECT_FALSE(box.isVisible(everything));
    EXPECT_FALSE(box.intersectsRay(Vector3(-5, 0, 0), Vector3(1, 0, 0)));
    EXPECT_EQ(box.getRadius(), 0.0f);
}

TEST(BoundingAxisAlignedBox, CloneAndFromBoxes)
{
    BoundingAxisAlignedBox a(Vector3(0, 0, 0), Vector3(1, 1, 1));
    BoundingAxisAlignedBox b(Vector3(-3, 2, 0.5f), Vector3(-2, 4, 0.75f));
    // The caller owns the clone, and likewise the boxes that fromBoxes returns.
    std::unique_ptr<BoundingVolume> copy(a.clone());
    ASSERT_EQ(copy->getType(), BoundingVolume::TYPE_BOX);
    EXPECT_EQ(copy->getCenter(), Vector3(0.5f, 0.5f, 0.5f));

    // The union takes each limit separately: min.x and max.y come from b, the other four from a.
    std::unique_ptr<BoundingAxisAlignedBox> all(BoundingAxisAlignedBox::fromBoxes({&a, &b}));
    EXPECT_EQ(all->getMin(), Vector3(-3, 0, 0));
    EXPECT_EQ(all->getMax(), Vector3(1, 4, 1));
    // An empty list yields an empty box, not a null pointer.
    std::unique_ptr<BoundingAxisAlignedBox> none(BoundingAxisAlignedBox::fromBoxes({}));
    EXPECT_EQ(none->getMin(), Vector3(1e33f, 1e33f, 1e33f));
}
