// Values that are not finite numbers (or so large that a step would overflow
// them) are refused where they enter the layer, with an invalid-parameter
// report: the body keeps its state and the next step reports no error, so
// bad input can never reach the fatal simulation-error path.
#include "PhysicsTestWorld.h"

#include <cmath>
#include <functional>
#include <limits>

namespace {

// 1.0e30 is a finite float and passes an isfinite test, but its square exceeds the largest float
// (about 3.4e38). Refusing it takes a limit on size as well.
const float BAD_VALUES[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), 1.0e30f};

// Pairs a setter with a call that puts the given value into one of its arguments, so that one loop
// can run all setters against all bad values.
struct Setter {
    const char* name;
    std::function<void(NxActor&, float)> call;
};

}  // namespace

// Provides a 1 m box resting on the ground plane, its centre at y 0.5. The tests feed it bad
// values and then step the scene to see whether any got through.
class NonFiniteInputTest : public PhysicsTestWorld {
protected:
    void SetUp() override
    {
        PhysicsTestWorld::SetUp();
        addGroundPlane();
        box_ = addBox(NxVec3(0.0f, 0.5f, 0.0f), NxVec3(0.5f, 0.5f, 0.5f));
        ASSERT_NE(box_, nullptr);
    }

    // Checks pose, both speeds, mass and centre of mass together, since a bad number in one of
    // them can spread to the others during a step.
    bool boxIsFinite() const
    {
        const NxMat34 pose = box_->getGlobalPose();
        return pose.isFinite() && box_->getLinearVelocity().isFinite() && box_->getAngularVelocity().isFinite()
            && std::isfinite(box_->getMass()) && box_->getCMassLocalPose().isFinite();
    }

    NxActor* box_ = nullptr;
};

TEST_F(NonFiniteInputTest, ActorSettersRefuseAndTheStepStaysClean)
{
    // Each call spoils a single number and keeps the rest usable, so a refusal can be due to that
    // number alone.
    const Setter setters[] = {
        {"setGlobalPose", [](NxActor& a, float v) { NxMat34 p = a.getGlobalPose(); p.t.x = v; a.setGlobalPose(p); }},
        {"setGlobalPoseRotation",
         [](NxActor& a, float v) { NxMat34 p = a.getGlobalPose(); p.M.m[1][1] = v; a.setGlobalPose(p); }},
        {"setGlobalPosition", [](NxActor& a, float v) { a.setGlobalPosition(NxVec3(0.0f, v, 0.0f)); }},
        {"setGlobalOrientationQuat", [](NxActor& a, float v) { a.setGlobalOrientationQuat(NxQuat(v, 0, 0, 1)); }},
        {"setLinearVelocity", [](NxActor& a, float v) { a.setLinearVelocity(NxVec3(v, 0.0f, 0.0f)); }},
        {"setAngularVelocity", [](NxActor& a, float v) { a.setAngularVelocity(NxVec3(0.0f, 0.0f, v)); }},
        {"addForce", [](NxActor& a, float v) { a.addForce(NxVec3(0.0f, v, 0.0f), NX_FORCE, true); }},
        {"addImpulseAtPos",
         [](NxActor& a, float v) { a.addForceAtPos(NxVec3(1, 0, 0), NxVec3(v, 0, 0), NX_IMPULSE, true); }},
        {"addForceAtLocalPos",
         [](NxActor& a, float v) { a.addForceAtLocalPos(NxVec3(0, 0, v), NxVec3(), NX_FORCE, true); }},
        {"addTorque", [](NxActor& a, float v) { a.addTorque(NxVec3(v, 0.0f, 0.0f), NX_IMPULSE, true); }},
        {"setMass", [](NxActor& a, float v) { a.setMass(v); }},
        {"setMassSpaceInertiaTensor", [](NxActor& a, float v) { a.setMassSpaceInertiaTensor(NxVec3(v, 1, 1)); }},
        {"updateMassFromShapes", [](NxActor& a, float v) { a.updateMassFromShapes(v, 0.0f); }},
        {"setCMassOffsetLocalPosition", [](NxActor& a, float v) { a.setCMassOffsetLocalPosition(NxVec3(v, 0, 0)); }},
        {"setLinearDamping", [](NxActor& a, float v) { a.setLinearDamping(v); }},
    };
    for (const Setter& setter : setters) {
        for (float bad : BAD_VALUES) {
            // Emptied before each call, so that the single report expected below belongs to this
            // setter and this value.
            output_.codes_.clear();
            // Taken anew in each round because the box is stepped in between. The comparisons are
            // exact: a refused call must not touch the state at all, not even by rounding.
            const NxMat34 before = box_->getGlobalPose();
            const NxReal massBefore = box_->getMass();
            setter.call(*box_, bad);
            // Fatal on purpose, as the next line reads the first code and there may be none.
            ASSERT_EQ(output_.codes_.size(), 1u) << setter.name << " " << bad;
            EXPECT_EQ(output_.codes_[0], NXE_INVALID_PARAMETER) << setter.name;
            EXPECT_EQ(box_->getGlobalPose().t.y, before.t.y) << setter.name;
            EXPECT_EQ(box_->getMass(), massBefore) << setter.name;
            // Forces and torques don't show in the pose or mass read above; one that slipped
            // through would first show in this step.
            step();  // asserts the step reported no error
            EXPECT_TRUE(boxIsFinite()) << setter.name << " " << bad;
        }
    }
    // A usable value still goes through.
    box_->setLinearVelocity(NxVec3(2.0f, 0.0f, 0.0f));
    EXPECT_FLOAT_EQ(box_->getLinearVelocity().x, 2.0f);
}

TEST_F(NonFiniteInputTest, DescriptionsWithBadNumbersMakeNothing)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    NxBoxShapeDesc box;
    box.dimensions = NxVec3(0.5f, 0.5f, 0.5f);
    NxBodyDesc body;
    NxActorDesc desc;
    desc.shapes.pushBack(&box);
    desc.body = &body;
    desc.density = 1.0f;
    desc.globalPose.t = NxVec3(0.0f, nan, 0.0f);
    EXPECT_EQ(scene_->createActor(desc), nullptr);
    // Each bad number is repaired before the next one goes in, so every refusal has one cause.
    desc.globalPose.t = NxVec3(0.0f, 1.0f, 0.0f);
    // The actor description holds a pointer to this body description, so the change reaches the
    // next createActor without being assigned again.
    body.linearVelocity = NxVec3(std::numeric_limits<float>::infinity(), 0.0f, 0.0f);
    EXPECT_EQ(scene_->createActor(desc), nullptr);

    NxWheelShapeDesc wheel;
    wheel.radius = nan;
    wheel.suspensionTravel = 0.5f;
    wheel.inverseWheelMass = 1.0f;
    EXPECT_EQ(box_->createShape(wheel), nullptr);
    wheel.radius = 0.4f;
    wheel.suspension.spring = std::numeric_limits<float>::infinity();
    EXPECT_EQ(box_->createShape(wheel), nullptr);
    wheel.suspension.spring = 100.0f;
    // The same description with both numbers repaired is accepted, which shows that the two
    // refusals above were not caused by its other fields.
    NxShape* made = box_->createShape(wheel);
    ASSERT_NE(made, nullptr);
    NxWheelShape* w = made->isWheel();
    ASSERT_NE(w, nullptr);
    for (float bad : BAD_VALUES) {
        w->setMotorTorque(bad);
        w->setBrakeTorque(bad);
        w->setSteerAngle(bad);
        w->setRadius(bad);
    }
    // Torque and steering angle must still have their initial 0, and the radius the 0.4 it was
    // created with. The brake torque is not read back; the steps below are its check.
    EXPECT_EQ(w->getMotorTorque(), 0.0f);
    EXPECT_EQ(w->getSteerAngle(), 0.0f);
    EXPECT_EQ(w->getRadius(), 0.4f);
    steps(10);
    EXPECT_TRUE(boxIsFinite());
}

TEST_F(NonFiniteInputTest, JointDescriptionsAndDrivesRefuseBadNumbers)
{
    NxActor* other = addBox(NxVec3(0.0f, 2.0f, 0.0f), NxVec3(0.5f, 0.5f, 0.5f));
    NxD6JointDesc desc;
    desc.actor[0] = box_;
    desc.actor[1] = other;
    desc.localAnchor[0] = NxVec3(0.0f, std::numeric_limits<float>::quiet_NaN(), 0.0f);
    EXPECT_EQ(scene_->createJoint(desc), nullptr);
    desc.localAnchor[0] = NxVec3(0.0f, 1.0f, 0.0f);
    // The anchor is usable again by now, so this refusal shows that limits are checked as well as
    // anchors.
    desc.swing1Limit.value = std::numeric_limits<float>::infinity();
    EXPECT_EQ(scene_->createJoint(desc), nullptr);
    desc.swing1Limit.value = 0.0f;
    NxJoint* joint = scene_->createJoint(desc);
    ASSERT_NE(joint, nullptr);
    NxD6Joint* d6 = joint->isD6Joint();
    ASSERT_NE(d6, nullptr);
    // Drops whatever the refused descriptions reported, leaving exactly one report for each of the
    // two drive setters below.
    output_.codes_.clear();
    d6->setDriveAngularVelocity(NxVec3(std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f));
    d6->setDriveOrientation(NxQuat(0.0f, std::numeric_limits<float>::infinity(), 0.0f, 1.0f));
    EXPECT_EQ(output_.codes_.size(), 2u);
    NxD6JointDesc saved;
    d6->saveToDesc(saved);
    EXPECT_TRUE(saved.driveAngularVelocity.isFinite());
    // Starts from the joint's own saved state and spoils one limit, so loading it tests that
    // number and not an otherwise unusable description.
    saved.twistLimit.high.value = std::numeric_limits<float>::quiet_NaN();
    d6->loadFromDesc(saved);
    // Needs a fresh description, as the one just loaded still holds the NaN. Reading the joint
    // back shows what it really kept.
    NxD6JointDesc after;
    d6->saveToDesc(after);
    EXPECT_TRUE(std::isfinite(after.twistLimit.high.value));
    // The joint ties the two boxes together, so a bad drive or limit that had been kept would
    // reach box_ through the solver here.
    steps(10);
    EXPECT_TRUE(boxIsFinite());
}
