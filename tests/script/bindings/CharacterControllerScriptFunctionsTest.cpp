// The character-controller functions called from Lua: walkers on a floor
// climb a low step, stop at a high one and at walls, push a dynamic box,
// report their collision sides; removal and unknown ids.
#include "BindingTestFixture.h"

#include "support/PhysicsActorTestSupport.h"

#include "physics/PhysicsCharacterController.h"
#include "platform/physx/NxControllerManager.h"

#include <memory>
#include <string>

using namespace physicstest;

namespace {

// Radius 0.3, height 1, skin 0.02: the capsule centre stands 0.82 above
// the floor.
constexpr float STAND = 0.82f;

// The tests put walkers and boxes below the scene's root, hand the root to the physics context
// with addNode, create the controllers from Lua with createCCT and then alternate moveCCT with
// stepFrames. Results are read from Lua globals and from the nodes' translations.
class CharacterControllerScriptFunctionsTest : public BindingTestFixture {
protected:
    void SetUp() override
    {
        BindingTestFixture::SetUp();
        world_ = std::make_unique<PhysicsActorScene>();
        world_->context().parallelMode_ = false;
        // The second vector holds half extents, so the floor's top face lies at y = -0.5 + 0.5 =
        // 0, the height that STAND is measured from.
        world_->addBox("floor", Vector3(0, -0.5f, 0), Vector3(50, 0.5f, 50), PhysicsObject::FLAG_STATIC);
    }

    void TearDown() override
    {
        // The scene goes before the base fixture is torn down, the reverse of the order in SetUp.
        world_.reset();
        BindingTestFixture::TearDown();
    }

    // A walker node standing on the floor at x; its id is the global name.
    TransformGroup* addWalker(const std::string& name, float x)
    {
        TransformGroup* node = new TransformGroup(name);
        node->setTranslation(Vector3(x, STAND, 0.0f));
        world_->root()->addChild(node);
        // The name becomes a Lua variable, so it must be a valid Lua identifier.
        runOk(name + " = " + std::to_string(node->getId()));
        return node;
    }

    std::unique_ptr<PhysicsActorScene> world_;
};

TEST_F(CharacterControllerScriptFunctionsTest, AWalkerWalksOnTheFloorFromTheStepAfterItsCreation)
{
    TransformGroup* walker = addWalker("walker", 0.0f);
    world_->context().addNode(world_->root());
    runOk("c = createCCT(walker, 0.3, 1.0, 0.4, 45, 0.02, 255, 0)"
          " moveCCT(c, 0, 0, 5, 255)"
          " s0, u0, d0 = getCCTCollisionFlags(c)");
    // The first controller has id 0, so 0 is a valid id. Failure is reported as nil, as
    // RemovalAndUnknownIds shows.
    EXPECT_EQ(number("c"), 0);
    EXPECT_FALSE(boolean("s0") || boolean("u0") || boolean("d0"));
    // The type check makes sure that the flags are real booleans before the first step and not
    // nil.
    EXPECT_EQ(typeOf("s0"), "boolean");
    world_->stepFrames(1);
    // The move by 5 was asked for before the controller's first step and has no effect.
    EXPECT_NEAR(walker->getTranslation().z, 0.0f, 1e-4f);

    // Each pass also asks for 0.05 downwards, which keeps the walker pressed on the floor so that
    // the down side is reported.
    for (int i = 0; i < 30; ++i) {
        runOk("moveCCT(c, 0, -0.05, 0.05, 255)");
        world_->stepFrames(1);
    }
    runOk("s, u, d = getCCTCollisionFlags(c)");
    // Of the 30 moves 29 show in the node, 29 * 0.05 = 1.45. The tolerance of 0.02 is smaller than
    // one move, so 30 moves (1.5) would fail.
    EXPECT_NEAR(walker->getTranslation().z, 29 * 0.05f, 0.02f);
    EXPECT_NEAR(walker->getTranslation().y, STAND, 0.03f);
    EXPECT_FALSE(boolean("s"));
    EXPECT_FALSE(boolean("u"));
    EXPECT_TRUE(boolean("d"));
}

TEST_F(CharacterControllerScriptFunctionsTest, StepsWallsAndPushes)
{
    // Each walker has its own obstacle with a near face at z = 1.
    struct Lane {
        const char* name;
        float x;
        float height;      // of the obstacle
        bool dynamic;
        float climbedTo;   // the walker's final height above STAND, or < 0: blocked
    };
    // The controllers are created with a step height of 0.4: 0.25 is below it and gets climbed,
    // while 0.6 and 3.0 are above it and block. The lanes lie 5 apart and the static obstacles are
    // 3 wide, so no walker touches its neighbour's.
    const Lane lanes[] = {
        {"low", 0.0f, 0.25f, false, 0.25f},
        {"high", 5.0f, 0.6f, false, -1.0f},
        {"wall", 10.0f, 3.0f, false, -1.0f},
        {"pusher", 15.0f, 1.0f, true, 0.0f},
    };
    std::vector<TransformGroup*> walkers;
    std::vector<Shape*> obstacles;
    for (const Lane& lane : lanes) {
        walkers.push_back(addWalker(lane.name, lane.x));
        // The centre is placed at 1 + halfZ, which keeps the near face at z = 1 for both depths. A
        // static obstacle reaches to z = 5, so a walker that climbs it is still on top after 60
        // moves.
        const float halfZ = lane.dynamic ? 0.5f : 2.0f;
        obstacles.push_back(world_->addBox(std::string(lane.name) + "Obstacle",
                                           Vector3(lane.x, 0.5f * lane.height, 1.0f + halfZ),
                                           Vector3(0.5f * (lane.dynamic ? 1.0f : 3.0f), 0.5f * lane.height, halfZ),
                                           lane.dynamic ? PhysicsObject::FLAG_DYNAMIC : PhysicsObject::FLAG_STATIC));
    }
    world_->context().addNode(world_->root());
    // The ids are appended in the order of lanes, so lane i is ids[i + 1] in Lua. Only the pusher
    // gets a nonzero last argument, and only its obstacle is dynamic.
    runOk("ids = {}"
          " for _, w in ipairs({low, high, wall}) do ids[#ids + 1] = createCCT(w, 0.3, 1.0, 0.4, 45, 0.02, 255, 0) end"
          " ids[#ids + 1] = createCCT(pusher, 0.3, 1.0, 0.4, 45, 0.02, 255, 20000)");
    // One step comes before the first move, because a move asked for before it would be lost.
    world_->stepFrames(1);
    const float boxStart = obstacles[3]->getWorldMatrix().m[14];
    for (int i = 0; i < 60; ++i) {
        runOk("for _, c in ipairs(ids) do moveCCT(c, 0, -0.05, 0.05, 255) end");
        world_->stepFrames(1);
    }
    // No moves are asked for in these frames. The side flag of the blocked walkers, read below, is
    // still set after them.
    world_->stepFrames(20);
    for (size_t i = 0; i < walkers.size(); ++i) {
        const Lane& lane = lanes[i];
        SCOPED_TRACE(lane.name);
        runOk("s, u, d = getCCTCollisionFlags(ids[" + std::to_string(i + 1) + "])");
        const Vector3& position = walkers[i]->getTranslation();
        if (lane.dynamic) {
            EXPECT_GT(obstacles[i]->getWorldMatrix().m[14], boxStart + 0.5f);
        } else if (lane.climbedTo >= 0.0f) {
            // The 60 moves add up to at most 3.0, so z above 2.5 means the walker went well past
            // the face at z = 1.
            EXPECT_GT(position.z, 2.5f);
            EXPECT_NEAR(position.y, STAND + lane.climbedTo, 0.05f);
        } else {
            // The capsule's centre cannot come closer to the face than its radius, 1 - 0.3 = 0.7.
            // The 0.01 is slack.
            EXPECT_LT(position.z, 1.0f - 0.3f + 0.01f);
            EXPECT_NEAR(position.y, STAND, 0.05f);
            EXPECT_TRUE(boolean("s"));
        }
    }
}

TEST_F(CharacterControllerScriptFunctionsTest, RemovalAndUnknownIds)
{
    TransformGroup* walker = addWalker("walker", 0.0f);
    world_->context().addNode(world_->root());
    runOk("c = createCCT(walker, 0.3, 1.0, 0.4, 45, 0.02, 255, 0)"
          " nothing = createCCT(987654, 0.3, 1.0, 0.4, 45, 0.02, 255, 0)");
    EXPECT_EQ(typeOf("nothing"), "nil");
    world_->stepFrames(1);
    runOk("moveCCT(c, 0, -0.1, 0, 255)");
    world_->stepFrames(1);
    runOk("s, u, d = getCCTCollisionFlags(c)");
    EXPECT_TRUE(boolean("d"));
    NxControllerManager* manager = world_->context().getControllerManager();
    // Two createCCT calls were made, but the one for the unknown node left no controller behind.
    EXPECT_EQ(manager->getNbControllers(), 1u);

    // The move comes after the removal in the same snippet and must not reach the walker, whose z
    // is still 0 at the end of the test.
    runOk("removeCCT(c) moveCCT(c, 0, 0, 3, 255)");
    world_->stepFrames(2);
    EXPECT_EQ(manager->getNbControllers(), 0u);
    // Removing the same id twice, or using 55, which was never given out, does not stop the
    // snippet. The flags of a removed controller read false, although its down flag was set
    // before.
    runOk("s, u, d = getCCTCollisionFlags(c)"
          " removeCCT(c) removeCCT(55) moveCCT(55, 1, 0, 0, 255)"
          " s2, u2, d2 = getCCTCollisionFlags(55)");
    EXPECT_FALSE(boolean("s") || boolean("u") || boolean("d"));
    EXPECT_FALSE(boolean("s2") || boolean("u2") || boolean("d2"));
    EXPECT_NEAR(walker->getTranslation().z, 0.0f, 1e-4f);
}

}  // namespace
