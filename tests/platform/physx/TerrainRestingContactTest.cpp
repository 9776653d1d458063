// Stacks of boxes at rest on a flat height field with the engine's solid
// volume under it: the ground carries the stack's weight steadily, the
// stack stays where it settled and goes to sleep, as on a plane. The
// bottom box is held only by its contacts with the ground, so these show
// whether what the solver built up in them carries on from step to step.
#include "PhysicsTestWorld.h"

#include <algorithm>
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

class TerrainRestingContactTest : public PhysicsTestWorld, public ::testing::WithParamInterface<StackCase> {
protected:
    // Flat ground at y = 0 reaching 320 m each way: 65 x 65 samples 10 m
    // apart, laid out as the engine lays out terrain (a raw height of 0, the
    // sample -32767, at y 0, the grid centred on the origin, the thickness
    // of 32767 samples, tessellation flags alternating).
    NxActor* addGround()
    {
        if (GetParam().ground == Ground::PLANE) {
            return addGroundPlane();
        }
        const NxU32 n = 65;
        const NxReal spacing = 10.0f;
        const NxReal heightScale = 0.01f;
        std::vector<NxHeightFieldSample> samples(n * n);
        for (NxU32 i = 0; i < n * n; ++i) {
            std::memset(&samples[i], 0, sizeof(samples[i]));
            samples[i].height = -32767;
            samples[i].tessFlag = i % 2;
        }
        NxHeightFieldDesc fieldDesc;
        fieldDesc.nbRows = n;
        fieldDesc.nbColumns = n;
        fieldDesc.sampleStride = sizeof(NxHeightFieldSample);
        fieldDesc.samples = samples.data();
        fieldDesc.thickness = -32767.0f;
        NxHeightField* field = sdk_->createHeightField(fieldDesc);
        EXPECT_NE(field, nullptr);
        NxHeightFieldShapeDesc shape;
        shape.heightField = field;
        shape.heightScale = heightScale;
        shape.rowScale = spacing;
        shape.columnScale = spacing;
        shape.localPose.t.set(-spacing * (n - 1) * 0.5f, heightScale * 32767.0f, -spacing * (n - 1) * 0.5f);
        NxActorDesc desc;
        desc.shapes.pushBack(&shape);
        return scene_->createActor(desc);
    }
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
