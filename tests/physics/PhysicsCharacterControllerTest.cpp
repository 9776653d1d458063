// Character controllers through the physics context: walking on a floor,
// steps under and over the step offset, walls, collision flags, pushes,
// teleports, refusals and removal.
#include "PhysicsTestScene.h"

#include "support/RecordingLogSink.h"

#include "physics/PhysicsCharacterController.h"
#include "platform/physx/NxController.h"
#include "platform/physx/NxControllerManager.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float RADIUS = 0.3f;
// HEIGHT is the straight part of the capsule between its two round ends: STAND adds half of it and
// RADIUS, so the capsule is 1.0 + 2 * 0.3 = 1.6 tall and its centre stands at 0.5 + 0.3 + 0.02 =
// 0.82.
constexpr float HEIGHT = 1.0f;
constexpr float SKIN = 0.02f;
constexpr float STEP_OFFSET = 0.4f;
// The capsule centre above the floor when standing.
constexpr float STAND = 0.5f * HEIGHT + RADIUS + SKIN;

}  // namespace

// Requests to the context are queued: createCCT hands out an id at once, but the controller
// appears, moves and goes during a later update. Tests therefore step a frame between a request
// and the check of its result, and look controllers up by id in controllers_.
class PhysicsCharacterControllerTest : public PhysicsTestScene {
protected:
    void SetUp() override
    {
        PhysicsTestScene::SetUp();
        // The second vector holds half extents, so the floor's top is at -0.5 + 0.5 = 0, the
        // height STAND is measured from.
        makeBody("floor", PhysicsObject::FLAG_STATIC, Vector3(0.0f, -0.5f, 0.0f), Vector3(50.0f, 0.5f, 50.0f));
    }

    // A walker standing at (x, floor, z) whose controller exists after the
    // first frame.
    int makeWalker(float x = 0.0f, float z = 0.0f, float pushValue = 0.0f)
    {
        walker_ = new TransformGroup("walker");
        // Nodes listed in nodes_ are not deleted by the tests; the test that deletes its walker
        // itself keeps it out of the list.
        nodes_.push_back(walker_);
        walker_->setTranslation(Vector3(x, STAND, z));
        const int id = context_->createCCT(walker_, RADIUS, HEIGHT, STEP_OFFSET, 45.0f, SKIN, 255, pushValue);
        frames(1);
        return id;
    }

    void frames(int count)
    {
        for (int i = 0; i < count; ++i)
            context_->update(FRAME_MS);
    }

    // A move queued before every frame.
    void walk(int id, const Vector3& move, int count)
    {
        // A move is a displacement for one pass, not a velocity, so it has to be queued again for
        // each frame: 40 moves of 0.05 cover 2.0.
        for (int i = 0; i < count; ++i) {
            context_->moveCCT(id, move, 255);
            frames(1);
        }
    }

    // This is the node's place, which trails the controller's own by one pass while it walks. Step
    // an idle frame first, or read the controller, to see the last move.
    const Vector3& position() { return walker_->getTranslation(); }

    TransformGroup* walker_ = nullptr;
};

TEST_F(PhysicsCharacterControllerTest, WalksOnTheFloorAndTheNodeFollowsAPassLater)
{
    // The first id is 0, so 0 must not be taken to mean failure.
    const int id = makeWalker();
    EXPECT_EQ(id, 0);
    ASSERT_EQ(context_->controllers_.count(id), 1u);
    NxController* controller = context_->controllers_[id]->getController();
    ASSERT_NE(controller, nullptr);
    // userData is a void pointer, so it equals the node only if both went through the same base
    // type; hence the cast to RawTransformGroup first.
    EXPECT_EQ(controller->getActor()->userData, static_cast<void*>(static_cast<RawTransformGroup*>(walker_)));

    walk(id, Vector3(0.0f, -0.05f, 0.05f), 40);
    // The node shows the position of the moves before the last pass.
    EXPECT_NEAR(position().z, 39 * 0.05f, 0.02f);
    EXPECT_NEAR(position().y, STAND, 0.03f);
    // After 40 frames the controller is at 40 * 0.05 = 2.0, while the node still shows 1.95.
    EXPECT_NEAR(controller->getPosition().z, 40 * 0.05f, 0.02f);
    EXPECT_EQ(context_->getCCTCollisionFlags(id), PhysicsCharacterController::COLLISION_DOWN);
}

TEST_F(PhysicsCharacterControllerTest, ClimbsStepsUnderTheStepOffsetOnly)
{
    struct Case {
        float stepHeight;
        bool climbs;
    };
    for (const Case& c : {Case{0.25f, true}, Case{0.6f, false}}) {
        SCOPED_TRACE(c.stepHeight);
        // Each case needs an empty scene, or the second would meet the first one's block and
        // walker. gtest's own SetUp and TearDown enclose the body, so this extra pair keeps the
        // calls balanced.
        TearDown();
        SetUp();
        // A block whose near face is at z = 1.
        makeBody("step", PhysicsObject::FLAG_STATIC, Vector3(0.0f, 0.5f * c.stepHeight, 3.0f),
                 Vector3(2.0f, 0.5f * c.stepHeight, 2.0f));
        const int id = makeWalker();
        // Unhindered, 60 moves reach z = 3.0, well onto the block, which spans z = 1 to 5. The
        // downward part holds the walker to whatever is under it.
        walk(id, Vector3(0.0f, -0.05f, 0.05f), 60);
        frames(20);
        if (c.climbs) {
            EXPECT_GT(position().z, 2.5f);
            EXPECT_NEAR(position().y, STAND + c.stepHeight, 0.05f);
        } else {
            EXPECT_LT(position().z, 1.0f - RADIUS + 0.01f);
            EXPECT_NEAR(position().y, STAND, 0.05f);
            // No move was queued for the last 20 frames, so the flags have to outlast idle passes
            // and still tell of the last move.
            EXPECT_NE(context_->getCCTCollisionFlags(id) & PhysicsCharacterController::COLLISION_SIDES, 0u);
        }
    }
}

TEST_F(PhysicsCharacterControllerTest, CollisionFlagsOfTheLastMove)
{
    // A wall with its face at z = 1 and a ceiling high enough for the step
    // offset's climb but not for a jump.
    makeBody("wall", PhysicsObject::FLAG_STATIC, Vector3(0.0f, 2.0f, 1.25f), Vector3(3.0f, 2.0f, 0.25f));
    // The underside is at 2.3 - 0.1 = 2.2 and the standing capsule's top at 0.82 + 0.8 = 1.62. The
    // gap of 0.58 leaves room for the 0.4 climb but stops the upward move of 1.0.
    makeBody("ceiling", PhysicsObject::FLAG_STATIC, Vector3(0.0f, 2.3f, 0.0f), Vector3(3.0f, 0.1f, 3.0f));
    using C = PhysicsCharacterController;
    struct Case {
        Vector3 move;
        unsigned int set;
        unsigned int clear;
    };
    // One walker runs these in order, so the upward move starts at the wall. The sideways case
    // leaves COLLISION_DOWN unchecked, as the floor may be touched as well.
    const Case cases[] = {
        {Vector3(0.0f, -0.1f, 0.0f), C::COLLISION_DOWN, C::COLLISION_SIDES | C::COLLISION_UP},
        {Vector3(0.0f, 0.0f, 1.0f), C::COLLISION_SIDES, C::COLLISION_UP},
        {Vector3(0.0f, 1.0f, 0.0f), C::COLLISION_UP, C::COLLISION_DOWN},
    };
    const int id = makeWalker();
    NxController* controller = context_->controllers_[id]->getController();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        context_->moveCCT(id, c.move, 255);
        frames(1);
        const unsigned int flags = context_->getCCTCollisionFlags(id);
        EXPECT_EQ(flags & c.set, c.set);
        EXPECT_EQ(flags & c.clear, 0u);
        if (c.set == C::COLLISION_SIDES) {
            // The wall holds the walker at its face, less the skin.
            EXPECT_NEAR(controller->getPosition().z, 1.0f - RADIUS - SKIN, 0.03);
        }
    }
}

TEST_F(PhysicsCharacterControllerTest, SidewaysMovesPushDynamicBodiesDownwardMovesDoNot)
{
    TransformGroup* box = makeBody("box", PhysicsObject::FLAG_DYNAMIC, Vector3(0.0f, 0.5f, 1.5f));
    // Ten units off in x, this box is out of the first walker's way.
    TransformGroup* under = makeBody("under", PhysicsObject::FLAG_DYNAMIC, Vector3(10.0f, 0.5f, 0.0f));
    frames(10);
    const int pusher = makeWalker(0.0f, 0.0f, 20000.0f);
    // The box's centre starts at z = 1.5, within the walker's 3.0 path, and has to be driven past
    // 2.5.
    walk(pusher, Vector3(0.0f, -0.05f, 0.05f), 60);
    EXPECT_GT(actor(box)->getGlobalPosition().z, 2.5f);

    // A second walker standing on the other box, pressing down only.
    TransformGroup* rider = new TransformGroup("rider");
    nodes_.push_back(rider);
    rider->setTranslation(Vector3(10.0f, 1.0f + STAND, 0.0f));
    // The push value is the same as the first walker's, so the direction of the move alone
    // accounts for the different outcome.
    const int riderId = context_->createCCT(rider, RADIUS, HEIGHT, STEP_OFFSET, 45.0f, SKIN, 255, 20000.0f);
    frames(1);
    for (int i = 0; i < 30; ++i) {
        context_->moveCCT(riderId, Vector3(0.0f, -0.1f, 0.0f), 255);
        frames(1);
    }
    EXPECT_NEAR(actor(under)->getGlobalPosition().x, 10.0f, 0.01f);
    EXPECT_NEAR(actor(under)->getGlobalPosition().z, 0.0f, 0.01f);
    EXPECT_NE(context_->getCCTCollisionFlags(riderId) & PhysicsCharacterController::COLLISION_DOWN, 0u);
}

TEST_F(PhysicsCharacterControllerTest, MovingTheNodeTeleportsAndDropsThatPassesMoves)
{
    const int id = makeWalker();
    NxController* controller = context_->controllers_[id]->getController();
    walker_->setTranslation(Vector3(5.0f, STAND, 5.0f));
    // Were this move added to the teleport, x would end at 6 instead of 5.
    context_->moveCCT(id, Vector3(1.0f, 0.0f, 0.0f), 255);
    frames(1);
    EXPECT_NEAR(controller->getPosition().x, 5.0f, 1e-4);
    EXPECT_NEAR(controller->getPosition().z, 5.0f, 1e-4);
    // The further passes would bring a move that was merely delayed to light, in the node too.
    frames(2);
    EXPECT_NEAR(position().x, 5.0f, 1e-4f);
    EXPECT_NEAR(position().z, 5.0f, 1e-4f);
}

TEST_F(PhysicsCharacterControllerTest, MovesBeforeTheControllerExistsDoNothing)
{
    // makeWalker would step a frame and create the controller, so the set-up is spelled out here.
    walker_ = new TransformGroup("walker");
    nodes_.push_back(walker_);
    walker_->setTranslation(Vector3(0.0f, STAND, 0.0f));
    const int first = context_->createCCT(walker_, RADIUS, HEIGHT, STEP_OFFSET, 45.0f, SKIN, 255, 0.0f);
    context_->moveCCT(first, Vector3(0.0f, 0.0f, 1.0f), 255);
    EXPECT_EQ(context_->getCCTCollisionFlags(first), 0u);
    // The early move is dropped rather than kept for the new controller, which stays at z = 0
    // instead of going to 1.
    frames(3);
    EXPECT_NEAR(context_->controllers_[first]->getController()->getPosition().z, 0.0, 1e-4);
}

TEST_F(PhysicsCharacterControllerTest, RemovalDeletesTheControllerAtTheNextPass)
{
    const int id = makeWalker();
    NxControllerManager* manager = context_->getControllerManager();
    ASSERT_EQ(manager->getNbControllers(), 1u);
    // Fetched before the removal and read before the next pass, since that pass deletes the
    // controller.
    NxActor* controllerActor = context_->controllers_[id]->getController()->getActor();
    context_->removeCCT(id);
    // The link to the node is cut at once, ahead of the deletion.
    EXPECT_EQ(controllerActor->userData, nullptr);
    context_->moveCCT(id, Vector3(0.0f, 0.0f, 1.0f), 255);
    frames(1);
    EXPECT_EQ(context_->controllers_.count(id), 0u);
    EXPECT_EQ(manager->getNbControllers(), 0u);
    EXPECT_EQ(context_->getCCTCollisionFlags(id), 0u);
    // Unknown ids are ignored.
    context_->removeCCT(id);
    context_->removeCCT(42);
    context_->moveCCT(42, Vector3(1.0f, 0.0f, 0.0f), 255);
    frames(1);
    // The node keeps its last place and is free again.
    EXPECT_NEAR(walker_->getTranslation().z, 0.0f, 1e-4f);
}

TEST_F(PhysicsCharacterControllerTest, DeletingTheNodeRemovesItsController)
{
    // With false, the node goes while its creation is still pending, and the later frames must not
    // build a controller for it. With true, a live controller goes with a move still queued.
    for (bool created : {true, false}) {
        SCOPED_TRACE(created);
        walker_ = new TransformGroup("walker");
        walker_->setTranslation(Vector3(0.0f, STAND, 0.0f));
        const int id = context_->createCCT(walker_, RADIUS, HEIGHT, STEP_OFFSET, 45.0f, SKIN, 255, 0.0f);
        if (created) {
            frames(1);
            context_->moveCCT(id, Vector3(0.0f, 0.0f, 1.0f), 255);
        }
        delete walker_;
        walker_ = nullptr;
        frames(2);
        EXPECT_EQ(context_->controllers_.count(id), 0u);
        EXPECT_EQ(context_->getControllerManager()->getNbControllers(), 0u);
    }
}

TEST_F(PhysicsCharacterControllerTest, ARefusedControllerLeavesNothingBehind)
{
    // The sink has to exist before the frame, because the refusal is logged in the pass and not by
    // createCCT.
    RecordingLogSink log;
    TransformGroup* node = new TransformGroup("flat");
    nodes_.push_back(node);
    // A radius of zero is refused, yet an id is still returned; later calls with that id must do
    // nothing.
    const int id = context_->createCCT(node, 0.0f, HEIGHT, STEP_OFFSET, 45.0f, SKIN, 255, 0.0f);
    frames(1);
    EXPECT_EQ(context_->controllers_.count(id), 0u);
    EXPECT_TRUE(log.contains("Physics: createCCT failed for object flat"));
    context_->moveCCT(id, Vector3(1.0f, 0.0f, 0.0f), 255);
    context_->removeCCT(id);
    frames(1);
    EXPECT_EQ(context_->getControllerManager()->getNbControllers(), 0u);
}

TEST_F(PhysicsCharacterControllerTest, ASlopeLimitOfNinetyDegreesIsAValidController)
{
    walker_ = new TransformGroup("walker");
    nodes_.push_back(walker_);
    walker_->setTranslation(Vector3(0.0f, STAND, 0.0f));
    // Ninety degrees is the end of the range, where the limit's cosine falls to zero.
    const int id = context_->createCCT(walker_, RADIUS, HEIGHT, STEP_OFFSET, 90.0f, SKIN, 255, 0.0f);
    frames(1);
    ASSERT_EQ(context_->controllers_.count(id), 1u);
    EXPECT_TRUE(context_->controllers_[id]->isLive());
}
