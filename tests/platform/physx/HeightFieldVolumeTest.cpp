// The height field's thickness: the ground under the surface is solid to
// that depth, so shapes inside it are pushed up and reported (a buried box
// quickly and without being thrown), fast bodies do not pass through, and
// shapes below the floor are left alone.
#include "PhysicsTestWorld.h"

#include <algorithm>
#include <cstring>

namespace {

class TouchRecorder : public NxUserContactReport {
public:
    void onContactNotify(NxContactPair& pair, unsigned int events) override
    {
        if ((events & NX_NOTIFY_ON_START_TOUCH) != 0) {
            ++starts_;
        }
        (void)pair;
    }
    int starts_ = 0;
};

class HeightFieldVolumeTest : public PhysicsTestWorld {
protected:
    // 17 x 17 samples, 2 m apart, laid out the way the engine lays out
    // terrain: a raw height of 0 (sample -32767) lies at y 0, the grid is
    // centred on the origin. One far corner rises 3 m, so the height range
    // (on whose middle Bullet centres its shape) is not the surface.
    NxActor* addTerrain(NxReal thickness)
    {
        const NxU32 n = 17;
        const NxReal spacing = 2.0f;
        const NxReal heightScale = 0.01f;
        std::vector<NxHeightFieldSample> samples(n * n);
        for (NxU32 i = 0; i < n * n; ++i) {
            std::memset(&samples[i], 0, sizeof(samples[i]));
            samples[i].height = -32767;
        }
        samples[n * n - 1].height = NxI16(-32767 + 300);
        return addHeightField(samples, n, spacing, heightScale, thickness);
    }

    NxShape* terrainUnder(const NxVec3& point, NxReal radius)
    {
        NxShape* found[4] = {};
        NxU32 count = scene_->overlapSphereShapes(NxSphere(point, radius), NX_STATIC_SHAPES, 4, found, nullptr);
        return count == 1 ? found[0] : nullptr;
    }
};

}

// The engine's terrain thickness: 32767 sample units.
const NxReal kTerrainThickness = -32767.0f;

TEST_F(HeightFieldVolumeTest, ShapesJustBelowTheSurfaceArePushedUpAndReported)
{
    NxActor* terrain = addTerrain(kTerrainThickness);
    ASSERT_NE(terrain, nullptr);
    TouchRecorder recorder;
    scene_->setUserContactReport(&recorder);
    enum Kind { BOX, SPHERE, TWO_BOXES };
    struct Case {
        const char* name;
        NxVec3 start;
        Kind kind;
    };
    // 1 m shapes wholly under the surface, one reaching through it with its
    // centre below, one deep down (still far inside the thickness); a ball
    // (pushed by its deepest point) and a body of two boxes.
    const Case cases[] = {
        {"just under", NxVec3(0.0f, -0.6f, 0.0f), BOX},
        {"centre under", NxVec3(3.0f, -0.2f, 1.0f), BOX},
        {"deep", NxVec3(-4.0f, -20.0f, -3.0f), BOX},
        {"ball", NxVec3(2.0f, -0.8f, -4.0f), SPHERE},
        {"two boxes", NxVec3(-2.0f, -0.7f, 4.0f), TWO_BOXES},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A query finds the terrain where the shape starts.
        EXPECT_EQ(terrainUnder(c.start, 0.3f), terrain->getShapes()[0]);
        recorder.starts_ = 0;
        NxActor* body = nullptr;
        if (c.kind == BOX) {
            body = addBox(c.start, NxVec3(0.5f, 0.5f, 0.5f));
        } else if (c.kind == SPHERE) {
            body = addSphere(c.start, 0.5f, true);
        } else {
            NxBoxShapeDesc left;
            left.dimensions.set(0.5f, 0.5f, 0.5f);
            left.localPose.t.set(-0.6f, 0.0f, 0.0f);
            NxBoxShapeDesc right = left;
            right.localPose.t.set(0.6f, 0.0f, 0.0f);
            NxBodyDesc dynamic;
            NxActorDesc desc;
            desc.shapes.pushBack(&left);
            desc.shapes.pushBack(&right);
            desc.body = &dynamic;
            desc.density = 1.0f;
            desc.globalPose.t = c.start;
            body = scene_->createActor(desc);
        }
        ASSERT_NE(body, nullptr);
        body->setContactReportFlags(NX_NOTIFY_ON_START_TOUCH);
        steps(180);
        EXPECT_NEAR(body->getGlobalPosition().y, 0.5f, 0.05f);
        EXPECT_NEAR(body->getGlobalPosition().x, c.start.x, 0.2f);
        EXPECT_NEAR(body->getGlobalPosition().z, c.start.z, 0.2f);
        EXPECT_GE(recorder.starts_, 1);
        scene_->releaseActor(*body);
    }
}

TEST_F(HeightFieldVolumeTest, FastBoxesLandOnTheTerrainInsteadOfPassingThrough)
{
    ASSERT_NE(addTerrain(kTerrainThickness), nullptr);
    const NxReal speeds[] = {30.0f, 60.0f, 120.0f};
    // Several starting heights, so the step that reaches the surface finds
    // the box at every depth in it.
    const NxReal starts[] = {1.1f, 1.3f, 1.5f, 1.7f, 1.9f};
    for (NxReal speed : speeds) {
        for (NxReal start : starts) {
            SCOPED_TRACE(testing::Message() << speed << " m/s from y " << start);
            NxActor* box = addBox(NxVec3(1.0f, start, -1.0f), NxVec3(0.5f, 0.5f, 0.5f));
            ASSERT_NE(box, nullptr);
            box->setLinearVelocity(NxVec3(0.0f, -speed, 0.0f));
            steps(180);
            EXPECT_NEAR(box->getGlobalPosition().y, 0.5f, 0.05f);
            EXPECT_NEAR(box->getLinearVelocity().magnitude(), 0.0f, 0.1f);
            scene_->releaseActor(*box);
        }
    }
}

TEST_F(HeightFieldVolumeTest, ABuriedBoxComesOutWithinAFewStepsAndIsNotThrown)
{
    // Where a fast step leaves a box: wholly inside the ground, at rest.
    // Out within 8 steps (at the solver's usual 20% a step, 5 m takes 18),
    // and the correction moves it without giving it speed: it never rises
    // above its resting height and ends at rest there.
    ASSERT_NE(addTerrain(kTerrainThickness), nullptr);
    for (NxReal depth : {0.6f, 2.0f, 5.0f}) {
        SCOPED_TRACE(testing::Message() << "centre " << depth << " m under the surface");
        NxActor* box = addBox(NxVec3(1.0f, -depth, -1.0f), NxVec3(0.5f, 0.5f, 0.5f));
        ASSERT_NE(box, nullptr);
        steps(8);
        EXPECT_GT(box->getGlobalPosition().y, 0.4f);
        NxReal highest = box->getGlobalPosition().y;
        for (int i = 0; i < 60; ++i) {
            step();
            highest = std::max(highest, box->getGlobalPosition().y);
        }
        EXPECT_LT(highest, 0.52f);
        EXPECT_NEAR(box->getGlobalPosition().y, 0.5f, 0.02f);
        EXPECT_LT(box->getLinearVelocity().magnitude(), 0.05f);
        scene_->releaseActor(*box);
    }
}

TEST_F(HeightFieldVolumeTest, ShapesBelowTheFloorAreLeftAlone)
{
    // 100 sample units at 0.01 m: solid down to 1 m below the lowest sample.
    NxActor* terrain = addTerrain(-100.0f);
    ASSERT_NE(terrain, nullptr);
    scene_->setGravity(NxVec3(0.0f, 0.0f, 0.0f));
    NxActor* below = addBox(NxVec3(0.0f, -3.0f, 0.0f), NxVec3(0.5f, 0.5f, 0.5f));
    NxActor* inside = addBox(NxVec3(4.0f, -0.6f, 0.0f), NxVec3(0.25f, 0.25f, 0.25f));
    ASSERT_NE(below, nullptr);
    ASSERT_NE(inside, nullptr);
    EXPECT_EQ(terrainUnder(NxVec3(0.0f, -3.0f, 0.0f), 0.5f), nullptr);
    EXPECT_EQ(terrainUnder(NxVec3(4.0f, -0.6f, 0.0f), 0.25f), terrain->getShapes()[0]);
    steps(60);
    EXPECT_NEAR(below->getGlobalPosition().y, -3.0f, 1e-4f);
    EXPECT_NEAR(below->getLinearVelocity().magnitude(), 0.0f, 1e-4f);
    // Pushed out of the volume, upwards.
    EXPECT_GT(inside->getGlobalPosition().y, 0.2f);
    EXPECT_NEAR(inside->getGlobalPosition().x, 4.0f, 0.2f);
}
