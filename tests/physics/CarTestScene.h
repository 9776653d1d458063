// A real physics scene for the vehicle tests, and cars in it: a box chassis
// with a rigid body on four wheel shapes, the back wheels (0 and 1) driven
// and the front ones (2 and 3) steered, driven through the context's queue
// as a game's script drives them.
#pragma once

#include "support/PhysicsActorTestSupport.h"

#include "platform/physx/NxWheelShape.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace physicstest {

// What a car is made of: the chassis box, its density and the mass that
// gives, where the wheels sit on it (the back two, then the front two), and
// the wheels with their suspension.
struct CarDesign {
    Vector3 chassisHalf;
    float chassisDensity;
    float chassisMass;
    Vector3 mounts[4];
    float radius;
    float travel;
    float spring;
    float damper;
    float wheelMass;
};

struct Car {
    Shape* node = nullptr;
    int wheels[4] = {-1, -1, -1, -1};
};

class CarTestScene : public ::testing::Test {
protected:
    ScenegraphPhysicsContext& context() { return world_->context(); }
    // A new empty scene: the old one (and its SDK) goes first.
    void freshWorld()
    {
        world_.reset();
        world_ = std::make_unique<PhysicsActorScene>();
    }

    // A car of that design with its chassis centre at position, turned by
    // rotation, handed to physics with its wheels queued.
    Car makeCar(const CarDesign& design, const std::string& name, const Vector3& position, const Vector3& rotation)
    {
        Car c;
        c.node = world_->addBox(name, position, design.chassisHalf, PhysicsObject::FLAG_DYNAMIC);
        c.node->setRotation(rotation);
        rigidBodyOf(c.node)->density_ = design.chassisDensity;
        context().addNode(c.node);
        EXPECT_NEAR(actorOf(c.node)->getMass(), design.chassisMass, 0.5f);
        for (int i = 0; i < 4; ++i)
            c.wheels[i] = context().enqueueCreateWheelShape(c.node, design.mounts[i], design.radius, design.travel,
                                                            design.spring, design.damper, 0.0f, design.wheelMass);
        return c;
    }

    // The motor on the back wheels, the brake on all four, the steering
    // angle on the front ones.
    void drive(const Car& c, float motor, float brake, float steer = 0.0f)
    {
        for (int i = 0; i < 4; ++i)
            context().enqueueControlWheelShape(c.node, c.wheels[i], i < 2 ? motor : 0.0f, brake,
                                               i >= 2 ? steer : 0.0f);
    }

    NxWheelShape* wheel(const Car& c, int i) { return context().findWheelShape(c.node, c.wheels[i]); }
    int wheelsOnGround(const Car& c)
    {
        int count = 0;
        for (int i = 0; i < 4; ++i) {
            NxWheelContactData contact;
            NxWheelShape* w = wheel(c, i);
            count += w != nullptr && w->getContact(contact) != nullptr ? 1 : 0;
        }
        return count;
    }
    static Vector3 position(RawTransformGroup* node)
    {
        const Matrix4& m = node->getWorldMatrix();
        return Vector3(m.m[12], m.m[13], m.m[14]);
    }

    std::unique_ptr<PhysicsActorScene> world_ = std::make_unique<PhysicsActorScene>();
};

}  // namespace physicstest
