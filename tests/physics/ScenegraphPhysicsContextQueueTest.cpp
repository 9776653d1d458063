// The change pass: requests reach the actors after the fetch, in the fixed
// order; poses go back into the nodes without coming round again.
#include "PhysicsTestScene.h"

#include "physics/PhysicsConvertUtil.h"

#include "platform/physx/NxDebugRenderable.h"
#include "platform/physx/NxPhysicsSDK.h"
#include "scenegraph/renderer/DebugDraw.h"

namespace {

class ScenegraphPhysicsContextQueueTest : public PhysicsTestScene {
protected:
    // Applies the queues without simulating anything.
    void pass()
    {
        context_->simulationEnabled_ = false;
        context_->update(FRAME_MS);
        context_->simulationEnabled_ = true;
    }
};

TEST_F(ScenegraphPhysicsContextQueueTest, VelocitiesApplyAfterForces)
{
    TransformGroup* box = makeBody("box", PhysicsObject::FLAG_DYNAMIC, Vector3(0, 10, 0));
    // An impulse of 100 on the unit box (mass 1) at its centre, then a
    // velocity: the velocity, applied later in the pass, wins.
    context_->enqueueAddForce(Vector3(0, 100, 0), Vector3(0, 0, 0), true, box);
    context_->enqueueSetVelocity(box, Vector3(1, 0, 0), true);
    pass();
    const NxVec3 v = actor(box)->getLinearVelocity();
    EXPECT_FLOAT_EQ(v.x, 1.0f);
    EXPECT_FLOAT_EQ(v.y, 0.0f);
}

TEST_F(ScenegraphPhysicsContextQueueTest, ScriptMovesApplyLastAndStopTheBody)
{
    TransformGroup* box = makeBody("box", PhysicsObject::FLAG_DYNAMIC, Vector3(0, 10, 0));
    context_->enqueueSetVelocity(box, Vector3(0, 5, 0), true);
    box->setTranslation(Vector3(3, 7, 0));
    // Parallel mode queues the move even between steps.
    EXPECT_EQ(context_->poseUpdateQueue_.size(), 1u);
    EXPECT_FLOAT_EQ(actorY(box), 10.0f);
    pass();
    EXPECT_TRUE(context_->poseUpdateQueue_.empty());
    EXPECT_FLOAT_EQ(actor(box)->getGlobalPosition().x, 3.0f);
    EXPECT_FLOAT_EQ(actorY(box), 7.0f);
    EXPECT_FLOAT_EQ(actor(box)->getLinearVelocity().y, 0.0f);
    EXPECT_FALSE(body(box)->flags_ & PhysicsObject::FLAG_POSE_UPDATE_PENDING);
}

// The later of a move and a launch wins: a velocity or impulse asked after
// the node was moved (in the same frame, before the pass) flies from the
// new place; a second move after it stops the body again; a "move" that
// leaves the node where it is stops nothing. Over the next 0.5 s the body
// flies as an undamped body does: x = x0 + v t, y = y0 + v t - g t^2 / 2.
TEST_F(ScenegraphPhysicsContextQueueTest, AForceOrVelocityAskedAfterAMoveOutlivesIt)
{
    struct Case {
        const char* name;
        Vector3 firstMove;    // (0, 0, 0): none
        bool impulse;         // the launch as an impulse of the same size (mass 1)
        Vector3 secondMove;   // after the launch; (0, 0, 0): none
        Vector3 launched;     // the velocity the pass leaves
        Vector3 from;         // where the body then is
    };
    const Vector3 none;
    const Vector3 kick(4, 2, 0);
    const Case cases[] = {
        {"moved, then given a velocity", Vector3(3, 7, 0), false, none, kick, Vector3(3, 7, 0)},
        {"moved, then given an impulse", Vector3(3, 7, 0), true, none, kick, Vector3(3, 7, 0)},
        {"moved, given a velocity, moved again", Vector3(3, 7, 0), false, Vector3(-2, 6, 0), none,
         Vector3(-2, 6, 0)},
        {"given a velocity, then set to where it is", none, false, Vector3(0, 10, 0), kick, Vector3(0, 10, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        TransformGroup* box = makeBody("box", PhysicsObject::FLAG_DYNAMIC, Vector3(0, 10, 0));
        if (c.firstMove.lengthSquared() > 0.0f)
            box->setTranslation(c.firstMove);
        if (c.impulse)
            context_->enqueueAddForce(kick, Vector3(0, 0, 0), true, box);
        else
            context_->enqueueSetVelocity(box, kick, true);
        if (c.secondMove.lengthSquared() > 0.0f)
            box->setTranslation(c.secondMove);
        pass();
        const NxVec3 v = actor(box)->getLinearVelocity();
        EXPECT_NEAR(v.x, c.launched.x, 1e-4f);
        EXPECT_NEAR(v.y, c.launched.y, 1e-4f);
        const NxVec3 at = actor(box)->getGlobalPosition();
        EXPECT_NEAR(at.x, c.from.x, 1e-4f);
        EXPECT_NEAR(at.y, c.from.y, 1e-4f);
        // 32 substeps of 1/64 s simulated (the frame's step also starts
        // the next); the solver's steps fall g h t / 2 = 4 cm short of the
        // closed form.
        frames(33);
        const float t = 0.5f;
        const NxVec3 end = actor(box)->getGlobalPosition();
        EXPECT_NEAR(end.x, c.from.x + c.launched.x * t, 0.01f);
        EXPECT_NEAR(end.y, c.from.y + c.launched.y * t + 0.5f * GRAVITY * t * t, 0.05f);
    }
}

TEST_F(ScenegraphPhysicsContextQueueTest, PoseUpdatesCoalescePerPass)
{
    TransformGroup* box = makeBody("box", PhysicsObject::FLAG_DYNAMIC, Vector3(0, 10, 0));
    box->setTranslation(Vector3(1, 10, 0));
    box->setTranslation(Vector3(2, 10, 0));
    box->setRotation(Vector3(0, 0.5f, 0));
    EXPECT_EQ(context_->poseUpdateQueue_.size(), 1u);
    pass();
    EXPECT_FLOAT_EQ(actor(box)->getGlobalPosition().x, 2.0f);
}

TEST_F(ScenegraphPhysicsContextQueueTest, SerialModeBetweenStepsMovesTheActorAtOnce)
{
    context_->parallelMode_ = false;
    TransformGroup* box = makeBody("box", PhysicsObject::FLAG_DYNAMIC, Vector3(0, 10, 0));
    box->setTranslation(Vector3(0, 4, 0));
    EXPECT_TRUE(context_->poseUpdateQueue_.empty());
    EXPECT_FLOAT_EQ(actorY(box), 4.0f);
}

TEST_F(ScenegraphPhysicsContextQueueTest, KindChangeIsAppliedBeforeForces)
{
    TransformGroup* box = makeBody("box", PhysicsObject::FLAG_KINEMATIC, Vector3(0, 10, 0));
    NxActor* before = actor(box);
    ASSERT_TRUE(before->readBodyFlag(NX_BF_KINEMATIC));
    EXPECT_EQ(PhysicsRBObject::setRigidBodyType(PhysicsRBObject::KIND_DYNAMIC, box), PhysicsRBObject::KIND_KINEMATIC);
    context_->enqueueAddForce(Vector3(0, 3, 0), Vector3(0, 0, 0), true, box);
    pass();
    // The same actor, now simulated, and the impulse reached it.
    ASSERT_EQ(actor(box), before);
    EXPECT_FALSE(before->readBodyFlag(NX_BF_KINEMATIC));
    EXPECT_FLOAT_EQ(before->getLinearVelocity().y, 3.0f);

    EXPECT_EQ(PhysicsRBObject::setRigidBodyType(PhysicsRBObject::KIND_KINEMATIC, box), PhysicsRBObject::KIND_DYNAMIC);
    pass();
    EXPECT_EQ(actor(box), before);
    EXPECT_TRUE(before->readBodyFlag(NX_BF_KINEMATIC));
}

TEST_F(ScenegraphPhysicsContextQueueTest, ForcesAndVelocitiesForBodiesNotSimulatedAreDropped)
{
    TransformGroup* floor = makeBody("floor", PhysicsObject::FLAG_STATIC, Vector3(0, 0, 0));
    TransformGroup* lift = makeBody("lift", PhysicsObject::FLAG_KINEMATIC, Vector3(0, 5, 0));
    TransformGroup plain("plain");
    for (TransformGroup* node : {floor, lift, &plain}) {
        context_->enqueueAddForce(Vector3(0, 100, 0), Vector3(0, 0, 0), true, node);
        context_->enqueueSetVelocity(node, Vector3(0, 100, 0), true);
        context_->enqueueContactReport(node, true, 1.0f);
    }
    pass();
    EXPECT_TRUE(context_->forceQueue_.empty());
    EXPECT_TRUE(context_->velocityQueue_.empty());
    EXPECT_TRUE(context_->contactReportQueue_.empty());
    EXPECT_FLOAT_EQ(actor(lift)->getLinearVelocity().y, 0.0f);
}

TEST_F(ScenegraphPhysicsContextQueueTest, WorldForceActsOverTheStepAfterItsPass)
{
    context_->parallelMode_ = false;
    TransformGroup* box = makeBody("box", PhysicsObject::FLAG_DYNAMIC, Vector3(0, 10, 0));
    ASSERT_NEAR(actor(box)->getMass(), 1.0f, 1e-4f);
    context_->update(FRAME_MS);  // falls one substep
    // A force at the centre, in world space: a force, not an impulse.
    context_->enqueueAddForce(Vector3(0, 20, 0), Vector3(0, 10, 0), false, box);
    context_->update(FRAME_MS);  // simulates first, then the pass applies the force
    EXPECT_NEAR(actor(box)->getLinearVelocity().y, 2.0f * GRAVITY * TIMESTEP, 1e-4f);
    context_->update(FRAME_MS);  // simulated with the force
    EXPECT_NEAR(actor(box)->getLinearVelocity().y, (3.0f * GRAVITY + 20.0f) * TIMESTEP, 1e-4f);
    context_->update(FRAME_MS);  // and without it again
    EXPECT_NEAR(actor(box)->getLinearVelocity().y, (4.0f * GRAVITY + 20.0f) * TIMESTEP, 1e-4f);
}

TEST_F(ScenegraphPhysicsContextQueueTest, PosesGoBackIntoNodesWithoutFeedback)
{
    context_->parallelMode_ = false;
    TransformGroup* parent = new TransformGroup("parent");
    nodes_.push_back(parent);
    parent->setTranslation(Vector3(10, 0, 0));
    TransformGroup* ball =
        makeBody("ball", PhysicsObject::FLAG_DYNAMIC, Vector3(0, 10, 0), Vector3(0.5f, 0.5f, 0.5f), 255, parent);
    ASSERT_FLOAT_EQ(actor(ball)->getGlobalPosition().x, 10.0f);

    context_->update(FRAME_MS);
    context_->update(FRAME_MS);
    // Written back as a local matrix below the parent.
    EXPECT_NEAR(ball->getTranslation().x, 0.0f, 1e-4f);
    EXPECT_NEAR(ball->getWorldMatrix().m[12], 10.0f, 1e-4f);
    EXPECT_NEAR(worldY(ball), actorY(ball), 1e-5f);
    EXPECT_LT(worldY(ball), 10.0f);
    // Its own motion was not pushed back (which would have zeroed its speed).
    EXPECT_TRUE(context_->poseUpdateQueue_.empty());
    EXPECT_FALSE(body(ball)->flags_ & PhysicsObject::FLAG_POSE_UPDATE_PENDING);
    EXPECT_NEAR(actor(ball)->getLinearVelocity().y, 2.0f * GRAVITY * TIMESTEP, 1e-3f);
}

TEST_F(ScenegraphPhysicsContextQueueTest, ScriptMoveDuringASimulationWinsOverTheFetchedPose)
{
    TransformGroup* ball = makeBody("ball", PhysicsObject::FLAG_DYNAMIC, Vector3(0, 10, 0));
    context_->update(FRAME_MS);
    ASSERT_TRUE(context_->simulationRunning_);
    ball->setTranslation(Vector3(5, 20, 0));
    context_->simulationEnabled_ = false;
    context_->update(FRAME_MS);
    EXPECT_FLOAT_EQ(worldY(ball), 20.0f);
    EXPECT_FLOAT_EQ(actorY(ball), 20.0f);
    EXPECT_FLOAT_EQ(actor(ball)->getGlobalPosition().x, 5.0f);
}

TEST_F(ScenegraphPhysicsContextQueueTest, KinematicChildFollowsItsFallingParent)
{
    context_->parallelMode_ = false;
    TransformGroup* carrier = makeBody("carrier", PhysicsObject::FLAG_DYNAMIC, Vector3(0, 10, 0));
    TransformGroup* rider =
        makeBody("rider", PhysicsObject::FLAG_KINEMATIC, Vector3(0, 2, 0), Vector3(0.5f, 0.5f, 0.5f), 0, carrier);
    ASSERT_FLOAT_EQ(actorY(rider), 12.0f);
    for (int i = 0; i < 4; ++i)
        context_->update(FRAME_MS);
    // Kinematic actors are swept to their node's pose; the next steps show it.
    EXPECT_LT(actorY(rider), 12.0f);
    EXPECT_NEAR(worldY(rider), worldY(carrier) + 2.0f, 1e-4f);
}

}  // namespace

namespace {

class ScenegraphPhysicsContextDebugTest : public PhysicsTestScene {};

TEST_F(ScenegraphPhysicsContextDebugTest, PhysicsDebugViewTurnsTheSdkLinesOnAndOff)
{
    makeBody("box", PhysicsObject::FLAG_STATIC, Vector3(0, 0, 0));
    DebugDraw draw(nullptr);
    draw.categoryMask_ = DebugDraw::CATEGORY_PHYSICS;
    context_->setDebugDraw(&draw);
    context_->simulationEnabled_ = false;
    context_->update(FRAME_MS);
    EXPECT_TRUE(context_->visualizationOn_);
    EXPECT_FLOAT_EQ(context_->getSDK()->getParameter(NX_VISUALIZATION_SCALE), 1.0f);

    draw.categoryMask_ = DebugDraw::CATEGORY_SHAPES;
    context_->update(FRAME_MS);
    EXPECT_FALSE(context_->visualizationOn_);
    EXPECT_FLOAT_EQ(context_->getSDK()->getParameter(NX_VISUALIZATION_SCALE), 0.0f);
    context_->setDebugDraw(nullptr);
}

TEST_F(ScenegraphPhysicsContextDebugTest, DebugLinesKeepTheirColours)
{
    DebugDraw draw(nullptr);
    draw.categoryMask_ = DebugDraw::CATEGORY_PHYSICS;
    context_->setDebugDraw(&draw);
    NxDebugLine lines[2];
    lines[0].p0 = NxVec3(1, 2, 3);
    lines[0].p1 = NxVec3(4, 5, 6);
    lines[0].color = 0xFF8000;
    lines[1].color = 0x0000FF;
    context_->renderDebugLines(NxDebugRenderable(2, lines));
    // Two lines of two ends, each end position and RGBA.
    const std::vector<float>& drawn = draw.getLines();
    ASSERT_EQ(drawn.size(), 28u);
    const float firstFrom[7] = {1, 2, 3, 1.0f, 128.0f / 255.0f, 0.0f, 1.0f};
    const float firstTo[7] = {4, 5, 6, 1.0f, 128.0f / 255.0f, 0.0f, 1.0f};
    for (int i = 0; i < 7; ++i) {
        EXPECT_FLOAT_EQ(drawn[i], firstFrom[i]) << i;
        EXPECT_FLOAT_EQ(drawn[7 + i], firstTo[i]) << i;
    }
    EXPECT_FLOAT_EQ(drawn[14 + 5], 1.0f);  // blue of the second line
    EXPECT_FLOAT_EQ(drawn[14 + 3], 0.0f);
    context_->setDebugDraw(nullptr);
}

TEST_F(ScenegraphPhysicsContextDebugTest, RemovedJointTakesItsPendingRequestsAlong)
{
    JointCreateRequest create;
    create.jointId = 7;
    context_->jointCreateQueue_.push_back(create);
    JointLimitRequest limit;
    limit.jointId = 7;
    context_->jointLimitQueue_.push_back(limit);
    limit.jointId = 8;
    context_->jointLimitQueue_.push_back(limit);
    JointFrameRequest frame;
    frame.jointId = 7;
    context_->jointFrameRequestQueue_.push_back(frame);
    context_->removeJoint(7);
    EXPECT_TRUE(context_->jointCreateQueue_.empty());
    ASSERT_EQ(context_->jointLimitQueue_.size(), 1u);
    EXPECT_EQ(context_->jointLimitQueue_[0].jointId, 8);
    EXPECT_TRUE(context_->jointFrameRequestQueue_.empty());
    // Never created: nothing to release.
    EXPECT_TRUE(context_->jointRemovalQueue_.empty());
}

}  // namespace
