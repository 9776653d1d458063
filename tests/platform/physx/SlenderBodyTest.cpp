// Oracle: the closed form for a body lying still on level or sloped ground
// below its friction angle: its axis rests its rest height over the surface
// (half the thickness of a box or capsule rod, the apothem r cos(pi / 12)
// of a twelve-sided barrel lying on a face), within 2 mm; after 2 s it
// moves less than 5 mm and is asleep at 8 s. Slender rods, their thickness
// 0.5 % to 1 % of their length, laid down the slope on every kind of ground.
#include "ContactGroundWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

namespace {

using ShapeGen::GroundKind;

enum class RodKind { BOX, CAPSULE, BARREL };

constexpr int kBarrelSides = 12;

struct RodCase {
    const char* name;
    RodKind kind;
    float length, thickness;
};

struct GroundCase {
    const char* name;
    GroundKind kind;
    float slopeDegrees;
};

void PrintTo(const RodCase& c, std::ostream* out)
{
    *out << c.name;
}

void PrintTo(const GroundCase& c, std::ostream* out)
{
    *out << c.name;
}

class SlenderBody : public ContactGroundWorld {
protected:
    struct Result {
        bool built = false;
        double restError = 0.0, moved = 0.0;
        // How far the rod went along the surface from where it was set.
        double crept = 0.0;
        bool asleep = false;
    };

    static NxReal restHeight(RodKind kind, NxReal thickness)
    {
        return kind == RodKind::BARREL ? NxReal(0.5 * thickness * std::cos(kPi / kBarrelSides)) : 0.5f * thickness;
    }

    // A rod along x (down the slope).
    NxActor* addRod(RodKind kind, NxReal length, NxReal thickness, const NxVec3& at, const NxMat33& tilt)
    {
        if (kind == RodKind::BOX) {
            NxBoxShapeDesc box;
            box.dimensions.set(0.5f * length, 0.5f * thickness, 0.5f * thickness);
            return addBody({&box}, at, tilt);
        }
        if (kind == RodKind::CAPSULE) {
            NxCapsuleShapeDesc capsule;
            capsule.radius = 0.5f * thickness;
            capsule.height = length - thickness;
            capsule.localPose.M.rotZ(NxReal(kPi / 2.0));
            return addBody({&capsule}, at, tilt);
        }
        std::vector<ShapeGen::Point> points = ShapeGen::cylinderPoints(0.5f * thickness, 0.5f * length, kBarrelSides);
        NxConvexMesh* mesh = cookHull(points);
        if (mesh == nullptr) {
            return nullptr;
        }
        NxConvexShapeDesc shape;
        shape.meshData = mesh;
        shape.localPose.M.rotZ(NxReal(kPi / 2.0));
        return addBody({&shape}, at, tilt);
    }

    Result run(RodKind kind, NxReal length, NxReal thickness, GroundKind ground, double degrees, NxReal friction,
               NxReal gap = 0.01f, int seconds = 8)
    {
        Result r;
        setFriction(friction);
        const NxMat33 tilt = tiltZ(degrees);
        const NxVec3 normal = tilt * NxVec3(0.0f, 1.0f, 0.0f);
        NxVec3 surface(0.0f, 0.0f, 0.0f);
        switch (ground) {
        case GroundKind::PLANE:
            addTiltedPlane(surface, degrees);
            break;
        case GroundKind::STATIC_BOX: {
            NxBoxShapeDesc box;
            // Placed by its actor's pose (one shape at the actor's origin).
            box.dimensions.set(50.0f, 0.5f, 50.0f);
            NxActorDesc desc;
            desc.shapes.pushBack(&box);
            desc.globalPose.M = tilt;
            desc.globalPose.t = tilt * NxVec3(0.0f, -0.5f, 0.0f);
            scene_->createActor(desc);
            break;
        }
        case GroundKind::TRIANGLE_MESH: {
            NxMat34 pose;
            pose.M = tilt;
            addMeshBox(NxVec3(50.0f, 0.5f, 50.0f), pose, 1);
            break;
        }
        default: {
            const NxU32 n = 33;
            const NxReal spacing = 2.0f;
            addTerrainAt(0.0f, 0.0f, n, spacing, degrees);
            const double half = 0.5 * spacing * (n - 1);
            surface.y = NxReal(std::tan(degrees * kPi / 180.0) * half);
            break;
        }
        }
        const NxReal rest = restHeight(kind, thickness);
        NxActor* body = addRod(kind, length, thickness, surface + normal * (rest + gap), tilt);
        if (body == nullptr) {
            return r;
        }
        r.built = true;
        RestWatch watch;
        watch.bodies = {body};
        watch.settledStep = 120;
        const NxVec3 start = body->getGlobalPosition();
        for (int i = 0; i < seconds * 60; ++i) {
            step();
            watch.observe();
        }
        const NxVec3 p = body->getGlobalPosition();
        r.restError = double((p - surface).dot(normal)) - rest;
        const NxVec3 went = p - start;
        r.crept = (went - normal * went.dot(normal)).magnitude();
        r.moved = watch.mostMoved();
        r.asleep = body->isSleeping();
        return r;
    }
};

const RodCase kRods[] = {
    {"box6mBy5cm", RodKind::BOX, 6.0f, 0.05f},
    {"box10mBy10cm", RodKind::BOX, 10.0f, 0.1f},
    {"box20mBy10cm", RodKind::BOX, 20.0f, 0.1f},
    {"capsule6mBy5cm", RodKind::CAPSULE, 6.0f, 0.05f},
    {"barrel6mBy5cm", RodKind::BARREL, 6.0f, 0.05f},
    {"barrel10mBy10cm", RodKind::BARREL, 10.0f, 0.1f},
    {"barrel20mBy10cm", RodKind::BARREL, 20.0f, 0.1f},
};

const GroundCase kGrounds[] = {
    {"levelPlane", GroundKind::PLANE, 0.0f},
    {"planeAt20", GroundKind::PLANE, 20.0f},
    {"levelStaticBox", GroundKind::STATIC_BOX, 0.0f},
    {"staticBoxAt20", GroundKind::STATIC_BOX, 20.0f},
    {"meshBoxAt5", GroundKind::TRIANGLE_MESH, 5.0f},
    {"meshBoxAt20", GroundKind::TRIANGLE_MESH, 20.0f},
    {"levelTerrain", GroundKind::TERRAIN_SLOPED, 0.0f},
    {"terrainAt20", GroundKind::TERRAIN_SLOPED, 20.0f},
};

class SlenderBodyRests : public SlenderBody,
                         public ::testing::WithParamInterface<std::tuple<RodCase, GroundCase>> {};

TEST_P(SlenderBodyRests, ARodLiesStillAtItsRestHeightOracleClosedForm)
{
    const RodCase& rod = std::get<0>(GetParam());
    const GroundCase& ground = std::get<1>(GetParam());
    // Friction 0.8: tan 20 degrees is 0.36, well below.
    const Result r = run(rod.kind, rod.length, rod.thickness, ground.kind, ground.slopeDegrees, 0.8f);
    ASSERT_TRUE(r.built);
    EXPECT_LT(std::fabs(r.restError), 0.002) << "rest error " << r.restError << " m";
    EXPECT_LT(r.moved, 0.005) << "moved " << r.moved << " m after settling";
    EXPECT_TRUE(r.asleep);
}

INSTANTIATE_TEST_SUITE_P(Rods, SlenderBodyRests, ::testing::Combine(::testing::ValuesIn(kRods), ::testing::ValuesIn(kGrounds)),
                         [](const ::testing::TestParamInfo<std::tuple<RodCase, GroundCase>>& info) {
                             return std::string(std::get<0>(info.param).name) + "On" + std::get<1>(info.param).name;
                         });

// Set down touching a slope below its friction angle (friction 0.6, tan 24
// degrees = 0.445), a rod stays where it was put: it moves less than 3 mm
// along the surface in 10 s (it crept 1 to 7 cm, the long ones on the
// steeper slopes, while a 1 m one stayed put).
struct CreepCase {
    const char* name;
    float length;
    GroundKind ground;
    float slopeDegrees;
};

void PrintTo(const CreepCase& c, std::ostream* out)
{
    *out << c.name;
}

class SlenderBodyHolds : public SlenderBody, public ::testing::WithParamInterface<CreepCase> {};

TEST_P(SlenderBodyHolds, ARodSetDownBelowItsFrictionAngleStaysPutOracleClosedForm)
{
    const CreepCase& c = GetParam();
    const Result r = run(RodKind::BOX, c.length, 0.1f, c.ground, c.slopeDegrees, 0.6f, 0.0f, 10);
    ASSERT_TRUE(r.built);
    EXPECT_LT(r.crept, 0.003) << "crept " << r.crept << " m";
    EXPECT_TRUE(r.asleep);
}

const CreepCase kCreepCases[] = {
    {"rod2mOnStaticBoxAt24", 2.0f, GroundKind::STATIC_BOX, 24.0f},
    {"rod4mOnStaticBoxAt15", 4.0f, GroundKind::STATIC_BOX, 15.0f},
    {"rod4mOnStaticBoxAt24", 4.0f, GroundKind::STATIC_BOX, 24.0f},
    {"rod20mOnStaticBoxAt5", 20.0f, GroundKind::STATIC_BOX, 5.0f},
    {"rod20mOnStaticBoxAt24", 20.0f, GroundKind::STATIC_BOX, 24.0f},
    {"rod2mOnTerrainAt24", 2.0f, GroundKind::TERRAIN_SLOPED, 24.0f},
    {"rod4mOnTerrainAt15", 4.0f, GroundKind::TERRAIN_SLOPED, 15.0f},
    {"rod10mOnTerrainAt5", 10.0f, GroundKind::TERRAIN_SLOPED, 5.0f},
    {"rod20mOnTerrainAt24", 20.0f, GroundKind::TERRAIN_SLOPED, 24.0f},
    {"rod4mOnPlaneAt24", 4.0f, GroundKind::PLANE, 24.0f},
    {"rod20mOnPlaneAt15", 20.0f, GroundKind::PLANE, 15.0f},
    {"rod4mOnMeshAt24", 4.0f, GroundKind::TRIANGLE_MESH, 24.0f},
    {"rod20mOnMeshAt15", 20.0f, GroundKind::TRIANGLE_MESH, 15.0f},
};

INSTANTIATE_TEST_SUITE_P(Slopes, SlenderBodyHolds, ::testing::ValuesIn(kCreepCases),
                         [](const ::testing::TestParamInfo<CreepCase>& info) { return std::string(info.param.name); });

} // namespace
