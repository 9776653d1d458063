// Oracle: the closed form for a stack at rest. A cube of one mass is set
// on a cube of another, on the ground, each 5 mm above what it rests on;
// after 5 s with the scene's own solver settings the upper cube's centre
// lies 1.5 edges over the ground, within 2 mm, and the lower cube has not
// been pushed aside (it moved less than 2 cm, its drop included). Heavy
// on light up to 100 to 1, light on heavy up to 1 to 1,000.
#include "ContactGroundWorld.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using ShapeGen::GroundKind;

struct StackCase {
    const char* name;
    GroundKind ground;
    float edge;
    // The upper cube's mass over the lower's.
    float ratio;
};

void PrintTo(const StackCase& c, std::ostream* out)
{
    *out << c.name;
}

class StackRatio : public ContactGroundWorld, public ::testing::WithParamInterface<StackCase> {};

TEST_P(StackRatio, AHeavyCubeRestsOnALightOneAtItsHeightOracleClosedForm)
{
    const StackCase& c = GetParam();
    switch (c.ground) {
    case GroundKind::PLANE:
        ASSERT_NE(addTiltedPlane(NxVec3(0.0f, 0.0f, 0.0f), 0.0), nullptr);
        break;
    case GroundKind::STATIC_BOX:
        ASSERT_NE(addBox(NxVec3(0.0f, -0.5f, 0.0f), NxVec3(20.0f, 0.5f, 20.0f), 0), nullptr);
        break;
    case GroundKind::TRIANGLE_MESH: {
        NxMat34 pose;
        pose.id();
        ASSERT_NE(addMeshBox(NxVec3(20.0f, 0.5f, 20.0f), pose, 4), nullptr);
        break;
    }
    default:
        ASSERT_NE(addTerrainAt(0.3f, -0.7f, 17, 2.0f, 0.0), nullptr);
        break;
    }
    const NxReal h = 0.5f * c.edge;
    // The lower cube of water's density (a 20 cm one weighs 8 kg), the
    // upper one of that times the ratio.
    NxActor* lower = addBox(NxVec3(0.0f, h + 0.005f, 0.0f), NxVec3(h, h, h), 1, 0, 1000.0f);
    NxActor* upper = addBox(NxVec3(0.0f, 3.0f * h + 0.01f, 0.0f), NxVec3(h, h, h), 1, 0, 1000.0f * c.ratio);
    ASSERT_NE(lower, nullptr);
    ASSERT_NE(upper, nullptr);
    const NxVec3 start = lower->getGlobalPosition();
    steps(300);
    EXPECT_NEAR(upper->getGlobalPosition().y, 3.0f * h, 0.002f);
    EXPECT_LT((lower->getGlobalPosition() - start).magnitude(), 0.02f);
}

const StackCase kCases[] = {
    {"hundredToOneOnPlane", GroundKind::PLANE, 1.0f, 100.0f},
    {"hundredToOneSmallOnPlane", GroundKind::PLANE, 0.2f, 100.0f},
    {"hundredToOneOnStaticBox", GroundKind::STATIC_BOX, 1.0f, 100.0f},
    {"hundredToOneSmallOnStaticBox", GroundKind::STATIC_BOX, 0.2f, 100.0f},
    {"hundredToOneOnMesh", GroundKind::TRIANGLE_MESH, 0.5f, 100.0f},
    {"hundredToOneOnTerrain", GroundKind::TERRAIN_FLAT, 0.5f, 100.0f},
    {"fiftyToOneOnStaticBox", GroundKind::STATIC_BOX, 0.4f, 50.0f},
    {"oneToAThousandOnPlane", GroundKind::PLANE, 0.5f, 0.001f},
    {"oneToAThousandOnStaticBox", GroundKind::STATIC_BOX, 0.2f, 0.001f},
};

INSTANTIATE_TEST_SUITE_P(Stacks, StackRatio, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<StackCase>& info) { return std::string(info.param.name); });

} // namespace
