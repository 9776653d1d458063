// Bodies set down on a bump of an otherwise flat terrain: a single raised
// sample, or a row of them, under the middle of the body. However the body
// comes to rest (on the bump and one edge or end on the ground), the bump
// stays outside it: no point of the terrain's surface ends more than a
// centimetre inside the body, and the body's lowest point stays on or above
// the flat ground. A capsule lying on the flat ground alone rests on it as
// well, not sunk in at one end.
#include "PhysicsTestWorld.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

const NxU32 kSamples = 65;
const NxReal kSpacing = 1.0f;
const NxReal kHeightScale = 0.01f;
// Where the bump stands: sample (kBumpRow, kBumpColumn), at x 9, z -7.
const NxU32 kBumpRow = 41, kBumpColumn = 25;

enum class Bump { PEAK, RIDGE };
enum class Body { BOX, BALL, CAPSULE };

struct BumpCase {
    const char* name;
    Bump bump;
    NxReal bumpHeight;
    Body body;
    // Tilt about z, then about x (radians).
    NxReal tiltZ, tiltX;
    // The body's middle from the bump, along x: a body exactly balanced
    // on it would stand there.
    NxReal offsetX;
    // Whether it comes to rest (on the bump, if any, and the ground); a
    // ball rolls off a peak, a capsule off a peak's edge.
    bool rests;
};

void PrintTo(const BumpCase& c, std::ostream* os)
{
    *os << c.name;
}

NxVec3 samplePosition(NxU32 row, NxU32 column, NxReal height)
{
    const NxReal half = kSpacing * NxReal(kSamples - 1) * 0.5f;
    return NxVec3(NxReal(row) * kSpacing - half, height, NxReal(column) * kSpacing - half);
}

NxReal bumpAt(const BumpCase& c, NxU32 row, NxU32 column)
{
    const bool raised = c.bump == Bump::PEAK ? row == kBumpRow && column == kBumpColumn : row == kBumpRow;
    return raised ? c.bumpHeight : 0.0f;
}

class TerrainBumpTest : public PhysicsTestWorld, public ::testing::WithParamInterface<BumpCase> {
protected:
    // The grid laid out as the engine lays out terrain: raw height 0 (the
    // sample -32767) at y 0, the grid centred on the origin.
    NxActor* addBumpyTerrain()
    {
        const BumpCase& c = GetParam();
        std::vector<NxHeightFieldSample> samples(kSamples * kSamples);
        for (NxU32 row = 0; row < kSamples; ++row) {
            for (NxU32 column = 0; column < kSamples; ++column) {
                NxHeightFieldSample& sample = samples[row * kSamples + column];
                std::memset(&sample, 0, sizeof(sample));
                sample.height = NxI16(std::lround(-32767.0 + bumpAt(c, row, column) / kHeightScale));
                sample.tessFlag = (row + column) % 2;
                surface_.push_back(samplePosition(row, column, bumpAt(c, row, column)));
            }
        }
        // A ridge's crest between its samples, and the edges from a peak to
        // its neighbours along a row or a column, are cell edges, on the
        // surface whatever the cells' tessellation: points along them, 5 cm
        // apart, are surface points a body narrower than a cell rests on.
        const NxVec3 top = samplePosition(kBumpRow, kBumpColumn, c.bumpHeight);
        for (int step = 1; step < 20; ++step) {
            const NxReal t = NxReal(step) / 20.0f;
            if (c.bump == Bump::PEAK) {
                for (const NxVec3& side : {NxVec3(1.0f, 0.0f, 0.0f), NxVec3(-1.0f, 0.0f, 0.0f),
                                           NxVec3(0.0f, 0.0f, 1.0f), NxVec3(0.0f, 0.0f, -1.0f)}) {
                    surface_.push_back(top + side * (kSpacing * t) - NxVec3(0.0f, c.bumpHeight * t, 0.0f));
                }
                continue;
            }
            for (NxU32 column = 0; column + 1 < kSamples; ++column) {
                surface_.push_back(samplePosition(kBumpRow, column, c.bumpHeight) + NxVec3(0.0f, 0.0f, kSpacing * t));
            }
        }
        return addHeightField(samples, kSamples, kSpacing, kHeightScale);
    }

    // Half extents of the box; radius and half length of the capsule's
    // axis (along its local y) for the capsule and ball.
    static NxVec3 boxHalf() { return NxVec3(2.0f, 0.5f, 2.0f); }
    static NxReal radius() { return GetParam().body == Body::BALL ? 1.5f : 0.3f; }
    static NxReal halfAxis() { return GetParam().body == Body::CAPSULE ? 1.5f : 0.0f; }

    // The body's lowest point 2 cm over the ground, or its underside 5 cm
    // over the bump top, whichever is higher, its middle off the bump by
    // offsetX.
    NxActor* addBody()
    {
        const BumpCase& c = GetParam();
        NxMat33 tiltZ, tiltX;
        tiltZ.rotZ(c.tiltZ);
        tiltX.rotX(c.tiltX);
        NxMat33 orientation = tiltX * tiltZ;
        NxBoxShapeDesc box;
        box.dimensions = boxHalf();
        NxSphereShapeDesc ball;
        ball.radius = radius();
        NxCapsuleShapeDesc capsule;
        capsule.radius = radius();
        capsule.height = 2.0f * halfAxis();
        NxActorDesc desc;
        if (c.body == Body::BOX) {
            desc.shapes.pushBack(&box);
        } else if (c.body == Body::BALL) {
            desc.shapes.pushBack(&ball);
        } else {
            // Lying along x, across a ridge, or along z, across a peak's
            // edge to its neighbour at higher x.
            NxMat33 along;
            if (c.bump == Bump::RIDGE) {
                along.rotZ(NxReal(3.14159265358979323846 / 2.0));
            } else {
                along.rotX(NxReal(3.14159265358979323846 / 2.0));
            }
            orientation = orientation * along;
            desc.shapes.pushBack(&capsule);
        }
        NxBodyDesc body;
        desc.body = &body;
        desc.density = 100.0f;
        desc.globalPose.M = orientation;
        // Heights relative to the middle: of the lowest point, and of the
        // underside above the bump.
        NxReal lowest = 0.0f;
        NxReal underBump = 0.0f;
        if (c.body == Body::BOX) {
            for (int i = 0; i < 8; ++i) {
                const NxVec3 h = boxHalf();
                NxVec3 corner((i & 1) ? h.x : -h.x, (i & 2) ? h.y : -h.y, (i & 4) ? h.z : -h.z);
                lowest = std::min(lowest, (orientation * corner).y);
            }
            const NxVec3 up = orientation.getColumn(1);
            underBump = (-boxHalf().y + c.offsetX * up.x + 0.13f * up.z) / up.y;
        } else {
            const NxVec3 axis = orientation.getColumn(1);
            lowest = -std::fabs(axis.y) * halfAxis() - radius();
            underBump = lowest;
        }
        const NxVec3 top = samplePosition(kBumpRow, kBumpColumn, c.bumpHeight);
        const NxReal y = std::max(0.02f - lowest, top.y + 0.05f - underBump);
        desc.globalPose.t = NxVec3(top.x + c.offsetX, y, top.z + 0.13f);
        return scene_->createActor(desc);
    }

    // How far the point lies inside the body (negative: outside by).
    NxReal depthInside(const NxActor& actor, const NxVec3& point) const
    {
        const NxMat34 pose = actor.getGlobalPose();
        NxVec3 local;
        pose.M.multiplyByTranspose(point - pose.t, local);
        if (GetParam().body == Body::BOX) {
            const NxVec3 h = boxHalf();
            const NxVec3 inside(h.x - std::fabs(local.x), h.y - std::fabs(local.y), h.z - std::fabs(local.z));
            if (inside.x < 0.0f || inside.y < 0.0f || inside.z < 0.0f) {
                return -1.0f;
            }
            return std::min(inside.x, std::min(inside.y, inside.z));
        }
        const NxReal along = std::max(-halfAxis(), std::min(halfAxis(), local.y));
        return radius() - (local - NxVec3(0.0f, along, 0.0f)).magnitude();
    }

    NxReal deepestSurfacePoint(const NxActor& actor) const
    {
        NxReal deepest = -1.0e30f;
        for (const NxVec3& p : surface_) {
            deepest = std::max(deepest, depthInside(actor, p));
        }
        return deepest;
    }

    NxReal lowestPoint(const NxActor& actor) const
    {
        const NxMat34 pose = actor.getGlobalPose();
        if (GetParam().body == Body::BOX) {
            NxReal lowest = 1.0e30f;
            for (int i = 0; i < 8; ++i) {
                const NxVec3 h = boxHalf();
                NxVec3 corner((i & 1) ? h.x : -h.x, (i & 2) ? h.y : -h.y, (i & 4) ? h.z : -h.z);
                lowest = std::min(lowest, (pose.M * corner + pose.t).y);
            }
            return lowest;
        }
        return pose.t.y - std::fabs(pose.M.getColumn(1).y) * halfAxis() - radius();
    }

    // The grid's samples, and points along a ridge's crest.
    std::vector<NxVec3> surface_;
};

}

TEST_P(TerrainBumpTest, TheBumpStaysOutsideTheBodyResting)
{
    const BumpCase& c = GetParam();
    ASSERT_NE(addBumpyTerrain(), nullptr);
    NxActor* body = addBody();
    ASSERT_NE(body, nullptr);
    ASSERT_LT(deepestSurfacePoint(*body), 0.0f) << "the body starts clear of the ground";
    // Settled after 3 s, watched for 2 s more; a body at rest is asleep by
    // then.
    const int settledFrame = 180, lastFrame = 300;
    NxReal deepest = -1.0e30f, lowest = 1.0e30f, deepestEver = -1.0e30f;
    for (int frame = 1; frame <= lastFrame; ++frame) {
        step();
        deepestEver = std::max(deepestEver, deepestSurfacePoint(*body));
        if (frame >= settledFrame) {
            deepest = std::max(deepest, deepestSurfacePoint(*body));
            lowest = std::min(lowest, lowestPoint(*body));
        }
    }
    EXPECT_LT(deepest, 0.01f) << "a terrain point inside the body";
    EXPECT_GT(lowest, -0.01f) << "the body sank into the flat ground";
    // Meeting it at about 1 m/s, a step's travel (1.7 cm) or so at most.
    EXPECT_LT(deepestEver, 0.03f) << "a terrain point deep inside the body";
    if (!c.rests) {
        return;
    }
    EXPECT_TRUE(body->isSleeping()) << "still moving at " << body->getLinearVelocity().magnitude() << " m/s";
    // On the flat ground, and on the bump: its top touches the body.
    EXPECT_LT(lowest, 0.01f) << "the body stands on the bump alone";
    if (c.bumpHeight > 0.0f) {
        EXPECT_GT(deepest, -0.01f) << "the body came off the bump";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Bumps, TerrainBumpTest,
    ::testing::Values(BumpCase{"boxLevelOnAPeak", Bump::PEAK, 0.3f, Body::BOX, 0.0f, 0.0f, 0.3f, true},
                      BumpCase{"boxCornerFirstOnAPeak", Bump::PEAK, 0.3f, Body::BOX, 0.17f, 0.05f, 0.0f, true},
                      BumpCase{"boxOnAHighPeak", Bump::PEAK, 0.5f, Body::BOX, 0.0f, 0.0f, 0.2f, true},
                      BumpCase{"boxLowOnAPeak", Bump::PEAK, 0.2f, Body::BOX, 0.1f, 0.0f, -0.3f, true},
                      BumpCase{"boxLevelOnARidge", Bump::RIDGE, 0.3f, Body::BOX, 0.0f, 0.0f, 0.3f, true},
                      BumpCase{"boxTiltedOnARidge", Bump::RIDGE, 0.3f, Body::BOX, -0.17f, 0.0f, 0.0f, true},
                      BumpCase{"capsuleOnARidge", Bump::RIDGE, 0.3f, Body::CAPSULE, 0.1f, 0.0f, 0.2f, true},
                      BumpCase{"capsuleAcrossAPeaksEdge", Bump::PEAK, 0.3f, Body::CAPSULE, 0.0f, 0.1f, 0.5f, false},
                      BumpCase{"capsuleOnFlatGround", Bump::PEAK, 0.0f, Body::CAPSULE, 0.0f, 0.1f, 0.5f, true},
                      BumpCase{"ballBesideAPeak", Bump::PEAK, 0.3f, Body::BALL, 0.0f, 0.0f, 0.8f, false}),
    [](const ::testing::TestParamInfo<BumpCase>& info) { return std::string(info.param.name); });
