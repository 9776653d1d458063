// Hulls of many corners on terrain: rounded boxes, cones and 40-sided
// barrels obey Coulomb's law on a slope (they hold while tan(slope) < mu
// and slide with a = g (sin - mu cos) past it), and a rounded hull
// overhanging the terrain's edge stays where it was set down, as a plain box
// does.
#include "ContactGroundWorld.h"

#include <cmath>
#include <ostream>
#include <string>

namespace {

enum class Hull { ROUNDED_BOX, ROUNDED_BOX_FINE, ROUNDED_CUBE, CONE, BARREL, TALL_BARREL, BARREL_PAIR, PLAIN_BOX };


struct SlopeCase {
    const char* name;
    Hull hull;
    double degrees;
};

void PrintTo(const SlopeCase& c, std::ostream* os)
{
    *os << c.name;
}

// How far each hull's origin lies over its base.
NxReal baseDepth(Hull hull)
{
    switch (hull) {
    case Hull::CONE:
        return 0.0f;
    case Hull::ROUNDED_CUBE:
        return 0.5f;
    case Hull::TALL_BARREL:
    case Hull::BARREL_PAIR:
        return 0.45f;
    default:
        return 0.3f;
    }
}

class HullWorld : public ContactGroundWorld {
public:
    NxActor* add(Hull hull, const NxVec3& at, const NxMat33& orientation)
    {
        switch (hull) {
        case Hull::ROUNDED_BOX:
            // 8 corners of 7 points: 56.
            return addHull(ShapeGen::roundedBoxPoints(0.5f, 0.3f, 0.5f, 0.08f, 2), at, orientation);
        case Hull::ROUNDED_BOX_FINE:
            // 104 points, past what the terrain code once took as corners.
            return addHull(ShapeGen::roundedBoxPoints(0.5f, 0.3f, 0.5f, 0.08f, 3), at, orientation);
        case Hull::ROUNDED_CUBE:
            return addHull(ShapeGen::roundedBoxPoints(0.5f, 0.5f, 0.5f, 0.1f, 2), at, orientation);
        case Hull::CONE:
            return addHull(ShapeGen::conePoints(0.4f, 0.5f, 24), at, orientation);
        case Hull::TALL_BARREL:
            return addHull(ShapeGen::cylinderPoints(0.4f, 0.45f, 40), at, orientation);
        case Hull::BARREL_PAIR:
            return addBarrelPair(0.35f, 0.45f, 40, at, orientation);
        case Hull::BARREL:
            return addHull(ShapeGen::cylinderPoints(0.4f, 0.3f, 40), at, orientation);
        case Hull::PLAIN_BOX: {
            NxBoxShapeDesc box;
            box.dimensions.set(0.5f, 0.3f, 0.5f);
            return addBody({&box}, at, orientation);
        }
        }
        return nullptr;
    }
};

class TerrainHullSlopeTest : public HullWorld, public ::testing::WithParamInterface<SlopeCase> {};

}

// Friction 0.5, a friction angle of 26.57 degrees.
TEST_P(TerrainHullSlopeTest, AHullHoldsBelowTheFrictionAngleAndSlidesAtTheCoulombRateAbove)
{
    const SlopeCase& c = GetParam();
    setFriction(0.5f);
    const NxReal angle = NxReal(c.degrees * kPi / 180.0);
    // Samples 2 m apart: the ground at x lies at (x + 64) tan a; the hull is
    // set down 1 cm over it.
    ASSERT_NE(addTerrainAt(0.0f, 0.0f, 65, 2.0f, c.degrees), nullptr);
    const NxVec3 up(-std::sin(angle), std::cos(angle), 0.0f);
    const NxVec3 at = NxVec3(0.3f, 64.3f * std::tan(angle), 1.1f) + up * (baseDepth(c.hull) + 0.01f);
    NxActor* body = add(c.hull, at, tiltZ(c.degrees));
    ASSERT_NE(body, nullptr);
    const bool holds = std::tan(angle) < 0.5f;
    RestWatch watch;
    watch.bodies = {body};
    NxVec3 settledVelocity;
    for (int i = 0; i < (holds ? 5 * 60 : 3 * 60); ++i) {
        step();
        watch.observe();
        if (watch.stepCount == watch.settledStep) {
            settledVelocity = body->getLinearVelocity();
        }
    }
    if (holds) {
        EXPECT_LT(watch.mostMoved(), 0.003f);
        EXPECT_GE(watch.asleepFrom, 0) << "never slept for good";
        EXPECT_LE(watch.asleepFrom, 4 * 60);
        return;
    }
    // The speed gained down the slope over the last two seconds.
    const NxVec3 down(-std::cos(angle), -std::sin(angle), 0.0f);
    const double gained = (body->getLinearVelocity() - settledVelocity).dot(down);
    const double predicted = 2.0 * 9.81 * (std::sin(angle) - 0.5 * std::cos(angle));
    EXPECT_NEAR(predicted, gained, 0.05 * predicted);
}

INSTANTIATE_TEST_SUITE_P(
    Slopes, TerrainHullSlopeTest,
    ::testing::Values(SlopeCase{"roundedBox25", Hull::ROUNDED_BOX, 25.0}, SlopeCase{"roundedBox32", Hull::ROUNDED_BOX, 32.0},
                      SlopeCase{"fineRoundedBox25", Hull::ROUNDED_BOX_FINE, 25.0},
                      SlopeCase{"fineRoundedBox32", Hull::ROUNDED_BOX_FINE, 32.0}, SlopeCase{"cone25", Hull::CONE, 25.0},
                      SlopeCase{"cone32", Hull::CONE, 32.0}, SlopeCase{"barrel25", Hull::BARREL, 25.0},
                      SlopeCase{"barrel30", Hull::BARREL, 30.0}, SlopeCase{"barrel36", Hull::BARREL, 36.0},
                      SlopeCase{"roundedCube25", Hull::ROUNDED_CUBE, 25.0},
                      SlopeCase{"roundedCube30", Hull::ROUNDED_CUBE, 30.0},
                      SlopeCase{"tallBarrel25", Hull::TALL_BARREL, 25.0},
                      SlopeCase{"tallBarrel32", Hull::TALL_BARREL, 32.0},
                      SlopeCase{"barrelPair25", Hull::BARREL_PAIR, 25.0}),
    [](const ::testing::TestParamInfo<SlopeCase>& info) { return std::string(info.param.name); });

namespace {

struct EdgeCase {
    const char* name;
    Hull hull;
    // How far the hull's middle lies past the terrain's edge (negative:
    // still over the terrain).
    NxReal over;
};

void PrintTo(const EdgeCase& c, std::ostream* os)
{
    *os << c.name;
}

class TerrainHullEdgeTest : public HullWorld, public ::testing::WithParamInterface<EdgeCase> {};

}

// A hull set down with part of it out over the terrain's edge rests on the
// edge where it was put (no tipping while its middle is over the terrain),
// its base at the ground's height.
TEST_P(TerrainHullEdgeTest, AHullOverTheTerrainsEdgeStaysWhereItWasSetDown)
{
    const EdgeCase& c = GetParam();
    // 65 samples 1 m apart: the edge at x = 32.
    ASSERT_NE(addTerrainAt(0.0f, 0.0f, 65, 1.0f, 0.0), nullptr);
    NxMat33 upright;
    upright.id();
    const NxVec3 start(32.0f + c.over, baseDepth(c.hull) + 0.01f, 3.4f);
    NxActor* body = add(c.hull, start, upright);
    ASSERT_NE(body, nullptr);
    RestWatch watch;
    watch.bodies = {body};
    for (int i = 0; i < 5 * 60; ++i) {
        step();
        watch.observe();
    }
    const NxVec3 rest = body->getGlobalPosition();
    EXPECT_NEAR(start.x, rest.x, 0.004f);
    EXPECT_NEAR(start.z, rest.z, 0.004f);
    EXPECT_NEAR(baseDepth(c.hull), rest.y, 0.004f);
    EXPECT_GE(watch.asleepFrom, 0) << "never slept for good";
}

INSTANTIATE_TEST_SUITE_P(
    Edges, TerrainHullEdgeTest,
    ::testing::Values(EdgeCase{"plainBox", Hull::PLAIN_BOX, -0.1f}, EdgeCase{"roundedBox", Hull::ROUNDED_BOX, -0.1f},
                      EdgeCase{"roundedBoxFarOver", Hull::ROUNDED_BOX, -0.05f},
                      EdgeCase{"fineRoundedBox", Hull::ROUNDED_BOX_FINE, -0.1f},
                      EdgeCase{"barrel", Hull::BARREL, -0.1f}, EdgeCase{"cone", Hull::CONE, -0.15f}),
    [](const ::testing::TestParamInfo<EdgeCase>& info) { return std::string(info.param.name); });
