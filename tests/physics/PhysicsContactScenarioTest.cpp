// Bodies in contact with static triangle meshes, as scene files build them:
// crates dropped flat land where they fall.
#include "support/PhysicsActorTestSupport.h"

#include "platform/physx/NxActor.h"

#include <gtest/gtest.h>

#include <cmath>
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

} // namespace
