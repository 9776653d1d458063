// Bodies on large static triangle meshes, as scene files make a static box
// (two triangles a face, hundreds of metres long): each comes to rest at
// its half extent (a lying capsule at its radius) over the top face, stays
// where it settled and sleeps, as on a floor of small triangles; none sinks
// through.
#include "ContactGroundWorld.h"

#include <cmath>
#include <ostream>
#include <string>

namespace {

enum class Body { SMALL_BOX, BOX, LYING_BARREL, ROUNDED_BOX, LYING_CAPSULE };

struct FloorCase {
    const char* name;
    NxReal floorSize;
    // Quads a face (1: two triangles a face, as scene boxes are cooked).
    int quads;
    Body body;
    NxReal x, z;
    // Where the floor's middle is.
    NxReal floorX = 0.0f;
};

void PrintTo(const FloorCase& c, std::ostream* os)
{
    *os << c.name;
}

class StaticMeshFloorTest : public ContactGroundWorld, public ::testing::WithParamInterface<FloorCase> {
protected:
    // The body and how high its origin rests over the floor.
    NxActor* addBody(const FloorCase& c, NxReal& rest)
    {
        const NxVec3 at(c.floorX + c.x, 0.0f, c.z);
        NxMat33 upright;
        upright.id();
        switch (c.body) {
        case Body::SMALL_BOX:
            rest = 0.05f;
            return addBox(at + NxVec3(0.0f, rest + 0.02f, 0.0f), NxVec3(0.05f, 0.05f, 0.05f));
        case Body::BOX:
            rest = 0.5f;
            return addBox(at + NxVec3(0.0f, rest + 0.02f, 0.0f), NxVec3(0.5f, 0.5f, 0.5f));
        case Body::LYING_BARREL: {
            rest = NxReal(0.4 * std::cos(kPi / 40.0));
            return addHull(ShapeGen::cylinderPoints(0.4f, 0.6f, 40), at + NxVec3(0.0f, rest + 0.02f, 0.0f),
                           tiltZ(90.0));
        }
        case Body::LYING_CAPSULE: {
            ShapeGen::ShapeCase capsule;
            capsule.kind = ShapeGen::ShapeKind::CAPSULE;
            capsule.halfWidth = 0.2f;
            capsule.halfHeight = 0.4f;
            rest = 0.2f;
            return addShape(capsule, at + NxVec3(0.0f, rest + 0.02f, 0.0f), upright);
        }
        case Body::ROUNDED_BOX:
            rest = 0.3f;
            return addHull(ShapeGen::roundedBoxPoints(0.5f, 0.3f, 0.5f, 0.08f, 2), at + NxVec3(0.0f, 0.32f, 0.0f),
                           upright);
        }
        return nullptr;
    }
};

}

TEST_P(StaticMeshFloorTest, ABodyRestsOnTheTopAtItsHalfExtentAndSleeps)
{
    const FloorCase& c = GetParam();
    NxMat34 pose;
    pose.id();
    pose.t.set(c.floorX, 0.0f, 0.0f);
    ASSERT_NE(addMeshBox(NxVec3(0.5f * c.floorSize, 0.5f, 0.5f * c.floorSize), pose, c.quads), nullptr);
    NxReal rest = 0.0f;
    NxActor* body = addBody(c, rest);
    ASSERT_NE(body, nullptr);
    RestWatch watch;
    watch.bodies = {body};
    // Settled once a lying barrel has rolled onto a flat side.
    watch.settledStep = 120;
    NxReal lowest = 1.0e9f;
    for (int i = 0; i < 6 * 60; ++i) {
        step();
        watch.observe();
        lowest = std::min(lowest, body->getGlobalPosition().y);
    }
    // At its half extent (not sunk a centimetre, nor through the slab) ...
    EXPECT_NEAR(rest, body->getGlobalPosition().y, 0.003f);
    EXPECT_GT(lowest, rest - 0.01f) << "dipped into the floor";
    // ... where it settled, and asleep within 4 s, as on a small-triangle
    // floor.
    EXPECT_LT(watch.mostMoved(), 0.003f);
    EXPECT_GE(watch.asleepFrom, 0) << "never slept for good";
    EXPECT_LE(watch.asleepFrom, 4 * 60);
}

INSTANTIATE_TEST_SUITE_P(
    Floors, StaticMeshFloorTest,
    ::testing::Values(FloorCase{"smallBox160m", 160.0f, 1, Body::SMALL_BOX, 31.3f, -22.7f},
                      FloorCase{"smallBox320m", 320.0f, 1, Body::SMALL_BOX, -70.1f, 55.2f},
                      FloorCase{"smallBox640m", 640.0f, 1, Body::SMALL_BOX, 150.4f, 149.6f},
                      FloorCase{"smallBox640mFarOut", 640.0f, 1, Body::SMALL_BOX, 290.2f, -12.5f},
                      FloorCase{"box640mFarOut", 640.0f, 1, Body::BOX, 290.2f, 3.7f},
                      FloorCase{"box320mOnTheDiagonal", 320.0f, 1, Body::BOX, 100.0f, 100.0f},
                      FloorCase{"lyingBarrel640m", 640.0f, 1, Body::LYING_BARREL, -180.3f, 40.1f},
                      FloorCase{"roundedBox640m", 640.0f, 1, Body::ROUNDED_BOX, 120.6f, -210.2f},
                      FloorCase{"lyingCapsule25m", 25.0f, 1, Body::LYING_CAPSULE, 1.3f, 2.1f},
                      FloorCase{"lyingCapsuleQuads16m", 256.0f, 16, Body::LYING_CAPSULE, 20.5f, -100.2f},
                      FloorCase{"lyingCapsule640m", 640.0f, 1, Body::LYING_CAPSULE, -200.1f, 77.7f},
                      FloorCase{"smallBoxQuads4m5kmOut", 160.0f, 40, Body::SMALL_BOX, 31.3f, -22.7f, 5000.0f}),
    [](const ::testing::TestParamInfo<FloorCase>& info) { return std::string(info.param.name); });
