// Bodies in contact with static triangle meshes, as scene files build them:
// crates dropped flat land where they fall, crates on inclines hold or
// slide as Coulomb friction says.
#include "support/PhysicsActorTestSupport.h"

#include "platform/physx/NxActor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <ostream>

using namespace physicstest;

namespace {

// An unrotated 1 m crate (a hull) dropped flat from a height onto a static
// triangle-mesh support: nothing pushes it sideways, so it comes to rest
// within 2 cm of the point below where it was let go, flat on the top.
struct LandingCase {
    const char* support;
    Vector3 supportHalf;
    float dropHeight; // of the crate's bottom above the support's top
};

void PrintTo(const LandingCase& c, std::ostream* out)
{
    *out << c.support << " from " << c.dropHeight << " m";
}

class CrateLandingTest : public ::testing::TestWithParam<LandingCase> {};

TEST_P(CrateLandingTest, ACrateDroppedFlatComesToRestBelowWhereItFell)
{
    const LandingCase& c = GetParam();
    PhysicsActorScene world;
    world.addBox(c.support, Vector3(0, -c.supportHalf.y, 0), c.supportHalf, PhysicsObject::FLAG_STATIC);
    const Vector3 start(0.3f, c.dropHeight + 0.5f, -0.2f);
    Shape* crate = world.addBox("crate", start, Vector3(0.5f, 0.5f, 0.5f), PhysicsObject::FLAG_DYNAMIC);
    world.context().addNode(world.root());
    ASSERT_NE(actorOf(crate), nullptr);
    ASSERT_EQ(actorOf(crate)->getShapes()[0]->getType(), NX_SHAPE_CONVEX);

    world.stepFrames(60 * 5);
    const NxVec3 rest = actorOf(crate)->getGlobalPosition();
    EXPECT_NEAR(rest.x, start.x, 0.02f);
    EXPECT_NEAR(rest.z, start.z, 0.02f);
    EXPECT_NEAR(rest.y, 0.5f, 0.02f);
    // Still flat: its up axis within a degree of the vertical.
    EXPECT_GT(actorOf(crate)->getGlobalOrientation().getColumn(1).y, std::cos(1.0f * 3.14159265f / 180.0f));
}

INSTANTIATE_TEST_SUITE_P(
    StaticMeshes, CrateLandingTest,
    ::testing::Values(LandingCase{"plate", Vector3(5.0f, 0.1f, 5.0f), 1.5f},
                      LandingCase{"plate", Vector3(5.0f, 0.1f, 5.0f), 2.0f},
                      LandingCase{"plate", Vector3(5.0f, 0.1f, 5.0f), 3.0f},
                      LandingCase{"plate", Vector3(5.0f, 0.1f, 5.0f), 5.0f},
                      LandingCase{"block", Vector3(2.0f, 2.0f, 2.0f), 1.5f},
                      LandingCase{"block", Vector3(2.0f, 2.0f, 2.0f), 2.0f},
                      LandingCase{"block", Vector3(2.0f, 2.0f, 2.0f), 3.0f},
                      LandingCase{"block", Vector3(2.0f, 2.0f, 2.0f), 5.0f}));

// A 1 m crate on a static triangle-mesh incline, both of one friction
// value (static = dynamic): where tan(slope) is below it the crate holds;
// above it the crate slides with g (sin - mu cos) less the bodies' linear
// damping (0.5, a decay of ln 2 = 0.69 per second). The friction the slide
// shows must be within 10 % (or 0.03) of the value set.
struct InclineCase {
    float friction;
    float tangent; // of the slope
};

void PrintTo(const InclineCase& c, std::ostream* out)
{
    *out << "friction " << c.friction << " on tan " << c.tangent;
}

class CrateInclineTest : public ::testing::TestWithParam<InclineCase> {};

TEST_P(CrateInclineTest, TheCrateHoldsOrSlidesAsCoulombFrictionSays)
{
    const InclineCase& c = GetParam();
    const float g = 9.81f;
    const float damping = std::log(2.0f);
    const float slope = std::atan(c.tangent);
    const NxVec3 down(-std::cos(slope), -std::sin(slope), 0.0f); // along the incline, downhill
    const NxVec3 normal(-std::sin(slope), std::cos(slope), 0.0f);

    PhysicsActorScene world;
    Shape* incline = world.addBox("incline", Vector3(), Vector3(7.0f, 0.25f, 3.0f), PhysicsObject::FLAG_STATIC);
    incline->setRotation(Vector3(0.0f, 0.0f, slope));
    const NxVec3 start = normal * 0.76f - down * 5.0f;
    Shape* crate = world.addBox("crate", Vector3(start.x, start.y, start.z), Vector3(0.5f, 0.5f, 0.5f),
                                PhysicsObject::FLAG_DYNAMIC);
    crate->setRotation(Vector3(0.0f, 0.0f, slope));
    for (Shape* shape : {incline, crate}) {
        rigidBodyOf(shape)->staticFriction_ = c.friction;
        rigidBodyOf(shape)->dynamicFriction_ = c.friction;
    }
    world.context().addNode(world.root());
    NxActor* actor = actorOf(crate);
    ASSERT_NE(actor, nullptr);
    ASSERT_NEAR(actorOf(incline)->getGlobalOrientation().getColumn(1).dot(normal), 1.0f, 1e-5f);

    // Settled on the incline, then two samples a second apart.
    world.stepFrames(30);
    const float along0 = (actor->getGlobalPosition() - start).dot(down);
    const float v0 = actor->getLinearVelocity().dot(down);
    world.stepFrames(60);
    const float along1 = (actor->getGlobalPosition() - start).dot(down);
    const float v1 = actor->getLinearVelocity().dot(down);
    if (c.tangent < c.friction) {
        EXPECT_LT(std::fabs(along1), 0.02f) << "should hold";
        EXPECT_LT(std::fabs(v1), 0.01f);
        return;
    }
    // dv/dt = g (sin - mu cos) - k v: over the second, the mean speed is the
    // distance covered.
    const float acceleration = (v1 - v0) + damping * (along1 - along0);
    const float shown = (g * std::sin(slope) - acceleration) / (g * std::cos(slope));
    EXPECT_NEAR(shown, c.friction, std::max(0.03f, 0.1f * c.friction))
        << "slid " << along1 << " m at " << v1 << " m/s";
}

INSTANTIATE_TEST_SUITE_P(
    Frictions, CrateInclineTest,
    ::testing::Values(InclineCase{0.0f, 0.3f}, InclineCase{0.1f, 0.07f}, InclineCase{0.1f, 0.35f},
                      InclineCase{0.1f, 0.6f}, InclineCase{0.1f, 1.0f}, InclineCase{0.2f, 0.14f},
                      InclineCase{0.2f, 0.45f}, InclineCase{0.2f, 0.9f}, InclineCase{0.3f, 0.21f},
                      InclineCase{0.3f, 0.55f}, InclineCase{0.3f, 1.0f}, InclineCase{0.5f, 0.35f},
                      InclineCase{0.5f, 0.75f}, InclineCase{0.5f, 1.2f}, InclineCase{0.8f, 0.56f},
                      InclineCase{0.8f, 1.05f}));

} // namespace
