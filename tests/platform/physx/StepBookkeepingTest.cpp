// What the step keeps beside Bullet's world: the active transforms' user
// data is the actor's as of the fetch however the step ran; the count of
// actors asking for contact events follows flags set, cleared and actors
// released; and reading contacts for reports leaves the simulation as it is.
#include "PhysicsTestWorld.h"

#include <cstring>
#include <ostream>
#include <vector>

namespace {

class CountingContactReport : public NxUserContactReport {
public:
    void onContactNotify(NxContactPair& pair, unsigned int events) override
    {
        (void)events;
        for (NxActor* actor : pair.actors) {
            if (actor == watched) {
                ++calls;
            }
        }
    }
    NxActor* watched = nullptr;
    int calls = 0;
};

// Where the step between simulate and fetch runs: on the worker thread
// (waited for with checkResults), or, without a worker, in the fetch or in
// a checkResults before it.
enum class StepRun { WORKER, IN_FETCH, IN_CHECK_RESULTS };

struct UserDataCase {
    const char* name;
    StepRun run;
};

void PrintTo(const UserDataCase& c, std::ostream* os)
{
    *os << c.name;
}

class ActiveTransformUserDataTest : public PhysicsTestWorld, public ::testing::WithParamInterface<UserDataCase> {};

} // namespace

TEST_P(ActiveTransformUserDataTest, IsTheActorsAsOfTheFetch)
{
    if (GetParam().run != StepRun::WORKER) {
        sdk_->releaseScene(*scene_);
        createWorld(NX_SF_ENABLE_ACTIVETRANSFORMS);
    }
    NxActor* falling = addBox(NxVec3(0.0f, 10.0f, 0.0f), NxVec3(0.5f, 0.5f, 0.5f));
    int before = 0, after = 0;
    falling->userData = &before;
    scene_->simulate(1.0f / 60.0f);
    // Waited for, the worker's step is over before the change below.
    if (GetParam().run != StepRun::IN_FETCH) {
        ASSERT_TRUE(scene_->checkResults(NX_RIGID_BODY_FINISHED, true));
    }
    // The user data is the user's to change while the scene simulates.
    falling->userData = &after;
    ASSERT_TRUE(scene_->fetchResults(NX_RIGID_BODY_FINISHED, true));
    NxU32 count = 0;
    NxActiveTransform* transforms = scene_->getActiveTransforms(count);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(transforms[0].actor, falling);
    EXPECT_EQ(transforms[0].userData, &after);
}

INSTANTIATE_TEST_SUITE_P(StepRuns, ActiveTransformUserDataTest,
                         ::testing::Values(UserDataCase{"OnTheWorker", StepRun::WORKER},
                                           UserDataCase{"InTheFetch", StepRun::IN_FETCH},
                                           UserDataCase{"InCheckResults", StepRun::IN_CHECK_RESULTS}),
                         [](const ::testing::TestParamInfo<UserDataCase>& info) { return info.param.name; });

using StepBookkeepingTest = PhysicsTestWorld;

TEST_F(StepBookkeepingTest, ContactReportsFollowFlagsThroughReleasesAndChanges)
{
    CountingContactReport report;
    scene_->setUserContactReport(&report);
    addGroundPlane();
    // One asks from its description, one from a call after it was made.
    NxBoxShapeDesc box;
    box.dimensions.set(0.5f, 0.5f, 0.5f);
    NxBodyDesc body;
    NxActorDesc desc;
    desc.shapes.pushBack(&box);
    desc.body = &body;
    desc.density = 1.0f;
    desc.contactReportFlags = NX_NOTIFY_ON_TOUCH;
    desc.globalPose.t.set(0.0f, 0.5f, 0.0f);
    NxActor* described = scene_->createActor(desc);
    ASSERT_NE(described, nullptr);
    NxActor* called = addBox(NxVec3(5.0f, 0.5f, 0.0f), NxVec3(0.5f, 0.5f, 0.5f));
    called->setContactReportFlags(NX_NOTIFY_ON_TOUCH);
    // Asked twice with the same flags, and once with flags of no contact
    // event, it still counts once.
    called->setContactReportFlags(NX_NOTIFY_ON_TOUCH);
    NxActor* quiet = addBox(NxVec3(10.0f, 0.5f, 0.0f), NxVec3(0.5f, 0.5f, 0.5f));
    quiet->setContactReportFlags(NX_NOTIFY_FORCES);
    report.watched = called;
    steps(2);
    EXPECT_GT(report.calls, 0);

    struct Phase {
        const char* what;
        NxU32 calledFlags;
        bool reported;
    };
    scene_->releaseActor(*described);
    scene_->releaseActor(*quiet);
    const Phase phases[] = {
        {"the other asking actor and a quiet one released", NX_NOTIFY_ON_TOUCH, true},
        {"its flags cleared", 0, false},
        {"its flags raised again", NX_NOTIFY_ON_TOUCH, true},
    };
    for (const Phase& phase : phases) {
        called->setContactReportFlags(phase.calledFlags);
        report.calls = 0;
        steps(2);
        EXPECT_EQ(report.calls > 0, phase.reported) << phase.what;
    }
}

namespace {

// The raw bits of each body's pose and velocities.
std::vector<unsigned char> bodyBits(const std::vector<NxActor*>& bodies)
{
    std::vector<unsigned char> bits;
    auto put = [&bits](const void* p, size_t n) {
        const unsigned char* b = static_cast<const unsigned char*>(p);
        bits.insert(bits.end(), b, b + n);
    };
    for (NxActor* actor : bodies) {
        const NxMat34 pose = actor->getGlobalPose();
        NxReal m[9];
        pose.M.getRowMajor(m);
        put(m, sizeof(m));
        put(&pose.t, sizeof(pose.t));
        const NxVec3 linear = actor->getLinearVelocity(), angular = actor->getAngularVelocity();
        put(&linear, sizeof(linear));
        put(&angular, sizeof(angular));
    }
    return bits;
}

} // namespace

TEST_F(StepBookkeepingTest, APileStepsToTheSameBitsWithContactReportsAsWithout)
{
    std::vector<unsigned char> results[2];
    for (int reported = 0; reported < 2; ++reported) {
        if (reported == 1) {
            sdk_->releaseScene(*scene_);
            createWorld(NX_SF_SIMULATE_SEPARATE_THREAD | NX_SF_ENABLE_ACTIVETRANSFORMS);
        }
        CountingContactReport report;
        NxActor* ground = addGroundPlane();
        std::vector<NxActor*> pile;
        // Three layers of three by three, a little apart and turned, so
        // they land on each other and slide.
        for (int i = 0; i < 27; ++i) {
            NxActor* box = addBox(NxVec3(float(i % 3) * 1.05f + 0.1f * float(i / 9), 0.6f + float(i / 9) * 1.1f,
                                         float((i / 3) % 3) * 1.05f),
                                  NxVec3(0.5f, 0.5f, 0.5f));
            ASSERT_NE(box, nullptr);
            NxQuat turn;
            turn.fromAngleAxis(7.0f * float(i), NxVec3(0.0f, 1.0f, 0.0f));
            box->setGlobalOrientationQuat(turn);
            pile.push_back(box);
        }
        if (reported == 1) {
            scene_->setUserContactReport(&report);
            ground->setContactReportFlags(NX_NOTIFY_ON_START_TOUCH | NX_NOTIFY_ON_TOUCH | NX_NOTIFY_ON_END_TOUCH
                                          | NX_NOTIFY_FORCES);
            for (NxActor* box : pile) {
                box->setContactReportFlags(NX_NOTIFY_ON_START_TOUCH | NX_NOTIFY_ON_TOUCH | NX_NOTIFY_ON_END_TOUCH
                                           | NX_NOTIFY_FORCES);
            }
            report.watched = pile[13];
        }
        steps(120);
        if (reported == 1) {
            ASSERT_GT(report.calls, 0) << "the reports were asked for and are to come";
        }
        results[reported] = bodyBits(pile);
    }
    EXPECT_TRUE(results[0] == results[1]);
}
