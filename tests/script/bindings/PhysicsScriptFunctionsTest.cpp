// The simulation switches called from Lua: they reach the physics context's
// stepping state, and the next physics update follows them.
#include "BindingTestFixture.h"

#include "support/PhysicsActorTestSupport.h"

#include "script/bindings/ScriptingPhysicsReports.h"
#include "support/RecordingLogSink.h"

#include <memory>
#include <string>

using namespace physicstest;

namespace {

// Runs the Lua physics functions against a real physics scene and checks that they change the
// context's state and that the following steps obey it. A script call sets a switch or queues a
// request, and stepFrames carries it out. The derived fixture adds a floor, a trigger and a
// falling ball, and registers the ScriptingPhysicsReports singleton as listener, so that events
// end in Lua tables which the tests read after stepping. Nodes must be added to the context before
// they can take part. The singleton outlives each test, so it is cleared before the scene is
// destroyed.
class PhysicsScriptFunctionsTest : public BindingTestFixture {
protected:
    void SetUp() override
    {
        BindingTestFixture::SetUp();
        world_ = std::make_unique<PhysicsActorScene>();
        context().parallelMode_ = false;
    }

    void TearDown() override
    {
        ScriptingPhysicsReports::getInstance().clear();
        world_.reset();
        BindingTestFixture::TearDown();
    }

    ScenegraphPhysicsContext& context() { return world_->context(); }

    std::unique_ptr<PhysicsActorScene> world_;
};

TEST_F(PhysicsScriptFunctionsTest, SimulatePhysicsSwitchesTheSimulation)
{
    Shape* ball = world_->addBox("ball", Vector3(0, 10, 0), Vector3(0.5f, 0.5f, 0.5f), PhysicsObject::FLAG_DYNAMIC);
    // Actors are made when the root is added to the context, not by addBox. The assert below
    // matters: a ball without an actor would stay at height 10 whether or not the simulation was
    // paused.
    context().addNode(world_->root());
    ASSERT_NE(actorOf(ball), nullptr);

    runOk("simulatePhysics(false)");
    EXPECT_FALSE(context().simulationEnabled_);
    world_->stepFrames(3);
    // Element 13 of the world matrix is the height of the ball.
    EXPECT_FLOAT_EQ(ball->getWorldMatrix().m[13], 10.0f);

    runOk("simulatePhysics(true)");
    EXPECT_TRUE(context().simulationEnabled_);
    world_->stepFrames(3);
    EXPECT_LT(ball->getWorldMatrix().m[13], 10.0f);
}

TEST_F(PhysicsScriptFunctionsTest, ExtraUpdateAddsUpUntilTheNextUpdateSpendsIt)
{
    // The two amounts add up to 75.5, which a float holds exactly. A single frame then uses up the
    // whole sum, not just a part of it.
    runOk("extraUpdatePhysics(50) extraUpdatePhysics(25.5)");
    EXPECT_FLOAT_EQ(context().extraTime_, 75.5f);
    world_->stepFrames(1);
    EXPECT_FLOAT_EQ(context().extraTime_, 0.0f);
}

TEST_F(PhysicsScriptFunctionsTest, TimeScaleIsWrittenAndKeptWithoutANumber)
{
    runOk("simulatePhysicsTimeScale(0.25)");
    EXPECT_FLOAT_EQ(context().timeScale_, 0.25f);
    // A missing argument leaves the scale at 0.25, whereas the 0 further down is a proper value
    // and is stored.
    runOk("simulatePhysicsTimeScale()");
    EXPECT_FLOAT_EQ(context().timeScale_, 0.25f);
    runOk("simulatePhysicsTimeScale(0)");
    EXPECT_FLOAT_EQ(context().timeScale_, 0.0f);
}

// A ball falling through a trigger box onto a floor; the reports go to
// the script functions the way the engine wires them.
class PhysicsCallbackScriptFunctionsTest : public PhysicsScriptFunctionsTest {
protected:
    void SetUp() override
    {
        PhysicsScriptFunctionsTest::SetUp();
        ScriptingPhysicsReports& reports = ScriptingPhysicsReports::getInstance();
        // The base SetUp has to run first, because it creates the world whose context takes these
        // listeners.
        context().addTriggerListener(&reports);
        context().addContactListener(&reports);
        const Vector3 half(0.5f, 0.5f, 0.5f);
        // The floor's top is at 0.5 and the gate spans 2.5 to 3.5. The ball's centre starts at 5,
        // so it enters the gate at about 4, has left it at about 2 and comes to rest near 1, which
        // gives an enter, a leave and then a contact.
        floor_ = world_->addBox("floor", Vector3(0, 0, 0), Vector3(5, 0.5f, 5), PhysicsObject::FLAG_STATIC);
        gate_ = world_->addBox("gate", Vector3(0, 3, 0), Vector3(2, 0.5f, 2),
                               PhysicsObject::FLAG_STATIC | PhysicsObject::FLAG_TRIGGER);
        ball_ = world_->addBox("ball", Vector3(0, 5, 0), half, PhysicsObject::FLAG_DYNAMIC);
        // A node without a rigid body, for the registration that must be refused. It hangs under
        // the root like the boxes.
        plain_ = new TransformGroup("plain");
        world_->root()->addChild(plain_);
        context().addNode(world_->root());
        // Each node's name becomes a Lua global holding its id, so the names must be valid Lua
        // identifiers. The casts give the braced list a single element type.
        for (TransformGroup* node : {static_cast<TransformGroup*>(floor_), static_cast<TransformGroup*>(gate_),
                                     static_cast<TransformGroup*>(ball_), plain_})
            runOk(std::string(node->getName()) + " = " + std::to_string(node->getId()));
        runOk("triggers = {}\n"
              "function onGate(id, other, enter, leave, stay, shape)\n"
              "  triggers[#triggers + 1] = {id = id, other = other, enter = enter, leave = leave, shape = shape}\n"
              "end\n"
              "contacts = {}\n"
              "function onTouch(id, other, started, normal, friction)\n"
              "  contacts[#contacts + 1] = {id = id, other = other, started = started, normal = normal}\n"
              "end\n");
    }

    Shape* floor_ = nullptr;
    Shape* gate_ = nullptr;
    Shape* ball_ = nullptr;
    TransformGroup* plain_ = nullptr;
};

TEST_F(PhysicsCallbackScriptFunctionsTest, TriggerCallsItsFunctionOnEnterAndLeave)
{
    runOk("addTrigger(gate, 'onGate')");
    EXPECT_TRUE(ScriptingPhysicsReports::getInstance().hasTrigger(gate_));
    world_->stepFrames(120);
    // The "triggers[1] and" guards yield nil when no event came, so the script doesn't raise an
    // error and the count check below reports the failure.
    runOk("n = #triggers first = triggers[1] and triggers[1].enter"
          " id = triggers[1] and triggers[1].id other = triggers[1] and triggers[1].other"
          " shape = triggers[1] and triggers[1].shape"
          " left = false for i = 1, #triggers do left = left or triggers[i].leave end");
    // A lower bound, since an enter and a leave are certain but the number of events between them
    // is not.
    ASSERT_GE(number("n"), 2);
    EXPECT_TRUE(boolean("first"));
    EXPECT_TRUE(boolean("left"));
    EXPECT_EQ(number("id"), gate_->getId());
    EXPECT_EQ(number("other"), ball_->getId());
    // A single-shape body is its own shape node.
    EXPECT_EQ(number("shape"), ball_->getId());
}

TEST_F(PhysicsCallbackScriptFunctionsTest, RemovedTriggerCallsNothing)
{
    runOk("addTrigger(gate, 'onGate') removeTrigger(gate)");
    EXPECT_FALSE(ScriptingPhysicsReports::getInstance().hasTrigger(gate_));
    // As many frames as in the test above, where the ball passes the gate, so an empty list is due
    // to the removal.
    world_->stepFrames(120);
    runOk("n = #triggers");
    EXPECT_EQ(number("n"), 0);
}

TEST_F(PhysicsCallbackScriptFunctionsTest, RegistrationsOfTheWrongNodesAreRefused)
{
    RecordingLogSink log;
    // The ball has a body but is no trigger, plain has no body at all, and the last id belongs to
    // no node.
    runOk("addTrigger(ball, 'onGate') addContactReport(plain, 1, 'onTouch') addTrigger(12345678, 'onGate')");
    EXPECT_TRUE(log.contains("Physics: Add trigger callback failed, object ball is not a physics trigger\n"))
        << log.text();
    EXPECT_TRUE(log.contains("Physics: Add contact report callback failed, object plain is not a physics object\n"))
        << log.text();
    EXPECT_FALSE(ScriptingPhysicsReports::getInstance().hasTrigger(ball_));
    EXPECT_FALSE(ScriptingPhysicsReports::getInstance().hasContactReport(plain_));
}

TEST_F(PhysicsCallbackScriptFunctionsTest, ContactReportCallsOnTouchAndStopsWhenRemoved)
{
    runOk("addContactReport(ball, 0, 'onTouch')");
    // The registration waits in the context's queue until a step takes it. After the removal the
    // size is 1 again, not 2, because the steps between have emptied the queue.
    ASSERT_EQ(context().contactReportQueue_.size(), 1u);
    EXPECT_TRUE(context().contactReportQueue_[0].enabled);
    world_->stepFrames(120);
    runOk("n = #contacts started = contacts[1] and contacts[1].started"
          " id = contacts[1] and contacts[1].id other = contacts[1] and contacts[1].other");
    ASSERT_GE(number("n"), 1);
    EXPECT_TRUE(boolean("started"));
    EXPECT_EQ(number("id"), ball_->getId());
    EXPECT_EQ(number("other"), floor_->getId());

    runOk("removeContactReport(ball)");
    ASSERT_EQ(context().contactReportQueue_.size(), 1u);
    EXPECT_FALSE(context().contactReportQueue_[0].enabled);
    EXPECT_FALSE(ScriptingPhysicsReports::getInstance().hasContactReport(ball_));
}

TEST_F(PhysicsCallbackScriptFunctionsTest, FunctionMayDeleteTheOtherNodeOfTheContact)
{
    // The ids are read now because one of the two nodes will be deleted during the steps.
    const int floorId = floor_->getId();
    const int ballId = ball_->getId();
    // Both nodes register the same function, so either may be called first. If it is the ball's,
    // contacts[1] is the floor's id, the floor goes, and later calls for the ball pass 0 as the
    // other node.
    runOk("function crush(id, other) contacts[#contacts + 1] = other delete(other) end"
          " addContactReport(ball, 0, 'crush') addContactReport(floor, 0, 'crush')");
    world_->stepFrames(120);
    runOk("n = #contacts first = contacts[1] later = 0 for i = 2, #contacts do later = later + contacts[i] end");
    // Whichever function ran first deleted the other node: that node's own
    // function was not called, and later events name no node for it.
    ASSERT_GE(number("n"), 1);
    const int first = static_cast<int>(number("first"));
    EXPECT_TRUE(first == floorId || first == ballId) << first;
    EXPECT_EQ(number("later"), 0);
    // The scene is searched by name, because one of floor_ and ball_ now points to a deleted node.
    const bool floorGone = world_->root()->findChild("floor") == nullptr;
    const bool ballGone = world_->root()->findChild("ball") == nullptr;
    EXPECT_NE(floorGone, ballGone);
    EXPECT_EQ(floorGone, first == floorId);
    floor_ = nullptr;
    ball_ = nullptr;
}

}  // namespace
