// Joints in a real physics scene: scene-file joint nodes between the bodies
// around them (hinges, limits, drives, breaking, world anchors following the
// node) and the context's script joints by id (limits, frames, removal).
#include "support/PhysicsActorTestSupport.h"
#include "support/RecordingLogSink.h"

#include "physics/IJointBreakReport.h"
#include "physics/PhysicsJointObject.h"

#include "base/math/MathUtil.h"
#include "platform/physx/NxD6Joint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>
#include <ostream>

using namespace physicstest;

namespace {

// Builds small scenes of boxes and joints, runs them in a real physics scene at 60 frames a
// second, and checks both the descriptor read back from the SDK joint and where the bodies end up.
// Scene-file joints take their settings from the joint object first and are made when the root is
// added to the context. Script joints get an id at once and are made by the next pass, which also
// carries out queued limit and frame requests. Tests that go through a table start each row in a
// fresh world.
Vector3 worldPosition(RawTransformGroup* node)
{
    const Matrix4& m = node->getWorldMatrix();
    return Vector3(m.m[12], m.m[13], m.m[14]);
}

float distance(const Vector3& a, const Vector3& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

class PhysicsJointTest : public ::testing::Test {
protected:
    // With parallel mode off, a node's move reaches its joint at once. Tests that need a queued
    // move or a step still running turn the mode on themselves.
    void SetUp() override
    {
        world_ = std::make_unique<PhysicsActorScene>();
        world_->context().parallelMode_ = false;
    }

    // A failed ASSERT leaves the test before its own unhooking, and the break report it registered
    // is a local that is gone by now. The listener is therefore cleared before the world is torn
    // down.
    void TearDown() override
    {
        world_->context().setJointBreakListener(nullptr);
        world_.reset();
    }

    // A joint node at a local position below parent (the root by default).
    PhysicsJointObject* addJointNode(const char* name, const Vector3& position, TransformGroup* parent = nullptr)
    {
        TransformGroup* node = new TransformGroup(name);
        node->setTranslation(position);
        PhysicsJointObject* object = new PhysicsJointObject(node);
        // The returned pointer is for changing settings and reading the joint. The tests do not
        // delete this object themselves; deleting its node is what releases the joint.
        node->setPhysicsObject(object);
        (parent != nullptr ? parent : world_->root())->addChild(node);
        return object;
    }

    // A static base at (0, 5, 0), a joint node 1 below it and a small dynamic
    // door 1 along z from the joint: gravity swings the door about x.
    PhysicsJointObject* buildHinge()
    {
        base_ = world_->addBox("base", Vector3(0, 5, 0), Vector3(0.5f, 0.5f, 0.5f), PhysicsObject::FLAG_STATIC);
        // The joint node sits between the two boxes in the tree, base above and door below, which
        // is how the joint finds its two bodies. In world terms the anchor is (0, 5 - 1, 0) = (0,
        // 4, 0) and the door starts at (0, 4, 1).
        PhysicsJointObject* joint = addJointNode("hinge", Vector3(0, -1, 0), base_);
        door_ = world_->addBox("door", Vector3(0, 0, 1), Vector3(0.25f, 0.25f, 0.25f), PhysicsObject::FLAG_DYNAMIC,
                               joint->node_);
        // A limited axis whose bounds stay at 0..0 is locked, so the door cannot slide off the
        // anchor. Rotation 0 is left unlimited below, which makes the twist about x the only
        // motion.
        for (int axis = 0; axis < 3; ++axis)
            joint->translationLimited_[axis] = true;
        joint->rotationLimited_[1] = joint->rotationLimited_[2] = true;  // 0..0: locked swings
        return joint;
    }

    // The rigid body's joint to the world: a joint node at the origin with a
    // 1 kg box below it, every axis locked unless the test frees it.
    PhysicsJointObject* buildWorldJoint(const Vector3& position)
    {
        // The node hangs under the root with no body above or beside it, so side 0 of the joint is
        // the world and side 1 the box. Tests read the world anchor from localAnchor[0] for that
        // reason.
        PhysicsJointObject* joint = addJointNode("anchor", position);
        body_ = world_->addBox("body", Vector3(0, 0, 0), Vector3(0.5f, 0.5f, 0.5f), PhysicsObject::FLAG_DYNAMIC,
                               joint->node_);
        // A test that wants an axis free must clear its flag after this returns and before
        // addNode, because the joint is built from the settings at that point.
        for (int axis = 0; axis < 3; ++axis)
            joint->translationLimited_[axis] = joint->rotationLimited_[axis] = true;
        return joint;
    }

    // A fresh world for the next case of a table.
    void restart()
    {
        world_->context().setJointBreakListener(nullptr);
        // The explicit reset destroys the old world before the new one is built. The assignment
        // alone would build the new world while the old one still lived.
        world_.reset();
        world_ = std::make_unique<PhysicsActorScene>();
        world_->context().parallelMode_ = false;
    }

    // Runs one frame with simulation switched off: queued joint work is carried out but no time
    // passes for the bodies. A test can then look at a new joint before gravity has acted on it.
    void pass()
    {
        world_->context().simulationEnabled_ = false;
        world_->stepFrames(1);
        world_->context().simulationEnabled_ = true;
    }

    // Script joint between a body and the world with the builder's defaults
    // (free rotation, translation locked to 0..0).
    int addScriptJoint(RawTransformGroup* node0, RawTransformGroup* node1, const Vector3& anchor,
                       bool breakable = false, float maxForce = 0.0f)
    {
        // Both sides get the same anchor and axes, given in world coordinates. A box at (0, 2, 0)
        // anchored at (0, 2, 0) therefore stays where it is instead of being pulled by an offset.
        const bool rotationLimited[3] = {false, false, false};
        const float zero[3] = {0, 0, 0};
        const bool translationLimited[3] = {true, true, true};
        const Vector3 x(1, 0, 0), y(0, 1, 0);
        return world_->context().addJoint(node0, node1, anchor, x, y, anchor, x, y, rotationLimited, zero, zero,
                                          translationLimited, zero, zero, breakable, maxForce, 1000000.0f, false);
    }

    // Returns a copy of the joint's settings as they are now, so a test must call it again after
    // each change. The joint has to be a D6 joint, as isD6Joint gives null for any other kind.
    NxD6JointDesc descOf(NxJoint* joint)
    {
        NxD6JointDesc desc;
        joint->isD6Joint()->saveToDesc(desc);
        return desc;
    }

    std::unique_ptr<PhysicsActorScene> world_;
    // These three are borrowed pointers into the world's scene graph. They go stale when world_ is
    // reset and must be set again by the next build.
    Shape* base_ = nullptr;
    Shape* door_ = nullptr;
    Shape* body_ = nullptr;
};

TEST_F(PhysicsJointTest, HingeHoldsTheDoorOnItsAnchorUnderGravity)
{
    PhysicsJointObject* joint = buildHinge();
    world_->context().addNode(world_->root());
    ASSERT_NE(joint->getJoint(), nullptr);
    NxActor* actors[2] = {nullptr, nullptr};
    joint->getJoint()->getActors(&actors[0], &actors[1]);
    EXPECT_EQ(actors[0], actorOf(base_));
    EXPECT_EQ(actors[1], actorOf(door_));
    EXPECT_EQ(joint->getJoint()->userData, static_cast<void*>(joint->node_));
    // Making the joint uses up the change bits; none may be left over for a later pass to apply
    // again.
    EXPECT_EQ(joint->changed_, 0u);

    const Vector3 anchor(0, 4, 0);
    // After 90 frames, or 1.5 s, the door must still be 1 from the anchor, so the hinge held. A
    // height under 3.7 means a drop of more than 0.3, a swing of over 17 degrees.
    world_->stepFrames(90);
    const Vector3 door = worldPosition(door_);
    EXPECT_NEAR(distance(door, anchor), 1.0f, 0.05f);
    EXPECT_LT(door.y, 3.7f);               // it swung down about the hinge...
    EXPECT_NEAR(door.x, 0.0f, 0.05f);      // ...in the plane of the hinge's swing
}

TEST_F(PhysicsJointTest, TwistLimitStopsTheSwing)
{
    PhysicsJointObject* joint = buildHinge();
    joint->rotationLimited_[0] = true;
    // The joint object takes degrees while the SDK descriptor holds radians, so 30 must come back
    // as 30 * 0.017453292, about 0.5236.
    joint->rotationMin_[0] = -30.0f;
    joint->rotationMax_[0] = 30.0f;
    world_->context().addNode(world_->root());
    ASSERT_NE(joint->getJoint(), nullptr);
    const NxD6JointDesc desc = descOf(joint->getJoint());
    EXPECT_EQ(desc.twistMotion, NX_D6JOINT_MOTION_LIMITED);
    EXPECT_NEAR(desc.twistLimit.high.value, 30.0f * 0.017453292f, 1e-5f);
    EXPECT_EQ(desc.swing1Motion, NX_D6JOINT_MOTION_LOCKED);
    EXPECT_EQ(desc.xMotion, NX_D6JOINT_MOTION_LOCKED);

    world_->stepFrames(120);
    const Vector3 door = worldPosition(door_);
    // At radius 1 the drop below the anchor is the sine of the swing: a door at y 3.5 gives
    // asin(0.5) = 30 degrees. The clamp keeps a radius slightly over 1 from turning the result
    // into NaN.
    const float below = std::asin(std::min(1.0f, std::max(-1.0f, 4.0f - door.y))) / 0.017453292f;
    // The band around 30 leaves room for the door to press past the limit a little or bounce back
    // from it.
    EXPECT_GT(below, 15.0f);
    EXPECT_LT(below, 38.0f);
}

TEST_F(PhysicsJointTest, NoBodyAroundTheNodeMakesNoJoint)
{
    PhysicsJointObject* joint = addJointNode("lonely", Vector3(0, 0, 0));
    // A change is left pending on purpose: it must be cleared even though there is no joint to
    // apply it to.
    joint->changed_ = PhysicsJointObject::CHANGED_BREAK_FORCE;
    world_->context().addNode(world_->root());
    EXPECT_EQ(joint->getJoint(), nullptr);
    EXPECT_EQ(joint->changed_, 0u);
    EXPECT_EQ(world_->scene().getNbJoints(), 0u);
}

TEST_F(PhysicsJointTest, WorldJointFollowsItsNodeWhenMoved)
{
    PhysicsJointObject* joint = buildWorldJoint(Vector3(0, 2, 0));
    world_->context().addNode(world_->root());
    ASSERT_NE(joint->getJoint(), nullptr);
    // The world side has no actor, so its local anchor is in world coordinates and starts at the
    // node's own height.
    EXPECT_NEAR(descOf(joint->getJoint()).localAnchor[0].y, 2.0f, 1e-5f);

    // No step runs: the world side is re-anchored at once.
    joint->node_->setTranslation(Vector3(3, 2, 0));
    const NxD6JointDesc desc = descOf(joint->getJoint());
    EXPECT_NEAR(desc.localAnchor[0].x, 3.0f, 1e-5f);
    EXPECT_FALSE(joint->framesPending_);
    world_->stepFrames(60);
    EXPECT_NEAR(actorOf(body_)->getGlobalPosition().x, 3.0f, 0.05f);
    EXPECT_NEAR(actorOf(body_)->getGlobalPosition().y, 2.0f, 0.05f);

    // In parallel mode the move waits for the pass, coalesced.
    world_->context().parallelMode_ = true;
    joint->node_->setTranslation(Vector3(4, 2, 0));
    joint->node_->setTranslation(Vector3(5, 2, 0));
    EXPECT_TRUE(joint->framesPending_);
    // Two moves leave a single queue entry, and the pass uses the node's last position: the anchor
    // ends at x 5, not 4.
    EXPECT_EQ(world_->context().jointFrameQueue_.size(), 1u);
    world_->context().parallelMode_ = false;
    pass();
    EXPECT_NEAR(descOf(joint->getJoint()).localAnchor[0].x, 5.0f, 1e-5f);
}

TEST_F(PhysicsJointTest, DrivesTurnTheBody)
{
    struct Case {
        bool positionDrive;
        float angle;
        Vector3 axis;
    };
    // In the velocity row the vector is the rate itself, 3 rad/s about x. In the position row it
    // only gives the axis, and its length of 2 does not scale the 90 degrees.
    const Case cases[] = {{false, 0.0f, Vector3(3, 0, 0)}, {true, 90.0f, Vector3(2, 0, 0)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.positionDrive ? "position drive" : "velocity drive");
        restart();
        PhysicsJointObject* joint = buildWorldJoint(Vector3(0, 2, 0));
        joint->rotationLimited_[0] = false;  // twist free
        joint->flags_ |= PhysicsJointObject::FLAG_X_AXIS_DRIVE;
        if (c.positionDrive)
            joint->flags_ |= PhysicsJointObject::FLAG_POSITION_DRIVE;
        joint->driveSpring_ = 20.0f;
        joint->driveDamping_ = 2.0f;
        world_->context().addNode(world_->root());
        ASSERT_NE(joint->getJoint(), nullptr);
        world_->context().enqueueJointDrive(joint->node_, c.angle, c.axis);
        world_->stepFrames(180);
        const NxMat34 pose = actorOf(body_)->getGlobalPose();
        // The body's y axis turned about x: its angle from world y.
        const NxVec3 yAxis = pose.M.getColumn(1);
        // The acos gives an angle from 0 to 180 without a sign, so it tells how far the body has
        // turned but not which way. The right-hand rule test further down checks the sign.
        const float turned = std::acos(std::min(1.0f, std::max(-1.0f, yAxis.y))) / 0.017453292f;
        if (c.positionDrive) {
            EXPECT_NEAR(turned, 90.0f, 8.0f);
            EXPECT_NEAR(actorOf(body_)->getAngularVelocity().x, 0.0f, 0.3f);
        } else {
            // The rate about the joint's x axis (the physics layer decides
            // the sense of the relative velocity).
            EXPECT_NEAR(std::fabs(actorOf(body_)->getAngularVelocity().x), 3.0f, 0.3f);
            EXPECT_NEAR(actorOf(body_)->getAngularVelocity().y, 0.0f, 0.1f);
            // 180 frames at 3 rad/s make about 9 rad, or 516 degrees, which the acos folds to
            // about 156. The check asks only for a clear turn, since the folded value says little
            // about the total.
            EXPECT_GT(turned, 10.0f);
        }
    }
}

TEST_F(PhysicsJointTest, BreakingAboveTheForceReportsTheJoint)
{
    struct Case {
        float breakForce;
        bool breaks;
    };
    // The load is the weight of the box, which lies between the two limits, so the same scene
    // breaks at 1 and holds at 1000. The torque limit is kept high so that the force alone
    // decides.
    for (const Case& c : {Case{1.0f, true}, Case{1000.0f, false}}) {
        SCOPED_TRACE(c.breakForce);
        restart();
        RecordingBreakReport report;
        world_->context().setJointBreakListener(&report);
        PhysicsJointObject* joint = buildWorldJoint(Vector3(0, 2, 0));
        joint->flags_ |= PhysicsJointObject::FLAG_BREAKABLE;
        joint->breakForce_ = c.breakForce;
        joint->breakTorque_ = 1000.0f;
        world_->context().addNode(world_->root());
        ASSERT_NE(joint->getJoint(), nullptr);
        world_->stepFrames(60);
        if (c.breaks) {
            ASSERT_EQ(report.broken_.size(), 1u);
            // The listener is handed the joint's userData, which for a scene-file joint is its
            // node.
            EXPECT_EQ(report.broken_[0], static_cast<void*>(joint->node_));
            EXPECT_EQ(joint->getJoint()->getState(), NX_JS_BROKEN);
            EXPECT_LT(actorOf(body_)->getGlobalPosition().y, 0.5f);  // fell freely
            // A broken joint is left alone by frame updates.
            joint->node_->setTranslation(Vector3(1, 2, 0));
            EXPECT_EQ(joint->getJoint()->getState(), NX_JS_BROKEN);
        } else {
            EXPECT_TRUE(report.broken_.empty());
            EXPECT_NEAR(actorOf(body_)->getGlobalPosition().y, 2.0f, 0.05f);
        }
        // The report is destroyed at the end of this round while the world lives on until the next
        // restart, so it has to be unhooked here.
        world_->context().setJointBreakListener(nullptr);
    }
}

TEST_F(PhysicsJointTest, AListenerAskingForReleaseLeavesTheJointWithItsOwner)
{
    RecordingBreakReport report;
    // Answering true asks for the joint to be released when it breaks. The joint object still
    // holds a pointer to it, so the joint must stay in the scene, broken, until that owner lets it
    // go.
    report.answer_ = true;
    world_->context().setJointBreakListener(&report);
    PhysicsJointObject* joint = buildWorldJoint(Vector3(0, 2, 0));
    joint->flags_ |= PhysicsJointObject::FLAG_BREAKABLE;
    joint->breakForce_ = 1.0f;
    joint->breakTorque_ = 1000.0f;
    world_->context().addNode(world_->root());
    world_->stepFrames(60);
    ASSERT_EQ(report.broken_.size(), 1u);
    ASSERT_NE(joint->getJoint(), nullptr);
    EXPECT_EQ(joint->getJoint()->getState(), NX_JS_BROKEN);
    EXPECT_EQ(world_->scene().getNbJoints(), 1u);
    // The owner releases it: once, without touching a freed joint.
    delete joint->node_;
    EXPECT_EQ(world_->scene().getNbJoints(), 0u);
    world_->context().setJointBreakListener(nullptr);
}

TEST_F(PhysicsJointTest, ABrokenJointsBoxLandsOnTheGroundItWasJoinedTo)
{
    // A static plate named Ground whose top is at y 0 and a 1 m box held 2 m
    // above it by a joint that breaks under the box's own weight. Once free,
    // the box rests on the plate at y 0.5 whatever the joint held it to.
    enum Kind { SCENE_FILE_TO_GROUND, SCENE_FILE_TO_WORLD, SCRIPT_TO_GROUND, SCRIPT_TO_GROUND_COLLIDING };
    for (Kind kind : {SCENE_FILE_TO_GROUND, SCENE_FILE_TO_WORLD, SCRIPT_TO_GROUND, SCRIPT_TO_GROUND_COLLIDING}) {
        SCOPED_TRACE(kind);
        restart();
        RecordingBreakReport report;
        world_->context().setJointBreakListener(&report);
        Shape* ground = world_->addBox("Ground", Vector3(0, -0.25f, 0), Vector3(5.0f, 0.25f, 5.0f),
                                       PhysicsObject::FLAG_STATIC);
        if (kind == SCENE_FILE_TO_GROUND || kind == SCENE_FILE_TO_WORLD) {
            // Beside Ground, the joint node's first body is Ground; in a group
            // of its own it holds the box to the world.
            TransformGroup* parent = world_->root();
            if (kind == SCENE_FILE_TO_WORLD) {
                parent = new TransformGroup("group");
                world_->root()->addChild(parent);
            }
            PhysicsJointObject* joint = addJointNode("joint", Vector3(0, 2, 0), parent);
            // The position is relative to the joint node, so the origin here puts the box at world
            // y 2, with its lower face 1.5 above the plate.
            body_ = world_->addBox("body", Vector3(0, 0, 0), Vector3(0.5f, 0.5f, 0.5f), PhysicsObject::FLAG_DYNAMIC,
                                   joint->node_);
            for (int axis = 0; axis < 3; ++axis)
                joint->translationLimited_[axis] = joint->rotationLimited_[axis] = true;
            joint->flags_ |= PhysicsJointObject::FLAG_BREAKABLE;
            joint->breakForce_ = 1.0f;
            joint->breakTorque_ = 1.0f;
            world_->context().addNode(world_->root());
            ASSERT_NE(joint->getJoint(), nullptr);
            NxActor* actors[2] = {nullptr, nullptr};
            joint->getJoint()->getActors(&actors[0], &actors[1]);
            // A null actor is how the SDK reports a side that is joined to the world.
            EXPECT_EQ(actors[0], kind == SCENE_FILE_TO_GROUND ? actorOf(ground) : nullptr);
            EXPECT_EQ(actors[1], actorOf(body_));
        } else {
            body_ = world_->addBox("body", Vector3(0, 2, 0), Vector3(0.5f, 0.5f, 0.5f), PhysicsObject::FLAG_DYNAMIC);
            world_->context().addNode(world_->root());
            const bool rotationLimited[3] = {true, true, true};
            const float zero[3] = {0, 0, 0};
            const bool translationLimited[3] = {true, true, true};
            const Vector3 anchor(0, 2, 0), x(1, 0, 0), y(0, 1, 0);
            // The box is side 0 and Ground side 1. The two limits of 1 are force and torque, and
            // the last argument, whether the joined bodies collide, is all that tells the two
            // script kinds apart.
            world_->context().addJoint(body_, ground, anchor, x, y, anchor, x, y, rotationLimited, zero, zero,
                                       translationLimited, zero, zero, true, 1.0f, 1.0f,
                                       kind == SCRIPT_TO_GROUND_COLLIDING);
            // The joint is made by a pass in which nothing moves, so it can be counted before the
            // box's weight breaks it.
            pass();
            ASSERT_EQ(world_->scene().getNbJoints(), 1u);
        }
        // 240 frames are 4 s, time enough for the joint to break, for the box to fall 1.5 and for
        // it to settle within 0.01 of its resting height.
        world_->stepFrames(240);
        ASSERT_EQ(report.broken_.size(), 1u);
        EXPECT_NEAR(actorOf(body_)->getGlobalPosition().y, 0.5f, 0.01f);
        world_->context().setJointBreakListener(nullptr);
    }
}

TEST_F(PhysicsJointTest, DeletingTheJointNodeReleasesTheJoint)
{
    PhysicsJointObject* joint = buildWorldJoint(Vector3(0, 2, 0));
    world_->context().addNode(world_->root());
    ASSERT_EQ(world_->scene().getNbJoints(), 1u);
    // One drive and, below, one frame update are left waiting so that the deletion has something
    // to clear. An entry that stayed behind would lead the next pass to a deleted joint.
    world_->context().enqueueJointDrive(joint->node_, 10.0f, Vector3(1, 0, 0));
    // Without parallel mode the move would be applied at once and the frame queue would stay
    // empty.
    world_->context().parallelMode_ = true;
    joint->node_->setTranslation(Vector3(1, 2, 0));
    ASSERT_EQ(world_->context().jointFrameQueue_.size(), 1u);
    world_->context().parallelMode_ = false;
    delete joint->node_;
    EXPECT_EQ(world_->scene().getNbJoints(), 0u);
    EXPECT_TRUE(world_->context().jointDriveQueue_.empty());
    EXPECT_TRUE(world_->context().jointFrameQueue_.empty());
    // One more pass shows that the context can go on working after the joint, its node and its
    // queue entries are gone.
    pass();
}

TEST_F(PhysicsJointTest, ContextGoingFirstUnbindsItsJointObjects)
{
    PhysicsJointObject* joint = buildWorldJoint(Vector3(0, 2, 0));
    world_->context().addNode(world_->root());
    ASSERT_NE(joint->getJoint(), nullptr);
    // Takes the context away while the nodes still live. Each joint object must drop both pointers
    // then, since the joint went with the context.
    PhysicsHolder::deletePhysicsContext();
    EXPECT_EQ(joint->context_, nullptr);
    EXPECT_EQ(joint->getJoint(), nullptr);
    // Moving and deleting the nodes afterwards reaches no released scene.
    joint->node_->setTranslation(Vector3(1, 2, 0));
    world_.reset();
    // TearDown asks the world for its context, so the fixture needs a live world again before the
    // test ends.
    world_ = std::make_unique<PhysicsActorScene>();
}

TEST_F(PhysicsJointTest, CloneCopiesEverySettingAndMarksIt)
{
    PhysicsJointObject* joint = buildHinge();
    // FLAG_IN_SCENE is set as if the joint were already in a scene. It describes the source and
    // not its settings, so the clone must come out without it.
    joint->flags_ |= PhysicsJointObject::FLAG_BREAKABLE | PhysicsObject::FLAG_IN_SCENE;
    joint->breakForce_ = 12.0f;
    joint->rotationMax_[2] = 45.0f;
    TransformGroup other("other");
    // The clone knows its node but is not attached to it, so the test owns it. Declared after the
    // node, it is also destroyed first.
    std::unique_ptr<PhysicsObject> copy(joint->clone(&other));
    PhysicsJointObject* clone = dynamic_cast<PhysicsJointObject*>(copy.get());
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->node_, &other);
    EXPECT_EQ(clone->flags_, (joint->flags_ & ~PhysicsObject::FLAG_IN_SCENE));
    // Nothing has been applied for the copy yet, so every setting is marked as changed, on top of
    // the source's flags as they stand, FLAG_IN_SCENE included.
    EXPECT_EQ(clone->changed_, joint->flags_ | PhysicsJointObject::ALL_SETTING_BITS);
    EXPECT_EQ(clone->breakForce_, 12.0f);
    EXPECT_EQ(clone->rotationMax_[2], 45.0f);
    EXPECT_TRUE(clone->translationLimited_[1]);
}

// ------------------------------------------------------------ script joints

TEST_F(PhysicsJointTest, ScriptJointHoldsTheBodyAndIsRemovedById)
{
    body_ = world_->addBox("body", Vector3(0, 2, 0), Vector3(0.5f, 0.5f, 0.5f), PhysicsObject::FLAG_DYNAMIC);
    world_->context().addNode(world_->root());
    // The id is handed out right away, before the joint exists, so a script can already name the
    // joint in further requests.
    const int first = addScriptJoint(body_, nullptr, Vector3(0, 2, 0));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(world_->scene().getNbJoints(), 0u);  // made by the pass
    pass();
    ASSERT_EQ(world_->context().joints_.count(first), 1u);
    NxJoint* joint = world_->context().joints_[first];
    // A script joint carries its id in userData, where a scene-file joint carries its node
    // pointer.
    EXPECT_EQ(joint->userData, reinterpret_cast<void*>(static_cast<intptr_t>(first)));
    const NxD6JointDesc desc = descOf(joint);
    EXPECT_EQ(desc.xMotion, NX_D6JOINT_MOTION_LOCKED);
    EXPECT_EQ(desc.zMotion, NX_D6JOINT_MOTION_LOCKED);
    EXPECT_EQ(desc.twistMotion, NX_D6JOINT_MOTION_FREE);
    EXPECT_EQ(desc.swing2Motion, NX_D6JOINT_MOTION_FREE);
    world_->stepFrames(30);
    EXPECT_NEAR(actorOf(body_)->getGlobalPosition().y, 2.0f, 0.05f);

    world_->context().removeJoint(first);
    pass();
    EXPECT_EQ(world_->context().joints_.count(first), 0u);
    EXPECT_EQ(world_->scene().getNbJoints(), 0u);
    // Half a second without the joint must drop the box by more than 0.5 from y 2, which shows
    // that the hold is gone and not just the map entry.
    world_->stepFrames(30);
    EXPECT_LT(actorOf(body_)->getGlobalPosition().y, 1.5f);

    // Removed before the pass: never made.
    const int second = addScriptJoint(body_, nullptr, Vector3(0, 0, 0));
    // The numbering goes on to 2 although joint 1 has been removed, so the old id does not come to
    // mean the new joint.
    EXPECT_EQ(second, 2);
    world_->context().removeJoint(second);
    pass();
    EXPECT_EQ(world_->scene().getNbJoints(), 0u);
    EXPECT_EQ(world_->context().joints_.count(second), 0u);
}

TEST_F(PhysicsJointTest, TranslationLimitsAtCreationAndByRequest)
{
    body_ = world_->addBox("body", Vector3(0, 2, 0), Vector3(0.5f, 0.5f, 0.5f), PhysicsObject::FLAG_DYNAMIC);
    world_->context().addNode(world_->root());
    const bool rotationLimited[3] = {false, false, false};
    const float zero[3] = {0, 0, 0};
    const bool translationLimited[3] = {true, true, true};
    const float low[3] = {-1, 0, 0};
    const float high[3] = {1, 0, 0};
    const Vector3 anchor(0, 2, 0), x(1, 0, 0), y(0, 1, 0);
    const int id = world_->context().addJoint(body_, nullptr, anchor, x, y, anchor, x, y, rotationLimited, zero,
                                              zero, translationLimited, low, high, false, 0, 0, false);
    pass();
    ASSERT_EQ(world_->context().joints_.count(id), 1u);
    NxJoint* joint = world_->context().joints_[id];
    // One linear limit for all axes: the smallest range, the locked 0..0.
    EXPECT_EQ(descOf(joint).xMotion, NX_D6JOINT_MOTION_LIMITED);
    EXPECT_EQ(descOf(joint).yMotion, NX_D6JOINT_MOTION_LOCKED);
    // So x counts as limited but has no room to move until the request below widens the shared
    // range to 1.
    EXPECT_FLOAT_EQ(descOf(joint).linearLimit.value, 0.0f);

    JointLimitRequest limit;
    limit.jointId = id;
    limit.axis = 0;
    limit.low = -1.0f;
    limit.high = 1.0f;
    limit.enabled = true;
    // Kind 1 limits a translation and kind 0, below, a rotation. Rotation requests are in radians,
    // unlike the degrees of a joint object's settings: 0.5 for axis 1 comes back as a swing1 limit
    // of 0.5.
    limit.kind = 1;
    world_->context().enqueueJointLimit(limit);
    JointLimitRequest rotation;
    rotation.jointId = id;
    rotation.axis = 1;
    rotation.low = -0.5f;
    rotation.high = 0.5f;
    rotation.enabled = true;
    rotation.kind = 0;
    world_->context().enqueueJointLimit(rotation);
    // An id that no joint has must be passed over without disturbing the two requests queued
    // before it.
    JointLimitRequest unknown = limit;
    unknown.jointId = 99;
    world_->context().enqueueJointLimit(unknown);
    pass();
    EXPECT_FLOAT_EQ(descOf(joint).linearLimit.value, 1.0f);
    EXPECT_EQ(descOf(joint).swing1Motion, NX_D6JOINT_MOTION_LIMITED);
    EXPECT_FLOAT_EQ(descOf(joint).swing1Limit.value, 0.5f);

    // Pushed along x the body stops at the limit.
    actorOf(body_)->setLinearVelocity(NxVec3(4, 0, 0));
    // Unstopped at speed 4, the body would be at x 4 after one second. The accepted band of 0.6 to
    // 1.1 allows for a rebound from the limit at 1.
    world_->stepFrames(60);
    const float x1 = actorOf(body_)->getGlobalPosition().x;
    EXPECT_GT(x1, 0.6f);
    EXPECT_LT(x1, 1.1f);
    EXPECT_NEAR(actorOf(body_)->getGlobalPosition().y, 2.0f, 0.05f);
}

TEST_F(PhysicsJointTest, FrameRequestTakesTheNodesFrameInTheActorsFrame)
{
    body_ = world_->addBox("body", Vector3(1, 2, 0), Vector3(0.5f, 0.5f, 0.5f), PhysicsObject::FLAG_DYNAMIC);
    TransformGroup* frame = new TransformGroup("frame");
    frame->setTranslation(Vector3(1, 3, 0));
    // The node differs from the box in direction as well as place. Seen from the box at (1, 2, 0),
    // the node at (1, 3, 0) lies at (0, 1, 0), the anchor expected below.
    frame->setRotation(Vector3(0, 0, 1.5707963f));  // x turned onto y
    world_->root()->addChild(frame);
    world_->context().addNode(world_->root());
    const int id = addScriptJoint(body_, nullptr, Vector3(1, 2, 0));
    pass();
    ASSERT_EQ(world_->context().joints_.count(id), 1u);

    JointFrameRequest request;
    request.jointId = id;
    request.actor = 0;
    request.nodeId = frame->getId();
    world_->context().enqueueJointFrame(request);
    JointFrameRequest worldSide = request;
    worldSide.actor = 1;  // no actor on that side: ignored
    world_->context().enqueueJointFrame(worldSide);
    pass();
    const NxD6JointDesc desc = descOf(world_->context().joints_[id]);
    EXPECT_NEAR(desc.localAnchor[0].x, 0.0f, 1e-4f);
    EXPECT_NEAR(desc.localAnchor[0].y, 1.0f, 1e-4f);
    // The quarter turn takes the node's x axis onto y and its y axis onto -x. The fabs checks the
    // line of each axis and leaves the sign open.
    EXPECT_NEAR(std::fabs(desc.localAxis[0].y), 1.0f, 1e-4f);
    EXPECT_NEAR(std::fabs(desc.localNormal[0].x), 1.0f, 1e-4f);
    // The node stands at y 3, so a request wrongly applied to the world side would show up here as
    // 3.
    EXPECT_NEAR(desc.localAnchor[1].y, 2.0f, 1e-4f);  // the world side kept its anchor
}

}  // namespace

namespace {

TEST_F(PhysicsJointTest, ScriptJointsOfARemovedBodyAreReleasedWithIt)
{
    // Two boxes chained: a's joint to the world and b hanging on a.
    Shape* a = world_->addBox("a", Vector3(0, 4, 0), Vector3(0.5f, 0.5f, 0.5f), PhysicsObject::FLAG_DYNAMIC);
    Shape* b = world_->addBox("b", Vector3(0, 2, 0), Vector3(0.5f, 0.5f, 0.5f), PhysicsObject::FLAG_DYNAMIC);
    world_->context().addNode(world_->root());
    const int toWorld = addScriptJoint(a, nullptr, Vector3(0, 4, 0));
    // This joint is shared, so deleting a must also release a joint that the surviving b still
    // takes part in.
    const int between = addScriptJoint(a, b, Vector3(0, 3, 0));
    pass();
    ASSERT_EQ(world_->scene().getNbJoints(), 2u);
    // Deleted while a step runs: both joints go after the fetch.
    world_->context().parallelMode_ = true;
    world_->stepFrames(1);
    // The deletion has to fall within a running step; otherwise the test would not cover the
    // delayed release.
    ASSERT_TRUE(world_->context().isSimulationRunning());
    delete a;
    world_->stepFrames(1);
    EXPECT_EQ(world_->context().joints_.count(toWorld), 0u);
    EXPECT_EQ(world_->context().joints_.count(between), 0u);
    // The lookup by actor must empty together with the id map, b's share included, because an
    // entry left for b would name a released joint.
    EXPECT_TRUE(world_->context().actorJoints_.empty());
    EXPECT_EQ(world_->scene().getNbJoints(), 0u);
    // b is no longer held to where a's joint left it: it falls.
    const float y = actorOf(b)->getGlobalPosition().y;
    world_->stepFrames(30);
    EXPECT_LT(actorOf(b)->getGlobalPosition().y, y - 0.5f);
}

TEST_F(PhysicsJointTest, ARebuiltBodyKeepsItsSceneFileJoint)
{
    // The door turned static and back to dynamic: each change of kind to or
    // from static builds a new actor, and the hinge takes it every time.
    PhysicsJointObject* joint = buildHinge();
    world_->context().addNode(world_->root());
    ASSERT_NE(joint->getJoint(), nullptr);
    for (int kind : {PhysicsRBObject::KIND_STATIC, PhysicsRBObject::KIND_DYNAMIC}) {
        // The new kind is set on the door's shape, and the following pass makes the new actor. A
        // joint is bound to its actors, so the hinge has to be made again for the new door as
        // well.
        PhysicsRBObject::setRigidBodyType(kind, door_);
        pass();
        ASSERT_NE(joint->getJoint(), nullptr) << kind;
        NxActor* actors[2] = {nullptr, nullptr};
        joint->getJoint()->getActors(&actors[0], &actors[1]);
        EXPECT_EQ(actors[0], actorOf(base_)) << kind;
        EXPECT_EQ(actors[1], actorOf(door_)) << kind;
        EXPECT_NE(actorOf(door_), nullptr);
    }
    // The first joint and two rebuilds must leave one joint, not three: each new one takes the
    // place of the last.
    EXPECT_EQ(world_->scene().getNbJoints(), 1u);
    // And it still hinges the door on its anchor.
    world_->stepFrames(90);
    const Vector3 door = worldPosition(door_);
    EXPECT_NEAR(distance(door, Vector3(0, 4, 0)), 1.0f, 0.05f);
    EXPECT_LT(door.y, 3.7f);
}

}  // namespace

// Joint angles follow the right-hand rule about the joint's x axis: limits,
// position drives and velocity drives turn the body the positive way for
// positive values (asymmetric limits and signed drives, checking the sign).
TEST_F(PhysicsJointTest, AnglesLimitsAndDrivesFollowTheRightHandRuleAboutTheAxis)
{
    struct Case {
        const char* name;
        bool limited;
        float low;
        float high;
        bool positionDrive;
        float angle;
        float rate;
        // 9999 marks a row whose end angle is not checked. It also selects the shorter run.
        float expectedDegrees;
        float expectedRate;
    };
    const Case cases[] = {
        {"+60 position drive", false, 0, 0, true, 60.0f, 1.0f, 60.0f, 0.0f},
        {"-35 position drive", false, 0, 0, true, -35.0f, 1.0f, -35.0f, 0.0f},
        {"+2 rad/s", false, 0, 0, false, 0.0f, 2.0f, 9999.0f, 2.0f},
        {"-2 rad/s", false, 0, 0, false, 0.0f, -2.0f, 9999.0f, -2.0f},
        {"pushed up to the high bound", true, -10, 60, false, 0.0f, 2.0f, 60.0f, 0.0f},
        {"pushed down to the low bound", true, -10, 60, false, 0.0f, -2.0f, -10.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        // With gravity gone, the drive and the limits are all that acts on the box, so the sign of
        // the result comes from them alone.
        world_->scene().setGravity(NxVec3(0, 0, 0));
        PhysicsJointObject* joint = buildWorldJoint(Vector3(0, 2, 0));
        joint->rotationLimited_[0] = c.limited;
        joint->rotationMin_[0] = c.low;
        joint->rotationMax_[0] = c.high;
        joint->flags_ |= PhysicsJointObject::FLAG_X_AXIS_DRIVE;
        if (c.positionDrive)
            joint->flags_ |= PhysicsJointObject::FLAG_POSITION_DRIVE;
        joint->driveSpring_ = 50.0f;
        joint->driveDamping_ = 5.0f;
        world_->context().addNode(world_->root());
        ASSERT_NE(joint->getJoint(), nullptr);
        // Every row passes both an angle and a rate, and FLAG_POSITION_DRIVE decides which one
        // counts. The -35 degree row has a rate of +1, so its negative turn can only come from the
        // angle.
        world_->context().enqueueJointDrive(joint->node_, c.angle, Vector3(c.rate, 0, 0));
        // The free velocity rows need only half a second to reach their rate. The others get 4 s
        // to settle at an angle or against a bound.
        world_->stepFrames(c.expectedDegrees == 9999.0f ? 30 : 240);
        const NxMat34 pose = actorOf(body_)->getGlobalPose();
        // Turning about +x takes the body's y axis towards +z.
        const NxVec3 yAxis = pose.M.getColumn(1);
        // A turn by an angle about x takes the y axis to (0, cos, sin), so atan2 of z and y gives
        // it back with its sign: -35 degrees gives y 0.82 and z -0.57, and from these -35 again.
        const float degrees = std::atan2(yAxis.z, yAxis.y) / 0.017453292f;
        const NxVec3 rate = actorOf(body_)->getAngularVelocity();
        if (c.expectedDegrees != 9999.0f)
            EXPECT_NEAR(degrees, c.expectedDegrees, 4.0f);
        // On the two bound rows the drive still asks for 2 rad/s, yet the body must stand still,
        // held by the limit.
        EXPECT_NEAR(rate.x, c.expectedRate, 0.3f);
    }
}

// A velocity drive turns its body steadily about any of the joint's axes,
// the vertical y axis of a turntable too, whichever other rotations are
// free: 2 rad/s for 3 s turn it 6 rad the right-hand way (within 0.3 rad),
// without once turning back, and about that axis alone.
TEST_F(PhysicsJointTest, AVelocityDriveTurnsTheBodySteadilyAboutEachAxis)
{
    struct Case {
        const char* name;
        int axis;
        float rate;
        bool othersFree;
    };
    const Case cases[] = {
        {"about x, every rotation free", 0, 2.0f, true},   {"about y, every rotation free", 1, 2.0f, true},
        {"about y backwards, every rotation free", 1, -2.0f, true},
        {"about z, every rotation free", 2, 2.0f, true},   {"about y, the other rotations locked", 1, 2.0f, false},
        {"about z, the other rotations locked", 2, -2.0f, false},
    };
    const unsigned int driveFlags[3] = {PhysicsJointObject::FLAG_X_AXIS_DRIVE, PhysicsJointObject::FLAG_Y_AXIS_DRIVE,
                                        PhysicsJointObject::FLAG_Z_AXIS_DRIVE};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        // Under gravity, held by its locked translation: a turntable.
        PhysicsJointObject* joint = buildWorldJoint(Vector3(0, 2, 0));
        // With othersFree set, all three rotations are freed. Without it only the driven one is:
        // for axis 1 the flags become true, false, true.
        for (int axis = 0; axis < 3; ++axis)
            joint->rotationLimited_[axis] = !c.othersFree && axis != c.axis;
        joint->rotationLimited_[c.axis] = false;
        // Spring and damping stay at their defaults here, unlike in the other drive tests of this
        // fixture, so a plain velocity drive has to work without tuning.
        joint->flags_ |= driveFlags[c.axis];
        world_->context().addNode(world_->root());
        ASSERT_NE(joint->getJoint(), nullptr);
        Vector3 drive(0, 0, 0);
        (c.axis == 0 ? drive.x : c.axis == 1 ? drive.y : drive.z) = c.rate;
        world_->context().enqueueJointDrive(joint->node_, 0.0f, drive);
        double turned = 0.0;
        double worstOffAxis = 0.0;
        int reversals = 0;
        // The speed is sampled on every frame, because a body that wobbled or turned back for a
        // while could still end up at the right angle.
        for (int frame = 0; frame < 180; ++frame) {
            world_->stepFrames(1);
            const NxVec3 w = actorOf(body_)->getAngularVelocity();
            const double about = c.axis == 0 ? w.x : c.axis == 1 ? w.y : w.z;
            // A product below 0 means that the body turns against the drive in this frame. A speed
            // of exactly 0 is not counted, so starting from rest is no reversal.
            reversals += about * c.rate < 0.0 ? 1 : 0;
            // Taking the driven part out of the squared speed leaves the rest: about y, a velocity
            // of (0.06, 2, 0.08) gives sqrt(4.01 - 4) = 0.1, just too much for the check below.
            worstOffAxis = std::max(worstOffAxis, std::sqrt(double(w.magnitudeSquared()) - about * about));
            // Each frame lasts 1/60 s, so 180 frames at 2 rad/s add up to 6 rad. Unlike an angle
            // read from the pose, the sum does not wrap after a full turn.
            turned += about / 60.0;
        }
        EXPECT_NEAR(turned, 3.0 * c.rate, 0.3);
        EXPECT_EQ(reversals, 0);
        EXPECT_LT(worstOffAxis, 0.1);
    }
}

namespace {

// A break limit the joint library cannot take (0 or less, not a number) is
// replaced by the default where it enters, with a line naming the joint's
// node, the value and the default; the joint is made with the default limit
// instead of failing in the library, which names no node.
struct BreakLimitCase {
    float breakForce;
    // The middle of the expected log line, between the node's name and the default.
    const char* detail;
};

// GoogleTest finds this overload through the type's namespace and prints the force instead of the
// raw bytes of the struct.
void PrintTo(const BreakLimitCase& c, std::ostream* os) { *os << "break force " << c.breakForce; }

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one from PhysicsJointTest.
class PhysicsJointBreakLimitTest : public PhysicsJointTest, public ::testing::WithParamInterface<BreakLimitCase> {};

TEST_P(PhysicsJointBreakLimitTest, AReplacedBreakLimitNamesItsNodeAndTheDefault)
{
    const BreakLimitCase& c = GetParam();
    // The sink must be in place before addNode, since the line is written while the joint is being
    // made.
    RecordingLogSink log;
    PhysicsJointObject* joint = buildWorldJoint(Vector3(0, 2, 0));
    joint->flags_ |= PhysicsJointObject::FLAG_BREAKABLE;
    joint->breakForce_ = c.breakForce;
    // The torque limit is a good one and must come through as 1000, which shows that each limit is
    // judged by itself.
    joint->breakTorque_ = 1000.0f;
    world_->context().addNode(world_->root());
    ASSERT_NE(joint->getJoint(), nullptr) << log.text();
    EXPECT_EQ(descOf(joint->getJoint()).maxForce, 100000.0f);
    EXPECT_EQ(descOf(joint->getJoint()).maxTorque, 1000.0f);
    // The object name in the line, anchor, is the one buildWorldJoint gives its node.
    EXPECT_TRUE(log.contains(std::string("Physics: joint for object anchor: break limit ") + c.detail +
                             ", replaced by the default 100000\n"))
        << log.text();
    EXPECT_FALSE(log.contains("refused")) << log.text();
    EXPECT_FALSE(log.contains("invalid joint description")) << log.text();
}

// -3e38 is still a finite float, so it must be reported as not above 0; only the NaN row gets the
// other wording.
INSTANTIATE_TEST_SUITE_P(Limits, PhysicsJointBreakLimitTest,
                         ::testing::Values(BreakLimitCase{0.0f, "0 is not above 0"},
                                           BreakLimitCase{-5.0f, "-5 is not above 0"},
                                           BreakLimitCase{-3e38f, "-3e+38 is not above 0"},
                                           BreakLimitCase{std::numeric_limits<float>::quiet_NaN(),
                                                          "nan is not a finite number"}));

TEST_F(PhysicsJointTest, TinyAndHugeBreakLimitsAreKept)
{
    // 1e-45 is stored as the smallest positive float, about 1.4e-45, and is still above 0. At the
    // other end 3e38 lies just under the largest float, about 3.4e38, and is still finite.
    for (float limit : {1e-45f, 1e-30f, 2147483647.0f, 3e38f}) {
        restart();
        RecordingLogSink log;
        PhysicsJointObject* joint = buildWorldJoint(Vector3(0, 2, 0));
        joint->flags_ |= PhysicsJointObject::FLAG_BREAKABLE;
        joint->breakForce_ = limit;
        joint->breakTorque_ = limit;
        world_->context().addNode(world_->root());
        ASSERT_NE(joint->getJoint(), nullptr) << limit;
        // The comparison is exact, so the limit must reach the joint without being clamped or
        // rounded on the way.
        EXPECT_EQ(descOf(joint->getJoint()).maxForce, limit);
        EXPECT_FALSE(log.contains("break limit")) << log.text();
    }
}

}  // namespace
