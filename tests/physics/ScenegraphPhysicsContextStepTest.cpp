// Stepping the physics context: serial and parallel mode, catch-up time,
// time scale, the disabled simulation and the statistics page. A free
// falling body's speed tells how much simulated time has passed: each
// 1/64 s substep adds GRAVITY / 64.
#include "PhysicsTestScene.h"

#include <cmath>
#include <ostream>

namespace {

// Drives the physics context one `update()` at a time and checks what each call leaves behind: the
// body's velocity, the pose copied into its node, the queues, the flags on the context and the
// statistics text. The fixture turns fall speed into a count of substeps, and the timing fixture
// inherits that to run a table of cases. Where the substep count matters, no step may still be
// running when the actor is read, so those tests either use serial mode or disable the simulation
// and update once more to fetch the running step.
constexpr float FRAME = 1000.0f / 64.0f;

class ScenegraphPhysicsContextStepTest : public PhysicsTestScene {
protected:
    // Holds only for a body that started at rest and is moved by gravity alone. After three
    // substeps the speed is 3 * GRAVITY / 64, and dividing by the gain of one substep gives 3. The
    // sign of GRAVITY cancels out.
    float substepsOf(TransformGroup* node)
    {
        return actor(node)->getLinearVelocity().y / (GRAVITY * TIMESTEP);
    }
};

TEST_F(ScenegraphPhysicsContextStepTest, StartsInParallelModeWithTheSceneTiming)
{
    EXPECT_TRUE(context_->parallelMode_);
    EXPECT_TRUE(context_->simulationEnabled_);
    EXPECT_FALSE(context_->simulationRunning_);
    EXPECT_FLOAT_EQ(context_->timeScale_, 1.0f);
    EXPECT_FLOAT_EQ(context_->timestep_, TIMESTEP);
    EXPECT_EQ(context_->maxIterations_, 8u);
}

TEST_F(ScenegraphPhysicsContextStepTest, SerialModeSimulatesAndFetchesInOneStep)
{
    // Must come before the update, because the context starts in parallel mode.
    context_->parallelMode_ = false;
    TransformGroup* ball = makeBody("ball", PhysicsObject::FLAG_DYNAMIC, Vector3(0, 10, 0));
    context_->update(FRAME_MS);
    EXPECT_FALSE(context_->simulationRunning_);
    EXPECT_NEAR(substepsOf(ball), 1.0f, 1e-3f);
    // The fetched pose is in the node already.
    EXPECT_LT(worldY(ball), 10.0f);
    EXPECT_NEAR(worldY(ball), actorY(ball), 1e-5f);
}

TEST_F(ScenegraphPhysicsContextStepTest, ParallelModeFetchesTheStepStartedInThePreviousFrame)
{
    TransformGroup* ball = makeBody("ball", PhysicsObject::FLAG_DYNAMIC, Vector3(0, 10, 0));
    context_->update(FRAME_MS);
    // Nothing was running to fetch: the first simulation starts now.
    EXPECT_TRUE(context_->simulationRunning_);
    // The step has only been started, so the node still shows its starting height.
    EXPECT_FLOAT_EQ(worldY(ball), 10.0f);

    context_->simulationEnabled_ = false;  // no new step: the scene can be read
    context_->update(FRAME_MS);
    EXPECT_FALSE(context_->simulationRunning_);
    // One substep after two updates: the second call fetched the first step and started none of
    // its own.
    EXPECT_NEAR(substepsOf(ball), 1.0f, 1e-3f);
    EXPECT_LT(worldY(ball), 10.0f);
}

struct TimingCase {
    const char* name;
    float frameMs;
    float timeScale;
    float extraMs;
    // For extra70, 70 ms holds two whole catch-up steps of 31.25 ms and the other 7.5 ms is
    // dropped. Each counts as two substeps, and the frame itself adds one: 2 * 2 + 1 = 5.
    float substeps;  // simulated time in 1/64 s steps
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TimingCase.
void PrintTo(const TimingCase& c, std::ostream* os) { *os << c.name; }

class ScenegraphPhysicsContextTimingTest : public ScenegraphPhysicsContextStepTest,
                                           public ::testing::WithParamInterface<TimingCase> {};

TEST_P(ScenegraphPhysicsContextTimingTest, SimulatesTheScaledFrameAndTheCatchUpSteps)
{
    const TimingCase& c = GetParam();
    context_->parallelMode_ = false;
    TransformGroup* ball = makeBody("ball", PhysicsObject::FLAG_DYNAMIC, Vector3(0, 10, 0));
    context_->timeScale_ = c.timeScale;
    context_->addExtraTime(c.extraMs);
    context_->update(c.frameMs);
    EXPECT_NEAR(substepsOf(ball), c.substeps, 1e-3f);
    // Zero even when the extra time was too short for a step: the 20 ms of extraBelowOneStep are
    // not carried into the next frame.
    EXPECT_FLOAT_EQ(context_->extraTime_, 0.0f);
}

// The case names become part of the test names, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Cases, ScenegraphPhysicsContextTimingTest,
                         ::testing::Values(
                             // Catch-up steps are twice the timestep (31.25 ms); a remainder is dropped.
                             TimingCase{"extra50", FRAME, 1.0f, 50.0f, 3.0f},
                             TimingCase{"extra70", FRAME, 1.0f, 70.0f, 5.0f},
                             TimingCase{"extraBelowOneStep", FRAME, 1.0f, 20.0f, 1.0f},
                             TimingCase{"doubleSpeed", FRAME, 2.0f, 0.0f, 2.0f},
                             TimingCase{"halfSpeed", 2.0f * FRAME, 0.5f, 0.0f, 1.0f},
                             // Nothing to simulate: no step starts.
                             TimingCase{"zeroFrame", 0.0f, 1.0f, 0.0f, 0.0f},
                             TimingCase{"zeroScale", FRAME, 0.0f, 0.0f, 0.0f}),
                         [](const ::testing::TestParamInfo<TimingCase>& info) { return std::string(info.param.name); });

TEST_F(ScenegraphPhysicsContextStepTest, QueuesAreAppliedWithoutASimulation)
{
    for (bool parallel : {false, true}) {
        context_->parallelMode_ = parallel;
        TransformGroup* ball = makeBody("ball", PhysicsObject::FLAG_DYNAMIC, Vector3(0, 10, 0));
        // Needed on each pass, since the previous one ends with the simulation enabled.
        context_->simulationEnabled_ = false;
        context_->enqueueSetVelocity(ball, Vector3(1, 2, 3), true);
        context_->update(FRAME_MS);
        EXPECT_FALSE(context_->simulationRunning_);
        EXPECT_TRUE(context_->velocityQueue_.empty());
        const NxVec3 v = actor(ball)->getLinearVelocity();
        EXPECT_FLOAT_EQ(v.x, 1.0f) << parallel;
        // An exact 2 also shows that no substep ran, as gravity would have changed y.
        EXPECT_FLOAT_EQ(v.y, 2.0f) << parallel;
        EXPECT_FLOAT_EQ(worldY(ball), 10.0f) << parallel;

        // A zero frame with the simulation on applies the queues as well.
        context_->simulationEnabled_ = true;
        context_->enqueueSetVelocity(ball, Vector3(4, 0, 0), true);
        context_->update(0.0f);
        EXPECT_FALSE(context_->simulationRunning_);
        EXPECT_FLOAT_EQ(actor(ball)->getLinearVelocity().x, 4.0f) << parallel;
    }
}

TEST_F(ScenegraphPhysicsContextStepTest, StatisticsAreFilledOnlyAfterThePageWasDrawn)
{
    context_->parallelMode_ = false;
    makeBody("ball", PhysicsObject::FLAG_DYNAMIC, Vector3(0, 10, 0));
    makeBody("floor", PhysicsObject::FLAG_STATIC, Vector3(0, 0, 0));
    context_->update(FRAME_MS);
    EXPECT_FALSE(stats_->filled_);
    EXPECT_TRUE(stats_->summary_.empty());

    // Set by hand in place of drawing the page. The update that fills the texts clears it again,
    // so each fill needs a new draw.
    stats_->drawn_ = true;
    context_->update(FRAME_MS);
    EXPECT_TRUE(stats_->filled_);
    EXPECT_FALSE(stats_->drawn_);
    // Position 0 pins the text to the start of the summary; the figure after "Max " is left open.
    EXPECT_EQ(stats_->summary_.find("Dynamic 1 Max "), 0u) << stats_->summary_;
    EXPECT_NE(stats_->summary_.find("\nStatic 1 Max "), std::string::npos) << stats_->summary_;
    EXPECT_EQ(stats_->summary_.substr(stats_->summary_.size() - 2), "\n\n");
    EXPECT_EQ(stats_->profilerNames_.find("Profiler\n"), 0u);
    EXPECT_EQ(stats_->profilerFigures_.find("count %parent %total %self hier  self\n"), 0u);
}

TEST_F(ScenegraphPhysicsContextStepTest, StatisticsShowTheCountingAllocatorWhenItRuns)
{
    // The memory statistics setting is handed over in `initSDK`, so the SDK has to be started
    // anew. The context goes first, then the SDK it was using.
    PhysicsHolder::deletePhysicsContext();
    PhysicsManager::getInstance().releaseSDK();
    PhysicsSettings settings;
    settings.memoryStats = true;
    ASSERT_TRUE(PhysicsManager::getInstance().initSDK(settings));
    // Both pointers are fetched again because the old ones belonged to the deleted context.
    context_ = PhysicsHolder::getPhysicsContext();
    stats_ = context_->getStats();
    stats_->drawn_ = true;
    context_->update(FRAME);
    EXPECT_NE(stats_->summary_.find("\n\nMem usage "), std::string::npos) << stats_->summary_;
    EXPECT_NE(stats_->summary_.find("KB\nNum allocs "), std::string::npos) << stats_->summary_;
}

TEST_F(ScenegraphPhysicsContextStepTest, RemoteDebuggerRequestIsConsumedByTheNextStep)
{
    context_->requestRemoteDebugger();
    context_->update(FRAME_MS);
    // Checks only that the request flag is cleared, not that a debugger was reached.
    EXPECT_FALSE(context_->remoteDebuggerRequest_);
}

}  // namespace
