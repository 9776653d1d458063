// Walking characters in real scenes (static meshes and bodies cooked from
// box shapes, as the scene loader hands them over): a character climbs a
// step, stops at a slope too steep for it, is pushed aside by a moving box,
// and walks where its node is drawn when its parent has been moved.
#include "support/PhysicsActorTestSupport.h"

#include "physics/PhysicsCharacterController.h"
#include "platform/physx/NxController.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace physicstest;

namespace {

constexpr float RADIUS = 0.3f;
constexpr float HEIGHT = 1.0f;
constexpr float SKIN = 0.02f;
constexpr float STEP_OFFSET = 0.4f;
constexpr float SLOPE_LIMIT = 45.0f;
// The capsule centre above the floor when standing.
constexpr float STAND = 0.5f * HEIGHT + RADIUS + SKIN;
constexpr float PI = 3.14159265f;

Vector3 worldPosition(RawTransformGroup* node)
{
    const Matrix4& m = node->getWorldMatrix();
    return Vector3(m.m[12], m.m[13], m.m[14]);
}

class PhysicsCharacterScenarioTest : public ::testing::Test {
protected:
    void SetUp() override { staticBox("floor", Vector3(0, -0.5f, 0), Vector3(50, 0.5f, 50)); }

    Shape* staticBox(const std::string& name, const Vector3& position, const Vector3& half, float tiltX = 0.0f)
    {
        Shape* shape = world_.addBox(name, position, half, PhysicsObject::FLAG_STATIC);
        if (tiltX != 0.0f)
            shape->setRotation(Vector3(tiltX, 0, 0));
        world_.context().addNode(shape);
        return shape;
    }

    // A walker whose controller exists after the first frame, below parent
    // (the root by default) at a local position.
    int makeWalker(const Vector3& local, TransformGroup* parent = nullptr)
    {
        walker_ = new TransformGroup("walker");
        walker_->setTranslation(local);
        (parent != nullptr ? parent : world_.root())->addChild(walker_);
        const int id = world_.context().createCCT(walker_, RADIUS, HEIGHT, STEP_OFFSET, SLOPE_LIMIT, SKIN, 255, 0.0f);
        EXPECT_GE(id, 0);
        world_.stepFrames(1);
        return id;
    }

    // A move queued before every frame.
    void walk(int id, const Vector3& move, int frames)
    {
        for (int i = 0; i < frames; ++i) {
            world_.context().moveCCT(id, move, 255);
            world_.stepFrames(1);
        }
    }

    PhysicsActorScene world_;
    TransformGroup* walker_ = nullptr;
};

TEST_F(PhysicsCharacterScenarioTest, ClimbsAStepLowerThanItsStepOffset)
{
    // A 0.3 m step whose face is at z = 2.
    staticBox("step", Vector3(0, 0.15f, 5), Vector3(3, 0.15f, 3));
    const int id = makeWalker(Vector3(0, STAND, 0));
    walk(id, Vector3(0, -0.05f, 0.05f), 100);
    world_.stepFrames(5);
    EXPECT_GT(worldPosition(walker_).z, 3.0f);
    EXPECT_NEAR(worldPosition(walker_).y, STAND + 0.3f, 0.06f);
}

TEST_F(PhysicsCharacterScenarioTest, WalksUpAGentleSlopeAndStopsAtASteepOne)
{
    struct Case {
        float degrees;
        bool climbs;
    };
    for (const Case& c : {Case{20.0f, true}, Case{60.0f, false}}) {
        SCOPED_TRACE(c.degrees);
        // A ramp rising towards +z, its foot on the floor at z = 2.
        const float angle = c.degrees * PI / 180.0f;
        const float halfLength = 4.0f;
        Shape* ramp = staticBox("ramp",
                                Vector3(0, halfLength * std::sin(angle), 2 + halfLength * std::cos(angle)),
                                Vector3(3, 0.1f, halfLength), -angle);
        const int id = makeWalker(Vector3(0, STAND, 0));
        walk(id, Vector3(0, -0.05f, 0.05f), 120);
        world_.stepFrames(5);
        const Vector3 at = worldPosition(walker_);
        if (c.climbs) {
            EXPECT_GT(at.y, STAND + 0.8f);
        } else {
            EXPECT_LT(at.y, STAND + STEP_OFFSET + 0.1f);
            EXPECT_LT(at.z, 2.5f);
        }
        delete walker_;
        delete ramp;
        world_.stepFrames(1);
    }
}

TEST_F(PhysicsCharacterScenarioTest, AMovingBoxPushesItAside)
{
    // A kinematic box sliding along +x through where the character stands.
    Shape* box = world_.addBox("box", Vector3(-2, 0.6f, 0), Vector3(0.5f, 0.5f, 0.5f), PhysicsObject::FLAG_KINEMATIC);
    world_.context().addNode(box);
    const int id = makeWalker(Vector3(0, STAND, 0));
    for (int i = 0; i < 60; ++i) {
        box->setTranslation(Vector3(-2.0f + 0.05f * i, 0.6f, 0));
        world_.context().moveCCT(id, Vector3(0, -0.05f, 0), 255);
        world_.stepFrames(1);
    }
    world_.stepFrames(2);
    // The box's far face reached x = 1.45; the capsule is beyond it.
    EXPECT_GT(worldPosition(walker_).x, 1.45f + RADIUS - 0.05f);
    EXPECT_NEAR(worldPosition(walker_).y, STAND, 0.05f);
    EXPECT_NEAR(worldPosition(walker_).z, 0.0f, 0.05f);
}

TEST_F(PhysicsCharacterScenarioTest, WalksWhereItsNodeIsDrawnUnderAMovedParent)
{
    // The parent stands at x = 10, 1 m up; a wall with its face at z = 2
    // stands only there, at x = 10.
    TransformGroup* parent = new TransformGroup("parent");
    parent->setTranslation(Vector3(10, 1, 0));
    world_.root()->addChild(parent);
    staticBox("wall", Vector3(10, 1, 2.25f), Vector3(1, 1, 0.25f));
    const int id = makeWalker(Vector3(0, STAND - 1.0f, 0), parent);
    NxController* controller = world_.context().controllers_[id]->getController();
    ASSERT_NE(controller, nullptr);
    EXPECT_NEAR(controller->getPosition().x, 10.0, 1e-4);
    EXPECT_NEAR(controller->getPosition().y, STAND, 0.05);

    walk(id, Vector3(0, -0.05f, 0.05f), 80);
    world_.stepFrames(2);
    // Stopped by the wall where the node is drawn; its translation stays in
    // its parent's space.
    const Vector3 drawn = worldPosition(walker_);
    EXPECT_NEAR(drawn.x, 10.0f, 0.05f);
    EXPECT_NEAR(drawn.y, STAND, 0.05f);
    EXPECT_LT(drawn.z, 2.0f - RADIUS + 0.01f);
    EXPECT_GT(drawn.z, 1.0f);
    EXPECT_NEAR(walker_->getTranslation().x, 0.0f, 0.05f);
    EXPECT_NEAR(walker_->getTranslation().y, STAND - 1.0f, 0.05f);

    // Moving the parent carries the character along (a teleport).
    parent->setTranslation(Vector3(20, 1, 0));
    world_.stepFrames(2);
    EXPECT_NEAR(controller->getPosition().x, 20.0, 0.05);
    EXPECT_NEAR(worldPosition(walker_).x, 20.0f, 0.05f);
}

}  // namespace
