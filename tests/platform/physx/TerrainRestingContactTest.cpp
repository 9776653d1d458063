// Boxes at rest on a height field with the engine's solid volume under it.
// A stack on flat ground: the ground carries the stack's weight steadily,
// the stack stays where it settled and goes to sleep, as on a plane (the
// bottom box is held only by its contacts with the ground, so this shows
// whether what the solver built up in them carries on from step to step).
// A box on a slope holds below its friction angle and slides above it.
// Bodies of several shapes rest as a box does, and slide with their own
// material.
#include "PhysicsTestWorld.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

class NormalForceRecorder : public NxUserContactReport {
public:
    void onContactNotify(NxContactPair& pair, unsigned int events) override
    {
        if ((events & NX_NOTIFY_ON_TOUCH) != 0) {
            force_ = pair.sumNormalForce.magnitude();
        }
    }
    NxReal force_ = 0.0f;
};

enum class Ground { TERRAIN, PLANE };

struct StackCase {
    Ground ground;
    const char* name;
    NxReal x, z;
};

void PrintTo(const StackCase& c, std::ostream* os)
{
    *os << c.name;
}

// The ground: a plane, or a height field laid out as the engine lays out
// terrain (a raw height of 0, the sample -32767, at y 0 at the grid's low
// edge, the grid centred on the origin, the thickness of 32767 samples,
// tessellation flags alternating).
class TerrainGroundTest : public PhysicsTestWorld {
protected:
    // 65 x 65 samples the given spacing apart, rising along x at the given
    // slope. Flat and 10 m apart, it reaches 320 m each way.
    NxActor* addTerrain(NxReal spacing, double degrees)
    {
        const NxU32 n = 65;
        const NxReal heightScale = 0.01f;
        const double rise = std::tan(degrees * 3.14159265358979323846 / 180.0) * spacing / heightScale;
        std::vector<NxHeightFieldSample> samples(n * n);
        for (NxU32 row = 0; row < n; ++row) {
            for (NxU32 column = 0; column < n; ++column) {
                NxHeightFieldSample& sample = samples[row * n + column];
                std::memset(&sample, 0, sizeof(sample));
                sample.height = NxI16(std::lround(-32767.0 + rise * row));
                sample.tessFlag = (row + column) % 2;
            }
        }
        return addHeightField(samples, n, spacing, heightScale);
    }
};

class TerrainRestingContactTest : public TerrainGroundTest, public ::testing::WithParamInterface<StackCase> {
protected:
    NxActor* addGround() { return GetParam().ground == Ground::PLANE ? addGroundPlane() : addTerrain(10.0f, 0.0); }
};

}

TEST_P(TerrainRestingContactTest, AStackOfBoxesStaysWhereItSettledAndSleeps)
{
    const StackCase& c = GetParam();
    NxActor* ground = addGround();
    ASSERT_NE(ground, nullptr);
    NormalForceRecorder recorder;
    scene_->setUserContactReport(&recorder);
    // Four 1 m boxes of 5 kg let go 2 cm apart, 2 cm over the ground.
    std::vector<NxActor*> stack;
    for (int level = 0; level < 4; ++level) {
        stack.push_back(addBox(NxVec3(c.x, 0.52f + 1.02f * NxReal(level), c.z), NxVec3(0.5f, 0.5f, 0.5f), 1, 0, 5.0f));
        ASSERT_NE(stack.back(), nullptr);
    }
    scene_->setActorPairFlags(*ground, *stack[0], NX_NOTIFY_ON_TOUCH);
    const NxReal weight = 4.0f * stack[0]->getMass() * 9.81f;

    // Frames of 1/60 s: settled after 1 s, watched until 6.7 s; a stack on
    // a plane sleeps 2.3 s in.
    const int settledFrame = 60, lastFrame = 402;
    std::vector<NxVec3> settled(stack.size());
    std::vector<NxReal> farthest(stack.size(), 0.0f);
    NxReal leastForce = 1.0e30f, mostForce = 0.0f;
    int asleepFrom = -1;
    for (int frame = 1; frame <= lastFrame; ++frame) {
        step();
        bool allAsleep = true;
        for (size_t i = 0; i < stack.size(); ++i) {
            const NxVec3 p = stack[i]->getGlobalPosition();
            if (frame == settledFrame) {
                settled[i] = p;
            }
            if (frame >= settledFrame) {
                farthest[i] = std::max(farthest[i], (p - settled[i]).magnitude());
            }
            allAsleep = allAsleep && stack[i]->isSleeping();
        }
        asleepFrom = !allAsleep ? -1 : asleepFrom < 0 ? frame : asleepFrom;
        if (frame >= settledFrame && !allAsleep) {
            leastForce = std::min(leastForce, recorder.force_);
            mostForce = std::max(mostForce, recorder.force_);
        }
    }
    // The boxes above shift a millimetre or two as the stack settles, on a
    // plane too; a stack whose ground contacts start afresh every step
    // creeps on by centimetres and never sleeps.
    for (size_t i = 0; i < stack.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "box " << i << " of the stack");
        EXPECT_NEAR(0.5f + NxReal(i), stack[i]->getGlobalPosition().y, 0.002f);
        EXPECT_LT(farthest[i], 0.005f);
    }
    EXPECT_GE(asleepFrom, 0) << "never slept for good";
    EXPECT_LE(asleepFrom, 4 * 60);
    // While awake the ground carries the stack's weight, step after step.
    EXPECT_GT(leastForce, 0.99f * weight);
    EXPECT_LT(mostForce, 1.01f * weight);
}

INSTANTIATE_TEST_SUITE_P(Grounds, TerrainRestingContactTest,
                         ::testing::Values(StackCase{Ground::TERRAIN, "terrain", 10.3f, -6.2f},
                                           StackCase{Ground::TERRAIN, "terrain300mOut", 300.3f, 299.6f},
                                           StackCase{Ground::TERRAIN, "terrainOnACellEdge", -120.0f, 40.3f},
                                           StackCase{Ground::PLANE, "plane", 10.3f, -6.2f},
                                           StackCase{Ground::PLANE, "plane300mOut", 300.3f, 299.6f}),
                         [](const ::testing::TestParamInfo<StackCase>& info) { return std::string(info.param.name); });

namespace {

// A 1 m box set down on a slope of the terrain, friction 0.5 (a friction
// angle of 26.6 degrees): below that angle it stays where it settled and
// sleeps; above it it slides down with the acceleration friction leaves,
// g (sin a - 0.5 cos a).
class TerrainSlopeTest : public TerrainGroundTest, public ::testing::WithParamInterface<double> {};

}

TEST_P(TerrainSlopeTest, ABoxHoldsBelowTheFrictionAngleAndSlidesAboveIt)
{
    const double degrees = GetParam();
    const NxReal angle = NxReal(degrees * 3.14159265358979323846 / 180.0);
    NxMaterial* material = scene_->getMaterialFromIndex(0);
    ASSERT_NE(material, nullptr);
    material->setStaticFriction(0.5f);
    material->setDynamicFriction(0.5f);
    // Samples 2 m apart: the ground at x lies at (x + 64) tan a.
    ASSERT_NE(addTerrain(2.0f, degrees), nullptr);
    const NxReal x = 0.3f, z = 1.1f;
    NxActor* box = addBox(NxVec3(x, 64.0f * std::tan(angle) + 0.5f / std::cos(angle) + 0.02f, z),
                          NxVec3(0.5f, 0.5f, 0.5f));
    ASSERT_NE(box, nullptr);
    NxMat33 tilt;
    tilt.rotZ(angle);
    box->setGlobalOrientation(tilt);
    const bool holds = std::tan(angle) < 0.5f;

    const int settledFrame = 60, lastFrame = holds ? 402 : 120;
    NxVec3 settled, settledVelocity;
    NxReal farthest = 0.0f;
    int asleepFrom = -1;
    for (int frame = 1; frame <= lastFrame; ++frame) {
        step();
        const NxVec3 p = box->getGlobalPosition();
        if (frame == settledFrame) {
            settled = p;
            settledVelocity = box->getLinearVelocity();
        }
        if (frame >= settledFrame) {
            farthest = std::max(farthest, (p - settled).magnitude());
        }
        asleepFrom = !box->isSleeping() ? -1 : asleepFrom < 0 ? frame : asleepFrom;
    }
    if (holds) {
        EXPECT_LT(farthest, 0.001f);
        EXPECT_GE(asleepFrom, 0) << "never slept for good";
        EXPECT_LE(asleepFrom, 4 * 60);
        return;
    }
    // Down the slope (to -x), the speed gained over the last second.
    const NxVec3 down(-std::cos(angle), -std::sin(angle), 0.0f);
    const NxReal acceleration = (box->getLinearVelocity() - settledVelocity).dot(down);
    const NxReal expected = 9.81f * (std::sin(angle) - 0.5f * std::cos(angle));
    EXPECT_NEAR(expected, acceleration, 0.1f * expected);
}

INSTANTIATE_TEST_SUITE_P(Angles, TerrainSlopeTest, ::testing::Values(5.0, 15.0, 24.0, 30.0, 36.0),
                         [](const ::testing::TestParamInfo<double>& info) {
                             return std::to_string(int(info.param)) + "degrees";
                         });

namespace {

// Bodies of one shape and of several: their shapes meet the terrain pair by
// pair, each with its own material.
enum class Body { BOX, TWO_BOXES, BOX_AND_BALL };

void PrintTo(Body body, std::ostream* os)
{
    *os << (body == Body::BOX ? "box" : body == Body::TWO_BOXES ? "two boxes" : "box and ball");
}

class TerrainBodyTest : public TerrainGroundTest, public ::testing::WithParamInterface<Body> {
protected:
    // Its shapes' lowest points 2 cm over the ground, tilted by angle about
    // z, all of the given material.
    NxActor* addBody(const NxVec3& position, NxReal angle, NxMaterialIndex material)
    {
        NxBoxShapeDesc left;
        left.dimensions.set(0.5f, 0.5f, 0.5f);
        left.materialIndex = material;
        NxBoxShapeDesc right = left;
        NxSphereShapeDesc ball;
        ball.radius = 0.5f;
        ball.materialIndex = material;
        NxActorDesc desc;
        desc.shapes.pushBack(&left);
        if (GetParam() == Body::TWO_BOXES) {
            left.localPose.t.set(0.0f, 0.0f, -0.6f);
            right.localPose.t.set(0.0f, 0.0f, 0.6f);
            desc.shapes.pushBack(&right);
        } else if (GetParam() == Body::BOX_AND_BALL) {
            left.localPose.t.set(0.0f, 0.0f, -0.6f);
            ball.localPose.t.set(0.0f, 0.0f, 0.6f);
            desc.shapes.pushBack(&ball);
        }
        NxBodyDesc body;
        desc.body = &body;
        desc.density = 1.0f;
        desc.globalPose.M.rotZ(angle);
        desc.globalPose.t = position + NxVec3(0.0f, 0.5f / std::cos(angle) + 0.02f, 0.0f);
        return scene_->createActor(desc);
    }
};

}

TEST_P(TerrainBodyTest, RestsOnFlatTerrainAndSleeps)
{
    ASSERT_NE(addTerrain(10.0f, 0.0), nullptr);
    NxActor* body = addBody(NxVec3(20.3f, 0.0f, -30.2f), 0.0f, 0);
    ASSERT_NE(body, nullptr);
    const int settledFrame = 60, lastFrame = 402;
    NxVec3 settled;
    NxReal farthest = 0.0f;
    int asleepFrom = -1;
    for (int frame = 1; frame <= lastFrame; ++frame) {
        step();
        const NxVec3 p = body->getGlobalPosition();
        if (frame == settledFrame) {
            settled = p;
        }
        if (frame >= settledFrame) {
            farthest = std::max(farthest, (p - settled).magnitude());
        }
        asleepFrom = !body->isSleeping() ? -1 : asleepFrom < 0 ? frame : asleepFrom;
    }
    EXPECT_NEAR(0.5f, body->getGlobalPosition().y, 0.002f);
    EXPECT_LT(farthest, 0.001f);
    EXPECT_GE(asleepFrom, 0) << "never slept for good";
    EXPECT_LE(asleepFrom, 4 * 60);
}

TEST_P(TerrainBodyTest, SlidesOnATerrainSlopeWithItsOwnMaterial)
{
    // The terrain's friction 0.5, the body's 0: averaged, 0.25, a friction
    // angle of 14 degrees. On a 20 degree slope the body slides; had its
    // shapes met the terrain with the terrain's own material (0.5), it
    // would hold.
    NxMaterial* ground = scene_->getMaterialFromIndex(0);
    ASSERT_NE(ground, nullptr);
    ground->setStaticFriction(0.5f);
    ground->setDynamicFriction(0.5f);
    NxMaterialDesc slippery;
    slippery.staticFriction = 0.0f;
    slippery.dynamicFriction = 0.0f;
    NxMaterial* material = scene_->createMaterial(slippery);
    ASSERT_NE(material, nullptr);
    const double degrees = 20.0;
    const NxReal angle = NxReal(degrees * 3.14159265358979323846 / 180.0);
    // Samples 2 m apart: the ground at x lies at (x + 64) tan a.
    ASSERT_NE(addTerrain(2.0f, degrees), nullptr);
    NxActor* body = addBody(NxVec3(0.3f, 64.0f * std::tan(angle), 1.1f), angle, material->getMaterialIndex());
    ASSERT_NE(body, nullptr);
    steps(60);
    const NxVec3 before = body->getLinearVelocity();
    steps(60);
    const NxVec3 down(-std::cos(angle), -std::sin(angle), 0.0f);
    const NxReal acceleration = (body->getLinearVelocity() - before).dot(down);
    const NxReal expected = 9.81f * (std::sin(angle) - 0.25f * std::cos(angle));
    EXPECT_NEAR(expected, acceleration, 0.1f * expected);
}

INSTANTIATE_TEST_SUITE_P(Bodies, TerrainBodyTest, ::testing::Values(Body::BOX, Body::TWO_BOXES, Body::BOX_AND_BALL),
                         [](const ::testing::TestParamInfo<Body>& info) {
                             std::string name = testing::PrintToString(info.param);
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });
