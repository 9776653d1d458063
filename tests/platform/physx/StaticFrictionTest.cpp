// Oracle: Coulomb's law with two coefficients, in closed form. A box set
// down at rest on a ramp holds while tan(slope) is below the static
// friction (it moves less than 5 mm in 3 s); once sliding, it accelerates
// down the ramp at g (sin - mu_d cos), within 5 % (decelerating where that
// is negative, and then stopping and holding). The two materials' values
// are combined as their combine mode says: the average, the least, the
// greatest or the product.
#include "ContactGroundWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

namespace {

using ShapeGen::GroundKind;

constexpr double kGravity = 9.81;

struct FrictionCase {
    const char* name;
    float slopeDegrees;
    // The ground's and the box's materials.
    float groundStatic, groundDynamic, boxStatic, boxDynamic;
    NxCombineMode mode;
    // Speed down the ramp the box starts with (m/s).
    float push;
};

void PrintTo(const FrictionCase& c, std::ostream* out)
{
    *out << c.name;
}

double combined(NxCombineMode mode, double a, double b)
{
    switch (mode) {
    case NX_CM_MIN:
        return std::min(a, b);
    case NX_CM_MAX:
        return std::max(a, b);
    case NX_CM_MULTIPLY:
        return a * b;
    default:
        return 0.5 * (a + b);
    }
}

struct GroundChoice {
    const char* name;
    GroundKind kind;
};

void PrintTo(const GroundChoice& c, std::ostream* out)
{
    *out << c.name;
}

class StaticFriction : public ContactGroundWorld,
                       public ::testing::WithParamInterface<std::tuple<FrictionCase, GroundChoice>> {
protected:
    NxMaterialIndex material(float staticFriction, float dynamicFriction, NxCombineMode mode)
    {
        NxMaterialDesc desc;
        desc.staticFriction = staticFriction;
        desc.dynamicFriction = dynamicFriction;
        desc.restitution = 0.0f;
        desc.frictionCombineMode = mode;
        NxMaterial* m = scene_->createMaterial(desc);
        EXPECT_NE(m, nullptr);
        return m != nullptr ? m->getMaterialIndex() : 0;
    }

    // The ground of the case, tilted about z (downhill is -x), through the
    // origin, of the scene's default material (a height field's triangles
    // take theirs from its samples, which name the default).
    bool addGround(GroundKind kind, double degrees, float staticFriction, float dynamicFriction, NxCombineMode mode,
                   NxVec3& surface)
    {
        NxMaterialDesc desc;
        desc.staticFriction = staticFriction;
        desc.dynamicFriction = dynamicFriction;
        desc.restitution = 0.0f;
        desc.frictionCombineMode = mode;
        scene_->getMaterialFromIndex(0)->loadFromDesc(desc);
        NxActor* ground = nullptr;
        surface.set(0.0f, 0.0f, 0.0f);
        switch (kind) {
        case GroundKind::PLANE:
            ground = addTiltedPlane(surface, degrees);
            break;
        case GroundKind::STATIC_BOX: {
            NxBoxShapeDesc box;
            box.dimensions.set(50.0f, 0.5f, 50.0f);
            NxActorDesc desc;
            desc.shapes.pushBack(&box);
            desc.globalPose.M = tiltZ(degrees);
            desc.globalPose.t = desc.globalPose.M * NxVec3(0.0f, -0.5f, 0.0f);
            ground = scene_->createActor(desc);
            break;
        }
        case GroundKind::TRIANGLE_MESH: {
            NxMat34 pose;
            pose.M = tiltZ(degrees);
            ground = addMeshBox(NxVec3(50.0f, 0.5f, 50.0f), pose, 4);
            break;
        }
        default: {
            const NxU32 n = 33;
            const NxReal spacing = 2.0f;
            ground = addTerrainAt(0.0f, 0.0f, n, spacing, degrees);
            surface.y = NxReal(std::tan(degrees * kPi / 180.0) * 0.5 * spacing * (n - 1));
            break;
        }
        }
        return ground != nullptr;
    }
};

TEST_P(StaticFriction, ABoxHoldsBelowItsStaticFrictionAndSlidesByItsDynamicOracleClosedForm)
{
    const FrictionCase& c = std::get<0>(GetParam());
    const GroundChoice& g = std::get<1>(GetParam());
    const double radians = c.slopeDegrees * kPi / 180.0;
    const double muStatic = combined(c.mode, c.groundStatic, c.boxStatic);
    const double muDynamic = combined(c.mode, c.groundDynamic, c.boxDynamic);
    // Whether the closed form has it at rest from the start, and its
    // acceleration down the ramp once sliding.
    const bool holds = c.push == 0.0f && std::tan(radians) < muStatic;
    const double acceleration = kGravity * (std::sin(radians) - muDynamic * std::cos(radians));
    ASSERT_GT(std::fabs(std::tan(radians) - muStatic), 0.05) << "too near the static friction angle to judge";

    NxVec3 surface;
    ASSERT_TRUE(addGround(g.kind, c.slopeDegrees, c.groundStatic, c.groundDynamic, c.mode, surface));
    const NxMat33 tilt = tiltZ(c.slopeDegrees);
    const NxVec3 normal = tilt * NxVec3(0.0f, 1.0f, 0.0f);
    const NxVec3 downhill = tilt * NxVec3(-1.0f, 0.0f, 0.0f);
    // A 0.4 m box set on the surface uphill of the middle, touching it.
    NxBoxShapeDesc box;
    box.dimensions.set(0.2f, 0.2f, 0.2f);
    box.materialIndex = material(c.boxStatic, c.boxDynamic, c.mode);
    NxActor* body = addBody({&box}, surface - downhill * 10.0f + normal * 0.2f, tilt);
    ASSERT_NE(body, nullptr);
    body->setLinearVelocity(downhill * c.push);
    const NxVec3 start = body->getGlobalPosition();

    double v0 = 0.0, v1 = 0.0;
    const int first = 12, last = 36;
    for (int i = 1; i <= 180; ++i) {
        step();
        const double v = body->getLinearVelocity().dot(downhill);
        if (i == first) {
            v0 = v;
        } else if (i == last) {
            v1 = v;
        }
    }
    const double moved = (body->getGlobalPosition() - start).magnitude();
    if (holds) {
        EXPECT_LT(moved, 0.005) << "held by static friction " << muStatic << " on tan " << std::tan(radians)
                                << ", moved " << moved << " m";
        return;
    }
    const double measured = (v1 - v0) / (double(last - first) / 60.0);
    EXPECT_NEAR(measured, acceleration, 0.05 * std::fabs(acceleration) + 0.05)
        << "sliding on dynamic friction " << muDynamic << " (static " << muStatic << ")";
    if (acceleration < 0.0) {
        // Slowed to a stop (2 m/s at 1 m/s^2 or more: within 2 s) and held
        // there by static friction.
        EXPECT_LT(body->getLinearVelocity().magnitude(), 0.01);
    }
}

const FrictionCase kCases[] = {
    // Static 0.9, dynamic 0.1 on 20 degrees (tan 0.364): held from rest,
    // sliding on 0.1 once pushed.
    {"heldByStaticFriction", 20.0f, 0.9f, 0.1f, 0.9f, 0.1f, NX_CM_AVERAGE, 0.0f},
    {"pushedSlidesOnDynamicFriction", 20.0f, 0.9f, 0.1f, 0.9f, 0.1f, NX_CM_AVERAGE, 2.0f},
    // Dynamic 0.5 above tan 0.364: a pushed box slows, stops and holds.
    {"pushedStopsAndHolds", 20.0f, 0.9f, 0.5f, 0.9f, 0.5f, NX_CM_AVERAGE, 2.0f},
    // Static 0.3 below tan 0.364: slides from rest on dynamic 0.1.
    {"staticBelowTheSlopeSlidesOnDynamic", 20.0f, 0.3f, 0.1f, 0.3f, 0.1f, NX_CM_AVERAGE, 0.0f},
    // Two materials: static 0.2 and 1.0, dynamic 0.05 and 0.3 on 25
    // degrees (tan 0.466): the average (0.6) and the greatest hold, the
    // least (0.2) and the product (0.2) slide.
    {"averageOfTwoHolds", 25.0f, 0.2f, 0.05f, 1.0f, 0.3f, NX_CM_AVERAGE, 0.0f},
    {"greatestOfTwoHolds", 25.0f, 0.2f, 0.05f, 1.0f, 0.3f, NX_CM_MAX, 0.0f},
    {"leastOfTwoSlides", 25.0f, 0.2f, 0.05f, 1.0f, 0.3f, NX_CM_MIN, 0.0f},
    {"productOfTwoSlides", 25.0f, 0.2f, 0.05f, 1.0f, 0.3f, NX_CM_MULTIPLY, 0.0f},
};

const GroundChoice kGrounds[] = {
    {"Plane", GroundKind::PLANE},
    {"StaticBox", GroundKind::STATIC_BOX},
    {"Mesh", GroundKind::TRIANGLE_MESH},
    {"Terrain", GroundKind::TERRAIN_SLOPED},
};

INSTANTIATE_TEST_SUITE_P(Cases, StaticFriction, ::testing::Combine(::testing::ValuesIn(kCases), ::testing::ValuesIn(kGrounds)),
                         [](const ::testing::TestParamInfo<std::tuple<FrictionCase, GroundChoice>>& info) {
                             return std::string(std::get<0>(info.param).name) + "On" + std::get<1>(info.param).name;
                         });

} // namespace

namespace {

class StaticFrictionChange : public ContactGroundWorld {};

// A change of material reaches the points a body already stands on: a box
// held on 20 degrees by static friction 0.9 (dynamic 0.1) slides at
// g (sin - 0.1 cos) once the static friction is lowered to 0.2.
TEST_F(StaticFrictionChange, LoweringTheStaticFrictionUnderAHeldBoxLetsItSlideOracleClosedForm)
{
    NxMaterial* ground = scene_->getMaterialFromIndex(0);
    ground->setStaticFriction(0.9f);
    ground->setDynamicFriction(0.1f);
    ground->setRestitution(0.0f);
    const double slope = 20.0 * kPi / 180.0;
    const NxMat33 tilt = tiltZ(20.0);
    ASSERT_NE(addTiltedPlane(NxVec3(0.0f, 0.0f, 0.0f), 20.0), nullptr);
    NxBoxShapeDesc box;
    box.dimensions.set(0.2f, 0.2f, 0.2f);
    const NxVec3 normal = tilt * NxVec3(0.0f, 1.0f, 0.0f), downhill = tilt * NxVec3(-1.0f, 0.0f, 0.0f);
    NxActor* body = addBody({&box}, normal * 0.2f, tilt);
    ASSERT_NE(body, nullptr);
    steps(30);
    const NxVec3 held = body->getGlobalPosition();
    steps(30);
    EXPECT_LT((body->getGlobalPosition() - held).magnitude(), 0.002f);
    ground->setStaticFriction(0.2f);
    steps(12);
    const double v0 = body->getLinearVelocity().dot(downhill);
    steps(24);
    const double measured = (body->getLinearVelocity().dot(downhill) - v0) / (24.0 / 60.0);
    EXPECT_NEAR(measured, 9.81 * (std::sin(slope) - 0.1 * std::cos(slope)), 0.15);
}

} // namespace
