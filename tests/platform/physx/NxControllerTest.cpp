// The capsule character controller: stepping, slopes, sliding along walls,
// collision flags and hit reports.
#include "PhysicsTestWorld.h"

#include <cmath>

namespace {

// Copies every shape hit into hits_ and only counts controller hits. The copies still hold bare
// shape pointers, so compare those while the actor that owns the shape is alive.
class HitLog : public NxUserControllerHitReport {
public:
    NxControllerAction onShapeHit(const NxControllerShapeHit& hit) override
    {
        hits_.push_back(hit);
        return NX_ACTION_NONE;
    }
    NxControllerAction onControllerHit(const NxControllersHit&) override
    {
        ++controllerHits_;
        return NX_ACTION_NONE;
    }
    std::vector<NxControllerShapeHit> hits_;
    int controllerHits_ = 0;
};

const float kRadius = 0.3f;
// The height is the straight part between the round caps, so the radius is added on top of half of
// it: kStandHeight is 0.5 + 0.3 + 0.02 = 0.82.
const float kHeight = 1.0f;
const float kSkin = 0.02f;
// Capsule centre above the ground when standing.
const float kStandHeight = 0.5f * kHeight + kRadius + kSkin;

}

class NxControllerTest : public PhysicsTestWorld {
protected:
    void SetUp() override
    {
        PhysicsTestWorld::SetUp();
        // Centre at -0.5 with a half height of 0.5 puts the top face at y = 0, the level from
        // which kStandHeight is measured.
        ground_ = addBox(NxVec3(0.0f, -0.5f, 0.0f), NxVec3(50.0f, 0.5f, 50.0f), 0);
        manager_ = NxCreateControllerManager(nullptr);
    }
    void TearDown() override
    {
        // Controllers are created in scene_, so the manager has to go before the base class takes
        // the world down.
        NxReleaseControllerManager(manager_);
        PhysicsTestWorld::TearDown();
    }

    // Takes the point under the feet, while the description wants the capsule's centre, so
    // kStandHeight is added: feet at y = 0.5 give a centre at 1.32.
    NxController* makeController(const NxVec3& feet, float stepOffset = 0.4f, float slopeDegrees = 45.0f)
    {
        NxCapsuleControllerDesc desc;
        desc.radius = kRadius;
        desc.height = kHeight;
        desc.skinWidth = kSkin;
        desc.stepOffset = stepOffset;
        // The limit is the cosine of the steepest walkable angle, so 45 degrees becomes about
        // 0.707 and a steeper limit gives a smaller number.
        desc.slopeLimit = std::cos(slopeDegrees * NX_PI / 180.0f);
        desc.callback = &hits_;
        // Constrained climbing holds the capsule to stepOffset; otherwise its round underside
        // could ride up over higher edges.
        desc.climbingMode = CLIMB_CONSTRAINED;
        desc.position.set(feet.x, feet.y + kStandHeight, feet.z);
        return manager_->createController(scene_, desc);
    }

    // Walks along disp for count moves with a little gravity each move.
    NxU32 walk(NxController* controller, const NxVec3& disp, int count)
    {
        NxU32 flags = 0;
        for (int i = 0; i < count; ++i) {
            // The downward 0.05 presses the capsule to the ground so that the down flag can be
            // reported on every move. The same flags variable is passed each time, so the caller
            // sees the result of the last move, not a union of them all.
            controller->move(disp + NxVec3(0.0f, -0.05f, 0.0f), 0xffffffff, 0.000001f, flags, 1.0f);
        }
        return flags;
    }

    NxActor* ground_ = nullptr;
    NxControllerManager* manager_ = nullptr;
    HitLog hits_;
};

TEST_F(NxControllerTest, StandsOnTheGroundWithTheDownFlag)
{
    NxController* controller = makeController(NxVec3(0.0f, 0.5f, 0.0f));
    ASSERT_NE(controller, nullptr);
    // Starting 0.5 up and sinking 0.05 a move, it lands after about ten moves; the rest check that
    // it stays put.
    NxU32 flags = walk(controller, NxVec3(0.0f, 0.0f, 0.0f), 20);
    // Equality, not a bit test: a stray side or up flag fails too.
    EXPECT_EQ(flags, NxU32(NXCC_COLLISION_DOWN));
    EXPECT_NEAR(controller->getPosition().y, kStandHeight, 0.005);
    ASSERT_NE(controller->getActor(), nullptr);
    EXPECT_TRUE(controller->getActor()->readBodyFlag(NX_BF_KINEMATIC));
    // Nothing here steps the scene, so the kinematic actor must already have followed the moves
    // themselves.
    EXPECT_NEAR(controller->getActor()->getGlobalPosition().y, controller->getPosition().y, 1e-4f);
}

TEST_F(NxControllerTest, ClimbsAStepBelowTheStepOffsetButNotAbove)
{
    struct Case {
        float stepHeight;
        bool climbs;
    };
    // The heights lie on both sides of the 0.4 step offset used below, with 0.35 and 0.5 as the
    // near cases.
    const Case cases[] = {{0.2f, true}, {0.35f, true}, {0.5f, false}, {0.8f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "step " << c.stepHeight);
        // The step's front face is at x = 1 and its top reaches to x = 3, so an unhindered walk of
        // 40 * 0.05 = 2 m ends on top of it.
        NxActor* step = addBox(NxVec3(2.0f, 0.5f * c.stepHeight, 0.0f), NxVec3(1.0f, 0.5f * c.stepHeight, 2.0f), 0);
        NxController* controller = makeController(NxVec3(0.0f, 0.0f, 0.0f), 0.4f);
        ASSERT_NE(controller, nullptr);
        NxU32 flags = walk(controller, NxVec3(0.05f, 0.0f, 0.0f), 40);
        if (c.climbs) {
            EXPECT_GT(controller->getPosition().x, 1.5);
            EXPECT_NEAR(controller->getPosition().y, c.stepHeight + kStandHeight, 0.01);
            // The capsule does touch the step's face on the way, but the flags come from the last
            // move, made on top.
            EXPECT_EQ(flags & NXCC_COLLISION_SIDES, 0u);
        } else {
            // Blocked, the centre stays a radius before the face: 1.0 - 0.3 = 0.7, plus 0.01 of
            // tolerance.
            EXPECT_LT(controller->getPosition().x, 1.0 - kRadius + 0.01);
            EXPECT_NEAR(controller->getPosition().y, kStandHeight, 0.01);
            EXPECT_NE(flags & NXCC_COLLISION_SIDES, 0u);
        }
        EXPECT_NE(flags & NXCC_COLLISION_DOWN, 0u);
        // Each case builds its step and capsule in the same place, so leftovers would stand in the
        // way of the next case.
        manager_->releaseController(*controller);
        scene_->releaseActor(*step);
    }
}

TEST_F(NxControllerTest, SlidesAlongAWallItWalksIntoAtAnAngle)
{
    addBox(NxVec3(1.0f, 1.0f, 0.0f), NxVec3(0.1f, 1.0f, 10.0f), 0);
    NxController* controller = makeController(NxVec3(0.0f, 0.0f, 0.0f));
    // Drops whatever was recorded before the walk, so the loop below judges this walk alone.
    hits_.hits_.clear();
    // The wall is reached after about twelve moves, at x = 0.58. From there the x part is lost,
    // while z could reach 2.0 in all.
    NxU32 flags = walk(controller, NxVec3(0.05f, 0.0f, 0.05f), 40);
    EXPECT_NE(flags & NXCC_COLLISION_SIDES, 0u);
    // Kept off the wall's face (x = 0.9) by radius and skin, still moving along z.
    EXPECT_NEAR(controller->getPosition().x, 0.9 - kRadius - kSkin, 0.01);
    EXPECT_GT(controller->getPosition().z, 1.5);
    bool sideHit = false;
    for (const NxControllerShapeHit& hit : hits_.hits_) {
        // Ground contacts come from the downward part of a move and have a vertical direction; a
        // sideways sweep has exactly zero in y, which picks out the wall. Its normal points back
        // at the capsule, along -x.
        if (hit.dir.y == 0.0f) {
            sideHit = true;
            EXPECT_NEAR(hit.worldNormal.x, -1.0f, 0.01f);
        }
    }
    EXPECT_TRUE(sideHit);
}

TEST_F(NxControllerTest, SteepSlopeIsNotClimbedAGentleOneIs)
{
    struct Case {
        float degrees;
        bool climbs;
    };
    const Case cases[] = {{20.0f, true}, {60.0f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "slope " << c.degrees);
        // A ramp rising along +x from x = 1.
        NxBoxShapeDesc rampShape;
        rampShape.dimensions.set(3.0f, 0.05f, 3.0f);
        NxActorDesc rampDesc;
        rampDesc.shapes.pushBack(&rampShape);
        float angle = c.degrees * NX_PI / 180.0f;
        rampDesc.globalPose.M.rotZ(angle);
        // Places the middle of the ramp's lower end at x = 1, y = -0.05. Its half thickness of
        // 0.05 then brings the top surface to about ground level there, so the capsule meets a
        // slope and not a lip it would have to step over.
        rampDesc.globalPose.t.set(1.0f + 3.0f * std::cos(angle), 3.0f * std::sin(angle) - 0.05f, 0.0f);
        NxActor* ramp = scene_->createActor(rampDesc);
        ASSERT_NE(ramp, nullptr);
        NxController* controller = makeController(NxVec3(0.0f, 0.0f, 0.0f), 0.3f, 45.0f);
        // At most 3 m forward. On 20 degrees the 2 m beyond the ramp's foot rise about 0.73 m,
        // clear of the 0.5 asked for.
        walk(controller, NxVec3(0.05f, 0.0f, 0.0f), 60);
        if (c.climbs) {
            EXPECT_GT(controller->getPosition().y, kStandHeight + 0.5);
        } else {
            // The step offset of 0.3 may still lift the capsule a little at the foot, so the bound
            // allows for that much.
            EXPECT_LT(controller->getPosition().y, kStandHeight + 0.3);
            EXPECT_LT(controller->getPosition().x, 1.5);
        }
        manager_->releaseController(*controller);
        scene_->releaseActor(*ramp);
    }
}

TEST_F(NxControllerTest, CeilingSetsTheUpFlagAndStopsTheRise)
{
    addBox(NxVec3(0.0f, 2.5f, 0.0f), NxVec3(2.0f, 0.1f, 2.0f), 0);
    NxController* controller = makeController(NxVec3(0.0f, 0.0f, 0.0f));
    NxU32 flags = 0;
    // One move without gravity: the capsule's top starts at 1.62, under a ceiling whose lower face
    // is at 2.4, so a rise of 2 m must be cut to about 0.76 m.
    controller->move(NxVec3(0.0f, 2.0f, 0.0f), 0xffffffff, 0.000001f, flags, 1.0f);
    EXPECT_NE(flags & NXCC_COLLISION_UP, 0u);
    EXPECT_NEAR(controller->getPosition().y + 0.5 * kHeight + kRadius, 2.4 - kSkin, 0.01);
}

TEST_F(NxControllerTest, SideHitsReportTheDynamicBoxAndFilteredHeightFollowsSharpness)
{
    NxActor* crate = addBox(NxVec3(1.0f, 0.5f, 0.0f), NxVec3(0.5f, 0.5f, 0.5f));
    // A step offset of 0.1 keeps the 1 m crate an obstacle to walk into.
    NxController* controller = makeController(NxVec3(0.0f, 0.0f, 0.0f), 0.1f);
    hits_.hits_.clear();
    walk(controller, NxVec3(0.05f, 0.0f, 0.0f), 10);
    bool hitCrate = false;
    for (const NxControllerShapeHit& hit : hits_.hits_) {
        // One sideways hit along +x on the crate's own shape is enough; hits on the ground are
        // passed over.
        hitCrate = hitCrate || (hit.shape == crate->getShapes()[0] && hit.dir.y == 0.0f && hit.dir.x > 0.99f);
    }
    EXPECT_TRUE(hitCrate);

    NxU32 flags = 0;
    controller->setPosition(NxExtendedVec3(-5.0, 3.0, 0.0));
    // A teleport must reset the smoothed height as well, or it would trail behind from the old
    // place.
    EXPECT_EQ(controller->getFilteredPosition().y, 3.0);
    controller->move(NxVec3(0.0f, -1.0f, 0.0f), 0xffffffff, 0.000001f, flags, 0.5f);
    EXPECT_NEAR(controller->getPosition().y, 2.0, 1e-5);
    // With sharpness 0.5 the smoothed height covers half the way: 3.0 + 0.5 * (2.0 - 3.0) = 2.5.
    // The real position takes the full drop, which ends well above the ground.
    EXPECT_NEAR(controller->getFilteredPosition().y, 2.5, 1e-5);
}

TEST_F(NxControllerTest, ActiveGroupsLeaveOtherShapesOut)
{
    NxActor* wall = addBox(NxVec3(1.0f, 1.0f, 0.0f), NxVec3(0.1f, 1.0f, 10.0f), 0);
    wall->getShapes()[0]->setGroup(3);
    NxController* controller = makeController(NxVec3(0.0f, 0.0f, 0.0f));
    NxU32 flags = 0;
    for (int i = 0; i < 40; ++i) {
        // The mask clears bit 3, the wall's group. walk passes a full mask, so the moves are made
        // here; a wall that still counted would stop the capsule at about x = 0.58.
        controller->move(NxVec3(0.05f, -0.05f, 0.0f), ~(1u << 3), 0.000001f, flags, 1.0f);
    }
    EXPECT_GT(controller->getPosition().x, 1.5);
}

TEST_F(NxControllerTest, RefusesAnInvalidDescription)
{
    NxCapsuleControllerDesc desc;
    desc.radius = 0.0f;
    desc.height = 1.0f;
    // The height is given a proper value so that the zero radius is what gets refused, and a
    // refusal must leave no controller registered.
    EXPECT_EQ(manager_->createController(scene_, desc), nullptr);
    EXPECT_EQ(manager_->getNbControllers(), 0u);
}
