// Joints from Lua against a real physics scene: the JointConstructor
// builder, the changes to script joints by index, the drive of a scene-file
// joint node and the scene-file loader's joint hook.
#include "BindingTestFixture.h"

#include "physics/IJointBreakReport.h"
#include "support/PhysicsActorTestSupport.h"
#include "physics/PhysicsJointObject.h"
#include "platform/physx/NxD6Joint.h"
#include "scenefile/OxsLoader.h"
#include "scenefile/OxsPhysicsDesc.h"
#include "script/bindings/SceneFileScriptFunctions.h"
#include "support/RecordingLogSink.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using namespace physicstest;

namespace {

// A dynamic 1 kg box "body" at (0, 2, 0) and a plain group "frame" there;
// their ids are the Lua globals of their names. Serial stepping.
class JointScriptFunctionsTest : public BindingTestFixture {
protected:
    void SetUp() override
    {
        BindingTestFixture::SetUp();
        world_ = std::make_unique<PhysicsActorScene>();
        world_->context().parallelMode_ = false;
        body_ = world_->addBox("body", Vector3(0, 2, 0), Vector3(0.5f, 0.5f, 0.5f), PhysicsObject::FLAG_DYNAMIC);
        frame_ = new TransformGroup("frame");
        frame_->setTranslation(Vector3(0, 2, 0));
        world_->root()->addChild(frame_);
        world_->context().addNode(world_->root());
        runOk("body = " + std::to_string(body_->getId()) + " frame = " + std::to_string(frame_->getId()) +
              " root = " + std::to_string(world_->root()->getId()));
    }

    void TearDown() override
    {
        world_->context().setJointBreakListener(nullptr);
        world_.reset();
        BindingTestFixture::TearDown();
    }

    void pass()
    {
        world_->context().simulationEnabled_ = false;
        world_->stepFrames(1);
        world_->context().simulationEnabled_ = true;
    }

    NxD6JointDesc descOf(int id)
    {
        NxD6JointDesc desc;
        world_->context().joints_.at(id)->isD6Joint()->saveToDesc(desc);
        return desc;
    }

    // Lua: j = a joint from body to root (the world) framed at "frame".
    void buildLuaJoint(const std::string& extra = "")
    {
        runOk("b = JointConstructor.new() b:setActors(body, root) b:setJointTransforms(frame, frame) " + extra +
              " j = b:finalize()");
    }

    std::unique_ptr<PhysicsActorScene> world_;
    Shape* body_ = nullptr;
    TransformGroup* frame_ = nullptr;
};

TEST_F(JointScriptFunctionsTest, BuilderNeedsItsNodesAndGivesNewIndices)
{
    runOk("a = JointConstructor.new():finalize()");
    EXPECT_EQ(number("a"), 0);
    // An id that names no node is refused like a missing one.
    runOk("c = JointConstructor.new() c:setActors(body, 99999) c:setJointTransforms(frame, frame) n = c:finalize()");
    EXPECT_EQ(number("n"), 0);

    buildLuaJoint();
    runOk("j2 = b:finalize()");
    EXPECT_EQ(number("j"), 1);
    EXPECT_EQ(number("j2"), 2);
    EXPECT_TRUE(world_->context().joints_.empty());  // made at the next step
    pass();
    ASSERT_EQ(world_->context().joints_.size(), 2u);
    const NxD6JointDesc desc = descOf(1);
    EXPECT_EQ(desc.xMotion, NX_D6JOINT_MOTION_LOCKED);
    EXPECT_EQ(desc.yMotion, NX_D6JOINT_MOTION_LOCKED);
    EXPECT_EQ(desc.zMotion, NX_D6JOINT_MOTION_LOCKED);
    EXPECT_EQ(desc.twistMotion, NX_D6JOINT_MOTION_FREE);
    EXPECT_EQ(desc.swing1Motion, NX_D6JOINT_MOTION_FREE);
    EXPECT_EQ(desc.swing2Motion, NX_D6JOINT_MOTION_FREE);
    // The body hangs in place.
    world_->stepFrames(30);
    EXPECT_NEAR(actorOf(body_)->getGlobalPosition().y, 2.0f, 0.05f);
}

// A builder record given the other builder's metatable: every method of
// that class refuses it with a line (none writes into it as if it were its
// own), and under its own metatable again it builds as before.
TEST_F(JointScriptFunctionsTest, ABuilderUnderTheOtherBuildersMetatableIsRefused)
{
    struct Case {
        const char* record;     // the class whose new() made the record
        const char* metatable;  // the class whose metatable it is given
        const char* call;       // a method of the metatable's class
    };
    const Case cases[] = {
        {"JointConstructor", "FoliageConstructor", "r:setDensityMap('maps/field.png')"},
        {"JointConstructor", "FoliageConstructor", "r:setPlantThreshold(0.5)"},
        {"JointConstructor", "FoliageConstructor", "r:setCellSize(3, 8)"},
        {"JointConstructor", "FoliageConstructor", "r:setFoliageSize(1, 2, 3)"},
        {"JointConstructor", "FoliageConstructor", "r:finalize('grass', root)"},
        {"FoliageConstructor", "JointConstructor", "r:setActors(body, root)"},
        {"FoliageConstructor", "JointConstructor", "r:setJointTransforms(frame, frame)"},
        {"FoliageConstructor", "JointConstructor", "r:setBreakable(5, 5)"},
        {"FoliageConstructor", "JointConstructor", "r:setRotationLimit(1, -1, 1)"},
        {"FoliageConstructor", "JointConstructor", "r:setTranslationLimit(1, true, -1, 1)"},
        {"FoliageConstructor", "JointConstructor", "r:setEnableCollision(true)"},
        {"FoliageConstructor", "JointConstructor", "r:finalize()"},
    };
    for (const Case& c : cases) {
        RecordingLogSink log;
        const std::string record = c.record, metatable = c.metatable;
        runOk("r = " + record + ".new()\n"
              "own = debug.getmetatable(r)\n"
              "debug.setmetatable(r, debug.getmetatable(" + metatable + ".new()))\n"
              "result = " + c.call + "\n"
              "debug.setmetatable(r, own)");
        EXPECT_EQ(typeOf("result"), "nil") << c.call;
        EXPECT_TRUE(log.contains(": the value is a " + record + " record, not a " + metatable + " one\n"))
            << c.call << "\n" << log.text();
    }
    runOk("r = JointConstructor.new()\n"
          "debug.setmetatable(r, debug.getmetatable(FoliageConstructor.new()))\n"
          "r:setCellSize(3, 8) r:setFoliageSize(1, 2, 3) r:finalize('grass', root)\n"
          "debug.setmetatable(r, debug.getmetatable(JointConstructor.new()))\n"
          "r:setActors(body, root) r:setJointTransforms(frame, frame) j = r:finalize()\n"
          "r = nil collectgarbage() collectgarbage()");
    EXPECT_EQ(typeOf("j"), "number");
    pass();
    EXPECT_EQ(world_->context().joints_.count(static_cast<int>(number("j"))), 1u);
}

TEST_F(JointScriptFunctionsTest, BuilderLimitsReachTheJoint)
{
    RecordingLogSink log;
    buildLuaJoint("b:setRotationLimit(0, -0.5, 0.5) b:setRotationLimit(2, 0.2, 0.2) "
                  "b:setTranslationLimit(1, false, 0, 0) b:setRotationLimit(7, 1, 2) b:setTranslationLimit(-1, false, 0, 0)");
    pass();
    const NxD6JointDesc desc = descOf(static_cast<int>(number("j")));
    EXPECT_EQ(desc.twistMotion, NX_D6JOINT_MOTION_LIMITED);
    EXPECT_FLOAT_EQ(desc.twistLimit.low.value, -0.5f);
    EXPECT_FLOAT_EQ(desc.twistLimit.high.value, 0.5f);
    EXPECT_EQ(desc.swing2Motion, NX_D6JOINT_MOTION_LOCKED);
    EXPECT_EQ(desc.yMotion, NX_D6JOINT_MOTION_FREE);
    EXPECT_EQ(desc.xMotion, NX_D6JOINT_MOTION_LOCKED);
    // The axes outside 0..2 say so.
    EXPECT_TRUE(log.contains("Error: JointConstructor:setRotationLimit, axis 7 must be 0, 1 or 2\n")) << log.text();
    EXPECT_TRUE(log.contains("Error: JointConstructor:setTranslationLimit, axis -1 must be 0, 1 or 2\n"))
        << log.text();
}

// A limit that is not a number on an axis the joint limits leaves nothing
// to build a joint from: the joint is refused (one line, index 0, no joint)
// and the two bodies 3 m apart stay apart, where a bound put in its place
// would pull them together. A value the joint does not use (the bounds of
// a free axis) refuses nothing; a break limit that is not a number has its
// default (never breaks), logged as replaced, and the joint is made.
TEST_F(JointScriptFunctionsTest, ABoundThatIsNoNumberRefusesTheJointAndABreakLimitTakesItsDefault)
{
    const char* refused = "Physics: addJoint refused for object body, the ";
    struct Case {
        const char* name;
        const char* setup;
        const char* logged;  // the one line
        bool made;
    };
    const Case cases[] = {
        {"translation low NaN", "b:setTranslationLimit(0, true, 0/0, 1)",
         "translation bound is not a finite number in range\n", false},
        {"translation high infinite", "b:setTranslationLimit(2, true, -1, 1/0)",
         "translation bound is not a finite number in range\n", false},
        {"rotation low NaN", "b:setRotationLimit(1, 0/0, 0.5)", "angle is not a finite number in range\n", false},
        {"the bounds of a free axis NaN", "b:setTranslationLimit(0, false, 0/0, 0/0)", nullptr, true},
        {"break force NaN", "b:setTranslationLimit(0, false, 0, 0) b:setBreakable(0/0, 5)",
         "Physics: addJoint for object body: break limit nan is not a finite number, replaced by the default "
         "(never breaks)\n",
         true},
    };
    Shape* other = world_->addBox("other", Vector3(3, 2, 0), Vector3(0.5f, 0.5f, 0.5f), PhysicsObject::FLAG_DYNAMIC);
    TransformGroup* otherFrame = new TransformGroup("otherFrame");
    otherFrame->setTranslation(Vector3(3, 2, 0));
    world_->root()->addChild(otherFrame);
    world_->context().addNode(other);
    ASSERT_NE(actorOf(other), nullptr);
    world_->scene().setGravity(NxVec3(0, 0, 0));
    runOk("other = " + std::to_string(other->getId()) + " otherFrame = " + std::to_string(otherFrame->getId()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingLogSink log;
        runOk(std::string("b = JointConstructor.new() b:setActors(body, other) b:setJointTransforms(frame, "
                          "otherFrame) ") + c.setup + " j = b:finalize()");
        const int id = static_cast<int>(number("j"));
        pass();
        world_->stepFrames(60);
        const float apart = std::fabs(actorOf(other)->getGlobalPosition().x - actorOf(body_)->getGlobalPosition().x);
        EXPECT_NEAR(apart, 3.0f, 0.01f);
        if (c.made) {
            ASSERT_NE(id, 0);
            ASSERT_EQ(world_->context().joints_.count(id), 1u);
            EXPECT_EQ(world_->context().joints_.at(id)->getState(), NX_JS_SIMULATING);
            EXPECT_FALSE(log.contains("refused")) << log.text();
            runOk("removeJoint(" + std::to_string(id) + ")");
            pass();
        } else {
            EXPECT_EQ(id, 0);
            EXPECT_TRUE(world_->context().joints_.empty());
            EXPECT_TRUE(log.contains(std::string(refused) + c.logged)) << log.text();
            EXPECT_EQ(log.text().find("addJoint"), log.text().rfind("addJoint")) << "one line\n" << log.text();
        }
        if (c.made && c.logged)
            EXPECT_TRUE(log.contains(c.logged)) << log.text();
    }
}

TEST_F(JointScriptFunctionsTest, LimitFrameAndRemovalByIndex)
{
    buildLuaJoint();
    pass();
    const int id = static_cast<int>(number("j"));
    TransformGroup* other = new TransformGroup("other");
    other->setTranslation(Vector3(0, 3, 0));
    world_->root()->addChild(other);
    runOk("other = " + std::to_string(other->getId()));

    runOk("setJointRotationLimit(j, 1, true, -0.4, 0.4) setJointTranslationLimit(j, 0, true, -1, 1) "
          "setJointFrame(j, 0, other) setJointRotationLimit(12345, 0, true, 0, 1)");
    pass();
    NxD6JointDesc desc = descOf(id);
    EXPECT_EQ(desc.swing1Motion, NX_D6JOINT_MOTION_LIMITED);
    EXPECT_FLOAT_EQ(desc.swing1Limit.value, 0.4f);
    EXPECT_EQ(desc.xMotion, NX_D6JOINT_MOTION_LIMITED);
    EXPECT_FLOAT_EQ(desc.linearLimit.value, 1.0f);
    EXPECT_NEAR(desc.localAnchor[0].y, 1.0f, 1e-4f);  // 1 above the body, in its frame

    {
        RecordingLogSink log;
        runOk("setJointFrame(j, 2, other) setJointFrame(j, -1, other)");
        EXPECT_EQ(log.text(), "Error: setJointFrame, actor must be 0 or 1\n"
                              "Error: setJointFrame, actor must be 0 or 1\n");
        EXPECT_TRUE(world_->context().jointFrameRequestQueue_.empty());
    }

    runOk("removeJoint(j)");
    pass();
    EXPECT_EQ(world_->context().joints_.count(id), 0u);
    EXPECT_EQ(world_->scene().getNbJoints(), 0u);
}

TEST_F(JointScriptFunctionsTest, BreakableLuaJointReportsItsIndex)
{
    RecordingBreakReport report;
    world_->context().setJointBreakListener(&report);
    buildLuaJoint("b:setBreakable(1, 100000)");
    world_->stepFrames(30);
    ASSERT_EQ(report.broken_.size(), 1u);
    EXPECT_EQ(report.broken_[0], reinterpret_cast<void*>(static_cast<intptr_t>(number("j"))));
    EXPECT_LT(actorOf(body_)->getGlobalPosition().y, 1.8f);
    world_->context().setJointBreakListener(nullptr);
}

TEST_F(JointScriptFunctionsTest, SceneFileJointFromTheLoaderHookIsDrivenFromLua)
{
    SceneFileScriptFunctions::installLoaderHooks();
    ASSERT_NE(OxsLoader::hooks().applyJoint, nullptr);

    // A joint node under the root with a dynamic child box: a joint to the world.
    TransformGroup* hinge = new TransformGroup("hinge");
    hinge->setTranslation(Vector3(5, 2, 0));
    giveRigidBody(hinge, PhysicsObject::FLAG_STATIC);  // replaced by the joint
    Shape* wheel = makeBoxShape("wheel", Vector3(0, 0, 0), Vector3(0.5f, 0.5f, 0.5f));
    giveRigidBody(wheel, PhysicsObject::FLAG_DYNAMIC);
    hinge->addChild(wheel);

    OxsJointDesc desc;
    desc.flags = OxsJointDesc::FLAG_X_AXIS_DRIVE | OxsJointDesc::FLAG_BREAKABLE;
    desc.changedMask = OxsJointDesc::MASK_DRIVE_SPRING | OxsJointDesc::MASK_BREAK_FORCE |
                       OxsJointDesc::MASK_ROTATION_LIMIT | OxsJointDesc::MASK_TRANSLATION_LIMIT;
    desc.driveSpring = 7.0f;
    desc.breakForce = 50000.0f;
    for (int axis = 0; axis < 3; ++axis) {
        desc.translationLimitSet[axis] = true;
        desc.rotationLimitSet[axis] = axis != 0;  // swings locked at 0..0, twist free
    }
    OxsLoader::hooks().applyJoint(hinge, desc);
    PhysicsJointObject* joint = dynamic_cast<PhysicsJointObject*>(hinge->getPhysicsObject());
    ASSERT_NE(joint, nullptr);
    EXPECT_EQ(joint->flags_, PhysicsObject::FLAG_JOINT | OxsJointDesc::FLAG_X_AXIS_DRIVE |
                                 OxsJointDesc::FLAG_BREAKABLE);
    EXPECT_EQ(joint->changed_, desc.flags | desc.changedMask);
    EXPECT_FLOAT_EQ(joint->driveSpring_, 7.0f);
    EXPECT_FLOAT_EQ(joint->breakForce_, 50000.0f);
    EXPECT_FLOAT_EQ(joint->breakTorque_, 100000.0f);
    EXPECT_TRUE(joint->rotationLimited_[1]);
    EXPECT_FALSE(joint->rotationLimited_[0]);

    // Under a group of its own: no rigid sibling, so the joint holds the
    // wheel to the world.
    TransformGroup* holder = new TransformGroup("holder");
    world_->root()->addChild(holder);
    holder->addChild(hinge);
    world_->context().addNode(holder);
    ASSERT_NE(joint->getJoint(), nullptr);
    NxD6JointDesc made;
    joint->getJoint()->saveToDesc(made);
    EXPECT_FLOAT_EQ(made.maxForce, 50000.0f);
    EXPECT_EQ(made.swing1Motion, NX_D6JOINT_MOTION_LOCKED);
    EXPECT_EQ(made.twistMotion, NX_D6JOINT_MOTION_FREE);

    runOk("setJointDrive(" + std::to_string(hinge->getId()) + ", 0, 2, 0, 0)");
    world_->stepFrames(60);
    EXPECT_NEAR(std::fabs(actorOf(wheel)->getAngularVelocity().x), 2.0f, 0.3f);
    EXPECT_NEAR(actorOf(wheel)->getGlobalPosition().y, 2.0f, 0.05f);
}

}  // namespace
