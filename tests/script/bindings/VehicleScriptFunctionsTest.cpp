// The wheel-shape methods of TransformGroup called from Lua on a box body
// with four wheels over a ground plane: creation, control, tire functions,
// axle speed in degrees per second, contact point and wheel position.
#include "BindingTestFixture.h"

#include "support/PhysicsActorTestSupport.h"
#include "support/RecordingLogSink.h"

#include "platform/physx/NxPlaneShape.h"
#include "platform/physx/NxWheelShape.h"

#include <memory>
#include <string>

using namespace physicstest;

namespace {

// A 4 kg box (2 x 0.5 x 4 m) at 1.2 m, a static box beside it, and a ground
// plane; the wheels' springs are scaled to the light body.
class VehicleScriptFunctionsTest : public BindingTestFixture {
protected:
    // The ground plane is created straight in the PhysX scene and has no node. The default plane
    // description faces up through y 0, the height at which the contact point is later expected.
    void SetUp() override
    {
        BindingTestFixture::SetUp();
        world_ = std::make_unique<PhysicsActorScene>();
        world_->context().parallelMode_ = false;
        NxPlaneShapeDesc plane;
        // The plane has no node to supply a collision mask, so its low eight bits are set here by
        // hand.
        plane.groupsMask.bits0 = 255;
        NxActorDesc ground;
        ground.shapes.pushBack(&plane);
        ASSERT_NE(world_->scene().createActor(ground), nullptr);
        car_ = world_->addBox("car", Vector3(0, 1.2f, 0), Vector3(1.0f, 0.25f, 2.0f), PhysicsObject::FLAG_DYNAMIC);
        wall_ = world_->addBox("wall", Vector3(30, 1, 0), Vector3(1, 1, 1), PhysicsObject::FLAG_STATIC);
        world_->context().addNode(world_->root());
        // The wheels are attached to this actor, so it has to exist before any script runs.
        ASSERT_NE(actorOf(car_), nullptr);
        runOk("car = " + std::to_string(car_->getId()) + " wall = " + std::to_string(wall_->getId()));
    }

    void TearDown() override
    {
        world_.reset();
        BindingTestFixture::TearDown();
    }

    // Four wheels: 0, 1 at the back (-z), 2, 3 at the front.
    void addWheels()
    {
        // Each pair is the x and z of a wheel; y -0.25 is the underside of the box. The next two
        // values are radius 0.4 and suspension travel 0.5, followed by spring 400 and damper 40.
        runOk("ids = {}"
              " for i, p in ipairs({{-1, -1.5}, {1, -1.5}, {-1, 1.5}, {1, 1.5}}) do"
              "   ids[i] = createWheelShape(car, p[1], -0.25, p[2], 0.4, 0.5, 400, 40, 1)"
              " end");
        // Lua tables start at 1 while wheel ids start at 0, so ids[1] holds wheel 0. The loop
        // below checks that ids follow the order of creation.
        runOk("w0, w1, w2, w3 = ids[1], ids[2], ids[3], ids[4]");
        const char* names[4] = {"w0", "w1", "w2", "w3"};
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(number(names[i]), i);
    }

    bool isNil(const char* name) { return typeOf(name) == "nil"; }

    NxWheelShape* wheel(int id) { return world_->context().findWheelShape(car_, id); }

    std::unique_ptr<PhysicsActorScene> world_;
    Shape* car_ = nullptr;
    Shape* wall_ = nullptr;
};

TEST_F(VehicleScriptFunctionsTest, CreatedWheelsCarryTheBodyOnTheGround)
{
    addWheels();
    // Long enough for the car to drop from its start height and for the springs to come to rest.
    world_->stepFrames(240);
    ASSERT_NE(wheel(0), nullptr);
    EXPECT_FLOAT_EQ(wheel(0)->getRadius(), 0.4f);
    EXPECT_FLOAT_EQ(wheel(0)->getSuspensionTravel(), 0.5f);
    EXPECT_FLOAT_EQ(wheel(0)->getSuspension().spring, 400.0f);
    EXPECT_FLOAT_EQ(wheel(0)->getSuspension().damper, 40.0f);
    EXPECT_FLOAT_EQ(wheel(0)->getSuspension().targetValue, 0.0f);
    // 39.24 N over four 400 N/m springs: 0.0245 m of compression.
    const float carY = actorOf(car_)->getGlobalPosition().y;
    // Added up from the ground: radius 0.4, travel 0.5 less the compression, then 0.25 from the
    // wheel mounts to the box centre, giving 1.1255.
    EXPECT_NEAR(carY, 0.4f + 0.5f - 0.0245f + 0.25f, 0.01f);

    runOk("cx, cy, cz = getWheelShapeContactPoint(car, 3)"
          " px, py, pz = getWheelShapePosition(car, 3)");
    EXPECT_NEAR(number("cx"), 1.0f, 0.01f);
    EXPECT_NEAR(number("cy"), 0.0f, 1e-3f);
    EXPECT_NEAR(number("cz"), 1.5f, 0.01f);
    // The hub in the body's frame: one radius above the ground.
    EXPECT_NEAR(number("px"), 1.0f, 0.005f);
    // With the car at 1.1255 this is -0.7255, which is 0.4755 below the mount at -0.25: the full
    // travel of 0.5 less the compression.
    EXPECT_NEAR(number("py"), 0.4f - carY, 0.005f);
    EXPECT_NEAR(number("pz"), 1.5f, 0.005f);
}

TEST_F(VehicleScriptFunctionsTest, PropsDriveSteerAndBrake)
{
    addWheels();
    world_->stepFrames(60);
    // The values after the index are motor torque, brake torque and steer angle. The back wheels
    // drive with 2 and the front wheels steer by 0.2. All four need the call, because it also
    // releases the brake they start with.
    runOk("for i = 0, 3 do setWheelShapeProps(car, i, i < 2 and 2 or 0, 0, i >= 2 and 0.2 or 0) end");
    // Queued: the wheels still hold their start values until the step.
    EXPECT_EQ(wheel(0)->getBrakeTorque(), 100000.0f);
    world_->stepFrames(1);
    EXPECT_FLOAT_EQ(wheel(0)->getMotorTorque(), 2.0f);
    EXPECT_FLOAT_EQ(wheel(2)->getMotorTorque(), 0.0f);
    EXPECT_FLOAT_EQ(wheel(2)->getSteerAngle(), 0.2f);
    EXPECT_FLOAT_EQ(wheel(1)->getSteerAngle(), 0.0f);
    EXPECT_EQ(wheel(3)->getBrakeTorque(), 0.0f);
    // Straight ahead for the run.
    runOk("setWheelShapeProps(car, 2, 0, 0, 0) setWheelShapeProps(car, 3, 0, 0, 0)");
    world_->stepFrames(120);
    EXPECT_GT(actorOf(car_)->getLinearVelocity().z, 0.5f);

    runOk("speed = getWheelShapeAxleSpeed(car, 0)");
    EXPECT_GT(wheel(0)->getAxleSpeed(), 0.5f);
    // PhysX reports radians per second and the script gets degrees: 0.5 would read as about 28.65.
    EXPECT_NEAR(number("speed"), wheel(0)->getAxleSpeed() * 180.0 / 3.141592653589793, 1e-3);

    // The motor torque is cleared in the same call that puts the brake back to its starting value
    // of 100000.
    runOk("for i = 0, 3 do setWheelShapeProps(car, i, 0, 100000, 0) end");
    world_->stepFrames(120);
    runOk("stopped = getWheelShapeAxleSpeed(car, 1)");
    EXPECT_EQ(number("stopped"), 0.0);
    EXPECT_LT(actorOf(car_)->getLinearVelocity().magnitude(), 0.1f);
}

TEST_F(VehicleScriptFunctionsTest, TireFunctionsSetTheStiffnessOfTheChosenCurve)
{
    addWheels();
    // The flag picks the curve: true is longitudinal, false is lateral. One wheel is set each way,
    // so the other curve of each can be checked as unchanged.
    runOk("setWheelShapeTireFunction(car, 1, true, 5000) setWheelShapeTireFunction(car, 2, false, 7000)");
    world_->stepFrames(1);
    EXPECT_EQ(wheel(1)->getLongitudalTireForceFunction().stiffnessFactor, 5000.0f);
    EXPECT_EQ(wheel(1)->getLateralTireForceFunction().stiffnessFactor, 1000000.0f);
    EXPECT_EQ(wheel(2)->getLateralTireForceFunction().stiffnessFactor, 7000.0f);
    EXPECT_EQ(wheel(2)->getLongitudalTireForceFunction().extremumValue, 0.02f);
}

TEST_F(VehicleScriptFunctionsTest, AHangingWheelHasNoContactAndHangsAtFullTravel)
{
    // Kinematic, so that gravity does not pull the car down during the steps. At a height of 20
    // the wheels reach at most 0.25 + 0.5 + 0.4 = 1.15 below its centre, far from the ground.
    actorOf(car_)->raiseBodyFlag(NX_BF_KINEMATIC);
    actorOf(car_)->setGlobalPosition(NxVec3(0.0f, 20.0f, 0.0f));
    addWheels();
    world_->stepFrames(2);
    runOk("cx, cy, cz = getWheelShapeContactPoint(car, 0)"
          " px, py, pz = getWheelShapePosition(car, 0)");
    EXPECT_TRUE(isNil("cx"));
    EXPECT_TRUE(isNil("cz"));
    EXPECT_FLOAT_EQ(number("px"), -1.0f);
    EXPECT_FLOAT_EQ(number("py"), -0.25f - 0.5f);
    EXPECT_FLOAT_EQ(number("pz"), -1.5f);
}

TEST_F(VehicleScriptFunctionsTest, RefusalsAndUnknownWheels)
{
    // Created before the calls whose messages it has to catch.
    RecordingLogSink log;
    // Refusal is a return value and not a Lua error, so the script still runs to its end.
    runOk("refused = createWheelShape(wall, 0, 0, 0, 0.4, 0.5, 1, 1, 1)");
    // -1: no wheel has it (0 is the first valid id).
    EXPECT_EQ(number("refused"), -1);
    EXPECT_TRUE(log.contains("Physics: enqueueCreateWheelShape failed, object wall is not dynamic or kinematic\n"));

    // The radius of 0 is not kept: after the step the wheel has radius 1.
    runOk("big = createWheelShape(car, 0, 0, 0, 0, 0.5, 1, 1, 1)");
    EXPECT_EQ(number("big"), 0);
    runOk("setWheelShapeProps(car, 7, 1, 0, 0)");
    world_->stepFrames(1);
    EXPECT_FLOAT_EQ(wheel(0)->getRadius(), 1.0f);
    EXPECT_TRUE(log.contains("Physics: enqueueControlWheelShape failed, wheel shape with index 7 doesn't exist\n"));

    // For an unknown wheel the speed is the number 0, while contact point and position are nil.
    runOk("s = getWheelShapeAxleSpeed(car, 9)"
          " cx, cy, cz = getWheelShapeContactPoint(car, 9)"
          " px, py, pz = getWheelShapePosition(car, 9)");
    EXPECT_EQ(number("s"), 0.0);
    EXPECT_TRUE(isNil("cx"));
    EXPECT_TRUE(isNil("px"));
    EXPECT_TRUE(isNil("pz"));
    EXPECT_TRUE(log.contains("Physics: wheel shape not found, object car wheelShapeIndex 9\n"));
}

}  // namespace
