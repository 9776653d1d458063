// Values from every source held to the range the solver handles: scene-file
// settings of bodies and joints, script masses, time scales and velocities.
// Out of range, a value is clamped (or refused) with one log line naming
// the node, and the game goes on: no value reaches "Physics: Crash", and the
// bodies keep moving as the clamped values say.
#include "support/PhysicsActorTestSupport.h"
#include "support/RecordingLogSink.h"

#include "physics/PhysicsJointObject.h"
#include "physics/PhysicsValueRange.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>

using namespace physicstest;

namespace {

const float NOT_A_NUMBER = std::numeric_limits<float>::quiet_NaN();

class PhysicsValueRangeTest : public ::testing::Test {
protected:
    void SetUp() override { restart(); }
    void TearDown() override { world_.reset(); }

    // A fresh world: a static ground whose top is y = 0 and a 1 m dynamic
    // box at y = 3.
    void restart()
    {
        world_.reset();
        world_ = std::make_unique<PhysicsActorScene>();
        world_->context().parallelMode_ = false;
        ground_ = world_->addBox("ground", Vector3(0, -0.5f, 0), Vector3(50, 0.5f, 50), PhysicsObject::FLAG_STATIC);
        box_ = world_->addBox("box", Vector3(0, 3, 0), Vector3(0.5f, 0.5f, 0.5f), PhysicsObject::FLAG_DYNAMIC);
    }

    static PhysicsRBObject* body(RawTransformGroup* node) { return static_cast<PhysicsRBObject*>(node->getPhysicsObject()); }
    static float y(RawTransformGroup* node) { return node->getWorldMatrix().m[13]; }
    static bool finite(RawTransformGroup* node)
    {
        for (float v : node->getWorldMatrix().m) {
            if (!std::isfinite(v))
                return false;
        }
        NxActor* actor = body(node)->actor_;
        return actor != nullptr && actor->getGlobalPose().isFinite() && actor->getLinearVelocity().isFinite();
    }

    std::unique_ptr<PhysicsActorScene> world_;
    Shape* ground_ = nullptr;
    Shape* box_ = nullptr;
};

// The scene file's rigid-body attributes land in the object as the loader
// reads them; the actor building holds them to the ranges.
TEST_F(PhysicsValueRangeTest, SceneFileBodySettingsOutOfRangeAreHeldAndTheBoxStillLands)
{
    struct Case {
        const char* name;
        float PhysicsRBObject::*field;
        float value;
        const char* logged;
    };
    const Case cases[] = {
        {"density1e25", &PhysicsRBObject::density_, 1.0e25f, "Physics: rigid body refused for object box, the density"},
        {"density3e38", &PhysicsRBObject::density_, 3.0e38f, "Physics: rigid body refused for object box, the density"},
        {"density1e12", &PhysicsRBObject::density_, 1.0e12f,
         "Physics: rigid body for object box: density 1e+12 is out of range, clamped to 1e+06"},
        {"densityNaN", &PhysicsRBObject::density_, NOT_A_NUMBER, "refused for object box, the density"},
        {"restitution", &PhysicsRBObject::restitution_, 40.0f, "for object box: restitution 40 is out of range"},
        {"friction", &PhysicsRBObject::staticFriction_, -2.0f, "for object box: friction -2 is out of range"},
        {"skinWidth", &PhysicsRBObject::skinWidth_, 1.0e9f, "for object box: skin width 1e+09 is out of range"},
    };
    for (const Case& c : cases) {
        restart();
        RecordingLogSink log;
        body(box_)->*c.field = c.value;
        world_->context().addNode(world_->root());
        world_->stepFrames(120);
        EXPECT_TRUE(log.contains(c.logged)) << c.name;
        EXPECT_FALSE(log.contains("Physics: Crash")) << c.name;
        EXPECT_TRUE(finite(box_)) << c.name;
        EXPECT_NEAR(y(box_), 0.5f, 0.1f) << c.name << ": the box rests on the ground";
        EXPECT_TRUE(PhysicsValueRange::isInside(PhysicsValueRange::DENSITY, body(box_)->density_)) << c.name;
    }
}

TEST_F(PhysicsValueRangeTest, SceneFileJointDriveValuesThatAreNoNumbersTakeTheDefaults)
{
    const float bad[] = {NOT_A_NUMBER, std::numeric_limits<float>::infinity(), -1.0e30f};
    for (float value : bad) {
        restart();
        RecordingLogSink log;
        TransformGroup* node = new TransformGroup("hinge");
        node->setTranslation(Vector3(0, 5, 0));
        PhysicsJointObject* joint = new PhysicsJointObject(node);
        node->setPhysicsObject(joint);
        world_->root()->addChild(node);
        Shape* door = world_->addBox("door", Vector3(0, 0, 1), Vector3(0.25f, 0.25f, 0.25f),
                                     PhysicsObject::FLAG_DYNAMIC, node);
        joint->flags_ |= PhysicsJointObject::FLAG_X_AXIS_DRIVE | PhysicsJointObject::FLAG_POSITION_DRIVE;
        joint->driveSpring_ = value;
        joint->driveDamping_ = value;
        joint->driveForceLimit_ = value;
        world_->context().addNode(world_->root());
        world_->stepFrames(60);
        EXPECT_TRUE(log.contains("Physics: joint for object hinge: spring ")) << value;
        EXPECT_TRUE(log.contains(", replaced by the default 1\n")) << log.text();
        EXPECT_FALSE(log.contains("refused")) << log.text();
        EXPECT_FALSE(log.contains("Physics: Crash")) << value;
        EXPECT_EQ(joint->driveSpring_, 1.0f) << value;
        EXPECT_NE(joint->getJoint(), nullptr) << value;
        EXPECT_TRUE(finite(door)) << value;
    }
}

TEST_F(PhysicsValueRangeTest, ATinyMassIsClampedAndTheBodyStillFalls)
{
    world_->context().addNode(world_->root());
    world_->stepFrames(1);
    RecordingLogSink log;
    EXPECT_GT(PhysicsRBObject::setMass(box_, 1.0e-45f), 0.0f);
    world_->stepFrames(120);
    EXPECT_TRUE(log.contains("Physics: setMass for object box: mass 1.4013e-45 is out of range, clamped to 0.001"));
    EXPECT_FALSE(log.contains("Physics: Crash"));
    EXPECT_TRUE(finite(box_));
    EXPECT_NEAR(y(box_), 0.5f, 0.1f);
    EXPECT_NEAR(body(box_)->actor_->getMass(), 0.001f, 1.0e-5f);
}

// Bullet counts a step's substeps in an int: a scale of 3e9 overflowed it
// and left the world's time so far ahead that it never stepped again.
TEST_F(PhysicsValueRangeTest, AHugeTimeScaleIsClampedAndTheSimulationGoesOnAfterwards)
{
    ground_->getPhysicsObject()->flags_ &= ~PhysicsObject::FLAG_RIGID_BODY;
    box_->setTranslation(Vector3(0, 5000, 0));
    world_->context().addNode(world_->root());
    RecordingLogSink log;
    world_->context().setTimeScale(3.0e9f);
    world_->stepFrames(10);
    world_->context().setTimeScale(1.0f);
    const float before = y(box_);
    world_->stepFrames(60);
    EXPECT_TRUE(log.contains("Physics: simulatePhysicsTimeScale for object physics: time scale 3e+09 is out of range"));
    EXPECT_LT(before, 5000.0f) << "the clamped scale still runs the simulation";
    EXPECT_LT(y(box_), before - 1.0f) << "a second at scale 1 drops the box by about 4.9 m";
    EXPECT_TRUE(finite(box_));
}

// A body that Bullet drops from the simulation hangs where it is while
// still reporting its velocity: speeds are held to what the solver moves.
TEST_F(PhysicsValueRangeTest, HugeVelocitiesAreClampedAndTheBodyKeepsMoving)
{
    ground_->getPhysicsObject()->flags_ &= ~PhysicsObject::FLAG_RIGID_BODY;
    world_->context().addNode(world_->root());
    world_->stepFrames(1);
    const float speeds[] = {6.0e7f, 1.0e9f, 1.0e15f};
    for (float speed : speeds) {
        RecordingLogSink log;
        world_->context().enqueueSetVelocity(box_, Vector3(speed, 0, 0), true);
        world_->stepFrames(1);
        const float x0 = box_->getWorldMatrix().m[12];
        world_->stepFrames(1);
        const float x1 = box_->getWorldMatrix().m[12];
        const NxVec3 velocity = body(box_)->actor_->getLinearVelocity();
        EXPECT_TRUE(log.contains("Physics: setLinearVelocity for object box: velocity")) << speed;
        EXPECT_LE(velocity.magnitude(), 1.0e5f * 1.001f) << speed;
        EXPECT_GT(x1 - x0, 1000.0f) << speed << ": the body moves at the speed it reports";
        EXPECT_NEAR((x1 - x0) * 60.0f, velocity.x, velocity.x * 0.05f) << speed;
        // Back to the origin for the next speed.
        world_->context().enqueueSetVelocity(box_, Vector3(0, 0, 0), true);
        box_->setTranslation(Vector3(0, 3, 0));
        world_->stepFrames(1);
    }
}

// Forces that would take a body past the solver's speeds in one substep
// are held as well: the layer itself never lets Bullet drop a body.
TEST_F(PhysicsValueRangeTest, AHugeForceNeverDropsTheBody)
{
    ground_->getPhysicsObject()->flags_ &= ~PhysicsObject::FLAG_RIGID_BODY;
    world_->context().addNode(world_->root());
    world_->stepFrames(1);
    world_->context().enqueueAddForce(Vector3(1.0e14f, 0, 0), Vector3(0, 3, 0), false, box_);
    world_->stepFrames(1);
    const float x0 = box_->getWorldMatrix().m[12];
    world_->stepFrames(1);
    const float x1 = box_->getWorldMatrix().m[12];
    EXPECT_GT(x1 - x0, 1000.0f);
    EXPECT_TRUE(finite(box_));
}

}  // namespace
