// The rigid-body methods of TransformGroup called from Lua against real
// bodies: kinds, mass, collision mask, centre of mass, solver iterations,
// forces and velocities reach the actor at the next physics step.
#include "BindingTestFixture.h"

#include "support/PhysicsActorTestSupport.h"

#include <memory>
#include <string>

using namespace physicstest;

namespace {

// Boxes of half size 0.5 (0.5, 1 for "long", mass 2), one of each kind, and
// a plain group; their ids are the globals of their names. The context
// steps serially so the scene may be read between steps.
class TransformGroupPhysicsScriptFunctionsTest : public BindingTestFixture {
protected:
    // The nodes are all under the root before the root is added to the context. Afterwards each
    // node's name becomes a Lua global holding its id, which lets the scripts below write ball or
    // floor directly.
    void SetUp() override
    {
        BindingTestFixture::SetUp();
        world_ = std::make_unique<PhysicsActorScene>();
        world_->context().parallelMode_ = false;
        const Vector3 half(0.5f, 0.5f, 0.5f);
        floor_ = world_->addBox("floor", Vector3(0, -20, 0), half, PhysicsObject::FLAG_STATIC);
        ball_ = world_->addBox("ball", Vector3(0, 10, 0), half, PhysicsObject::FLAG_DYNAMIC);
        lift_ = world_->addBox("lift", Vector3(5, 10, 0), half, PhysicsObject::FLAG_KINEMATIC);
        long_ = world_->addBox("long", Vector3(10, 10, 0), Vector3(0.5f, 0.5f, 1.0f), PhysicsObject::FLAG_DYNAMIC);
        plain_ = new TransformGroup("plain");
        world_->root()->addChild(plain_);
        world_->context().addNode(world_->root());
        // The casts give the braced list a single element type, since the boxes are Shape pointers
        // and plain_ is a TransformGroup pointer.
        for (TransformGroup* node : {static_cast<TransformGroup*>(floor_), static_cast<TransformGroup*>(ball_),
                                     static_cast<TransformGroup*>(lift_), static_cast<TransformGroup*>(long_), plain_})
            runOk(std::string(node->getName()) + " = " + std::to_string(node->getId()));
    }

    void TearDown() override
    {
        world_.reset();
        BindingTestFixture::TearDown();
    }

    // The queues are applied without simulating.
    void pass()
    {
        // With simulation off, gravity cannot alter a velocity, so tests can compare with the
        // exact values they queued. The flag is set back afterwards so that a later stepFrames
        // simulates again.
        world_->context().simulationEnabled_ = false;
        world_->stepFrames(1);
        world_->context().simulationEnabled_ = true;
    }

    // Reset in TearDown before the base fixture goes; the raw node pointers below must not be used
    // after that.
    std::unique_ptr<PhysicsActorScene> world_;
    Shape* floor_ = nullptr;
    Shape* ball_ = nullptr;
    Shape* lift_ = nullptr;
    Shape* long_ = nullptr;
    TransformGroup* plain_ = nullptr;
};

TEST_F(TransformGroupPhysicsScriptFunctionsTest, RigidBodyTypesByName)
{
    runOk("a = getRigidBodyType(floor) b = getRigidBodyType(ball) c = getRigidBodyType(lift)"
          " d = getRigidBodyType(plain)");
    EXPECT_EQ(text("a"), "Static");
    EXPECT_EQ(text("b"), "Dynamic");
    EXPECT_EQ(text("c"), "Kinematic");
    EXPECT_EQ(text("d"), "NoRigidBody");
}

TEST_F(TransformGroupPhysicsScriptFunctionsTest, SwitchingKindsKeepsOrReplacesTheActor)
{
    // Remembered before the switch, so that the comparison after the step shows whether the actor
    // was kept. Going from dynamic to kinematic only raises a flag on the same body.
    NxActor* actor = actorOf(ball_);
    runOk("setRigidBodyType(ball, 'Kinematic') k = getRigidBodyType(ball)");
    EXPECT_EQ(text("k"), "Kinematic");
    pass();
    EXPECT_EQ(actorOf(ball_), actor);
    EXPECT_TRUE(actor->readBodyFlag(NX_BF_KINEMATIC));

    // Static to dynamic builds a new actor at once (no simulation runs).
    runOk("setRigidBodyType(floor, 'Dynamic') f = getRigidBodyType(floor)");
    EXPECT_EQ(text("f"), "Dynamic");
    ASSERT_NE(actorOf(floor_), nullptr);
    EXPECT_TRUE(actorOf(floor_)->isDynamic());
}

TEST_F(TransformGroupPhysicsScriptFunctionsTest, UnknownKindNamesRemoveTheRigidBody)
{
    const NxU32 actors = world_->scene().getNbActors();
    // The names are case sensitive: 'dynamic' does not match 'Dynamic' and counts as unknown. The
    // body is gone at once, without a step, so the mass reads 0 and the scene has one actor fewer.
    runOk("setRigidBodyType(ball, 'dynamic') t = getRigidBodyType(ball) m = getMass(ball)");
    EXPECT_EQ(text("t"), "NoRigidBody");
    EXPECT_EQ(number("m"), 0);
    EXPECT_EQ(world_->scene().getNbActors(), actors - 1);
}

TEST_F(TransformGroupPhysicsScriptFunctionsTest, MassIsSetThroughTheDensity)
{
    // The long box measures 1 x 1 x 2, a volume of 2, and weighs 2 at density 1. A mass of 6
    // therefore means a density of 3.
    runOk("before = getMass(long) setMass(long, 6) same = getMass(long) p = getMass(plain) s = getMass(floor)");
    EXPECT_NEAR(number("before"), 2.0, 1e-4);
    // Applied at the next step.
    EXPECT_NEAR(number("same"), 2.0, 1e-4);
    EXPECT_EQ(number("p"), 0);
    pass();
    runOk("after = getMass(long)");
    EXPECT_NEAR(number("after"), 6.0, 1e-3);
    runOk("setMass(floor, 6)");
    // A static body ignores the mass, so its stored density stays at 1.
    EXPECT_FLOAT_EQ(rigidBodyOf(floor_)->density_, 1.0f);
}

TEST_F(TransformGroupPhysicsScriptFunctionsTest, CollisionMaskIsStoredForRigidBodiesOnly)
{
    // The getter returns the new mask before any step. The group without a body drops the value
    // and reads 0, while the untouched floor shows 255, the low eight bits set.
    runOk("setCollisionMask(ball, 12) setCollisionMask(plain, 12)"
          " a = getCollisionMask(ball) b = getCollisionMask(plain) c = getCollisionMask(floor)");
    EXPECT_EQ(number("a"), 12);
    EXPECT_EQ(number("b"), 0);
    EXPECT_EQ(number("c"), 255);
    pass();
    // The PhysX shape itself is checked after the step has handed the mask on.
    EXPECT_EQ(actorOf(ball_)->getShapes()[0]->getGroupsMask().bits0, 12u);
}

TEST_F(TransformGroupPhysicsScriptFunctionsTest, CentreOfMassAndSolverIterationsForDynamicBodiesOnly)
{
    // The setter is ignored on the static floor and its getter returns nothing, which leaves sx
    // nil. The ball's centre can be read back before the step.
    runOk("setCenterOfMass(ball, 0.1, 0.2, 0.3) x, y, z = getCenterOfMass(ball)"
          " setCenterOfMass(floor, 1, 1, 1) sx = getCenterOfMass(floor)"
          " setSolverIterationCount(ball, 12) setSolverIterationCount(lift, 12)");
    EXPECT_FLOAT_EQ(number("x"), 0.1f);
    EXPECT_FLOAT_EQ(number("y"), 0.2f);
    EXPECT_FLOAT_EQ(number("z"), 0.3f);
    EXPECT_EQ(typeOf("sx"), "nil");
    pass();
    EXPECT_EQ(actorOf(ball_)->getSolverIterationCount(), 12u);
    // The kinematic box refuses the count. The test does not fix its usual value, only that it did
    // not become 12.
    EXPECT_NE(actorOf(lift_)->getSolverIterationCount(), 12u);
    const NxVec3 centre = actorOf(ball_)->getCMassLocalPosition();
    EXPECT_NEAR(centre.y, 0.2f, 1e-5f);
}

TEST_F(TransformGroupPhysicsScriptFunctionsTest, VelocitiesAreQueuedAndReadFromDynamicBodies)
{
    // The velocity read in the same script is still the old one, because the setters only queue.
    runOk("setLinearVelocity(ball, 1, 2, 3) setAngularVelocity(ball, 0, 4, 0)"
          " x0, y0 = getLinearVelocity(ball)");
    EXPECT_EQ(number("y0"), 0);
    pass();
    runOk("x, y, z = getLinearVelocity(ball) ax, ay, az = getAngularVelocity(ball)"
          " sx = getLinearVelocity(floor) kx = getLinearVelocity(lift) px = getAngularVelocity(plain)");
    EXPECT_FLOAT_EQ(number("x"), 1.0f);
    EXPECT_FLOAT_EQ(number("y"), 2.0f);
    EXPECT_FLOAT_EQ(number("z"), 3.0f);
    EXPECT_NEAR(number("ay"), 4.0, 1e-5);
    // Static, kinematic and bodiless nodes return nil rather than zero, so a script can tell them
    // from a dynamic body at rest.
    EXPECT_EQ(typeOf("sx"), "nil");
    EXPECT_EQ(typeOf("kx"), "nil");
    EXPECT_EQ(typeOf("px"), "nil");
}

TEST_F(TransformGroupPhysicsScriptFunctionsTest, ForceAndImpulseShareOneQueue)
{
    // Local position: an impulse of 3 on the unit-mass ball; world position:
    // a force, felt over the next simulated step only.
    runOk("addImpulse(ball, 0, 3, 0, 0, 0, 0, true) addForce(floor, 0, 3, 0, 0, 0, 0, true)");
    EXPECT_EQ(world_->context().forceQueue_.size(), 2u);
    EXPECT_EQ(world_->context().forceQueue_[0].mode, 1);
    pass();
    runOk("x, y = getLinearVelocity(ball)");
    // The ball is a unit cube of mass 1, so an impulse of 3 changes its velocity by 3. No gravity
    // is mixed in, because pass() does not simulate.
    EXPECT_NEAR(number("y"), 3.0, 1e-4);

    runOk("addForce(ball, 0, 10, 0, 0, 10, 0, false)");
    // The step has emptied the queue, so the new force is entry 0 again. No step follows; only the
    // queued record is checked.
    EXPECT_EQ(world_->context().forceQueue_[0].mode, 0);
    EXPECT_FALSE(world_->context().forceQueue_[0].localPosition);
}

}  // namespace
