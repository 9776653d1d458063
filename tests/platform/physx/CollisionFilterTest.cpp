// Shape-pair filtering: groups masks, collision groups, pair and actor flags.
#include "PhysicsTestWorld.h"

using CollisionFilterTest = PhysicsTestWorld;

// Each case drops a dynamic box on a static slab whose top face is at y = 0 (centre -0.5, half
// height 0.5), so a stopped box settles with its centre at its own half height, 0.5.
TEST_F(CollisionFilterTest, ShapesCollideOnlyWhenTheirMasksShareABit)
{
    struct Case {
        NxU32 groundMask;
        NxU32 boxMask;
        bool collides;
    };
    // The masks collide when their bitwise AND is not zero: 3 & 2 = 2 holds the box, 1 & 2 = 0
    // lets it through. The 0x80000000 case covers the top bit, and 0 matches nothing, not even
    // 255.
    const Case cases[] = {
        {255, 255, true},
        {1, 1, true},
        {1, 2, false},
        {3, 2, true},
        {0x80000000u, 0x80000001u, true},
        {0, 255, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "ground " << c.groundMask << " box " << c.boxMask);
        useMaskFilter();
        NxActor* ground = addBox(NxVec3(0.0f, -0.5f, 0.0f), NxVec3(10.0f, 0.5f, 10.0f), 0, c.groundMask);
        NxActor* box = addBox(NxVec3(0.0f, 1.0f, 0.0f), NxVec3(0.5f, 0.5f, 0.5f), 1, c.boxMask);
        steps(90);
        if (c.collides) {
            EXPECT_NEAR(box->getGlobalPosition().y, 0.5f, 0.05f);
        } else {
            // The slab reaches down to -1, so a centre below -2 means the box has left it
            // entirely, not just sunk in.
            EXPECT_LT(box->getGlobalPosition().y, -2.0f);
        }
        // All cases share one scene, so leftovers would overlap the next pair at the same spot.
        scene_->releaseActor(*box);
        scene_->releaseActor(*ground);
    }
}

TEST_F(CollisionFilterTest, ChangingAMaskAtRestLetsTheBoxFallThrough)
{
    useMaskFilter();
    addBox(NxVec3(0.0f, -0.5f, 0.0f), NxVec3(10.0f, 0.5f, 10.0f), 0, 1);
    NxActor* box = addBox(NxVec3(0.0f, 0.6f, 0.0f), NxVec3(0.5f, 0.5f, 0.5f), 1, 1);
    steps(60);
    // The later fall proves a change of mask only if the box was really held up first.
    ASSERT_NEAR(box->getGlobalPosition().y, 0.5f, 0.05f);
    NxGroupsMask other;
    other.bits0 = 2;
    box->getShapes()[0]->setGroupsMask(other);
    // A resting box may have fallen asleep, and a sleeping body stays where it is even with its
    // support gone.
    box->wakeUp();
    steps(60);
    EXPECT_LT(box->getGlobalPosition().y, -1.0f);
}

// Three boxes stand 3 m apart over one slab, so they cannot touch each other. The normal one is
// the control that shows the slab still holds whatever is not exempted.
TEST_F(CollisionFilterTest, IgnoredPairsAndDisabledActorsPassThrough)
{
    NxActor* ground = addBox(NxVec3(0.0f, -0.5f, 0.0f), NxVec3(10.0f, 0.5f, 10.0f), 0);
    NxActor* ignored = addBox(NxVec3(0.0f, 1.0f, 0.0f), NxVec3(0.5f, 0.5f, 0.5f));
    NxActor* disabled = addBox(NxVec3(3.0f, 1.0f, 0.0f), NxVec3(0.5f, 0.5f, 0.5f));
    NxActor* normal = addBox(NxVec3(-3.0f, 1.0f, 0.0f), NxVec3(0.5f, 0.5f, 0.5f));
    scene_->setActorPairFlags(*ground, *ignored, NX_IGNORE_PAIR);
    // Set as (ground, ignored) and read the other way round: the order of the two actors must not
    // matter.
    EXPECT_EQ(scene_->getActorPairFlags(*ignored, *ground), NxU32(NX_IGNORE_PAIR));
    disabled->raiseActorFlag(NX_AF_DISABLE_COLLISION);
    steps(90);
    EXPECT_LT(ignored->getGlobalPosition().y, -2.0f);
    EXPECT_LT(disabled->getGlobalPosition().y, -2.0f);
    EXPECT_NEAR(normal->getGlobalPosition().y, 0.5f, 0.05f);
}

TEST_F(CollisionFilterTest, CollisionGroupPairsCanBeSwitchedOff)
{
    NxActor* ground = addBox(NxVec3(0.0f, -0.5f, 0.0f), NxVec3(10.0f, 0.5f, 10.0f), 0);
    ground->getShapes()[0]->setGroup(3);
    NxActor* box = addBox(NxVec3(0.0f, 1.0f, 0.0f), NxVec3(0.5f, 0.5f, 0.5f));
    box->getShapes()[0]->setGroup(5);
    scene_->setGroupCollisionFlag(3, 5, false);
    // The flag was set for (3, 5), and the swapped pair must report the same.
    EXPECT_FALSE(scene_->getGroupCollisionFlag(5, 3));
    steps(90);
    EXPECT_LT(box->getGlobalPosition().y, -2.0f);
}

TEST_F(CollisionFilterTest, SwitchingAGroupPairOffAtRestReachesEveryShapePlacement)
{
    // A ground box at its actor's origin is carried by the body itself; one
    // placed below the origin sits in a compound. Both meet a resting box,
    // and the group switch must end the touch either way.
    for (bool offsetGround : {false, true}) {
        SCOPED_TRACE(offsetGround ? "ground shape below its actor" : "ground shape at its actor");
        NxBoxShapeDesc shape;
        shape.dimensions.set(10.0f, 0.5f, 10.0f);
        shape.group = 3;
        NxActorDesc desc;
        desc.shapes.pushBack(&shape);
        if (offsetGround) {
            // The descriptor holds a pointer to the shape, so a pose set after pushBack still
            // reaches createActor. Either branch puts the slab's top at y = 0.
            shape.localPose.t.set(0.0f, -0.5f, 0.0f);
        } else {
            desc.globalPose.t.set(0.0f, -0.5f, 0.0f);
        }
        NxActor* ground = scene_->createActor(desc);
        ASSERT_NE(ground, nullptr);
        NxActor* box = addBox(NxVec3(0.0f, 0.6f, 0.0f), NxVec3(0.5f, 0.5f, 0.5f));
        box->getShapes()[0]->setGroup(5);
        steps(60);
        ASSERT_NEAR(box->getGlobalPosition().y, 0.5f, 0.05f);
        scene_->setGroupCollisionFlag(3, 5, false);
        box->wakeUp();
        steps(60);
        EXPECT_LT(box->getGlobalPosition().y, -1.0f);
        // The group flag belongs to the scene and outlives both actors. Left off, the second
        // round's box would fall before it ever came to rest.
        scene_->setGroupCollisionFlag(3, 5, true);
        scene_->releaseActor(*box);
        scene_->releaseActor(*ground);
    }
}

TEST_F(CollisionFilterTest, ReleasingAnActorForgetsItsPairFlagsOnEitherSideAndKeepsTheOthers)
{
    // Pairs are kept lowest address first, so of the released actor's pairs
    // some have it first and some second, whatever the addresses.
    std::vector<NxActor*> actors;
    for (int i = 0; i < 6; ++i) {
        actors.push_back(addBox(NxVec3(float(i) * 3.0f, 1.0f, 0.0f), NxVec3(0.5f, 0.5f, 0.5f)));
    }
    NxActor* released = actors[2];
    for (NxActor* other : actors) {
        if (other != released) {
            scene_->setActorPairFlags(*released, *other, NX_IGNORE_PAIR);
        }
    }
    // These two pairs leave the released actor out and must survive its release. They are read
    // back below with their actors swapped.
    scene_->setActorPairFlags(*actors[0], *actors[5], NX_NOTIFY_ON_TOUCH);
    scene_->setActorPairFlags(*actors[4], *actors[1], NX_IGNORE_PAIR);

    scene_->releaseActor(*released);

    EXPECT_EQ(NxU32(NX_NOTIFY_ON_TOUCH), scene_->getActorPairFlags(*actors[5], *actors[0]));
    EXPECT_EQ(NxU32(NX_IGNORE_PAIR), scene_->getActorPairFlags(*actors[1], *actors[4]));
    // New actors, some likely at the released one's address, start without flags.
    for (int i = 0; i < 8; ++i) {
        NxActor* fresh = addBox(NxVec3(float(i) * 3.0f, 5.0f, 0.0f), NxVec3(0.5f, 0.5f, 0.5f));
        for (NxActor* other : actors) {
            // The list still holds the released actor's pointer, which may only be compared here,
            // not dereferenced.
            if (other != released) {
                EXPECT_EQ(0u, scene_->getActorPairFlags(*fresh, *other));
            }
        }
    }
}
