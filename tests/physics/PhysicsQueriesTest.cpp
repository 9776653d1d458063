// Queries against a real physics scene (ray casts, sphere and box overlaps)
// and the trigger and contact reports reaching their listeners as nodes.
#include "support/PhysicsActorTestSupport.h"

#include "physics/IContactReport.h"
#include "physics/IPhysicsEntityReport.h"
#include "physics/IRaycastReport.h"
#include "physics/ITriggerReport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <vector>

using namespace physicstest;

namespace {

struct Hit {
    RawTransformGroup* node;
    Vector3 point;
    float distance;
};

// Keeps the hits in the order they arrive, so tests can check the sorting as well as the content.
// The return value steers the query: true asks for the next hit, false ends it.
class RecordingRaycastReport : public IRaycastReport {
public:
    explicit RecordingRaycastReport(int stopAfter = 1000) : stopAfter_(stopAfter) {}
    bool onHit(RawTransformGroup* node, const Vector3& point, float distance) override
    {
        hits_.push_back(Hit{node, point, distance});
        // The hit is stored before the count is compared, so the one that stops the query is kept
        // too. With stopAfter 1 the first hit gives 1 < 1, which is false, and the list ends with
        // one entry.
        return static_cast<int>(hits_.size()) < stopAfter_;
    }
    std::vector<Hit> hits_;

private:
    int stopAfter_;
};

class RecordingEntityReport : public IPhysicsEntityReport {
public:
    void onEvent(RawTransformGroup* node) override { nodes_.push_back(node); }
    // Looks a node up regardless of position, because the overlap tests expect no particular
    // order.
    bool has(RawTransformGroup* node) const { return std::find(nodes_.begin(), nodes_.end(), node) != nodes_.end(); }
    std::vector<RawTransformGroup*> nodes_;
};

// Three static boxes of half size 0.5 along +x at 5, 10 and 15.
class PhysicsQueriesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int i = 0; i < 3; ++i) {
            // Names run a, b, c and centres 5, 10, 15, so along x the boxes fill 4.5 to 5.5, 9.5
            // to 10.5 and 14.5 to 15.5. The distances and radii in the tests are chosen around
            // these faces.
            boxes_[i] = world_.addBox(std::string(1, char('a' + i)), Vector3(5.0f * (i + 1), 0, 0),
                                      Vector3(0.5f, 0.5f, 0.5f), PhysicsObject::FLAG_STATIC);
        }
        // Comes after the loop so that the root is handed to the context with all three boxes
        // already below it.
        world_.context().addNode(world_.root());
    }

    // Casts from the origin, which lies outside every box. The result is the number of hits
    // reported, which the tests compare with what the report recorded.
    int raycast(RecordingRaycastReport& report, const Vector3& direction, float maxDistance, bool closest)
    {
        return world_.context().raycast(Vector3(0, 0, 0), direction, &report, maxDistance, closest);
    }

    PhysicsActorScene world_;
    Shape* boxes_[3] = {nullptr, nullptr, nullptr};
};

TEST_F(PhysicsQueriesTest, RaycastAllReportsEveryHitNearestFirst)
{
    RecordingRaycastReport report;
    EXPECT_EQ(raycast(report, Vector3(1, 0, 0), 100.0f, false), 3);
    ASSERT_EQ(report.hits_.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(report.hits_[i].node, static_cast<RawTransformGroup*>(boxes_[i]));
        // The hit lies on the face turned towards the origin, half a unit before the centre: 4.5,
        // 9.5 and 14.5. As the ray starts at 0 and runs along x, the distance is the same number.
        EXPECT_NEAR(report.hits_[i].point.x, 5.0f * (i + 1) - 0.5f, 1e-3f);
        EXPECT_NEAR(report.hits_[i].point.y, 0.0f, 1e-4f);
        EXPECT_NEAR(report.hits_[i].distance, 5.0f * (i + 1) - 0.5f, 1e-3f);
    }
}

TEST_F(PhysicsQueriesTest, RaycastAllStopsWhenTheReportSaysSoAndAtTheMaximumDistance)
{
    // Stopping after one hit must also show in the returned count: 1, although the ray would reach
    // all three boxes.
    RecordingRaycastReport once(1);
    EXPECT_EQ(raycast(once, Vector3(1, 0, 0), 100.0f, false), 1);
    ASSERT_EQ(once.hits_.size(), 1u);
    EXPECT_EQ(once.hits_[0].node, static_cast<RawTransformGroup*>(boxes_[0]));

    RecordingRaycastReport shortRay;
    // A limit of 12 takes in the faces at 4.5 and 9.5 but not the one at 14.5.
    EXPECT_EQ(raycast(shortRay, Vector3(1, 0, 0), 12.0f, false), 2);
    EXPECT_EQ(shortRay.hits_.size(), 2u);
}

TEST_F(PhysicsQueriesTest, RaycastClosestReportsOnlyTheNearestHit)
{
    RecordingRaycastReport report;
    // From the far side: the third box is nearest.
    EXPECT_EQ(world_.context().raycast(Vector3(30, 0, 0), Vector3(-1, 0, 0), &report, 100.0f, true), 1);
    ASSERT_EQ(report.hits_.size(), 1u);
    EXPECT_EQ(report.hits_[0].node, static_cast<RawTransformGroup*>(boxes_[2]));
    // Coming from x = 30 the ray meets the far face of the third box at 15.5, which is 30 - 15.5 =
    // 14.5 units away.
    EXPECT_NEAR(report.hits_[0].point.x, 15.5f, 1e-3f);
    EXPECT_NEAR(report.hits_[0].distance, 14.5f, 1e-3f);
}

TEST_F(PhysicsQueriesTest, RaysThatMissOrHaveNoDirectionReportNothing)
{
    struct Case {
        Vector3 direction;
        bool closest;
    };
    // The first two rays point away from the row. A zero or NaN direction cannot be normalised, so
    // it has to give no hits rather than a meaningless ray. Zero is tried in both the closest and
    // the all-hits mode.
    for (const Case& c : {Case{Vector3(-1, 0, 0), true}, Case{Vector3(-1, 0, 0), false},
                          Case{Vector3(0, 0, 0), true}, Case{Vector3(0, 0, 0), false},
                          Case{Vector3(NAN, 0, 0), false}}) {
        RecordingRaycastReport report;
        EXPECT_EQ(raycast(report, c.direction, 100.0f, c.closest), 0);
        EXPECT_TRUE(report.hits_.empty());
    }
}

TEST_F(PhysicsQueriesTest, CompoundHitReportsTheBodyNode)
{
    TransformGroup* cart = new TransformGroup("cart");
    cart->setTranslation(Vector3(0, 5, 0));
    giveRigidBody(cart, PhysicsObject::FLAG_STATIC | PhysicsObject::FLAG_COMPOUND);
    world_.root()->addChild(cart);
    // The part's position is relative to the cart, so it sits at height 5 in the world, straight
    // above the ray's origin. The row of boxes starts at x = 4.5 and stays out of the upward ray's
    // way.
    world_.addBox("part", Vector3(0, 0, 0), Vector3(0.5f, 0.5f, 0.5f),
                  PhysicsObject::FLAG_STATIC | PhysicsObject::FLAG_COMPOUND_CHILD, cart);
    // Setup has already added the root, so the cart, attached later, is added by itself.
    world_.context().addNode(cart);

    RecordingRaycastReport report;
    EXPECT_EQ(raycast(report, Vector3(0, 1, 0), 100.0f, true), 1);
    ASSERT_EQ(report.hits_.size(), 1u);
    // The ray strikes the part's shape, yet the report must name the cart, because the cart
    // carries the rigid body.
    EXPECT_EQ(report.hits_[0].node, static_cast<RawTransformGroup*>(cart));
}

struct OverlapCase {
    const char* name;
    bool box;
    Vector3 centre;
    Vector3 size;      // sphere: radius in x; box: half extents
    Vector3 rotation;  // box only
    std::vector<int> expected;
};

// GoogleTest finds this overload through the argument's type and prints the case name in failure
// messages instead of the raw bytes of the struct.
void PrintTo(const OverlapCase& c, std::ostream* out)
{
    *out << c.name;
}

class OverlapTest : public PhysicsQueriesTest, public ::testing::WithParamInterface<OverlapCase> {};

TEST_P(OverlapTest, ReportsTheNodesOfTheOverlappingShapes)
{
    const OverlapCase& c = GetParam();
    RecordingEntityReport report;
    int count = c.box ? world_.context().overlapBox(c.centre, c.size, c.rotation, &report)
                      : world_.context().overlapSphere(c.centre, c.size.x, &report);
    // The returned count and the number of reports must both match. With the sizes equal, finding
    // each expected box once also rules out extra or duplicate nodes, as the expected indices are
    // distinct.
    EXPECT_EQ(count, static_cast<int>(c.expected.size()));
    ASSERT_EQ(report.nodes_.size(), c.expected.size());
    for (int index : c.expected) {
        EXPECT_TRUE(report.has(boxes_[index])) << boxes_[index]->getName();
    }
}

// The sizes sit close to the box faces. Around x = 10 a radius of 4.6 spans 5.4 to 14.6 and
// touches the outer boxes, while 4.4 spans 5.6 to 14.4 and misses them. The sphere off a face
// starts at 10.85 - 0.3 = 10.55, just past 10.5. The one off an edge is 0.25 away on both axes,
// about 0.354 in all, so it misses with radius 0.3 although a test of each axis alone would call
// it a hit.
INSTANTIATE_TEST_SUITE_P(
    Volumes, OverlapTest,
    ::testing::Values(
        OverlapCase{"sphereAroundOne", false, Vector3(10, 0, 0), Vector3(1, 0, 0), Vector3(), {1}},
        OverlapCase{"sphereReachingAll", false, Vector3(10, 0, 0), Vector3(4.6f, 0, 0), Vector3(), {0, 1, 2}},
        OverlapCase{"sphereJustShort", false, Vector3(10, 0, 0), Vector3(4.4f, 0, 0), Vector3(), {1}},
        OverlapCase{"sphereInTheGap", false, Vector3(7.5f, 0, 0), Vector3(1, 0, 0), Vector3(), {}},
        OverlapCase{"boxAlongTheRow", true, Vector3(7.5f, 0, 0), Vector3(2.6f, 0.1f, 0.1f), Vector3(), {0, 1}},
        // Standing upright between two boxes it touches nothing; turned
        // about z by a right angle it lies along the row.
        OverlapCase{"uprightBox", true, Vector3(7.5f, 0, 0), Vector3(0.1f, 2.6f, 0.1f), Vector3(), {}},
        OverlapCase{"turnedBox", true, Vector3(7.5f, 0, 0), Vector3(0.1f, 2.6f, 0.1f),
                    Vector3(0, 0, 1.5707964f), {0, 1}},
        OverlapCase{"turnedAboutY", true, Vector3(10, 0, 0), Vector3(0.1f, 0.1f, 5.6f),
                    Vector3(0, 1.5707964f, 0), {0, 1, 2}},
        // About z first, then about the turned x axis: the box's z axis
        // ends along the row (the other order would stand it upright).
        OverlapCase{"turnedAboutZThenX", true, Vector3(7.5f, 0, 0), Vector3(0.1f, 0.1f, 2.6f),
                    Vector3(1.5707964f, 0, 1.5707964f), {0, 1}},
        // Wholly inside a box (a closed static mesh), touching none of its
        // faces: inside its volume is a hit.
        OverlapCase{"sphereInsideOne", false, Vector3(10, 0, 0), Vector3(0.3f, 0, 0), Vector3(), {1}},
        OverlapCase{"boxInsideOne", true, Vector3(10, 0, 0), Vector3(0.2f, 0.2f, 0.2f), Vector3(), {1}},
        OverlapCase{"smallSphereOffCentre", false, Vector3(15.3f, 0.3f, -0.3f), Vector3(0.1f, 0, 0), Vector3(), {2}},
        OverlapCase{"turnedBoxInside", true, Vector3(5, 0.1f, 0), Vector3(0.2f, 0.1f, 0.2f), Vector3(0.3f, 0.5f, 0),
                    {0}},
        // Just off a face, and off an edge, outside: nothing.
        OverlapCase{"sphereOffAFace", false, Vector3(10.85f, 0, 0), Vector3(0.3f, 0, 0), Vector3(), {}},
        OverlapCase{"sphereOffAnEdge", false, Vector3(10.75f, 0.75f, 0), Vector3(0.3f, 0, 0), Vector3(), {}}),
    [](const ::testing::TestParamInfo<OverlapCase>& info) { return std::string(info.param.name); });

// One call of the listener as plain values. The body's node and the touching shape's node are kept
// apart because they differ for a compound.
struct TriggerEvent {
    RawTransformGroup* trigger;
    RawTransformGroup* other;
    RawTransformGroup* otherShape;
    unsigned int status;
};

class RecordingTriggerReport : public ITriggerReport {
public:
    void onTrigger(RawTransformGroup* triggerNode, RawTransformGroup* otherNode, RawTransformGroup* otherShapeNode,
                   unsigned int status) override
    {
        events_.push_back(TriggerEvent{triggerNode, otherNode, otherShapeNode, status});
    }
    std::vector<TriggerEvent> events_;
};

struct ContactEvent {
    RawTransformGroup* node0;
    RawTransformGroup* node1;
    unsigned int flags;
    Vector3 normalForce;
};

// Stores each contact for checking after the steps. The last vector is left unnamed and is not
// recorded, since no test looks at it.
class RecordingContactReport : public IContactReport {
public:
    void onContact(RawTransformGroup* node0, RawTransformGroup* node1, unsigned int flags, const Vector3& normalForce,
                   const Vector3&) override
    {
        events_.push_back(ContactEvent{node0, node1, flags, normalForce});
    }
    std::vector<ContactEvent> events_;
};

class PhysicsReportsTest : public ::testing::Test {
protected:
    PhysicsActorScene world_;
};

TEST_F(PhysicsReportsTest, BodiesFallingThroughATriggerReachEveryListener)
{
    // A static trigger zone; a single-shape crate and a two-shape cart
    // fall through it side by side.
    Shape* zone = world_.addBox("zone", Vector3(0, 0, 0), Vector3(6, 1, 1),
                                PhysicsObject::FLAG_STATIC | PhysicsObject::FLAG_TRIGGER);
    // Its underside starts at 2.5, above the zone's top at 1, so entering happens during the
    // steps. To leave, the centre must fall from 3 to below -1.5.
    Shape* crate = world_.addBox("crate", Vector3(-3, 3, 0), Vector3(0.5f, 0.5f, 0.5f), PhysicsObject::FLAG_DYNAMIC);
    TransformGroup* cart = new TransformGroup("cart");
    cart->setTranslation(Vector3(3, 3, 0));
    giveRigidBody(cart, PhysicsObject::FLAG_DYNAMIC | PhysicsObject::FLAG_COMPOUND);
    world_.root()->addChild(cart);
    const unsigned int child = PhysicsObject::FLAG_DYNAMIC | PhysicsObject::FLAG_COMPOUND_CHILD;
    // The lower part enters first.
    Shape* low = world_.addBox("low", Vector3(0, 0, 0), Vector3(0.5f, 0.5f, 0.5f), child, cart);
    // With the cart at height 3 this part starts at 5 and the low one at 3. The gap of two units
    // means the cart's first enter event can only come from the low part.
    world_.addBox("high", Vector3(0, 2, 0), Vector3(0.5f, 0.5f, 0.5f), child, cart);
    world_.context().addNode(world_.root());

    RecordingTriggerReport first;
    RecordingTriggerReport second;
    world_.context().addTriggerListener(&first);
    world_.context().addTriggerListener(&second);
    world_.stepFrames(150);

    ASSERT_FALSE(first.events_.empty());
    // Both listeners were added before the first step, so each must have received the same number
    // of events.
    EXPECT_EQ(first.events_.size(), second.events_.size());
    // Finds the earliest event for a body and status, or null if there is none. The pointer refers
    // into the first listener's list, so it stays valid only while no further events are added; no
    // steps follow.
    auto firstOf = [&](RawTransformGroup* other, unsigned int status) -> const TriggerEvent* {
        for (const TriggerEvent& e : first.events_) {
            if (e.other == other && e.status == status) {
                return &e;
            }
        }
        return nullptr;
    };
    for (const TriggerEvent& e : first.events_) {
        EXPECT_EQ(e.trigger, static_cast<RawTransformGroup*>(zone));
        // The status must equal exactly one of the three values; a combination of them would fail.
        EXPECT_TRUE(e.status == ITriggerReport::TRIGGER_ENTER || e.status == ITriggerReport::TRIGGER_LEAVE ||
                    e.status == ITriggerReport::TRIGGER_STAY)
            << e.status;
    }
    const TriggerEvent* crateEnter = firstOf(crate, ITriggerReport::TRIGGER_ENTER);
    ASSERT_NE(crateEnter, nullptr);
    // A body of one shape names itself as the touching shape.
    EXPECT_EQ(crateEnter->otherShape, static_cast<RawTransformGroup*>(crate));
    EXPECT_NE(firstOf(crate, ITriggerReport::TRIGGER_LEAVE), nullptr);
    // The event's other node is the cart, which owns the body, and not the part that touched.
    const TriggerEvent* cartEnter = firstOf(cart, ITriggerReport::TRIGGER_ENTER);
    ASSERT_NE(cartEnter, nullptr);
    // A compound names the part that touched.
    EXPECT_EQ(cartEnter->otherShape, static_cast<RawTransformGroup*>(low));
}

TEST_F(PhysicsReportsTest, ContactReportsOfARequestingBodyReachTheListener)
{
    Shape* ground = world_.addBox("ground", Vector3(0, 0, 0), Vector3(5, 0.5f, 5), PhysicsObject::FLAG_STATIC);
    // The underside starts at 1.1 and the ground's top is at 0.5, so the box has 0.6 to fall and
    // the first touch happens during the steps.
    Shape* box = world_.addBox("box", Vector3(0, 1.6f, 0), Vector3(0.5f, 0.5f, 0.5f), PhysicsObject::FLAG_DYNAMIC);
    Shape* quiet = world_.addBox("quiet", Vector3(3, 1.6f, 0), Vector3(0.5f, 0.5f, 0.5f), PhysicsObject::FLAG_DYNAMIC);
    world_.context().addNode(world_.root());
    RecordingContactReport report;
    world_.context().addContactListener(&report);
    // Asks for reports on this body only, with a force threshold of 0. The quiet crate falls from
    // the same height without such a request, which makes it the counterexample.
    world_.context().enqueueContactReport(box, true, 0.0f);
    world_.stepFrames(90);

    ASSERT_FALSE(report.events_.empty());
    bool started = false;
    for (const ContactEvent& e : report.events_) {
        // Only the box asked: the quiet one lands unreported.
        EXPECT_TRUE((e.node0 == box && e.node1 == ground) || (e.node0 == ground && e.node1 == box));
        EXPECT_NE(e.node0, static_cast<RawTransformGroup*>(quiet));
        EXPECT_NE(e.node1, static_cast<RawTransformGroup*>(quiet));
        EXPECT_NE(e.flags, 0u);
        // At least one flag must be set, and none above the lowest six bits.
        EXPECT_EQ(e.flags & ~63u, 0u);
        if (e.flags & IContactReport::CONTACT_START_TOUCH) {
            started = true;
            // The ground is flat, so the landing force has a vertical part. Its sign is left open
            // by taking the absolute value, just as the order of the two nodes is left open above.
            EXPECT_GT(std::fabs(e.normalForce.y), 0.0f);
            // A threshold of 0 is crossed as the box lands: that event says so.
            EXPECT_NE(e.flags & IContactReport::CONTACT_START_TOUCH_FORCE_THRESHOLD, 0u);
        }
    }
    // Without this the test would also pass if contacts were reported but none of them marked the
    // start of touching.
    EXPECT_TRUE(started);
}

}  // namespace

namespace {

TEST_F(PhysicsReportsTest, NodesDeletedDuringAStepAreNeverReportedAsNull)
{
    Shape* ground = world_.addBox("ground", Vector3(0, -0.5f, 0), Vector3(10, 0.5f, 10), PhysicsObject::FLAG_STATIC);
    world_.addBox("zone", Vector3(4, 1, 0), Vector3(2, 1, 2), PhysicsObject::FLAG_STATIC | PhysicsObject::FLAG_TRIGGER);
    Shape* box = world_.addBox("box", Vector3(0, 0.6f, 0), Vector3(0.5f, 0.5f, 0.5f), PhysicsObject::FLAG_DYNAMIC);
    // Starts inside the zone, which spans x from 2 to 6 and y from 0 to 2, so trigger events come
    // early. The other box starts 0.1 above the ground, outside the zone, and supplies the
    // contacts.
    Shape* crate = world_.addBox("crate", Vector3(4, 0.6f, 0), Vector3(0.5f, 0.5f, 0.5f), PhysicsObject::FLAG_DYNAMIC);
    world_.context().addNode(world_.root());
    RecordingTriggerReport triggers;
    RecordingContactReport contacts;
    world_.context().addTriggerListener(&triggers);
    world_.context().addContactListener(&contacts);
    world_.context().enqueueContactReport(box, true, 0.0f);
    world_.stepFrames(30);
    // Both kinds of report must already be flowing before the deletion, or the null checks at the
    // end would say little.
    ASSERT_FALSE(triggers.events_.empty());
    ASSERT_FALSE(contacts.events_.empty());

    // Deleted while the step runs: their actors wait for release without a
    // node, and the step's reports about them arrive at the next fetch.
    ASSERT_TRUE(world_.context().isSimulationRunning());
    delete box;
    delete crate;
    // Drops the events from before the deletion, which still hold the old addresses of the deleted
    // nodes, so the loops below see only what arrives afterwards.
    triggers.events_.clear();
    contacts.events_.clear();
    RecordingRaycastReport rays;
    // The ray falls through the place where the deleted box stood. Its actor has no node any more,
    // so the hit must be neither reported nor counted, leaving just the ground.
    EXPECT_EQ(world_.context().raycast(Vector3(0, 5, 0), Vector3(0, -1, 0), &rays, 100.0f, false), 1);
    ASSERT_EQ(rays.hits_.size(), 1u);
    EXPECT_EQ(rays.hits_[0].node, static_cast<RawTransformGroup*>(ground));
    // The closest query is the harder case: the nearest shape may be the one without a node, and
    // the query must then go on to the ground instead of returning nothing. The report was not
    // cleared, so the newest hit is the last entry.
    EXPECT_EQ(world_.context().raycast(Vector3(0, 5, 0), Vector3(0, -1, 0), &rays, 100.0f, true), 1);
    EXPECT_EQ(rays.hits_.back().node, static_cast<RawTransformGroup*>(ground));
    // Further frames fetch the interrupted step's results, which is when late reports about the
    // deleted bodies would arrive.
    world_.stepFrames(3);
    // How many events arrive is left open; the rule is that whatever does arrive names a node in
    // each role.
    for (const TriggerEvent& e : triggers.events_) {
        EXPECT_NE(e.trigger, nullptr);
        EXPECT_NE(e.other, nullptr);
        EXPECT_NE(e.otherShape, nullptr);
    }
    for (const ContactEvent& e : contacts.events_) {
        EXPECT_NE(e.node0, nullptr);
        EXPECT_NE(e.node1, nullptr);
    }
}

}  // namespace
