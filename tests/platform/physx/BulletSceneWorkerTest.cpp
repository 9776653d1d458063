// When a threaded scene hands its step to the worker thread: only when it
// holds something that can move. A scene of static shapes steps on the spot,
// with the same time accounting, and a body added later is handed off and
// simulated from the next step.
#include "PhysicsTestWorld.h"

#include "platform/physx/BulletScene.h"

#include <ostream>
#include <string>

namespace {

constexpr NxReal SUBSTEP = 1.0f / 64.0f;  // exact in binary: sums of halves stay exact

class BulletSceneWorkerTest : public PhysicsTestWorld {
protected:
    void SetUp() override
    {
        PhysicsTestWorld::SetUp();
        scene_->setTiming(SUBSTEP, 8, NX_TIMESTEP_FIXED);
    }

    NxU32 handOffs() const { return static_cast<BulletScene*>(scene_)->workerHandOffs(); }

    NxU32 substepsOfLastFetch() const
    {
        NxReal timestep;
        NxU32 iterations;
        NxTimeStepMethod method;
        NxU32 substeps = 0;
        scene_->getTiming(timestep, iterations, method, &substeps);
        return substeps;
    }
};

struct ContentCase {
    const char* name;
    bool plane;
    int boxKind;  // -1 none, else PhysicsTestWorld::addBox's kind (0 static, 1 dynamic, 2 kinematic)
    bool handsOff;
};

void PrintTo(const ContentCase& c, std::ostream* out)
{
    *out << c.name;
}

class BulletSceneWorkerContentTest : public BulletSceneWorkerTest,
                                     public ::testing::WithParamInterface<ContentCase> {};

TEST_P(BulletSceneWorkerContentTest, HandsTheStepOffOnlyWhenSomethingCanMove)
{
    const ContentCase& c = GetParam();
    if (c.plane) {
        addGroundPlane();
    }
    if (c.boxKind >= 0) {
        ASSERT_NE(addBox(NxVec3(0.0f, 5.0f, 0.0f), NxVec3(0.5f, 0.5f, 0.5f), c.boxKind), nullptr);
    }
    for (int i = 0; i < 5; ++i) {
        step(SUBSTEP);
        // Stepped either way: one substep of simulated time each.
        EXPECT_EQ(substepsOfLastFetch(), 1u) << i;
    }
    EXPECT_EQ(handOffs(), c.handsOff ? 5u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, BulletSceneWorkerContentTest,
                         ::testing::Values(ContentCase{"empty", false, -1, false},
                                           ContentCase{"staticShapes", true, 0, false},
                                           ContentCase{"dynamicBox", true, 1, true},
                                           ContentCase{"kinematicBox", false, 2, true}),
                         [](const ::testing::TestParamInfo<ContentCase>& info) { return std::string(info.param.name); });

TEST_F(BulletSceneWorkerTest, AStepOnTheSpotKeepsTheSceneTimeForTheBodiesThatCome)
{
    addGroundPlane();
    // Half substeps add up across the steps that moved nothing.
    const NxReal times[] = {SUBSTEP / 2, SUBSTEP / 2, 3 * SUBSTEP / 2};
    const NxU32 expected[] = {0, 1, 1};
    for (int i = 0; i < 3; ++i) {
        scene_->simulate(times[i]);
        // The step is done already: a query does not wait, the results are ready.
        EXPECT_TRUE(scene_->checkResults(NX_RIGID_BODY_FINISHED, false)) << i;
        EXPECT_FALSE(scene_->isWritable()) << i;
        ASSERT_TRUE(scene_->fetchResults(NX_RIGID_BODY_FINISHED, true));
        EXPECT_EQ(substepsOfLastFetch(), expected[i]) << i;
    }
    EXPECT_EQ(handOffs(), 0u);

    // Half a substep is left over: with it, another half makes one substep.
    NxActor* box = addBox(NxVec3(0.0f, 10.0f, 0.0f), NxVec3(0.5f, 0.5f, 0.5f));
    ASSERT_NE(box, nullptr);
    step(SUBSTEP / 2);
    EXPECT_EQ(handOffs(), 1u);
    EXPECT_EQ(substepsOfLastFetch(), 1u);
    EXPECT_NEAR(box->getLinearVelocity().y, -9.81f * SUBSTEP, 1e-4f);
    EXPECT_LT(box->getGlobalPosition().y, 10.0f);
}

TEST_F(BulletSceneWorkerTest, ABodyAddedLaterFallsFromTheNextStepAndItsReleaseEndsTheHandOffs)
{
    for (int i = 0; i < 10; ++i) {
        step(SUBSTEP);
    }
    ASSERT_EQ(handOffs(), 0u);

    NxActor* box = addBox(NxVec3(0.0f, 10.0f, 0.0f), NxVec3(0.5f, 0.5f, 0.5f));
    ASSERT_NE(box, nullptr);
    for (int i = 1; i <= 4; ++i) {
        step(SUBSTEP);
        EXPECT_EQ(handOffs(), NxU32(i));
        EXPECT_NEAR(box->getLinearVelocity().y, -9.81f * SUBSTEP * float(i), 1e-4f) << i;
    }
    EXPECT_LT(box->getGlobalPosition().y, 10.0f);

    scene_->releaseActor(*box);
    steps(3);
    EXPECT_EQ(handOffs(), 4u);
}

}  // namespace
