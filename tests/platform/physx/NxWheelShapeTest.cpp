// Wheel shapes: the suspension carries the load, motors drive, brakes hold,
// and a lifted wheel hangs free.
#include "PhysicsTestWorld.h"

#include <cmath>

// Builds a box-shaped car on four sprung wheels and checks how it moves and what its wheels report
// after the scene has stepped. Every test but the last starts with buildCar, which fills ground_,
// car_ and wheels_, and then steps the scene before measuring. The brake torque passed in sets the
// situation: a huge one locks the wheels, zero lets them roll. The last test needs no car and
// tries to put a wheel on a static box.
class NxWheelShapeTest : public PhysicsTestWorld {
protected:
    // A 100 kg chassis on four wheels 1.5 m ahead and behind its centre.
    void buildCar(NxReal brake)
    {
        ground_ = addGroundPlane();
        NxBoxShapeDesc chassis;
        chassis.dimensions.set(1.0f, 0.25f, 2.0f);
        // Dimensions are half extents: 2 x 0.5 x 4 m is 4 m3, which at 25 kg/m3 gives the 100 kg
        // asserted below.
        chassis.density = 25.0f;
        NxBodyDesc body;
        NxActorDesc desc;
        desc.shapes.pushBack(&chassis);
        desc.body = &body;
        desc.density = 1.0f;
        desc.globalPose.t.set(0.0f, 1.2f, 0.0f);
        car_ = scene_->createActor(desc);
        ASSERT_NE(car_, nullptr);
        ASSERT_NEAR(car_->getMass(), 100.0f, 1e-3f);
        const float xs[2] = {-1.0f, 1.0f};
        const float zs[2] = {-1.5f, 1.5f};
        // The row at z = -1.5 is built first, so wheels_[0] and [1] are the rear pair and [2] and
        // [3] the front pair; the motor test relies on this order.
        for (float z : zs) {
            for (float x : xs) {
                NxWheelShapeDesc wheel;
                wheel.localPose.t.set(x, -0.25f, z);
                wheel.radius = 0.4f;
                // Radius plus travel reaches 0.9 m below the hub, which starts at 1.2 - 0.25 =
                // 0.95 m, so the car drops 5 cm before its wheels touch.
                wheel.suspensionTravel = 0.5f;
                // Each wheel carries 25 kg, for which critical damping is 2 * sqrt(10000 * 25) =
                // 1000, so the car settles without bouncing on.
                wheel.suspension = NxSpringDesc(10000.0f, 1000.0f, 0.0f);
                wheel.inverseWheelMass = 0.1f;
                wheel.brakeTorque = brake;
                NxShape* shape = car_->createShape(wheel);
                ASSERT_NE(shape, nullptr);
                ASSERT_NE(shape->isWheel(), nullptr);
                wheels_.push_back(shape->isWheel());
            }
        }
    }

    NxActor* ground_ = nullptr;
    NxActor* car_ = nullptr;
    std::vector<NxWheelShape*> wheels_;
};

TEST_F(NxWheelShapeTest, SuspensionCarriesTheLoadAtTheSpringsCompression)
{
    buildCar(100000.0f);
    steps(240);
    // 981 N over four 10000 N/m springs: 0.0245 m of compression; the hub
    // then sits 0.9 - 0.0245 above the ground, the chassis centre 0.25 higher.
    EXPECT_NEAR(car_->getGlobalPosition().y, 0.9f - 0.0245f + 0.25f, 0.01f);
    EXPECT_LT(car_->getLinearVelocity().magnitude(), 0.02f);
    for (NxWheelShape* wheel : wheels_) {
        NxWheelContactData contact;
        ASSERT_EQ(wheel->getContact(contact), ground_->getShapes()[0]);
        EXPECT_NEAR(contact.contactForce, 981.0f / 4.0f, 15.0f);
        EXPECT_NEAR(contact.contactPoint.y, 0.0f, 1e-4f);
        EXPECT_NEAR(contact.contactNormal.y, 1.0f, 1e-5f);
    }
}

TEST_F(NxWheelShapeTest, MotorTorqueDrivesTheCarForwardAndSpinsTheAxles)
{
    buildCar(0.0f);
    steps(60);
    for (size_t i = 2; i < wheels_.size(); ++i) {
        wheels_[i]->setMotorTorque(100.0f);
    }
    steps(120);
    EXPECT_GT(car_->getLinearVelocity().z, 1.0f);
    EXPECT_NEAR(car_->getLinearVelocity().x, 0.0f, 0.05f);
    EXPECT_GT(car_->getGlobalPosition().z, 0.5f);
    // The rear wheels have no motor but must turn too, rolling along with the car.
    for (NxWheelShape* wheel : wheels_) {
        EXPECT_GT(wheel->getAxleSpeed(), 1.0f);
    }
}

TEST_F(NxWheelShapeTest, BrakedWheelsHoldAgainstAPush)
{
    buildCar(100000.0f);
    steps(60);
    // 200 N s on 100 kg gives 2 m/s; stopping within 0.4 m takes a mean deceleration of about 2^2
    // / (2 * 0.4) = 5 m/s2.
    car_->addForce(NxVec3(0.0f, 0.0f, 200.0f), NX_IMPULSE);
    steps(120);
    EXPECT_LT(std::fabs(car_->getLinearVelocity().z), 0.05f);
    EXPECT_LT(car_->getGlobalPosition().z, 0.4f);
    for (NxWheelShape* wheel : wheels_) {
        EXPECT_EQ(wheel->getAxleSpeed(), 0.0f);
    }
}

TEST_F(NxWheelShapeTest, ALiftedWheelTouchesNothing)
{
    buildCar(100000.0f);
    steps(10);
    // Kinematic, the car stays where it is put, with its hubs at 9.75 m, far beyond the wheels'
    // 0.9 m reach.
    car_->raiseBodyFlag(NX_BF_KINEMATIC);
    car_->setGlobalPosition(NxVec3(0.0f, 10.0f, 0.0f));
    steps(2);
    NxWheelContactData contact;
    EXPECT_EQ(wheels_[0]->getContact(contact), nullptr);
}

TEST_F(NxWheelShapeTest, WheelsNeedADynamicActor)
{
    NxActor* fixed = addBox(NxVec3(0.0f, 1.0f, 0.0f), NxVec3(1.0f, 1.0f, 1.0f), 0);
    NxWheelShapeDesc wheel;
    EXPECT_EQ(fixed->createShape(wheel), nullptr);
}
