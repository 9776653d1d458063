// D6 joints: locked anchors, angular limits, breaking and description round trips.
#include "PhysicsTestWorld.h"

#include <cmath>
#include <string>

namespace {

// joints_ and impulses_ grow together, so the same index in both describes one break. The answer
// release_ tells the scene whether to release the broken joint; when it is true, the recorded
// pointer must not be followed afterwards.
class BreakRecorder : public NxUserNotify {
public:
    bool onJointBreak(NxReal breakingImpulse, NxJoint& brokenJoint) override
    {
        joints_.push_back(&brokenJoint);
        impulses_.push_back(breakingImpulse);
        return release_;
    }
    void onWake(NxActor**, NxU32) override {}
    void onSleep(NxActor**, NxU32) override {}
    std::vector<NxJoint*> joints_;
    std::vector<NxReal> impulses_;
    bool release_ = false;
};

}

class NxD6JointTest : public PhysicsTestWorld {
protected:
    // A box hanging 1 m below a world anchor at (0, 6, 0), every linear
    // motion locked.
    NxD6Joint* hang(NxActor* box, NxReal maxForce = NX_MAX_REAL)
    {
        NxD6JointDesc desc;
        // A null actor stands for the world, so the anchor is a fixed point in space.
        desc.actor[0] = nullptr;
        desc.actor[1] = box;
        desc.xMotion = desc.yMotion = desc.zMotion = NX_D6JOINT_MOTION_LOCKED;
        desc.maxForce = maxForce;
        // The actors have to be set before this call, which turns the world point into a local
        // anchor for each of them. For a box at y = 5 the anchor at y = 6 becomes (0, 1, 0) in its
        // own frame.
        desc.setGlobalAnchor(NxVec3(0.0f, 6.0f, 0.0f));
        desc.setGlobalAxis(NxVec3(1.0f, 0.0f, 0.0f));
        NxJoint* joint = scene_->createJoint(desc);
        // isD6Joint is a checked cast, but it cannot be called on null, so a refused joint is
        // passed on as null for the caller to assert on.
        return joint != nullptr ? joint->isD6Joint() : nullptr;
    }
};

TEST_F(NxD6JointTest, LockedAnchorHoldsASwingingBoxAtItsDistance)
{
    NxActor* box = addBox(NxVec3(0.0f, 5.0f, 0.0f), NxVec3(0.2f, 0.2f, 0.2f));
    ASSERT_NE(hang(box), nullptr);
    // Sideways speed turns the hang into a pendulum: 2 m/s can lift the box about 0.2 m, which on
    // a 1 m arm is roughly 0.6 m of swing.
    box->setLinearVelocity(NxVec3(0.0f, 0.0f, 2.0f));
    NxReal maxSwing = 0.0f;
    for (int i = 0; i < 120; ++i) {
        step();
        NxVec3 p = box->getGlobalPosition();
        // Checked after every step, since a joint that stretches in mid swing could look right
        // again at the end.
        EXPECT_NEAR((p - NxVec3(0.0f, 6.0f, 0.0f)).magnitude(), 1.0f, 0.02f);
        maxSwing = std::max(maxSwing, std::fabs(p.z));
    }
    // Guards against passing with a box that is merely frozen in place, which would also keep its
    // distance.
    EXPECT_GT(maxSwing, 0.3f);
}

TEST_F(NxD6JointTest, TwistLimitBoundsTheRotationAFreeTwistDoesNot)
{
    struct Case {
        NxD6JointMotion twist;
        float maxAngle;
    };
    const Case cases[] = {{NX_D6JOINT_MOTION_LIMITED, 0.25f}, {NX_D6JOINT_MOTION_FREE, 10.0f}};
    // Without gravity the torque is the only load, and an unsupported box stays where it is.
    scene_->setGravity(NxVec3(0.0f, 0.0f, 0.0f));
    for (const Case& c : cases) {
        NxActor* box = addBox(NxVec3(0.0f, 0.0f, 0.0f), NxVec3(0.5f, 0.5f, 0.5f));
        NxD6JointDesc desc;
        desc.actor[1] = box;
        desc.xMotion = desc.yMotion = desc.zMotion = NX_D6JOINT_MOTION_LOCKED;
        desc.swing1Motion = desc.swing2Motion = NX_D6JOINT_MOTION_LOCKED;
        desc.twistMotion = c.twist;
        // Limits are in radians about the joint axis, here world x; 0.25 in the table leaves 0.05
        // of give beyond the 0.2.
        desc.twistLimit.low.value = -0.2f;
        desc.twistLimit.high.value = 0.2f;
        desc.setGlobalAnchor(NxVec3(0.0f, 0.0f, 0.0f));
        desc.setGlobalAxis(NxVec3(1.0f, 0.0f, 0.0f));
        NxJoint* joint = scene_->createJoint(desc);
        ASSERT_NE(joint, nullptr);
        float largest = 0.0f;
        for (int i = 0; i < 60; ++i) {
            // A torque acts for one step, so it is applied again before each.
            box->addTorque(NxVec3(5.0f, 0.0f, 0.0f));
            step();
            NxVec3 y = box->getGlobalOrientation().getColumn(1);
            // Turning by an angle a about x takes the box's y axis to (0, cos a, sin a), so atan2
            // of z and y gives a back. It wraps after half a turn, but the running maximum keeps
            // the largest value seen.
            largest = std::max(largest, std::atan2(y.z, y.y));
        }
        if (c.twist == NX_D6JOINT_MOTION_LIMITED) {
            EXPECT_LT(largest, c.maxAngle);
            // The box must also have turned close to the limit; a twist that was locked would pass
            // the upper bound alone.
            EXPECT_GT(largest, 0.15f);
        } else {
            EXPECT_GT(largest, 1.0f);
        }
        // Swings stay locked: the x axis keeps pointing along x.
        EXPECT_NEAR(box->getGlobalOrientation().getColumn(0).x, 1.0f, 0.01f);
        // The joint goes first, because releasing its actor would leave it behind as a dead joint.
        scene_->releaseJoint(*joint);
        scene_->releaseActor(*box);
    }
}

TEST_F(NxD6JointTest, JointBreaksAboveItsForceAndReportsOnce)
{
    BreakRecorder recorder;
    scene_->setUserNotify(&recorder);
    // 2 kg: about 19.6 N hold it up.
    NxActor* weak = addBox(NxVec3(0.0f, 5.0f, 0.0f), NxVec3(0.5f, 0.5f, 0.5f), 1, 0, 2.0f);
    NxD6Joint* weakJoint = hang(weak, 10.0f);
    ASSERT_NE(weakJoint, nullptr);
    steps(30);
    // Thirty steps follow the break, so a size of one also shows that it is not reported again.
    ASSERT_EQ(recorder.joints_.size(), 1u);
    EXPECT_EQ(recorder.joints_[0], weakJoint);
    EXPECT_GT(recorder.impulses_[0], 0.0f);
    EXPECT_EQ(weakJoint->getState(), NX_JS_BROKEN);
    // About half a second of free fall is 1.2 m, which takes the box from 5 to about 3.8.
    EXPECT_LT(weak->getGlobalPosition().y, 4.0f);
    // The recorder answered false, so the broken joint stays in the scene and can still be asked
    // for its state.
    EXPECT_EQ(scene_->getNbJoints(), 1u);
}

TEST_F(NxD6JointTest, JointBelowItsForceHoldsAndAReleasingListenerRemovesABrokenOne)
{
    BreakRecorder recorder;
    recorder.release_ = true;
    scene_->setUserNotify(&recorder);
    NxActor* strong = addBox(NxVec3(0.0f, 5.0f, 0.0f), NxVec3(0.5f, 0.5f, 0.5f), 1, 0, 2.0f);
    // 60 N is about three times the weight of the 2 kg box, which leaves room for solver peaks.
    NxD6Joint* strongJoint = hang(strong, 60.0f);
    steps(30);
    EXPECT_TRUE(recorder.joints_.empty());
    EXPECT_EQ(strongJoint->getState(), NX_JS_SIMULATING);
    EXPECT_NEAR(strong->getGlobalPosition().y, 5.0f, 0.02f);
    // Lowers the force below the 19.6 N the joint already carries, so the weight alone must break
    // it.
    strongJoint->setBreakable(5.0f, NX_MAX_REAL);
    steps(2);
    ASSERT_EQ(recorder.joints_.size(), 1u);
    // The listener answered true, so the joint is gone and strongJoint may not be used from here
    // on.
    EXPECT_EQ(scene_->getNbJoints(), 0u);
}

TEST_F(NxD6JointTest, DescriptionsRoundTripAndReloadingMendsABrokenJoint)
{
    NxActor* box = addBox(NxVec3(0.0f, 5.0f, 0.0f), NxVec3(0.5f, 0.5f, 0.5f), 1, 0, 2.0f);
    NxD6Joint* joint = hang(box, 10.0f);
    NxD6JointDesc saved;
    // Saved while the joint is whole, so the description holds the anchors from before the fall.
    joint->saveToDesc(saved);
    EXPECT_EQ(saved.actor[1], box);
    EXPECT_EQ(saved.xMotion, NX_D6JOINT_MOTION_LOCKED);
    EXPECT_NEAR(saved.localAnchor[1].y, 1.0f, 1e-5f);
    steps(5);
    ASSERT_EQ(joint->getState(), NX_JS_BROKEN);
    // Put the box back and reload with an unbreakable limit.
    box->setGlobalPosition(NxVec3(0.0f, 5.0f, 0.0f));
    // The speed gained while falling has to go too, or the mended joint would start with a jerk.
    box->setLinearVelocity(NxVec3(0.0f, 0.0f, 0.0f));
    saved.maxForce = NX_MAX_REAL;
    // The saved anchors are local, so reloading fits the world anchor only with the box back at y
    // = 5.
    joint->loadFromDesc(saved);
    EXPECT_EQ(joint->getState(), NX_JS_SIMULATING);
    steps(30);
    EXPECT_NEAR(box->getGlobalPosition().y, 5.0f, 0.02f);
}

TEST_F(NxD6JointTest, ReleasingAnActorLeavesADeadJoint)
{
    NxActor* a = addBox(NxVec3(0.0f, 5.0f, 0.0f), NxVec3(0.5f, 0.5f, 0.5f));
    NxActor* b = addBox(NxVec3(2.0f, 5.0f, 0.0f), NxVec3(0.5f, 0.5f, 0.5f));
    NxD6JointDesc desc;
    desc.actor[0] = a;
    desc.actor[1] = b;
    desc.setGlobalAnchor(NxVec3(1.0f, 5.0f, 0.0f));
    NxJoint* joint = scene_->createJoint(desc);
    ASSERT_NE(joint, nullptr);
    scene_->releaseActor(*a);
    // The state changes with the release itself, before another step is run.
    EXPECT_EQ(joint->getState(), NX_JS_BROKEN);
    // Both pointers start out with wrong answers, so the checks pass only if getActors writes the
    // two of them.
    NxActor* first = a;
    NxActor* second = nullptr;
    joint->getActors(&first, &second);
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(second, b);
    steps(2);
    const NxSceneStats2* stats = scene_->getStats2();
    // Without this flag a statistic missing from the list would let the loop end with nothing
    // checked.
    bool foundDead = false;
    for (NxU32 i = 0; i < stats->numStats; ++i) {
        if (std::string(stats->stats[i].name) == "DeadJoints") {
            EXPECT_EQ(stats->stats[i].curValue, 1);
            foundDead = true;
        }
    }
    EXPECT_TRUE(foundDead);
}
