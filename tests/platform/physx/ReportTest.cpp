// Trigger, contact, sleep/wake reports, delivered inside fetchResults.
#include "PhysicsTestWorld.h"

#include <ostream>
#include <string>
#include <thread>

namespace {

// Checks which trigger and contact events a scene delivers, to whom and how often. Each test
// registers a report object with the scene, places a few boxes or spheres, and steps; the
// callbacks run during the step and append to a list that the test reads afterwards. The report
// objects are locals of the test, so they have to stay alive for as long as the scene is stepped.
// Tests with several phases clear the list between them, so that each count covers one phase only.
// Records hold plain actor and shape pointers, which serve to compare identity.
struct TriggerRecord {
    NxShape* trigger;
    NxShape* other;
    NxTriggerFlag status;
};

class TriggerRecorder : public NxUserTriggerReport {
public:
    void onTrigger(NxShape& triggerShape, NxShape& otherShape, NxTriggerFlag status) override
    {
        records_.push_back({&triggerShape, &otherShape, status});
        // Overwritten by each event, so after a run it names the thread of the latest callback.
        thread_ = std::this_thread::get_id();
    }
    int count(NxTriggerFlag status) const
    {
        int n = 0;
        for (const TriggerRecord& r : records_) {
            n += r.status == status ? 1 : 0;
        }
        return n;
    }
    std::vector<TriggerRecord> records_;
    std::thread::id thread_;
};

struct ContactRecord {
    NxActor* actors[2];
    // Summed over the pair and read as the force on actors[0]; a test after the force on the other
    // actor has to negate it.
    NxVec3 normalForce;
    unsigned int events;
};

class ContactRecorder : public NxUserContactReport {
public:
    void onContactNotify(NxContactPair& pair, unsigned int events) override
    {
        // The actors, force and events are copied out here because the pair is handed over for the
        // length of the callback.
        records_.push_back({{pair.actors[0], pair.actors[1]}, pair.sumNormalForce, events});
    }
    std::vector<ContactRecord> records_;
};

}

using ReportTest = PhysicsTestWorld;

TEST_F(ReportTest, TriggerReportsEnterStayAndLeaveOnTheCallingThread)
{
    // Swaps the fixture's scene for one without the active transforms flag; createWorld keeps the
    // SDK it finds and makes only a new scene.
    sdk_->releaseScene(*scene_);
    scene_ = nullptr;
    createWorld(NX_SF_SIMULATE_SEPARATE_THREAD);
    scene_->setGravity(NxVec3(0.0f, 0.0f, 0.0f));
    TriggerRecorder recorder;
    scene_->setUserTriggerReport(&recorder);
    NxActor* zone = addBox(NxVec3(0.0f, 0.0f, 0.0f), NxVec3(1.0f, 1.0f, 1.0f), 0, 0, 1.0f,
                           NX_SF_VISUALIZATION | NX_TRIGGER_ENABLE);
    NxActor* ball = addSphere(NxVec3(-3.0f, 0.0f, 0.0f), 0.25f, true);
    // At 6 m/s the ball moves 0.1 m a step, from x = -3 to 3 in 60 steps. It overlaps the zone
    // while its centre is between -1.25 and 1.25, about 25 steps, so more than 3 stay events is a
    // loose bound.
    ball->setLinearVelocity(NxVec3(6.0f, 0.0f, 0.0f));
    steps(60);
    EXPECT_EQ(recorder.count(NX_TRIGGER_ON_ENTER), 1);
    EXPECT_EQ(recorder.count(NX_TRIGGER_ON_LEAVE), 1);
    EXPECT_GT(recorder.count(NX_TRIGGER_ON_STAY), 3);
    ASSERT_FALSE(recorder.records_.empty());
    EXPECT_EQ(recorder.records_.front().status, NX_TRIGGER_ON_ENTER);
    EXPECT_EQ(recorder.records_.back().status, NX_TRIGGER_ON_LEAVE);
    EXPECT_EQ(recorder.records_.front().trigger, zone->getShapes()[0]);
    EXPECT_EQ(recorder.records_.front().other, ball->getShapes()[0]);
    // step() waits in fetchResults on this thread, and the callbacks must come from there, not
    // from a simulation thread.
    EXPECT_EQ(recorder.thread_, std::this_thread::get_id());
    // The ball went through: triggers do not push.
    EXPECT_GT(ball->getGlobalPosition().x, 2.0f);
    EXPECT_NEAR(ball->getLinearVelocity().x, 6.0f, 1e-3f);
}

TEST_F(ReportTest, TriggerFlagsChooseTheReportedEventsAndMasksFilterThem)
{
    scene_->setGravity(NxVec3(0.0f, 0.0f, 0.0f));
    useMaskFilter();
    TriggerRecorder recorder;
    scene_->setUserTriggerReport(&recorder);
    // The zone asks for enter events only and has mask 1. Both boxes start inside it: the one with
    // mask 1 shares a bit and is reported, the one with mask 2 gives 1 & 2 = 0 and is not. The two
    // further steps would show any unwanted stay events.
    addBox(NxVec3(0.0f, 0.0f, 0.0f), NxVec3(1.0f, 1.0f, 1.0f), 0, 1, 1.0f, NX_TRIGGER_ON_ENTER);
    NxActor* seen = addBox(NxVec3(0.0f, 0.0f, 0.0f), NxVec3(0.2f, 0.2f, 0.2f), 1, 1);
    NxActor* masked = addBox(NxVec3(0.5f, 0.0f, 0.0f), NxVec3(0.2f, 0.2f, 0.2f), 1, 2);
    steps(3);
    ASSERT_EQ(recorder.records_.size(), 1u);
    EXPECT_EQ(recorder.records_[0].status, NX_TRIGGER_ON_ENTER);
    EXPECT_EQ(recorder.records_[0].other, seen->getShapes()[0]);
    (void)masked;
}

TEST_F(ReportTest, ContactReportsStartTouchForcesAndEnd)
{
    ContactRecorder recorder;
    scene_->setUserContactReport(&recorder);
    NxActor* ground = addBox(NxVec3(0.0f, -0.5f, 0.0f), NxVec3(10.0f, 0.5f, 10.0f), 0);
    // A 1 m cube of density 2 weighs 2 kg; it starts 0.1 m above the ground, falls for about 9
    // steps and has the rest of the 60 to come to rest.
    NxActor* box = addBox(NxVec3(0.0f, 0.6f, 0.0f), NxVec3(0.5f, 0.5f, 0.5f), 1, 0, 2.0f);
    box->setContactReportFlags(NX_NOTIFY_ON_START_TOUCH | NX_NOTIFY_ON_END_TOUCH | NX_NOTIFY_ON_TOUCH | NX_NOTIFY_FORCES);
    steps(60);
    ASSERT_FALSE(recorder.records_.empty());
    EXPECT_NE(recorder.records_.front().events & NX_NOTIFY_ON_START_TOUCH, 0u);
    int starts = 0;
    for (const ContactRecord& r : recorder.records_) {
        starts += (r.events & NX_NOTIFY_ON_START_TOUCH) != 0 ? 1 : 0;
        // The order of the two actors in a pair is not fixed, so both are accepted.
        EXPECT_TRUE((r.actors[0] == box && r.actors[1] == ground) || (r.actors[0] == ground && r.actors[1] == box));
    }
    EXPECT_EQ(starts, 1);
    // Resting: the ground carries the box's weight (2 kg).
    const ContactRecord& last = recorder.records_.back();
    EXPECT_NE(last.events & NX_NOTIFY_ON_TOUCH, 0u);
    // Turned round when the box is second in the pair, so that the force on it points up either
    // way.
    NxVec3 onBox = last.actors[0] == box ? last.normalForce : -last.normalForce;
    EXPECT_NEAR(onBox.y, 2.0f * 9.81f, 1.0f);
    EXPECT_NEAR(onBox.x, 0.0f, 0.5f);

    // Cleared so that the next step's record stands alone: lifting the box clear must give one end
    // event and no touch or start bit with it.
    recorder.records_.clear();
    box->setGlobalPosition(NxVec3(0.0f, 5.0f, 0.0f));
    box->setLinearVelocity(NxVec3(0.0f, 0.0f, 0.0f));
    step();
    ASSERT_EQ(recorder.records_.size(), 1u);
    EXPECT_EQ(recorder.records_[0].events, NxU32(NX_NOTIFY_ON_END_TOUCH));
}

TEST_F(ReportTest, ContactsOfUnflaggedActorsAreNotReported)
{
    ContactRecorder recorder;
    scene_->setUserContactReport(&recorder);
    addGroundPlane();
    NxActor* quiet = addBox(NxVec3(0.0f, 0.6f, 0.0f), NxVec3(0.5f, 0.5f, 0.5f));
    NxActor* loud = addBox(NxVec3(3.0f, 0.6f, 0.0f), NxVec3(0.5f, 0.5f, 0.5f));
    // Both boxes land, but this one asks for the start of a touch only, so 30 steps leave a single
    // record: nothing from the other box and nothing for resting.
    loud->setContactReportFlags(NX_NOTIFY_ON_START_TOUCH);
    steps(30);
    ASSERT_EQ(recorder.records_.size(), 1u);
    EXPECT_TRUE(recorder.records_[0].actors[0] == loud || recorder.records_[0].actors[1] == loud);
    (void)quiet;
}

// Who asks for the reports of a box landing on the ground: its own flags,
// the ground's, the pair's, or nobody.
struct ContactAskCase {
    // Also becomes the last part of the test's name, so it must be unique and made of letters,
    // digits or underscores.
    const char* name;
    NxU32 boxFlags;
    NxU32 groundFlags;
    NxU32 pairFlags;
    bool reported;
};

// GoogleTest finds this by argument-dependent lookup and shows the case's name in place of the
// struct's raw bytes.
void PrintTo(const ContactAskCase& c, std::ostream* out)
{
    *out << c.name;
}

// The fixture already derives from ::testing::Test, so only the parameter interface is mixed in.
class ContactAskTest : public ReportTest, public ::testing::WithParamInterface<ContactAskCase> {};

TEST_P(ContactAskTest, ALandingIsReportedWhenEitherActorOrThePairAsks)
{
    const ContactAskCase& c = GetParam();
    ContactRecorder recorder;
    scene_->setUserContactReport(&recorder);
    NxActor* ground = addBox(NxVec3(0.0f, -0.5f, 0.0f), NxVec3(10.0f, 0.5f, 10.0f), 0);
    NxActor* box = addBox(NxVec3(0.0f, 1.0f, 0.0f), NxVec3(0.5f, 0.5f, 0.5f));
    box->setContactReportFlags(c.boxFlags);
    ground->setContactReportFlags(c.groundFlags);
    // Left alone when zero, so the cases about actor flags run with a pair that was never given
    // flags.
    if (c.pairFlags != 0) {
        scene_->setActorPairFlags(*box, *ground, c.pairFlags);
    }
    steps(60);
    int starts = 0;
    for (const ContactRecord& r : recorder.records_) {
        starts += (r.events & NX_NOTIFY_ON_START_TOUCH) != 0 ? 1 : 0;
    }
    EXPECT_EQ(starts, c.reported ? 1 : 0);
    // Stricter than the count of starts: an unreported case must leave no record of any kind, not
    // even one carrying forces.
    EXPECT_EQ(recorder.records_.empty(), !c.reported);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ContactAskTest,
    ::testing::Values(ContactAskCase{"nobody", 0, 0, 0, false},
                      ContactAskCase{"theBox", NX_NOTIFY_ON_START_TOUCH, 0, 0, true},
                      ContactAskCase{"theGround", 0, NX_NOTIFY_ON_START_TOUCH, 0, true},
                      ContactAskCase{"thePairOnly", 0, 0, NX_NOTIFY_ON_START_TOUCH, true},
                      // Forces alone are no event: they come with the events asked for.
                      ContactAskCase{"forcesButNoEvent", NX_NOTIFY_FORCES, 0, NX_NOTIFY_FORCES, false}),
    [](const ::testing::TestParamInfo<ContactAskCase>& info) { return std::string(info.param.name); });

TEST_F(ReportTest, FlagsRaisedAndClearedBetweenStepsTakeEffectAtTheNextStep)
{
    ContactRecorder recorder;
    scene_->setUserContactReport(&recorder);
    NxActor* ground = addBox(NxVec3(0.0f, -0.5f, 0.0f), NxVec3(10.0f, 0.5f, 10.0f), 0);
    // Placed with its underside exactly on the ground's top at y = 0, so the touch begins while
    // nobody is asking.
    NxActor* box = addBox(NxVec3(0.0f, 0.5f, 0.0f), NxVec3(0.5f, 0.5f, 0.5f));
    steps(30);
    ASSERT_TRUE(recorder.records_.empty());
    // Resting all along: the first step that asks sees the touch going on.
    box->setContactReportFlags(NX_NOTIFY_ON_TOUCH);
    step();
    ASSERT_EQ(recorder.records_.size(), 1u);
    EXPECT_EQ(recorder.records_[0].events, NxU32(NX_NOTIFY_ON_TOUCH));
    box->setContactReportFlags(0);
    recorder.records_.clear();
    steps(3);
    EXPECT_TRUE(recorder.records_.empty());
    // The box's own flags are zero by now, so the pair's flags alone bring the report back. The
    // ground is named first here and the box first in the parameterised test; either order has to
    // work.
    scene_->setActorPairFlags(*ground, *box, NX_NOTIFY_ON_TOUCH);
    step();
    ASSERT_EQ(recorder.records_.size(), 1u);
    EXPECT_EQ(recorder.records_[0].events, NxU32(NX_NOTIFY_ON_TOUCH));
    scene_->setActorPairFlags(*ground, *box, 0);
    recorder.records_.clear();
    steps(3);
    EXPECT_TRUE(recorder.records_.empty());
}

TEST_F(ReportTest, ActorReleasedInsideAReportIsNotReportedAgain)
{
    class Releaser : public NxUserTriggerReport {
    public:
        void onTrigger(NxShape&, NxShape& otherShape, NxTriggerFlag) override
        {
            ++calls_;
            // The shape goes with its actor, so otherShape must not be used after this call.
            otherShape.getActor().getScene().releaseActor(otherShape.getActor());
        }
        int calls_ = 0;
    };
    scene_->setGravity(NxVec3(0.0f, 0.0f, 0.0f));
    Releaser releaser;
    scene_->setUserTriggerReport(&releaser);
    addBox(NxVec3(0.0f, 0.0f, 0.0f), NxVec3(2.0f, 2.0f, 2.0f), 0, 0, 1.0f, NX_TRIGGER_ENABLE);
    NxActor* inside = addBox(NxVec3(0.0f, 0.0f, 0.0f), NxVec3(0.2f, 0.2f, 0.2f));
    // A second shape on the same actor, also inside the zone, gives the step two enter events to
    // deliver. The first callback releases the actor, so the second must be dropped, leaving
    // calls_ at 1.
    inside->createShape([] {
        NxSphereShapeDesc second;
        second.radius = 0.1f;
        second.localPose.t.set(0.5f, 0.0f, 0.0f);
        return second;
    }());
    step();
    EXPECT_EQ(releaser.calls_, 1);
    // Only the zone is left.
    EXPECT_EQ(scene_->getNbActors(), 1u);
    // The released actor must not turn up later either, for instance as a leave event.
    steps(2);
    EXPECT_EQ(releaser.calls_, 1);
}
