// Ray casts and overlap queries against shapes at known places.
#include "PhysicsTestWorld.h"

#include <cmath>

namespace {

class HitRecorder : public NxUserRaycastReport {
public:
    explicit HitRecorder(size_t stopAfter = 1000) : stopAfter_(stopAfter) {}
    bool onHit(const NxRaycastHit& hit) override
    {
        hits_.push_back(hit);
        return hits_.size() < stopAfter_;
    }
    std::vector<NxRaycastHit> hits_;
    size_t stopAfter_;
};

class ShapeRecorder : public NxUserEntityReport<NxShape*> {
public:
    bool onEvent(NxU32 count, NxShape** shapes) override
    {
        shapes_.insert(shapes_.end(), shapes, shapes + count);
        return true;
    }
    std::vector<NxShape*> shapes_;
};

}

class QueryTest : public PhysicsTestWorld {
protected:
    void SetUp() override
    {
        PhysicsTestWorld::SetUp();
        scene_->setGravity(NxVec3(0.0f, 0.0f, 0.0f));
        ground_ = addGroundPlane();
        // Along +x from the origin at height 1: a box face at x = 4.5, a
        // sphere surface at x = 9.5, a static box face at x = 14.
        box_ = addBox(NxVec3(5.0f, 1.0f, 0.0f), NxVec3(0.5f, 0.5f, 0.5f));
        sphere_ = addSphere(NxVec3(10.0f, 1.0f, 0.0f), 0.5f, true);
        wall_ = addBox(NxVec3(15.0f, 1.0f, 0.0f), NxVec3(1.0f, 3.0f, 3.0f), 0);
    }

    NxActor* ground_ = nullptr;
    NxActor* box_ = nullptr;
    NxActor* sphere_ = nullptr;
    NxActor* wall_ = nullptr;
};

TEST_F(QueryTest, RaycastAllReportsEveryShapeNearestFirstWithDistances)
{
    HitRecorder recorder;
    NxRay ray(NxVec3(0.0f, 1.0f, 0.0f), NxVec3(1.0f, 0.0f, 0.0f));
    NxU32 count = scene_->raycastAllShapes(ray, recorder, NX_ALL_SHAPES);
    ASSERT_EQ(count, 3u);
    ASSERT_EQ(recorder.hits_.size(), 3u);
    const NxShape* expected[3] = {box_->getShapes()[0], sphere_->getShapes()[0], wall_->getShapes()[0]};
    const float distances[3] = {4.5f, 9.5f, 14.0f};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(recorder.hits_[i].shape, expected[i]);
        EXPECT_NEAR(recorder.hits_[i].distance, distances[i], 1e-3f);
        EXPECT_NEAR(recorder.hits_[i].worldImpact.x, distances[i], 1e-3f);
        EXPECT_NEAR(recorder.hits_[i].worldNormal.x, -1.0f, 1e-3f);
    }
}

TEST_F(QueryTest, RaycastAllStopsWhenTheReportSaysSoAndHonoursMaxDistanceAndKinds)
{
    HitRecorder first(1);
    NxRay ray(NxVec3(0.0f, 1.0f, 0.0f), NxVec3(1.0f, 0.0f, 0.0f));
    EXPECT_EQ(scene_->raycastAllShapes(ray, first, NX_ALL_SHAPES), 1u);
    HitRecorder near;
    EXPECT_EQ(scene_->raycastAllShapes(ray, near, NX_ALL_SHAPES, 0xffffffff, 10.0f), 2u);
    HitRecorder statics;
    EXPECT_EQ(scene_->raycastAllShapes(ray, statics, NX_STATIC_SHAPES), 1u);
    ASSERT_EQ(statics.hits_.size(), 1u);
    EXPECT_EQ(statics.hits_[0].shape, wall_->getShapes()[0]);
}

TEST_F(QueryTest, RaycastClosestFindsTheNearestShapeOrNothing)
{
    NxRaycastHit hit;
    NxShape* shape = scene_->raycastClosestShape(NxRay(NxVec3(0.0f, 1.0f, 0.0f), NxVec3(2.0f, 0.0f, 0.0f)),
                                                 NX_ALL_SHAPES, hit);
    ASSERT_EQ(shape, box_->getShapes()[0]);
    EXPECT_NEAR(hit.distance, 4.5f, 1e-3f);

    // Straight down onto the plane; the direction need not be unit length.
    shape = scene_->raycastClosestShape(NxRay(NxVec3(-3.0f, 7.0f, 2.0f), NxVec3(0.0f, -3.0f, 0.0f)), NX_ALL_SHAPES, hit);
    ASSERT_EQ(shape, ground_->getShapes()[0]);
    EXPECT_NEAR(hit.distance, 7.0f, 1e-4f);
    EXPECT_NEAR(hit.worldNormal.y, 1.0f, 1e-5f);

    EXPECT_EQ(scene_->raycastClosestShape(NxRay(NxVec3(0.0f, 1.0f, 0.0f), NxVec3(0.0f, 1.0f, 0.0f)), NX_ALL_SHAPES, hit),
              nullptr);
    EXPECT_EQ(scene_->raycastClosestShape(NxRay(NxVec3(0.0f, 1.0f, 0.0f), NxVec3(1.0f, 0.0f, 0.0f)), NX_ALL_SHAPES, hit,
                                          0xffffffff, 4.0f),
              nullptr);
}

TEST_F(QueryTest, RaycastsSkipShapesOutsideTheGroupsOrTheMask)
{
    useMaskFilter();
    NxGroupsMask two;
    two.bits0 = 2;
    box_->getShapes()[0]->setGroupsMask(two);
    NxGroupsMask one;
    one.bits0 = 1;
    sphere_->getShapes()[0]->setGroup(4);
    NxRaycastHit hit;
    NxRay ray(NxVec3(0.0f, 1.0f, 0.0f), NxVec3(1.0f, 0.0f, 0.0f));
    // Query mask 2 sees only the box (mask 2); mask 1 shares a bit with no shape.
    NxGroupsMask query;
    query.bits0 = 2;
    EXPECT_EQ(scene_->raycastClosestShape(ray, NX_ALL_SHAPES, hit, 0xffffffff, NX_MAX_F32, 0xffffffff, &query),
              box_->getShapes()[0]);
    EXPECT_EQ(scene_->raycastClosestShape(ray, NX_ALL_SHAPES, hit, 0xffffffff, NX_MAX_F32, 0xffffffff, &one), nullptr);
    // Group 4 left out of the groups bits: the sphere is skipped.
    HitRecorder recorder;
    scene_->raycastAllShapes(ray, recorder, NX_DYNAMIC_SHAPES, ~(1u << 4));
    ASSERT_EQ(recorder.hits_.size(), 1u);
    EXPECT_EQ(recorder.hits_[0].shape, box_->getShapes()[0]);
}

TEST_F(QueryTest, SphereOverlapFindsTouchingShapesOnly)
{
    ShapeRecorder recorder;
    NxShape* buffer[4] = {nullptr, nullptr, nullptr, nullptr};
    // Reaches the box (face at 4.5) but not the sphere (surface at 9.5).
    NxU32 count = scene_->overlapSphereShapes(NxSphere(NxVec3(7.0f, 1.0f, 0.0f), 2.4f), NX_DYNAMIC_SHAPES, 4, buffer,
                                              &recorder);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(buffer[0], box_->getShapes()[0]);
    ASSERT_EQ(recorder.shapes_.size(), 1u);
    count = scene_->overlapSphereShapes(NxSphere(NxVec3(7.0f, 1.0f, 0.0f), 2.6f), NX_DYNAMIC_SHAPES, 0, nullptr, nullptr);
    EXPECT_EQ(count, 2u);
    // The plane counts when the sphere dips below y = 0.
    EXPECT_EQ(scene_->overlapSphereShapes(NxSphere(NxVec3(-5.0f, 0.5f, 0.0f), 0.4f), NX_ALL_SHAPES, 0, nullptr, nullptr), 0u);
    EXPECT_EQ(scene_->overlapSphereShapes(NxSphere(NxVec3(-5.0f, 0.5f, 0.0f), 0.6f), NX_ALL_SHAPES, 0, nullptr, nullptr), 1u);
}

TEST_F(QueryTest, OrientedBoxOverlapUsesItsRotation)
{
    // A thin box between the box and the sphere along x misses both; turned
    // by 90 degrees about z it lies along x and reaches both.
    NxMat33 rotation;
    NxBox probe(NxVec3(7.5f, 1.0f, 0.0f), NxVec3(0.1f, 2.6f, 0.1f), rotation);
    EXPECT_EQ(scene_->overlapOBBShapes(probe, NX_DYNAMIC_SHAPES, 0, nullptr, nullptr), 0u);
    probe.rot.rotZ(0.5f * NX_PI);
    ShapeRecorder recorder;
    EXPECT_EQ(scene_->overlapOBBShapes(probe, NX_DYNAMIC_SHAPES, 0, nullptr, &recorder), 2u);
    EXPECT_EQ(recorder.shapes_.size(), 2u);
}
