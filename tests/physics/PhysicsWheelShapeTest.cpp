// Wheel shapes through the physics context: a 100 kg box on four wheels
// rests on its springs, drives, steers and brakes; the wheel position and
// the refusals and missing wheels with their log lines.
#include "PhysicsTestScene.h"

#include "support/RecordingLogSink.h"

#include "platform/physx/NxPlaneShape.h"
#include "platform/physx/NxWheelShape.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float RADIUS = 0.4f;
constexpr float TRAVEL = 0.5f;
constexpr float SPRING = 10000.0f;
// Critical damping for a quarter of the 100 kg chassis: 2 * sqrt(10000 * 25) = 1000, so the car
// settles on its springs without bouncing.
constexpr float DAMPER = 1000.0f;
constexpr float WHEEL_MASS = 10.0f;
// The wheels' mounts below the chassis centre; ids 0, 1 at the back (-z),
// 2, 3 at the front.
const Vector3 MOUNTS[4] = {Vector3(-1.0f, -0.25f, -1.5f), Vector3(1.0f, -0.25f, -1.5f),
                           Vector3(-1.0f, -0.25f, 1.5f), Vector3(1.0f, -0.25f, 1.5f)};

}  // namespace

// Each test builds the car with buildCar, which only queues the wheels. The next frames call makes
// them, and from then on wheel finds them. Controls go through the same queues, so a value set by
// drive shows on a wheel only after another frame.
class PhysicsWheelShapeTest : public PhysicsTestScene {
protected:
    void SetUp() override
    {
        PhysicsTestScene::SetUp();
        // The ground is a plane (the wheel's ray meets it exactly); the
        // static node only stands by for the refusal.
        NxPlaneShapeDesc plane;
        plane.groupsMask.bits0 = 255;
        NxActorDesc groundDesc;
        groundDesc.shapes.pushBack(&plane);
        ASSERT_NE(context_->getScene()->createActor(groundDesc), nullptr);
        // Stands 50 m to the side, out of the way of the car, which starts at x = 0 and drives
        // along z.
        ground_ = makeBody("ground", PhysicsObject::FLAG_STATIC, Vector3(50.0f, -0.5f, 0.0f));
    }

    // The chassis, 2 x 0.5 x 4 m of density 25; its wheels queued (not yet
    // made: that is the next change pass).
    void buildCar(float height = 1.2f)
    {
        car_ = new TransformGroup("car");
        nodes_.push_back(car_);
        // Set before the actor is made, because its pose is read from the node's world matrix
        // below. At the default 1.2 the mounts are 0.95 up and a hanging wheel reaches 0.5 + 0.4 =
        // 0.9 below them, so the car drops 0.05 onto its wheels.
        car_->setTranslation(Vector3(0.0f, height, 0.0f));
        PhysicsRBObject* object = new PhysicsRBObject(car_);
        object->flags_ |= PhysicsObject::FLAG_DYNAMIC | PhysicsObject::FLAG_IN_SCENE;
        car_->setPhysicsObject(object);
        NxBoxShapeDesc box;
        box.dimensions = NxVec3(1.0f, 0.25f, 2.0f);
        // The dimensions are half extents: 2 * 0.5 * 4 = 4 cubic metres, times 25 and the actor's
        // density of 1, gives the 100 kg that the rest height depends on.
        box.density = 25.0f;
        box.groupsMask.bits0 = 255;
        box.userData = car_;
        NxBodyDesc bodyDesc;
        NxActorDesc desc;
        desc.shapes.pushBack(&box);
        desc.body = &bodyDesc;
        desc.density = 1.0f;
        desc.globalPose.setColumnMajor44(car_->getWorldMatrix().data());
        desc.userData = car_;
        NxActor* created = context_->getScene()->createActor(desc);
        // A failed ASSERT leaves only this helper, and the calling test goes on with a car that
        // has no wheels.
        ASSERT_NE(created, nullptr);
        ASSERT_NEAR(created->getMass(), 100.0f, 1e-3f);
        object->addToScene(context_, created);
        for (int i = 0; i < 4; ++i) {
            // The id is handed out at the call, counting from 0 in a fresh context, so a test can
            // name a wheel before it exists.
            EXPECT_EQ(context_->enqueueCreateWheelShape(car_, MOUNTS[i], RADIUS, TRAVEL, SPRING, DAMPER, 0.0f,
                                                        WHEEL_MASS),
                      i);
        }
    }


    // motor on the back wheels, brake and steer (front wheels) on all.
    void drive(float motor, float brake, float steer)
    {
        // Each call replaces motor, brake and steer on all four wheels. drive(100, 0, 0.3) gives
        // wheels 0 and 1 (100, 0, 0) and wheels 2 and 3 (0, 0, 0.3).
        for (int i = 0; i < 4; ++i)
            context_->enqueueControlWheelShape(car_, i, i < 2 ? motor : 0.0f, brake, i >= 2 ? steer : 0.0f);
    }

    // Null for an id that has no wheel; the failed lookup also writes a log line.
    NxWheelShape* wheel(int id) { return context_->findWheelShape(car_, id); }

    TransformGroup* ground_ = nullptr;
    // Null until buildCar. The node is listed in nodes_ too, so a test that deletes it must take
    // it out there.
    TransformGroup* car_ = nullptr;
};

TEST_F(PhysicsWheelShapeTest, TheCarRestsOnItsSpringsWithTheWheelsOnTheGround)
{
    buildCar();
    frames(240);
    // 981 N over four 10000 N/m springs: 0.0245 m compression; hubs at the
    // radius above the ground, the chassis centre 0.25 above the mounts.
    const float restY = RADIUS + TRAVEL - 0.0245f + 0.25f;
    // 0.4 + 0.5 - 0.0245 + 0.25 = 1.1255.
    EXPECT_NEAR(actorY(car_), restY, 0.01f);
    EXPECT_NEAR(worldY(car_), actorY(car_), 1e-4f);
    for (int i = 0; i < 4; ++i) {
        ASSERT_NE(wheel(i), nullptr) << i;
        EXPECT_FLOAT_EQ(wheel(i)->getRadius(), RADIUS);
        EXPECT_FLOAT_EQ(wheel(i)->getInverseWheelMass(), 1.0f / WHEEL_MASS);
        // No control was queued, so this is the brake a new wheel starts with. The car stays
        // parked until drive passes a smaller one.
        EXPECT_EQ(wheel(i)->getBrakeTorque(), 100000.0f);
        Vector3 position;
        // The position is relative to the chassis: at rest 0.4 - 1.1255 = -0.7255, the same as the
        // mount's -0.25 less the 0.4755 of travel left.
        ASSERT_TRUE(context_->getWheelShapePosition(i, car_, position));
        // The hub's height in the chassis's frame: radius above the ground.
        EXPECT_NEAR(position.y, RADIUS - actorY(car_), 0.005f) << i;
        EXPECT_NEAR(position.x, MOUNTS[i].x, 0.005f);
        EXPECT_NEAR(position.z, MOUNTS[i].z, 0.005f);
    }
}

TEST_F(PhysicsWheelShapeTest, AWheelOffTheGroundHangsOneTravelBelowItsMount)
{
    // High enough that no wheel comes within reach of the ground in two frames, so each hangs at
    // -0.25 - 0.5 = -0.75.
    buildCar(20.0f);
    frames(2);
    for (int i = 0; i < 4; ++i) {
        Vector3 position;
        ASSERT_TRUE(context_->getWheelShapePosition(i, car_, position));
        EXPECT_FLOAT_EQ(position.x, MOUNTS[i].x);
        EXPECT_FLOAT_EQ(position.y, MOUNTS[i].y - TRAVEL);
        EXPECT_FLOAT_EQ(position.z, MOUNTS[i].z);
    }
}

TEST_F(PhysicsWheelShapeTest, ControlsQueuedWithTheCreationFindTheWheel)
{
    RecordingLogSink log;
    buildCar();
    // Wheel 2 is still only queued here. The pass has to make wheels before it applies controls,
    // or this request would find none and log a failure.
    context_->enqueueControlWheelShape(car_, 2, 5.0f, 6.0f, 0.25f);
    frames(1);
    ASSERT_NE(wheel(2), nullptr);
    EXPECT_FLOAT_EQ(wheel(2)->getMotorTorque(), 5.0f);
    EXPECT_FLOAT_EQ(wheel(2)->getBrakeTorque(), 6.0f);
    EXPECT_FLOAT_EQ(wheel(2)->getSteerAngle(), 0.25f);
    EXPECT_FALSE(log.contains("Physics:"));
}

TEST_F(PhysicsWheelShapeTest, MotorTorqueDrivesForwardAndSteeringTurnsAndBrakesStop)
{
    struct Case {
        float steer;
        bool turns;
    };
    for (const Case& c : {Case{0.0f, false}, Case{0.3f, true}}) {
        SCOPED_TRACE(c.steer);
        // The fixture is already set up when the test starts, so each case tears it down first.
        // The fresh context also restarts the wheel ids at 0, which buildCar expects.
        TearDown();
        SetUp();
        buildCar();
        frames(60);
        // 100 on a radius of 0.4 pushes with at most 250 N per back wheel, 5 m/s2 for 100 kg, so
        // the bounds below are loose.
        drive(100.0f, 0.0f, c.steer);
        frames(120);
        const NxVec3 velocity = actor(car_)->getLinearVelocity();
        EXPECT_GT(velocity.z, 1.0f);
        EXPECT_GT(car_->getWorldMatrix().m[14], 0.5f);
        // m[12] is the world x. Only the size of the sideways move is checked, not its side.
        if (c.turns)
            EXPECT_GT(std::fabs(car_->getWorldMatrix().m[12]), 0.1f);
        else
            EXPECT_LT(std::fabs(car_->getWorldMatrix().m[12]), 0.05f);
        // The front wheels get no motor and turn only because the ground rolls them.
        for (int i = 0; i < 4; ++i)
            EXPECT_GT(wheel(i)->getAxleSpeed(), 1.0f) << i;

        if (c.turns)
            continue;
        drive(0.0f, 100000.0f, 0.0f);
        frames(120);
        EXPECT_LT(actor(car_)->getLinearVelocity().magnitude(), 0.1f);
        // Exactly zero, since the brake locks the wheels, while the chassis may keep a small
        // remaining speed.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(wheel(i)->getAxleSpeed(), 0.0f) << i;
    }
}

TEST_F(PhysicsWheelShapeTest, TireFunctionsReplaceOnlyTheStiffness)
{
    buildCar();
    // The flag picks the curve: true the longitudinal one, false the lateral one.
    context_->enqueueSetTireFunction(car_, 1, true, 5000.0f);
    context_->enqueueSetTireFunction(car_, 2, false, 7000.0f);
    frames(1);
    const NxTireFunctionDesc longitudinal = wheel(1)->getLongitudalTireForceFunction();
    EXPECT_EQ(longitudinal.stiffnessFactor, 5000.0f);
    EXPECT_EQ(longitudinal.extremumSlip, 1.0f);
    EXPECT_EQ(longitudinal.asymptoteValue, 0.01f);
    // The curve not named in the request keeps its stiffness of 1000000, on wheel 1 as on wheel 2.
    EXPECT_EQ(wheel(1)->getLateralTireForceFunction().stiffnessFactor, 1000000.0f);
    EXPECT_EQ(wheel(2)->getLateralTireForceFunction().stiffnessFactor, 7000.0f);
    EXPECT_EQ(wheel(2)->getLongitudalTireForceFunction().stiffnessFactor, 1000000.0f);
}

TEST_F(PhysicsWheelShapeTest, RefusalsAndMissingWheelsAreLogged)
{
    RecordingLogSink log;
    EXPECT_EQ(context_->enqueueCreateWheelShape(ground_, Vector3(), 0.4f, 0.5f, 1.0f, 1.0f, 0.0f, 1.0f),
              ScenegraphPhysicsContext::WHEEL_REFUSED);
    EXPECT_EQ(ScenegraphPhysicsContext::WHEEL_REFUSED, -1);
    EXPECT_TRUE(log.contains("Physics: enqueueCreateWheelShape failed, object ground is not dynamic or kinematic\n"));
    // The refusal happens at the call, so nothing waits for the pass. It uses up no id either:
    // buildCar still gets 0 to 3 and the odd wheel 4.
    EXPECT_TRUE(context_->wheelCreateQueue_.empty());

    buildCar();
    // A radius of 0 makes a wheel of radius 1; a wheel mass of 0 weighs 1.
    const int odd = context_->enqueueCreateWheelShape(car_, Vector3(), 0.0f, 0.5f, 1.0f, 1.0f, 0.0f, 0.0f);
    EXPECT_EQ(odd, 4);
    // Queued without complaint, as the wheel might still be made; the missing id is noticed when
    // the pass applies it.
    context_->enqueueControlWheelShape(car_, 9, 1.0f, 0.0f, 0.0f);
    frames(1);
    EXPECT_TRUE(log.contains("Physics: enqueueControlWheelShape failed, wheel shape with index 9 doesn't exist\n"));
    EXPECT_FLOAT_EQ(wheel(odd)->getRadius(), 1.0f);
    EXPECT_FLOAT_EQ(wheel(odd)->getInverseWheelMass(), 1.0f);

    EXPECT_EQ(context_->findWheelShape(car_, 12), nullptr);
    EXPECT_TRUE(log.contains("Physics: wheel shape not found, object car wheelShapeIndex 12\n"));
    // Recognisable values show that a failed lookup leaves the output alone.
    Vector3 untouched(7.0f, 7.0f, 7.0f);
    EXPECT_FALSE(context_->getWheelShapePosition(12, car_, untouched));
    EXPECT_EQ(untouched, Vector3(7.0f, 7.0f, 7.0f));
}

TEST_F(PhysicsWheelShapeTest, DeletingTheCarForgetsItsWheels)
{
    buildCar();
    frames(1);
    ASSERT_EQ(context_->wheelShapes_.size(), 4u);
    // Left pending on purpose, so that the deletion has a queued request to drop.
    context_->enqueueControlWheelShape(car_, 0, 1.0f, 0.0f, 0.0f);
    // Finishes any step still running before the car is deleted.
    context_->fetchResults();
    nodes_.erase(std::find(nodes_.begin(), nodes_.end(), car_));
    delete car_;
    car_ = nullptr;
    // The deletion itself must empty these, before another pass could follow their pointers to the
    // car.
    EXPECT_TRUE(context_->wheelShapes_.empty());
    EXPECT_TRUE(context_->actorWheels_.empty());
    EXPECT_TRUE(context_->wheelControlQueue_.empty());
    frames(2);
}
