// The demo's car against Coulomb friction and rigid-body motion: braked on
// slopes of triangle meshes and of terrain it holds wherever its tires'
// grip holds the slope's pull and slides at the predicted rate where it
// cannot; under throttle its driven tires grip while the force asked stays
// below their grip and only then spin.
#include "CarTestScene.h"

#include "platform/physx/NxHeightField.h"
#include "platform/physx/NxHeightFieldShape.h"
#include "platform/physx/NxPhysicsSDK.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

using namespace physicstest;

namespace {

// The demo car (demo scene's "Car" and its script): a 1.6 x 0.5 x 3.2 m
// body of density 80 (204.8 kg) on four wheels; the back ones drive.
const Vector3 CHASSIS_HALF(0.8f, 0.25f, 1.6f);
constexpr float CHASSIS_DENSITY = 80.0f;
constexpr float CHASSIS_MASS = 204.8f;
constexpr float RADIUS = 0.35f;
constexpr float TRAVEL = 0.3f;
constexpr float SPRING = 9000.0f;
constexpr float DAMPER = 1000.0f;
constexpr float WHEEL_MASS = 10.0f;
constexpr float MOTOR = 180.0f;
constexpr float BRAKE = 600.0f;
const Vector3 MOUNTS[4] = {Vector3(0.85f, -0.25f, -1.1f), Vector3(-0.85f, -0.25f, -1.1f),
                           Vector3(0.85f, -0.25f, 1.1f), Vector3(-0.85f, -0.25f, 1.1f)};
const CarDesign DEMO_CAR = {CHASSIS_HALF, CHASSIS_DENSITY, CHASSIS_MASS, {MOUNTS[0], MOUNTS[1], MOUNTS[2], MOUNTS[3]},
                            RADIUS, TRAVEL, SPRING, DAMPER, WHEEL_MASS};

constexpr double PI = 3.14159265358979323846;
constexpr double G = 9.81;
// The rate at which the bodies' linear damping (0.5 per second, kept) takes
// velocity away: -ln(0.5) per second.
const double DAMPING_RATE = -std::log(0.5);
// The default tire curves grip with once the load; a stiffness factor of
// grip x this gives grip x the load.
constexpr float UNIT_GRIP_STIFFNESS = 1000000.0f;

enum Ground { MESH_RAMP, TERRAIN };

class PhysicsVehicleGripTest : public CarTestScene {
protected:
    // The slope's normal: rising towards +z, or towards +x (across the car).
    static Vector3 slopeNormal(double degrees, bool across)
    {
        const double angle = degrees * PI / 180.0;
        return across ? Vector3(float(-std::sin(angle)), float(std::cos(angle)), 0.0f)
                      : Vector3(0.0f, float(std::cos(angle)), float(-std::sin(angle)));
    }
    // The rotation that lays a level node along the slope.
    static Vector3 slopeRotation(double degrees, bool across)
    {
        const float angle = float(degrees * PI / 180.0);
        return across ? Vector3(0.0f, 0.0f, angle) : Vector3(-angle, 0.0f, 0.0f);
    }

    // A slope rising by degrees towards +z (or +x across the car) whose
    // surface passes through the origin: a scene-file box (a cooked
    // triangle mesh) tilted, or a height field whose heights rise along its
    // columns (or rows).
    void slope(Ground kind, double degrees, bool across = false)
    {
        const double angle = degrees * PI / 180.0;
        if (kind == MESH_RAMP) {
            const Vector3 half = across ? Vector3(60.0f, 1.0f, 20.0f) : Vector3(20.0f, 1.0f, 60.0f);
            // The top face's centre at the origin: the box's centre one
            // half-thickness below it along the tilted normal.
            Shape* ramp = world_->addBox("ramp", slopeNormal(degrees, across) * -half.y, half,
                                         PhysicsObject::FLAG_STATIC);
            ramp->setRotation(slopeRotation(degrees, across));
            context().addNode(ramp);
            return;
        }
        // 65 x 65 samples 4 m apart; column c at z = 4 c - 128, row r at
        // x = 4 r - 128.
        const NxU32 n = 65;
        const float spacing = 4.0f;
        const double rise = std::tan(angle) * spacing * (n - 1);
        const float heightScale = float(rise / 32000.0);
        std::vector<NxHeightFieldSample> samples(n * n, NxHeightFieldSample());
        for (NxU32 row = 0; row < n; ++row)
            for (NxU32 column = 0; column < n; ++column)
                samples[row * n + column].height = NxI16(std::lround(32000.0 * (across ? row : column) / (n - 1)));
        NxHeightFieldDesc fieldDesc;
        fieldDesc.nbColumns = n;
        fieldDesc.nbRows = n;
        fieldDesc.samples = samples.data();
        fieldDesc.sampleStride = sizeof(NxHeightFieldSample);
        NxHeightField* field = context().getSDK()->createHeightField(fieldDesc);
        ASSERT_NE(field, nullptr);
        NxHeightFieldShapeDesc shape;
        shape.heightField = field;
        shape.rowScale = spacing;
        shape.columnScale = spacing;
        shape.heightScale = heightScale;
        shape.groupsMask.bits0 = 255;
        NxActorDesc desc;
        desc.shapes.pushBack(&shape);
        desc.globalPose.t = NxVec3(-128.0f, float(-rise / 2.0), -128.0f);
        ASSERT_NE(world_->scene().createActor(desc), nullptr);
    }

    // The demo car facing +z on the slope through the origin (nose uphill,
    // or across the slope), at the height its springs carry it, its tires
    // gripping with grip x load.
    Car car(double degrees, double grip, bool across = false)
    {
        const double angle = degrees * PI / 180.0;
        const Vector3 normal = slopeNormal(degrees, across);
        const float load = float(CHASSIS_MASS * G * std::cos(angle) / 4.0);
        const float above = RADIUS + TRAVEL - load / SPRING - MOUNTS[0].y;
        Car c = makeCar(DEMO_CAR, "car", normal * above, slopeRotation(degrees, across));
        for (int i = 0; i < 4; ++i) {
            context().enqueueSetTireFunction(c.node, c.wheels[i], true, float(grip * UNIT_GRIP_STIFFNESS));
            context().enqueueSetTireFunction(c.node, c.wheels[i], false, float(grip * UNIT_GRIP_STIFFNESS));
        }
        return c;
    }

    static double distance(const Vector3& a, const Vector3& b)
    {
        const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
        return std::sqrt(dx * dx + dy * dy + dz * dz);
    }
};

// Speed after t seconds from v0 under a steady acceleration a, less the
// damping's share.
double dampedSpeed(double v0, double a, double t)
{
    const double kept = std::exp(-DAMPING_RATE * t);
    return v0 * kept + a / DAMPING_RATE * (1.0 - kept);
}

TEST_F(PhysicsVehicleGripTest, ABrakedCarHoldsWhereItsGripHoldsTheSlopeAndSlidesAtCoulombsRateWhereNot)
{
    // Locked tires, and across the slope the tires' lateral grip, hold up to
    // grip x load (the curve's peak, which is also what a locked or
    // sideways tire slides with), so by Coulomb the car holds while
    // tan(slope) <= grip and otherwise slides down with
    // g (sin - grip cos), less the damping. Cases keep a few percent from
    // the boundary: tan 44 = 0.966 and tan 16.2 = 0.291 hold, tan 47 = 1.07
    // and tan 18 = 0.325 slide.
    struct Case {
        Ground ground;
        double grip;
        double degrees;
        bool everyFrame;
        bool across = false;  // parked across the slope: the lateral grip holds
    };
    const Case cases[] = {
        {MESH_RAMP, 1.0, 10.0, true},  {MESH_RAMP, 1.0, 25.0, true},  {MESH_RAMP, 1.0, 35.0, true},
        {MESH_RAMP, 1.0, 40.0, false}, {MESH_RAMP, 1.0, 44.0, true},  {MESH_RAMP, 1.0, 47.0, true},
        {MESH_RAMP, 0.3, 15.0, true},  {MESH_RAMP, 0.3, 16.2, false}, {MESH_RAMP, 0.3, 18.0, true},
        {MESH_RAMP, 0.3, 25.0, true},  {MESH_RAMP, 0.3, 35.0, false}, {MESH_RAMP, 0.6, 30.0, true},
        {MESH_RAMP, 0.6, 35.0, true},  {TERRAIN, 1.0, 30.0, true},    {TERRAIN, 1.0, 40.0, false},
        {TERRAIN, 1.0, 44.0, true},    {TERRAIN, 1.0, 47.0, false},   {TERRAIN, 0.3, 15.0, false},
        {TERRAIN, 0.3, 16.2, true},    {TERRAIN, 0.3, 25.0, true},    {TERRAIN, 0.6, 35.0, false},
        {MESH_RAMP, 1.0, 30.0, true, true}, {MESH_RAMP, 1.0, 35.0, false, true}, {MESH_RAMP, 0.3, 16.2, true, true},
        {MESH_RAMP, 0.3, 25.0, true, true}, {TERRAIN, 0.6, 35.0, true, true},    {TERRAIN, 0.6, 30.0, false, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << (k.ground == MESH_RAMP ? "mesh ramp" : "terrain") << " grip " << k.grip
                                        << " slope " << k.degrees << (k.across ? " across" : "") << " braked "
                                        << (k.everyFrame ? "every frame" : "once"));
        freshWorld();
        slope(k.ground, k.degrees, k.across);
        Car c = car(k.degrees, k.grip, k.across);
        const double angle = k.degrees * PI / 180.0;
        const bool holds = std::tan(angle) <= k.grip;
        drive(c, 0.0f, BRAKE);
        auto frames = [&](int count) {
            for (int frame = 0; frame < count; ++frame) {
                if (k.everyFrame)
                    drive(c, 0.0f, BRAKE);
                world_->stepFrames(1);
            }
        };
        if (holds) {
            // Settled for 2 s, then held for 30 s: under 0.1 mm/s.
            frames(120);
            ASSERT_EQ(wheelsOnGround(c), 4);
            const Vector3 parked = position(c.node);
            frames(30 * 60);
            const Vector3 now = position(c.node);
            EXPECT_LT(distance(now, parked), 0.003) << "moved to x " << now.x << " z " << now.z;
            EXPECT_EQ(wheelsOnGround(c), 4);
            continue;
        }
        // Sliding from 1 s to 3 s: the speed reached against Coulomb's,
        // within 3 % of the prediction and 0.02 m/s.
        frames(60);
        const Vector3 p1 = position(c.node);
        const double v1 = actorOf(c.node)->getLinearVelocity().magnitude();
        frames(120);
        const double v2 = actorOf(c.node)->getLinearVelocity().magnitude();
        const double a = G * (std::sin(angle) - k.grip * std::cos(angle));
        const double predicted = dampedSpeed(v1, a, 2.0);
        EXPECT_NEAR(v2, predicted, 0.03 * predicted + 0.02) << "from " << v1;
        EXPECT_LT(position(c.node).y, p1.y);  // down the slope
        EXPECT_EQ(wheelsOnGround(c), 4);
    }
}


TEST_F(PhysicsVehicleGripTest, DrivenTiresGripWhileTheForceAskedIsBelowTheirGripAndOnlyThenSpin)
{
    // Rear-wheel drive from rest on level ground. Gripping, the back tires
    // push with 2 T / r; the chassis and the four wheels' spin (each
    // 0.5 x 10 kg at the rim) take it, less the damping of the chassis.
    // Each back tire's load is a quarter of the weight plus its half of the
    // transfer m a h / L (h the centre's height, L the wheelbase); it grips
    // while T / r stays below grip x that load (a tenth of margin kept) and
    // otherwise spins, and then the car gains less than its grip allows.
    struct Case {
        double grip;
        float torque;
    };
    const Case cases[] = {{1.0, 60.0f},  {1.0, 150.0f}, {1.0, MOTOR}, {1.0, 220.0f}, {0.85, MOTOR},
                          {0.5, 80.0f},  {0.65, MOTOR},  {0.5, MOTOR}, {0.3, 150.0f}, {1.0, 400.0f}};
    const double wheelMass = 2.0 * WHEEL_MASS;  // 4 x 0.5 x 10 kg
    const double moved = CHASSIS_MASS + wheelMass;
    const double height = RADIUS + TRAVEL - CHASSIS_MASS * G / 4.0 / SPRING - MOUNTS[0].y;
    const double wheelbase = MOUNTS[2].z - MOUNTS[0].z;
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "grip " << k.grip << " torque " << k.torque);
        freshWorld();
        slope(MESH_RAMP, 0.0);
        Car c = car(0.0, k.grip);
        drive(c, 0.0f, BRAKE);
        world_->stepFrames(60);
        const double force = 2.0 * k.torque / RADIUS;
        const double accel = force / moved;
        const double backLoad = CHASSIS_MASS * G / 4.0 + CHASSIS_MASS * accel * height / wheelbase / 2.0;
        const double asked = k.torque / RADIUS / (k.grip * backLoad);
        ASSERT_TRUE(asked < 0.9 || asked > 1.1) << asked;
        const bool grips = asked < 0.9;
        // The back rims' speed against the ground speed they met in the
        // step (the chassis's before it): the largest slip as the tire
        // curve takes it (over the speed, at least 1 m/s), and the largest
        // slip speed once the load has moved back (after 0.5 s).
        double worstSlip = 0.0;
        double worstLateSlipSpeed = 0.0;
        for (int frame = 0; frame < 120; ++frame) {
            const double before = actorOf(c.node)->getLinearVelocity().z;
            drive(c, k.torque, 0.0f);
            world_->stepFrames(1);
            for (int i = 0; i < 2; ++i) {
                const double slipSpeed = std::fabs(wheel(c, i)->getAxleSpeed() * RADIUS - before);
                worstSlip = std::max(worstSlip, slipSpeed / std::max(1.0, before));
                if (frame >= 30)
                    worstLateSlipSpeed = std::max(worstLateSlipSpeed, slipSpeed);
            }
        }
        const double v = actorOf(c.node)->getLinearVelocity().z;
        // dv/dt = (F - k m v) / (m + wheels), from rest for 2 s.
        const double rate = DAMPING_RATE * CHASSIS_MASS / moved;
        const double predicted = force / (DAMPING_RATE * CHASSIS_MASS) * (1.0 - std::exp(-rate * 2.0));
        EXPECT_EQ(wheelsOnGround(c), 4);
        if (grips) {
            // Rolling: the slip never reaches the curve's extremum (1) while
            // the load moves back, then the rims keep within 2 cm/s of the
            // ground; the speed within 3 % of the prediction.
            EXPECT_LT(worstSlip, 1.0) << "asked " << asked << " of the grip";
            EXPECT_LT(worstLateSlipSpeed, 0.02) << "asked " << asked << " of the grip";
            EXPECT_NEAR(v, predicted, 0.03 * predicted) << "asked " << asked << " of the grip";
        } else {
            // Spinning: the rims run away from the ground and the car gains
            // less than the tires' peak grip would give it.
            const double rim = wheel(c, 0)->getAxleSpeed() * RADIUS;
            EXPECT_GT(rim - v, 10.0) << "asked " << asked << " of the grip";
            const double peakForce = 2.0 * k.grip * backLoad;
            EXPECT_LT(v, peakForce / force * predicted) << "asked " << asked << " of the grip";
        }
    }
}

TEST_F(PhysicsVehicleGripTest, TheDemoCarAtItsFullThrottleRollsWithoutSpinningItsWheels)
{
    // The demo script's motor on the back wheels from rest for 3 s: the
    // back axles turn at the ground's speed over r (within 5 %) and the car
    // makes the speed its 2 x 514 N give (within 3 %).
    slope(MESH_RAMP, 0.0);
    Car c = car(0.0, 1.0);
    drive(c, 0.0f, BRAKE);
    world_->stepFrames(60);
    for (int frame = 0; frame < 180; ++frame) {
        drive(c, MOTOR, 0.0f);
        world_->stepFrames(1);
    }
    const double v = actorOf(c.node)->getLinearVelocity().z;
    const double moved = CHASSIS_MASS + 2.0 * WHEEL_MASS;
    const double rate = DAMPING_RATE * CHASSIS_MASS / moved;
    const double predicted = 2.0 * MOTOR / RADIUS / (DAMPING_RATE * CHASSIS_MASS) * (1.0 - std::exp(-rate * 3.0));
    EXPECT_NEAR(v, predicted, 0.03 * predicted);
    for (int i = 0; i < 2; ++i)
        EXPECT_NEAR(wheel(c, i)->getAxleSpeed() * RADIUS, v, 0.05 * v) << "wheel " << i;
}

}  // namespace
