// Oracle: the closed form for a rigid body on an inclined plane. Generated
// cases set a body down on a ground (ShapeGen: any shape of 0.1 to 1 m,
// any ground, slope 0-40 degrees, any friction, up to 5 km out; all but
// those near the friction angle are judged). Where tan(slope) is below
// the friction the body comes to rest at its rest height over the surface
// (within 3 mm), stays put (within 5 mm) and is asleep after 6 s; where it
// is above, it slides with the acceleration g (sin - mu cos), and a sphere
// rolls with 5/7 g sin, within 5 %. Boxes of any aspect from 1:1 to 1:200,
// each extent 1 cm to 50 m, with static friction different from dynamic,
// are set down at rest: below the static friction angle they hold (as
// above), beyond it they slide with g (sin - mu_dynamic cos). Two cubes
// stacked, the upper from a thousandth to a hundred times the lower's
// mass (the lower 10 cm to 5 m across), rest at the sum of their heights
// within 2 mm, the lower one pushed aside less than 2 cm or a tenth of
// its edge.
//
// A long run with fresh seeds: RC_PARAMS="max_success=5000" (any seed).
#include "ContactGroundWorld.h"

#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

namespace {

using ShapeGen::ContactCase;
using ShapeGen::GroundKind;
using ShapeGen::ShapeKind;

constexpr double kGravity = 9.81;
// Tangent of the slope within this of the friction: either outcome may do.
constexpr double kFrictionMargin = 0.08;
// How long a holding body is watched: it is to be asleep by then.
constexpr int kWatchSeconds = 6;
// The plateau a body on bumpy terrain sits on (metres).
constexpr NxReal kPlateau = 0.3f;

struct Outcome {
    bool built = false;
    // Whether the oracle wants the body to stay put.
    bool holds = false;
    // Holding: the origin's height over the surface plane after settling
    // against the shape's rest height, how far it moved from settling to
    // the end, whether it was asleep at the end.
    double restError = 0.0;
    double moved = 0.0;
    bool asleep = false;
    // Sliding: the acceleration measured down the slope and predicted.
    double acceleration = 0.0, predicted = 0.0;
};

// Whether the slope is clear of the friction angle (a sphere rolls anyway).
bool decisive(const ContactCase& c)
{
    const double t = std::tan(c.slopeDegrees * 3.14159265358979323846 / 180.0);
    return c.shape.kind == ShapeKind::SPHERE || std::fabs(t - c.friction) > kFrictionMargin || c.slopeDegrees == 0.0f;
}

// The cases judged here: every shape on every ground, clear of the
// friction angle (where either outcome may do).
bool judgedHere(const ContactCase& c)
{
    return decisive(c);
}

class ContactGroundProperty : public ContactGroundWorld {
protected:
    // Builds the case, runs it and reports what the oracle needs.
    Outcome run(const ContactCase& c)
    {
        Outcome out;
        setFriction(c.friction);
        const double radians = c.slopeDegrees * kPi / 180.0;
        const NxMat33 tilt = tiltZ(c.slopeDegrees);
        const NxVec3 normal = tilt * NxVec3(0.0f, 1.0f, 0.0f);
        const NxVec3 downhill = tilt * NxVec3(-1.0f, 0.0f, 0.0f);
        const double tangent = std::tan(radians);
        // A sphere rolls down any slope; a capsule lies along the slope
        // and slides or holds as a box does.
        const bool rolls = c.shape.kind == ShapeKind::SPHERE;
        out.holds = c.slopeDegrees == 0.0f || (!rolls && tangent < c.friction);

        // The point of the surface under the ground's middle and the
        // ground's half size along its surface.
        NxVec3 middle(c.groundX, 0.0f, c.groundZ);
        NxReal half = 0.5f * c.ground.size;
        // Bumpy terrain: the sample the body sits over, from the middle.
        int bodySample[2] = {0, 0};
        bool ok = false;
        switch (c.ground.kind) {
        case GroundKind::PLANE:
            half = 50.0f;
            ok = addTiltedPlane(middle, c.slopeDegrees) != nullptr;
            break;
        case GroundKind::TERRAIN_FLAT:
        case GroundKind::TERRAIN_SLOPED:
        case GroundKind::TERRAIN_EDGE:
        case GroundKind::TERRAIN_BUMPY: {
            const NxU32 n = 33;
            const NxReal spacing = 2.0f;
            half = 0.5f * spacing * NxReal(n - 1);
            if (c.ground.kind == GroundKind::TERRAIN_BUMPY) {
                // Bumps of 10 cm on every third sample and, under the body,
                // a plateau 30 cm high and 8 m across.
                const int row = 16 + int(std::lround(c.offsetX * 10.0f)), column = 16 + int(std::lround(c.offsetZ * 10.0f));
                bodySample[0] = row - 16;
                bodySample[1] = column - 16;
                ok = addTerrainAt(c.groundX, c.groundZ, n, spacing, c.slopeDegrees, [&](NxU32 r, NxU32 k) {
                         if (std::abs(int(r) - row) <= 2 && std::abs(int(k) - column) <= 2) {
                             return double(kPlateau);
                         }
                         return (r + k) % 3 == 0 ? 0.1 : 0.0;
                     }) != nullptr;
                middle.y = kPlateau;
            } else {
                ok = addTerrainAt(c.groundX, c.groundZ, n, spacing, c.slopeDegrees) != nullptr;
                // The terrain rises from its low edge, at height 0.
                middle.y = NxReal(tangent * half);
            }
            // The sloped surface runs along the tilted x axis: from the
            // middle, x metres along the ground rise x tan over the
            // horizontal run, so horizontal distances go by cos.
            half = NxReal(half / std::cos(radians)) * 0.9f;
            break;
        }
        case GroundKind::STATIC_BOX: {
            NxBoxShapeDesc box;
            box.dimensions.set(half, 0.5f, half);
            box.localPose.t.set(0.0f, -0.5f, 0.0f);
            NxActorDesc desc;
            desc.shapes.pushBack(&box);
            desc.globalPose.t = middle;
            desc.globalPose.M = tilt;
            ok = scene_->createActor(desc) != nullptr;
            break;
        }
        case GroundKind::TRIANGLE_MESH: {
            NxMat34 pose;
            pose.M = tilt;
            pose.t = middle;
            const int quads = std::max(1, int(std::lround(c.ground.size / c.ground.triangleSize)));
            ok = addMeshBox(NxVec3(half, 0.5f, half), pose, quads) != nullptr;
            break;
        }
        }
        if (!ok) {
            return out;
        }

        // Where the body is set down, along the surface from the middle. A
        // sliding body starts uphill so it stays on a small ground; a body
        // over a terrain vertex sits on one.
        const NxReal reach = std::max(0.0f, half - 1.5f);
        NxReal along = c.offsetX * reach, across = c.offsetZ * reach;
        if (!out.holds) {
            along = 0.6f * reach;
        }
        if (c.ground.kind == GroundKind::TERRAIN_BUMPY) {
            along = 2.0f * NxReal(bodySample[0]);
            across = 2.0f * NxReal(bodySample[1]);
        } else if (c.ground.kind == GroundKind::TERRAIN_EDGE) {
            along = 2.0f * std::round(along / 2.0f);
            across = 2.0f * std::round(across / 2.0f);
        }
        const NxReal rest = ShapeGen::restHeight(c.shape);
        const NxVec3 surface = middle - downhill * along + NxVec3(0.0f, 0.0f, across);
        NxActor* body = addShape(c.shape, surface + normal * (rest + 0.01f), tilt);
        if (body == nullptr) {
            return out;
        }
        out.built = true;

        RestWatch watch;
        watch.bodies = {body};
        watch.settledStep = 90;
        double v0 = 0.0;
        const int firstSpeed = 18, lastSpeed = 42;
        for (int i = 1; i <= kWatchSeconds * 60; ++i) {
            step();
            watch.observe();

            if (!out.holds && (i == firstSpeed || i == lastSpeed)) {
                const double v = body->getLinearVelocity().dot(downhill);
                if (i == firstSpeed) {
                    v0 = v;
                } else {
                    out.acceleration = (v - v0) / (double(lastSpeed - firstSpeed) / 60.0);
                }
            }
            if (!out.holds && i == lastSpeed) {
                break;
            }
        }
        // Rolling without slipping, a solid sphere takes 5/7 of g sin.
        out.predicted = rolls ? kGravity * std::sin(radians) * 5.0 / 7.0
                              : kGravity * (std::sin(radians) - c.friction * std::cos(radians));
        const NxVec3 p = body->getGlobalPosition();
        out.restError = double((p - surface).dot(normal)) - rest;
        out.moved = watch.mostMoved();
        out.asleep = body->isSleeping();
        return out;
    }

};

std::string describe(const ContactCase& c, const Outcome& o)
{
    std::ostringstream os;
    ShapeGen::showValue(c, os);
    os << ": " << (o.holds ? "holds" : "slides") << ", rest error " << o.restError << " m, moved " << o.moved
       << " m, " << (o.asleep ? "asleep" : "awake") << ", acceleration " << o.acceleration << " (predicted "
       << o.predicted << ")";
    return os.str();
}

// Whether the outcome is what the closed form predicts.
bool agrees(const Outcome& o)
{
    if (!o.built) {
        return false;
    }
    if (o.holds) {
        return std::fabs(o.restError) < 0.003 && o.moved < 0.005 && o.asleep;
    }
    return std::fabs(o.acceleration - o.predicted) < 0.05 * o.predicted + 0.05;
}

} // namespace

RC_GTEST_FIXTURE_PROP(ContactGroundProperty, ABodyRestsOrSlidesAsOnAnInclinedPlaneOracleClosedForm, ())
{
    const ContactCase c = *rc::gen::suchThat(ShapeGen::contactCase(), judgedHere);
    const Outcome o = run(c);
    RC_LOG() << describe(c, o) << "\n";
    RC_ASSERT(agrees(o));
}


// Shrunk cases the generated runs found, each wrong before the face
// contacts: what the body is, what it rests on, and where.
struct FixedCase {
    const char* name;
    ShapeKind shape;
    float halfWidth, halfHeight;
    int sides;
    GroundKind ground;
    float size, triangleSize;
    float slopeDegrees, friction;
    float groundX, groundZ, offsetX, offsetZ;
};

void PrintTo(const FixedCase& c, std::ostream* out)
{
    *out << c.name;
}

const FixedCase kFixedCases[] = {
    // Rolled a centimetre off the middle of a 1 m box and slept there.
    {"sphereOnSmallStaticBox", ShapeKind::SPHERE, 0.35f, 0.14f, 0, GroundKind::STATIC_BOX, 1.0f, 100.0f, 0.0f, 0.2f,
     0.0f, 0.0f, -0.4f, -0.4f},
    // Lying capsules rolled off static boxes.
    {"capsuleOnStaticBox", ShapeKind::CAPSULE, 0.1f, 0.2f, 0, GroundKind::STATIC_BOX, 3.16228f, 100.0f, 0.0f, 0.2f,
     0.0f, 0.0f, -0.4f, -0.4f},
    {"capsuleOnSmallStaticBox", ShapeKind::CAPSULE, 0.2f, 0.4f, 0, GroundKind::STATIC_BOX, 1.0f, 100.0f, 0.0f, 0.2f,
     0.0f, 0.0f, -0.4f, -0.4f},
    // Hulls crept and stayed awake on a static box, and slid too fast.
    {"roundedBoxOnStaticBox", ShapeKind::ROUNDED_BOX, 0.1f, 0.1f * 0.01f * 40.0f, 1, GroundKind::STATIC_BOX, 100.0f,
     100.0f, 0.0f, 0.2f, 0.0f, 0.0f, 0.08f * -5.0f, 0.0f},
    {"roundedBoxSlidingOnStaticBox", ShapeKind::ROUNDED_BOX, 0.1f, 0.04f, 1, GroundKind::STATIC_BOX, 562.341f, 100.0f,
     22.5f, 0.3f, 0.0f, 0.0f, -0.4f, -0.4f},
    // A many-cornered hull crept on a plane and stayed awake.
    {"barrel40OnPlane", ShapeKind::CYLINDER, 0.1f, 0.1f * 0.01f * 40.0f, 40, GroundKind::PLANE, 100.0f, 100.0f, 0.0f,
     0.2f, 0.0f, 0.0f, 0.08f * -5.0f, 0.08f * -5.0f},
    // Two-barrel compounds on a plane: turned about the normal and fell
    // behind as they slid, or tipped over on a slope they hold on.
    {"compoundSlidingOnPlane", ShapeKind::COMPOUND, 0.1f, 0.046f, 0, GroundKind::PLANE, 100.0f, 100.0f, 35.0f, 0.6f,
     0.0f, 0.0f, -0.4f, -0.4f},
    {"compoundHoldingOnPlane", ShapeKind::COMPOUND, 0.1f, 0.045f, 0, GroundKind::PLANE, 100.0f, 100.0f, 40.0f, 1.0f,
     0.0f, 0.0f, -0.4f, -0.4f},
    // A four-sided barrel slid at two thirds of the rate.
    {"barrel4SlidingOnPlane", ShapeKind::CYLINDER, 0.1f, 0.059f, 4, GroundKind::PLANE, 100.0f, 100.0f, 40.0f, 0.7f,
     0.0f, 0.0f, -0.4f, -0.4f},
    // Boxes sliding on a plane kept one or two corners, rocked on them and
    // fell behind (or, far out, lifted and ran ahead).
    {"flatBoxSlidingOnPlane", ShapeKind::BOX, 1.0f, 0.05f, 0, GroundKind::PLANE, 100.0f, 100.0f, 35.0f, 0.5f, 0.0f,
     0.0f, -0.4f, -0.4f},
    {"boxSlidingOnPlaneFarOut", ShapeKind::BOX, 0.3f, 0.2f, 0, GroundKind::PLANE, 100.0f, 100.0f, 40.0f, 0.7f, 3000.0f,
     -3000.0f, -0.4f, -0.4f},
    // A small box sliding over a mesh quad's seam fell behind.
    {"boxSlidingOnMeshQuad", ShapeKind::BOX, 0.1f, 0.04f, 0, GroundKind::TRIANGLE_MESH, 10.0f, 1.0f, 27.5f, 0.4f, 0.0f,
     0.0f, -0.4f, -0.4f},
    // Hulls sliding on a mesh lost the corners they slid away from.
    {"roundedBoxSlidingOnMesh", ShapeKind::ROUNDED_BOX, 0.3f, 0.2f, 1, GroundKind::TRIANGLE_MESH, 30.0f, 3.0f, 30.0f,
     0.4f, 0.0f, 0.0f, -0.4f, -0.4f},
    {"barrel12SlidingOnMesh", ShapeKind::CYLINDER, 0.2f, 0.1f, 12, GroundKind::TRIANGLE_MESH, 30.0f, 3.0f, 30.0f, 0.4f,
     0.0f, 0.0f, -0.4f, -0.4f},
    // Two-barrel compounds turned about the normal as they slid and fell
    // behind, on a plane and on a static box.
    {"compoundTurningOnPlane", ShapeKind::COMPOUND, 0.1f, 0.054f, 0, GroundKind::PLANE, 100.0f, 100.0f, 35.0f, 0.6f,
     0.0f, 0.0f, -0.4f, -0.32f},
    {"compoundTurningFarOut", ShapeKind::COMPOUND, 0.1f, 0.04f, 0, GroundKind::PLANE, 100.0f, 100.0f, 40.0f, 0.5f,
     4999.96f, 0.0f, -0.4f, -0.4f},
    {"compoundTurningOnStaticBox", ShapeKind::COMPOUND, 0.1f, 0.049f, 0, GroundKind::STATIC_BOX, 1000.0f, 100.0f,
     35.0f, 0.6f, 0.0f, 0.0f, -0.4f, -0.08f},
    // Two-barrel compounds sliding on sloped terrain turned and fell
    // behind.
    {"compoundSlidingOnSlopedTerrain", ShapeKind::COMPOUND, 0.1f, 0.0408f, 0, GroundKind::TERRAIN_SLOPED, 100.0f,
     100.0f, 35.0f, 0.6f, 0.0f, 0.0f, -0.4f, -0.4f},
    {"higherCompoundSlidingOnSlopedTerrain", ShapeKind::COMPOUND, 0.1f, 0.044f, 0, GroundKind::TERRAIN_SLOPED, 100.0f,
     100.0f, 35.0f, 0.6f, 0.0f, 0.0f, -0.4f, -0.4f},
    {"compoundSlidingOnSlopedTerrainFarOut", ShapeKind::COMPOUND, 0.15f, 0.0492f, 0, GroundKind::TERRAIN_SLOPED,
     100.0f, 100.0f, 40.0f, 0.7f, 4999.96f, 0.0f, -0.4f, -0.4f},
};

class ContactGroundFixed : public ContactGroundProperty, public ::testing::WithParamInterface<FixedCase> {};

TEST_P(ContactGroundFixed, ABodyRestsOrSlidesAsOnAnInclinedPlaneOracleClosedForm)
{
    const FixedCase& f = GetParam();
    ContactCase c;
    c.shape.kind = f.shape;
    c.shape.halfWidth = f.halfWidth;
    c.shape.halfHeight = f.halfHeight;
    c.shape.sides = f.sides;
    c.ground.kind = f.ground;
    c.ground.size = f.size;
    c.ground.triangleSize = f.triangleSize;
    c.slopeDegrees = f.slopeDegrees;
    c.friction = f.friction;
    c.groundX = f.groundX;
    c.groundZ = f.groundZ;
    c.offsetX = f.offsetX;
    c.offsetZ = f.offsetZ;
    ASSERT_TRUE(decisive(c));
    const Outcome o = run(c);
    EXPECT_TRUE(agrees(o)) << describe(c, o);
}

INSTANTIATE_TEST_SUITE_P(Shrunk, ContactGroundFixed, ::testing::ValuesIn(kFixedCases),
                         [](const ::testing::TestParamInfo<FixedCase>& info) { return std::string(info.param.name); });
namespace {

// The closed form again, for a case inside the margin the generated cases
// keep from the friction angle: a 10 cm box on a 25-degree ramp of two
// triangles 100 m long, friction 0.5 (tan 25 = 0.466): it holds, sitting
// on its face, asleep. (It tumbled down the ramp when its contacts were
// Bullet's one point a step.)
TEST_F(ContactGroundProperty, ASmallBoxHoldsOnALongRampJustBelowItsFrictionAngleOracleClosedForm)
{
    for (float groundX : {0.0f, 5000.0f}) {
        ContactCase c;
        c.shape.kind = ShapeKind::BOX;
        c.shape.halfWidth = 0.05f;
        c.shape.halfHeight = 0.05f;
        c.ground.kind = GroundKind::TRIANGLE_MESH;
        c.ground.size = 100.0f;
        c.ground.triangleSize = 100.0f;
        c.slopeDegrees = 25.0f;
        c.friction = 0.5f;
        c.groundX = groundX;
        const Outcome o = run(c);
        EXPECT_TRUE(o.built);
        EXPECT_TRUE(o.holds);
        EXPECT_TRUE(agrees(o)) << describe(c, o);
    }
}

} // namespace

namespace {

using ShapeGen::SlabCase;
using ShapeGen::StackCase;

// Whether the slope is clear of the static friction angle.
bool decisiveSlab(const SlabCase& c)
{
    const double t = std::tan(c.slopeDegrees * 3.14159265358979323846 / 180.0);
    return c.slopeDegrees == 0.0f || std::fabs(t - c.staticFriction) > kFrictionMargin;
}

class ContactGroundSlab : public ContactGroundWorld {
protected:
    // Builds the case (the ground made big enough for the body), sets the
    // body down at rest and reports what the oracle needs.
    Outcome run(const SlabCase& c)
    {
        Outcome out;
        NxMaterial* material = scene_->getMaterialFromIndex(0);
        material->setStaticFriction(c.staticFriction);
        material->setDynamicFriction(c.dynamicFriction);
        material->setRestitution(0.0f);
        const double radians = c.slopeDegrees * kPi / 180.0;
        const NxMat33 tilt = tiltZ(c.slopeDegrees);
        const NxVec3 normal = tilt * NxVec3(0.0f, 1.0f, 0.0f);
        const NxVec3 downhill = tilt * NxVec3(-1.0f, 0.0f, 0.0f);
        const double tangent = std::tan(radians);
        // Set down at rest, the body is held while the slope is below the
        // static friction, whatever the dynamic one.
        out.holds = c.slopeDegrees == 0.0f || tangent < c.staticFriction;

        // How far the body reaches from its middle along the ground, and
        // the ground's half size along its surface: room for it to slide.
        const NxReal reach = std::sqrt(c.halfLength * c.halfLength + c.halfWidth * c.halfWidth);
        const NxReal needed = reach + 3.0f;
        NxVec3 middle(c.groundX, 0.0f, c.groundZ);
        NxReal half = needed;
        bool ok = false;
        switch (c.ground.kind) {
        case GroundKind::PLANE:
            ok = addTiltedPlane(middle, c.slopeDegrees) != nullptr;
            break;
        case GroundKind::TERRAIN_FLAT:
        case GroundKind::TERRAIN_SLOPED: {
            const NxU32 n = 33;
            const NxReal spacing = std::max(2.0f, needed / (0.45f * NxReal(n - 1)));
            const NxReal flat = 0.5f * spacing * NxReal(n - 1);
            ok = addTerrainAt(c.groundX, c.groundZ, n, spacing, c.slopeDegrees) != nullptr;
            middle.y = NxReal(tangent * flat);
            half = NxReal(flat / std::cos(radians)) * 0.9f;
            break;
        }
        case GroundKind::STATIC_BOX: {
            half = std::max(half, 0.5f * c.ground.size);
            NxBoxShapeDesc box;
            box.dimensions.set(half, 0.5f, half);
            box.localPose.t.set(0.0f, -0.5f, 0.0f);
            NxActorDesc desc;
            desc.shapes.pushBack(&box);
            desc.globalPose.t = middle;
            desc.globalPose.M = tilt;
            ok = scene_->createActor(desc) != nullptr;
            break;
        }
        default: {
            half = std::max(half, 0.5f * c.ground.size);
            NxMat34 pose;
            pose.M = tilt;
            pose.t = middle;
            const int quads = std::min(64, std::max(1, int(std::lround(2.0f * half / c.ground.triangleSize))));
            ok = addMeshBox(NxVec3(half, 0.5f, half), pose, quads) != nullptr;
            break;
        }
        }
        if (!ok) {
            return out;
        }
        // A sliding body starts uphill, its far end half a metre from the
        // ground's rim.
        const NxReal along = out.holds ? 0.0f : half - reach - 0.5f;
        const NxVec3 surface = middle - downhill * along;
        NxMat33 yaw;
        yaw.rotY(NxReal(c.yawDegrees * kPi / 180.0));
        NxBoxShapeDesc box;
        box.dimensions.set(c.halfLength, c.halfThickness, c.halfWidth);
        NxActor* body = addBody({&box}, surface + normal * (c.halfThickness + 0.005f), tilt * yaw);
        if (body == nullptr) {
            return out;
        }
        out.built = true;

        RestWatch watch;
        watch.bodies = {body};
        watch.settledStep = 90;
        double v0 = 0.0;
        const int firstSpeed = 18, lastSpeed = 42;
        for (int i = 1; i <= kWatchSeconds * 60; ++i) {
            step();
            watch.observe();
            if (!out.holds && (i == firstSpeed || i == lastSpeed)) {
                const double v = body->getLinearVelocity().dot(downhill);
                if (i == firstSpeed) {
                    v0 = v;
                } else {
                    out.acceleration = (v - v0) / (double(lastSpeed - firstSpeed) / 60.0);
                    break;
                }
            }
        }
        // Sliding, the dynamic friction slows it.
        out.predicted = kGravity * (std::sin(radians) - c.dynamicFriction * std::cos(radians));
        out.restError = double((body->getGlobalPosition() - surface).dot(normal)) - c.halfThickness;
        out.moved = watch.mostMoved();
        out.asleep = body->isSleeping();
        return out;
    }

    struct StackOutcome {
        bool built = false;
        // The upper cube's height over the ground against the two edges'
        // sum, and how far the lower cube went along the ground.
        double heightError = 0.0, pushedAside = 0.0;
    };

    StackOutcome run(const StackCase& c)
    {
        StackOutcome out;
        setFriction(0.5f);
        const NxVec3 middle(c.groundX, 0.0f, c.groundZ);
        bool ok = false;
        switch (c.ground) {
        case GroundKind::PLANE:
            ok = addTiltedPlane(middle, 0.0) != nullptr;
            break;
        case GroundKind::TERRAIN_FLAT:
            ok = addTerrainAt(c.groundX, c.groundZ, 33, 2.0f, 0.0) != nullptr;
            break;
        case GroundKind::STATIC_BOX:
            ok = addBox(middle - NxVec3(0.0f, 0.5f, 0.0f), NxVec3(20.0f, 0.5f, 20.0f), 0) != nullptr;
            break;
        default: {
            NxMat34 pose;
            pose.id();
            pose.t = middle;
            ok = addMeshBox(NxVec3(20.0f, 0.5f, 20.0f), pose, 4) != nullptr;
            break;
        }
        }
        if (!ok) {
            return out;
        }
        // The lower cube of water's density, the upper one of the density
        // that makes its mass the ratio times the lower one's.
        const NxReal h = c.lowerHalf, u = c.upperHalf;
        const NxReal upperDensity = 1000.0f * c.ratio * (h / u) * (h / u) * (h / u);
        // Each set down a little over what it rests on (a tenth of the
        // lower one's half edge, at most 2 mm).
        const NxReal gap = std::min(0.002f, 0.1f * h);
        NxActor* lower = addBox(middle + NxVec3(0.0f, h + gap, 0.0f), NxVec3(h, h, h), 1, 0, 1000.0f);
        NxActor* upper =
            addBox(middle + NxVec3(0.0f, 2.0f * h + u + 2.0f * gap, 0.0f), NxVec3(u, u, u), 1, 0, upperDensity);
        if (lower == nullptr || upper == nullptr) {
            return out;
        }
        out.built = true;
        const NxVec3 start = lower->getGlobalPosition();
        for (int i = 0; i < 5 * 60; ++i) {
            step();
        }
        out.heightError = double(upper->getGlobalPosition().y - middle.y) - (2.0 * h + u);
        NxVec3 aside = lower->getGlobalPosition() - start;
        aside.y = 0.0f;
        out.pushedAside = aside.magnitude();
        return out;
    }
};

std::string describeSlab(const SlabCase& c, const Outcome& o)
{
    std::ostringstream os;
    ShapeGen::showValue(c, os);
    os << ": " << (o.holds ? "holds" : "slides") << ", rest error " << o.restError << " m, moved " << o.moved
       << " m, " << (o.asleep ? "asleep" : "awake") << ", acceleration " << o.acceleration << " (predicted "
       << o.predicted << ")";
    return os.str();
}

} // namespace

RC_GTEST_FIXTURE_PROP(ContactGroundSlab, ABoxOfAnyAspectHoldsByStaticAndSlidesByDynamicFrictionOracleClosedForm, ())
{
    const SlabCase c = *rc::gen::suchThat(ShapeGen::slabCase(), decisiveSlab);
    const Outcome o = run(c);
    RC_LOG() << describeSlab(c, o) << "\n";
    RC_ASSERT(agrees(o));
}

RC_GTEST_FIXTURE_PROP(ContactGroundSlab, AStackedCubeRestsAtItsHeightOracleClosedForm, ())
{
    const StackCase c = *ShapeGen::stackCase();
    const auto o = run(c);
    std::ostringstream os;
    ShapeGen::showValue(c, os);
    os << ": height error " << o.heightError << " m, lower cube pushed " << o.pushedAside << " m aside";
    RC_LOG() << os.str() << "\n";
    RC_ASSERT(o.built);
    RC_ASSERT(std::fabs(o.heightError) < 0.002);
    RC_ASSERT(o.pushedAside < std::max(0.02, 0.2 * double(c.lowerHalf)));
}

namespace {

// Cases the generated runs found: what the body is, what it rests on, the
// slope and the two frictions.
struct FixedSlab {
    const char* name;
    float halfLength, halfWidth, halfThickness, yawDegrees;
    GroundKind ground;
    float size, slopeDegrees, staticFriction, dynamicFriction, groundX, groundZ;
};

void PrintTo(const FixedSlab& c, std::ostream* out)
{
    *out << c.name;
}

const FixedSlab kFixedSlabs[] = {
    // Landing, it was pushed back out of the ground, slipped 2 cm/s and
    // slid away on its dynamic friction (10 m in 6 s).
    {"plankLandingOnSlope", 0.0916614f, 0.042245f, 0.0151299f, 120.0f, GroundKind::PLANE, 100.0f, 20.0f, 0.5f, 0.3f,
     15.8113f, 0.0f},
    // Sliding, a corner keeps no static bound once its friction reaches it
    // (kept up to the breakaway slip, the box turned about that corner and
    // slid at 0.89 of the rate).
    {"boxSlidingOnSlope", 1.06985f, 0.562884f, 0.353553f, 120.0f, GroundKind::PLANE, 100.0f, 25.0f, 0.35f, 0.175f,
     0.0f, 4.99996f},
    // On a level static box set below its actor's origin, it fell a step's
    // drop every second and never slept.
    {"rodOnOffsetStaticBoxFarOut", 1.38801f, 0.153329f, 0.0420448f, 67.5f, GroundKind::STATIC_BOX, 100.0f, 0.0f, 0.8f,
     0.72f, -1913.4f, 4619.36f},
};

class ContactGroundSlabFixed : public ContactGroundSlab, public ::testing::WithParamInterface<FixedSlab> {};

TEST_P(ContactGroundSlabFixed, ABoxOfAnyAspectHoldsByStaticAndSlidesByDynamicFrictionOracleClosedForm)
{
    const FixedSlab& f = GetParam();
    SlabCase c;
    c.halfLength = f.halfLength;
    c.halfWidth = f.halfWidth;
    c.halfThickness = f.halfThickness;
    c.yawDegrees = f.yawDegrees;
    c.ground.kind = f.ground;
    c.ground.size = f.size;
    c.slopeDegrees = f.slopeDegrees;
    c.staticFriction = f.staticFriction;
    c.dynamicFriction = f.dynamicFriction;
    c.groundX = f.groundX;
    c.groundZ = f.groundZ;
    ASSERT_TRUE(decisiveSlab(c));
    const Outcome o = run(c);
    EXPECT_TRUE(agrees(o)) << describeSlab(c, o);
}

INSTANTIATE_TEST_SUITE_P(Shrunk, ContactGroundSlabFixed, ::testing::ValuesIn(kFixedSlabs),
                         [](const ::testing::TestParamInfo<FixedSlab>& info) { return std::string(info.param.name); });

} // namespace
