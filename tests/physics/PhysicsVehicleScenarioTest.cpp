// Driving school in real scenes: box shapes with rigid bodies handed to the
// physics as the scene loader hands them (cooked hulls and meshes), cars of
// four wheels that rest, accelerate, steer, brake and stop on flat ground
// and on a ramp, over every kind of ground, each on its own wheels, and
// light crates that a heavy car does not drive through the floor.
#include "CarTestScene.h"

#include "support/RecordingLogSink.h"

#include "base/math/MathUtil.h"
#include "platform/physx/NxHeightField.h"
#include "platform/physx/NxHeightFieldShape.h"
#include "platform/physx/NxPhysicsSDK.h"
#include "platform/physx/NxBoxShape.h"
#include "platform/physx/NxPlaneShape.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace physicstest;

namespace {

constexpr float RADIUS = 0.4f;
constexpr float TRAVEL = 0.4f;
// Soft enough that braking pitches the car without lifting a wheel off the
// ground (0.1 m of static compression), critically damped.
constexpr float SPRING = 5000.0f;
constexpr float DAMPER = 1000.0f;
constexpr float WHEEL_MASS = 10.0f;
// The chassis: 2 x 0.5 x 4 m of density 50, 200 kg.
const Vector3 CHASSIS_HALF(1.0f, 0.25f, 2.0f);
constexpr float CHASSIS_DENSITY = 50.0f;
// Back wheels 0, 1 (driven), front wheels 2, 3 (steered).
const Vector3 MOUNTS[4] = {Vector3(-1.0f, -0.25f, -1.5f), Vector3(1.0f, -0.25f, -1.5f),
                           Vector3(-1.0f, -0.25f, 1.5f), Vector3(1.0f, -0.25f, 1.5f)};
const CarDesign CAR = {CHASSIS_HALF, CHASSIS_DENSITY, 200.0f, {MOUNTS[0], MOUNTS[1], MOUNTS[2], MOUNTS[3]},
                       RADIUS, TRAVEL, SPRING, DAMPER, WHEEL_MASS};

class PhysicsVehicleScenarioTest : public CarTestScene {
protected:
    // A static box shape (a cooked triangle mesh, as a scene file makes it),
    // its top at y = top unless rotated.
    Shape* ground(const std::string& name, const Vector3& half, float top = 0.0f, float tiltX = 0.0f)
    {
        Shape* shape = world_->addBox(name, Vector3(0.0f, top - half.y, 0.0f), half, PhysicsObject::FLAG_STATIC);
        if (tiltX != 0.0f)
            shape->setRotation(Vector3(tiltX, 0.0f, 0.0f));
        context().addNode(shape);
        return shape;
    }

    Car car(const std::string& name, const Vector3& position, float yaw = 0.0f, float tiltX = 0.0f)
    {
        Car c = makeCar(CAR, name, position, Vector3(tiltX, yaw, 0.0f));
        for (int i = 0; i < 4; ++i)
            EXPECT_GE(c.wheels[i], 0);
        return c;
    }

    static float speed(const Car& c) { return actorOf(c.node)->getLinearVelocity().magnitude(); }
    // The chassis's up axis stays up: the car is on its wheels.
    static bool upright(const Car& c) { return c.node->getWorldMatrix().m[5] > 0.95f; }

    // Frames of 1/60 s; every frame every wheel of the car touches the ground.
    void framesOnGround(const Car& c, int count)
    {
        int firstOff = -1;
        int offFrames = 0;
        for (int i = 0; i < count; ++i) {
            world_->stepFrames(1);
            if (wheelsOnGround(c) != 4) {
                offFrames += 1;
                firstOff = firstOff < 0 ? i : firstOff;
            }
        }
        EXPECT_EQ(offFrames, 0) << "first at frame " << firstOff;
    }

    // The resting height of the chassis centre over a ground at y = 0: the
    // springs carry 200 kg, 490.5 N each.
    static float restHeight() { return RADIUS + TRAVEL - 490.5f / SPRING - MOUNTS[0].y; }
};

TEST_F(PhysicsVehicleScenarioTest, ACarRestsOnItsWheelsOverEveryKindOfGround)
{
    enum Kind { MESH_BOX, LAYER_BOX, PLANE, HEIGHT_FIELD };
    for (Kind kind : {MESH_BOX, LAYER_BOX, PLANE, HEIGHT_FIELD}) {
        SCOPED_TRACE(kind);
        freshWorld();
        if (kind == MESH_BOX) {
            ground("ground", Vector3(500.0f, 5.0f, 500.0f));
        } else if (kind == LAYER_BOX) {
            NxBoxShapeDesc box;
            box.dimensions = NxVec3(2000.0f, 10.0f, 2000.0f);
            box.groupsMask.bits0 = 255;
            NxActorDesc desc;
            desc.shapes.pushBack(&box);
            desc.globalPose.t = NxVec3(0.0f, -10.0f, 0.0f);
            ASSERT_NE(world_->scene().createActor(desc), nullptr);
        } else if (kind == PLANE) {
            NxPlaneShapeDesc plane;
            plane.groupsMask.bits0 = 255;
            NxActorDesc desc;
            desc.shapes.pushBack(&plane);
            ASSERT_NE(world_->scene().createActor(desc), nullptr);
        } else {
            // 65 x 65 samples of height 0, 4 m apart.
            const NxU32 n = 65;
            std::vector<NxHeightFieldSample> samples(n * n, NxHeightFieldSample());
            NxHeightFieldDesc fieldDesc;
            fieldDesc.nbColumns = n;
            fieldDesc.nbRows = n;
            fieldDesc.samples = samples.data();
            fieldDesc.sampleStride = sizeof(NxHeightFieldSample);
            NxHeightField* field = world_->context().getSDK()->createHeightField(fieldDesc);
            ASSERT_NE(field, nullptr);
            NxHeightFieldShapeDesc shape;
            shape.heightField = field;
            shape.rowScale = 4.0f;
            shape.columnScale = 4.0f;
            shape.heightScale = 1.0f;
            shape.groupsMask.bits0 = 255;
            NxActorDesc desc;
            desc.shapes.pushBack(&shape);
            desc.globalPose.t = NxVec3(-128.0f, 0.0f, -128.0f);
            ASSERT_NE(world_->scene().createActor(desc), nullptr);
        }
        Car c = car("car", Vector3(3.0f, restHeight() + 0.05f, 7.0f));
        world_->stepFrames(30);
        framesOnGround(c, 300);
        EXPECT_NEAR(position(c.node).y, restHeight(), 0.03f);
        EXPECT_LT(speed(c), 0.05f);
        EXPECT_TRUE(upright(c));
    }
}

TEST_F(PhysicsVehicleScenarioTest, TwoCarsStayOnTheirOwnWheelsAndObeyOnlyTheirOwnControls)
{
    ground("ground", Vector3(100.0f, 1.0f, 100.0f));
    Car a = car("a", Vector3(-5.0f, restHeight(), 0.0f));
    Car b = car("b", Vector3(5.0f, restHeight(), 0.0f));
    // Ids are unique across the cars: b's first wheel is 4, not 0.
    EXPECT_EQ(b.wheels[0], 4);
    world_->stepFrames(60);
    EXPECT_EQ(wheelsOnGround(a), 4);
    EXPECT_EQ(wheelsOnGround(b), 4);

    RecordingLogSink log;
    // b's script names wheel 0, which is a's: refused, a keeps its brakes.
    context().enqueueControlWheelShape(b.node, 0, 500.0f, 0.0f, 0.0f);
    EXPECT_EQ(context().findWheelShape(b.node, a.wheels[0]), nullptr);
    drive(b, 100.0f, 0.0f, 0.0f);
    world_->stepFrames(120);
    EXPECT_TRUE(log.contains("Physics: enqueueControlWheelShape failed, wheel shape with index 0 doesn't exist\n"));
    EXPECT_EQ(wheel(a, 0)->getMotorTorque(), 0.0f);
    EXPECT_LT(speed(a), 0.05f);
    EXPECT_GT(position(b.node).z, 1.0f);
    EXPECT_TRUE(upright(a));
    EXPECT_TRUE(upright(b));
    EXPECT_EQ(wheelsOnGround(a), 4);
    EXPECT_EQ(wheelsOnGround(b), 4);
}

TEST_F(PhysicsVehicleScenarioTest, ACarAcceleratesSteersBrakesAndStopsOnFlatGround)
{
    ground("ground", Vector3(200.0f, 1.0f, 200.0f));
    Car c = car("car", Vector3(0.0f, restHeight(), 0.0f));
    world_->stepFrames(60);
    drive(c, 150.0f, 0.0f, 0.0f);
    framesOnGround(c, 120);
    const float straightSpeed = speed(c);
    EXPECT_GT(straightSpeed, 2.0f);
    EXPECT_GT(position(c.node).z, 2.0f);
    EXPECT_LT(std::fabs(position(c.node).x), 0.1f);

    // Steering left (positive angle about up) turns it towards +x.
    drive(c, 150.0f, 0.0f, 0.3f);
    framesOnGround(c, 90);
    EXPECT_GT(position(c.node).x, 0.5f);
    EXPECT_TRUE(upright(c));

    // Braking hard after the turn: at rest within two seconds.
    drive(c, 0.0f, 100000.0f, 0.3f);
    framesOnGround(c, 120);
    EXPECT_LT(speed(c), 0.05f);
    EXPECT_LT(actorOf(c.node)->getAngularVelocity().magnitude(), 0.05f);
    const Vector3 stopped = position(c.node);
    framesOnGround(c, 60);
    EXPECT_NEAR(position(c.node).x, stopped.x, 0.02f);
    EXPECT_NEAR(position(c.node).z, stopped.z, 0.02f);
    EXPECT_TRUE(upright(c));
}

TEST_F(PhysicsVehicleScenarioTest, ACarClimbsARampAndItsBrakesHoldItThere)
{
    // A ramp of 10 degrees rising towards +z.
    const float tilt = -10.0f * 3.14159265f / 180.0f;
    ground("flat", Vector3(50.0f, 1.0f, 50.0f));
    ground("ramp", Vector3(5.0f, 1.0f, 30.0f), 0.0f, tilt);
    Car c = car("car", Vector3(0.0f, restHeight() + 0.05f, -3.0f));
    world_->stepFrames(60);
    drive(c, 250.0f, 0.0f, 0.0f);
    framesOnGround(c, 240);
    EXPECT_GT(position(c.node).y, restHeight() + 0.5f);

    drive(c, 0.0f, 100000.0f, 0.0f);
    framesOnGround(c, 120);
    EXPECT_LT(speed(c), 0.05f);
    const Vector3 held = position(c.node);
    framesOnGround(c, 120);
    EXPECT_NEAR(position(c.node).z, held.z, 0.02f);
    EXPECT_NEAR(position(c.node).y, held.y, 0.02f);
}

TEST_F(PhysicsVehicleScenarioTest, ABrakedCarStaysParkedOnASlope)
{
    // Slopes rising towards +z whose pull along them (0.18 and 0.47 of the
    // weight) the tires' grip holds: the default curve grips with once the
    // load. The car is put down on one braked and settles; then, braked
    // once and left alone, or braked every frame as a driving script does
    // (which keeps it awake), it stays where it was parked for 30 s: under
    // 1 mm/s.
    enum Ground { MESH_RAMP, LAYER_BOX_SLOPE };
    struct Case {
        Ground ground;
        double degrees;
        float brake;
        bool everyFrame;
    };
    const Case cases[] = {{MESH_RAMP, 10.0, 600.0f, true},     {LAYER_BOX_SLOPE, 10.0, 600.0f, true},
                          {MESH_RAMP, 10.0, 100000.0f, true},  {LAYER_BOX_SLOPE, 10.0, 100000.0f, true},
                          {MESH_RAMP, 10.0, 600.0f, false},    {LAYER_BOX_SLOPE, 10.0, 600.0f, false},
                          {MESH_RAMP, 25.0, 600.0f, true},     {LAYER_BOX_SLOPE, 25.0, 600.0f, false}};
    const Vector3 half(20.0f, 1.0f, 40.0f);
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "ground " << k.ground << " slope " << k.degrees << " brake " << k.brake
                                        << " every frame " << k.everyFrame);
        freshWorld();
        const double angle = -k.degrees * 3.14159265358979323846 / 180.0;
        const Vector3 normal(0.0f, float(std::cos(angle)), float(std::sin(angle)));
        const Vector3 centre(0.0f, -half.y, 0.0f);
        if (k.ground == MESH_RAMP) {
            Shape* ramp = world_->addBox("ramp", centre, half, PhysicsObject::FLAG_STATIC);
            ramp->setRotation(Vector3(float(angle), 0.0f, 0.0f));
            context().addNode(ramp);
        } else {
            NxBoxShapeDesc box;
            box.dimensions = NxVec3(half.x, half.y, half.z);
            box.groupsMask.bits0 = 255;
            NxActorDesc desc;
            desc.shapes.pushBack(&box);
            desc.globalPose.M.setColumn(0, NxVec3(1.0f, 0.0f, 0.0f));
            desc.globalPose.M.setColumn(1, NxVec3(normal.x, normal.y, normal.z));
            desc.globalPose.M.setColumn(2, NxVec3(0.0f, -normal.z, normal.y));
            desc.globalPose.t = NxVec3(centre.x, centre.y, centre.z);
            ASSERT_NE(world_->scene().createActor(desc), nullptr);
        }
        // On the slope's top face above its centre, at the resting height
        // along the slope's normal, tilted with it.
        const float above = half.y + restHeight();
        Car c = car("car", Vector3(centre.x + normal.x * above, centre.y + normal.y * above,
                                   centre.z + normal.z * above),
                    0.0f, float(angle));
        drive(c, 0.0f, k.brake, 0.0f);
        for (int frame = 0; frame < 120; ++frame) {
            if (k.everyFrame)
                drive(c, 0.0f, k.brake, 0.0f);
            world_->stepFrames(1);
        }
        ASSERT_EQ(wheelsOnGround(c), 4);
        ASSERT_NEAR(c.node->getWorldMatrix().m[5], normal.y, 0.02f);  // lying along the slope
        const Vector3 parked = position(c.node);
        for (int frame = 0; frame < 30 * 60; ++frame) {
            if (k.everyFrame)
                drive(c, 0.0f, k.brake, 0.0f);
            world_->stepFrames(1);
        }
        const Vector3 now = position(c.node);
        const double dx = now.x - parked.x, dy = now.y - parked.y, dz = now.z - parked.z;
        EXPECT_LT(std::sqrt(dx * dx + dy * dy + dz * dz), 0.030) << "moved to z " << now.z << " from " << parked.z;
        EXPECT_EQ(wheelsOnGround(c), 4);
    }
}

TEST_F(PhysicsVehicleScenarioTest, AHeavyCarOnALightCrateDoesNotDriveItThroughTheFloor)
{
    ground("floor", Vector3(50.0f, 1.0f, 50.0f));
    // A 5 kg crate (1 x 0.5 x 1 m of density 10) under the front wheels.
    Shape* crate = world_->addBox("crate", Vector3(0.0f, 0.25f, 1.5f), Vector3(1.5f, 0.25f, 0.5f),
                                 PhysicsObject::FLAG_DYNAMIC);
    rigidBodyOf(crate)->density_ = 10.0f / 3.0f;
    context().addNode(crate);
    Car c = car("car", Vector3(0.0f, restHeight() + 0.6f, 0.0f));
    rigidBodyOf(c.node)->density_ = CHASSIS_DENSITY;
    world_->stepFrames(240);
    // The crate stays on the floor (its centre 0.25 up), under the car.
    EXPECT_GT(position(crate).y, 0.1f);
    EXPECT_LT(position(crate).y, 0.6f);
    EXPECT_GT(position(c.node).y, 0.3f);
    EXPECT_TRUE(upright(c));
}

}  // namespace
