// The scene's reports (contacts, triggers, joint breaks, sleep and wake)
// and its diagnostics (statistics, profile, debug lines).
#include "platform/physx/BulletScene.h"

#include "platform/physx/BulletActor.h"
#include "platform/physx/BulletD6Joint.h"
#include "platform/physx/BulletMathUtil.h"
#include "platform/physx/BulletPhysicsSDK.h"
#include "platform/physx/BulletShape.h"

#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletCollision/CollisionShapes/btCollisionShape.h>
#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <LinearMath/btAabbUtil2.h>
#include <LinearMath/btIDebugDraw.h>

#include <algorithm>

namespace {

// Contact points closer than this count as touching.
const btScalar kTouchDistance = 0.02f;

// An actor or a pair with any of these bits set counts as asking for contact reports. Flag words
// with none of them are treated like zero.
const NxU32 kContactEvents = NX_NOTIFY_ON_START_TOUCH | NX_NOTIFY_ON_END_TOUCH | NX_NOTIFY_ON_TOUCH
                           | NX_NOTIFY_ON_START_TOUCH_FORCE_THRESHOLD | NX_NOTIFY_ON_END_TOUCH_FORCE_THRESHOLD
                           | NX_NOTIFY_ON_TOUCH_FORCE_THRESHOLD;

// Collects Bullet's debug drawing as lines.
class LineCollector : public btIDebugDraw {
public:
    // Lines are appended through the reference, so the vector must outlive the collector, and the
    // caller clears it when older lines are unwanted.
    explicit LineCollector(std::vector<NxDebugLine>& lines) : lines_(lines) {}

    void drawLine(const btVector3& from, const btVector3& to, const btVector3& color) override
    {
        NxDebugLine line;
        line.p0 = BulletMathUtil::toNx(from);
        line.p1 = BulletMathUtil::toNx(to);
        // Clamping to 0..1 first keeps an out-of-range colour from spilling into the neighbouring
        // byte. Adding 0.5 rounds to nearest: 0.5 gives 127.5 + 0.5 = 128.
        auto channel = [](btScalar c) { return NxU32(std::max(btScalar(0.0f), std::min(btScalar(1.0f), c)) * 255.0f + 0.5f); };
        // Red lands in bits 16 to 23, green in 8 to 15 and blue in 0 to 7, so (1, 0, 0) becomes
        // 0xFF0000.
        line.color = (channel(color.x()) << 16) | (channel(color.y()) << 8) | channel(color.z());
        lines_.push_back(line);
    }
    // btIDebugDraw declares this and the next two as pure virtual, so they need bodies although
    // only lines are kept.
    void drawContactPoint(const btVector3&, const btVector3&, btScalar, int, const btVector3&) override {}
    void reportErrorWarning(const char*) override {}
    void draw3dText(const btVector3&, const char*) override {}
    void setDebugMode(int mode) override { mode_ = mode; }
    int getDebugMode() const override { return mode_; }

private:
    std::vector<NxDebugLine>& lines_;
    // Bullet reads these bits through getDebugMode to choose what debugDrawWorld draws.
    int mode_ = DBG_DrawWireframe | DBG_DrawConstraints;
};

}

// ---- Contacts ----

void BulletScene::contactReportFlagsChanged(NxU32 oldFlags, NxU32 newFlags)
{
    // Each comparison is 0 or 1, so the count moves only when an actor starts or stops asking:
    // none to some adds 1, some to none takes 1 away, and swapping one contact event for another
    // adds 0. The old flags passed in must be the real ones, or the count drifts and
    // contactReportsWanted answers wrongly.
    contactReportActors_ += int((newFlags & kContactEvents) != 0) - int((oldFlags & kContactEvents) != 0);
}

// Tries the actor count first and scans the pair flags only when no actor asks. The scan is needed
// because flags set on a pair are not part of that count.
bool BulletScene::contactReportsWanted() const
{
    if (contactReportActors_ > 0) {
        return true;
    }
    for (const auto& entry : pairFlags_) {
        if ((entry.second & kContactEvents) != 0) {
            return true;
        }
    }
    return false;
}

// Adds the impulses of Bullet's current manifolds to contactSums_, under one key per actor pair.
// Sums are added to, not replaced, so several steps can build up before finishContacts turns them
// into forces and events.
void BulletScene::accumulateContacts(float timeStep)
{
    (void)timeStep;
    // With nothing asking, every manifold would be passed over below.
    // Pairs that touched while something asked still end in finishContacts,
    // whose events the same flags mask.
    if (!contactReportsWanted_) {
        return;
    }
    int manifolds = dispatcher_->getNumManifolds();
    for (int i = 0; i < manifolds; ++i) {
        btPersistentManifold* manifold = dispatcher_->getManifoldByIndexInternal(i);
        int count = manifold->getNumContacts();
        // Bullet can keep a manifold for bodies that are merely near each other, so one without
        // points says nothing about touching.
        if (count == 0) {
            continue;
        }
        BulletActor* a0 = BulletActor::fromBody(manifold->getBody0());
        BulletActor* a1 = BulletActor::fromBody(manifold->getBody1());
        if (a0 == nullptr || a1 == nullptr) {
            continue;
        }
        // One asking side is enough: the flags of both actors and of the pair are joined, and
        // finishContacts masks with the same union.
        NxU32 flags = a0->getContactReportFlags() | a1->getContactReportFlags() | pairFlags(*a0, *a1);
        if ((flags & kContactEvents) == 0) {
            continue;
        }
        PairKey key = makeKey(a0, a1);
        // Bullet's normal points from body 1 towards body 0, so the impulses act on body 0. The
        // sign turns them round when the key puts body 1 first: an impulse of 3 along +y on body 0
        // is then summed as -3 along y.
        btScalar sign = key.first == a0 ? 1.0f : -1.0f;
        // The entry is made even if no point proves close enough. finishContacts then finds the
        // pair with zero points and ends its touch in the first loop.
        ContactAccumulator& sum = contactSums_[key];
        unsigned int touching = 0;
        for (int j = 0; j < count; ++j) {
            const btManifoldPoint& point = manifold->getContactPoint(j);
            // A negative distance means penetration and passes this test, while a gap of 0.03 is
            // skipped.
            if (point.getDistance() > kTouchDistance) {
                continue;
            }
            ++touching;
            sum.normalImpulse += point.m_normalWorldOnB * (point.m_appliedImpulse * sign);
            sum.frictionImpulse += (point.m_lateralFrictionDir1 * point.m_appliedImpulseLateral1
                                    + point.m_lateralFrictionDir2 * point.m_appliedImpulseLateral2) * sign;
        }
        sum.points += touching;
    }
}

// Compares each pair's sum with the state remembered from the previous call to find what started,
// lasts or ended. The first loop settles pairs that have a sum, the second ends pairs that have
// only a remembered state.
void BulletScene::finishContacts()
{
    // Impulse over time is the average force: 2 over 0.02 s gives 100. The fallback of 1 avoids
    // dividing by zero when no time was stepped.
    float time = steppedTime_ > 0.0f ? steppedTime_ : 1.0f;
    for (auto& entry : contactSums_) {
        const PairKey& key = entry.first;
        const ContactAccumulator& sum = entry.second;
        BulletActor* a0 = const_cast<BulletActor*>(key.first);
        BulletActor* a1 = const_cast<BulletActor*>(key.second);
        bool touching = sum.points > 0;
        btVector3 normalForce = sum.normalImpulse / time;
        btVector3 frictionForce = sum.frictionImpulse / time;
        // The lower threshold decides: with 50 and 200, a force of 120 counts as above. A force
        // equal to the threshold does not.
        NxReal threshold = std::min(a0->getContactReportThreshold(), a1->getContactReportThreshold());
        bool above = touching && normalForce.length() > threshold;
        ContactState& state = contactStates_[key];
        NxU32 events = 0;
        // The first touching round sets both the start and the touch bit, later ones only the
        // touch bit.
        if (touching && !state.touching) {
            events |= NX_NOTIFY_ON_START_TOUCH;
        }
        if (touching) {
            events |= NX_NOTIFY_ON_TOUCH;
        }
        if (!touching && state.touching) {
            events |= NX_NOTIFY_ON_END_TOUCH;
        }
        if (above && !state.aboveThreshold) {
            events |= NX_NOTIFY_ON_START_TOUCH_FORCE_THRESHOLD;
        }
        if (above) {
            events |= NX_NOTIFY_ON_TOUCH_FORCE_THRESHOLD;
        }
        if (!above && state.aboveThreshold) {
            events |= NX_NOTIFY_ON_END_TOUCH_FORCE_THRESHOLD;
        }
        // Stored before the mask is applied, so the state follows the real contact even when
        // nobody wants the event, and a flag turned on later does not produce a false start.
        state.touching = touching;
        state.aboveThreshold = above;
        NxU32 wanted = a0->getContactReportFlags() | a1->getContactReportFlags() | pairFlags(*a0, *a1);
        events &= wanted;
        if (events != 0) {
            // The pair is reported with the actor of the lower address first;
            // forces are those acting on that actor.
            contactEvents_.push_back({{a0, a1}, BulletMathUtil::toNx(normalForce), BulletMathUtil::toNx(frictionForce),
                                      events, sum.points});
        }
    }
    // Pairs Bullet no longer lists stopped touching.
    for (auto it = contactStates_.begin(); it != contactStates_.end();) {
        if (contactSums_.count(it->first) != 0) {
            ++it;
            continue;
        }
        BulletActor* a0 = const_cast<BulletActor*>(it->first.first);
        BulletActor* a1 = const_cast<BulletActor*>(it->first.second);
        NxU32 events = 0;
        if (it->second.touching) {
            events |= NX_NOTIFY_ON_END_TOUCH;
        }
        if (it->second.aboveThreshold) {
            events |= NX_NOTIFY_ON_END_TOUCH_FORCE_THRESHOLD;
        }
        // Both actors are dereferenced for their flags, so a remembered state must not outlast
        // either of them.
        events &= a0->getContactReportFlags() | a1->getContactReportFlags() | pairFlags(*a0, *a1);
        if (events != 0) {
            contactEvents_.push_back({{a0, a1}, NxVec3(), NxVec3(), events, 0});
        }
        // erase returns the next iterator, which keeps the loop valid. With the state gone, a
        // later touch of this pair begins anew.
        it = contactStates_.erase(it);
    }
}

// ---- Triggers ----

void BulletScene::findTriggers()
{
    // Remembered pairs keep the search going after the last trigger is gone, so that their leave
    // events can still be raised.
    if (triggerShapes_.empty() && triggerPairs_.empty()) {
        return;
    }
    std::set<std::pair<BulletShape*, BulletShape*>> current;
    std::vector<BulletActor*> candidates;
    for (BulletShape* trigger : triggerShapes_) {
        BulletActor& owner = trigger->actor();
        // A trigger skipped here adds nothing to current, so pairs it had before count as left.
        if (trigger->collisionShape() == nullptr || owner.readActorFlag(NX_AF_DISABLE_COLLISION)) {
            continue;
        }
        btTransform where = trigger->geometryWorldTransform();
        btVector3 lo, hi;
        trigger->collisionShape()->getAabb(where, lo, hi);
        candidates.clear();
        // The box query yields whole actors; the loops below narrow them to shapes, first by
        // bounding box and then by volume.
        collectActors(lo, hi, candidates);
        for (BulletActor* other : candidates) {
            // Shapes of the trigger's own actor are ignored, and so are pairs in which neither
            // actor is dynamic.
            if (other == &owner || (!owner.isDynamic() && !other->isDynamic())) {
                continue;
            }
            for (BulletShape* shape : other->shapes()) {
                if (shape->isTrigger() || shape->collisionShape() == nullptr || !shapesMayCollide(*trigger, *shape)) {
                    continue;
                }
                btVector3 shapeLo, shapeHi;
                shape->collisionShape()->getAabb(shape->geometryWorldTransform(), shapeLo, shapeHi);
                if (!TestAabbAgainstAabb2(lo, hi, shapeLo, shapeHi)) {
                    continue;
                }
                if (volumeOverlaps(*trigger->collisionShape(), where, *shape)) {
                    current.insert(std::make_pair(trigger, shape));
                }
            }
        }
    }
    for (const auto& pair : current) {
        // A shape inside for three calls and gone on the fourth gives enter, stay, stay, leave,
        // each raised only if the trigger's flags ask for it.
        bool stays = triggerPairs_.count(pair) != 0;
        NxU32 wanted = pair.first->flags_ & (stays ? NX_TRIGGER_ON_STAY : NX_TRIGGER_ON_ENTER);
        if (wanted != 0) {
            triggerEvents_.push_back({pair.first, pair.second, stays ? NX_TRIGGER_ON_STAY : NX_TRIGGER_ON_ENTER});
        }
    }
    for (const auto& pair : triggerPairs_) {
        if (current.count(pair) == 0 && (pair.first->flags_ & NX_TRIGGER_ON_LEAVE) != 0) {
            triggerEvents_.push_back({pair.first, pair.second, NX_TRIGGER_ON_LEAVE});
        }
    }
    // Must follow both loops, which still need the previous pairs. The new set becomes the
    // baseline for the next call.
    triggerPairs_.swap(current);
}

// ---- Delivery ----

void BulletScene::deliverReports()
{
    delivering_ = true;
    if (triggerReport_ != nullptr) {
        for (const TriggerEvent& event : triggerEvents_) {
            // An earlier callback may have released either actor, in which case the event is
            // dropped.
            if (!event.trigger->actor().released_ && !event.other->actor().released_) {
                triggerReport_->onTrigger(event.trigger->nx(), event.other->nx(), event.status);
            }
        }
    }
    if (contactReport_ != nullptr) {
        for (const ContactEvent& event : contactEvents_) {
            if (event.actors[0]->released_ || event.actors[1]->released_) {
                continue;
            }
            NxContactPair pair;
            pair.actors[0] = event.actors[0];
            pair.actors[1] = event.actors[1];
            pair.sumNormalForce = event.normalForce;
            pair.sumFrictionForce = event.frictionForce;
            pair.pointCount = event.points;
            contactReport_->onContactNotify(pair, event.events);
        }
    }
    std::vector<BreakEvent> breaks;
    // The loop walks a local list, so changes to breakEvents_ during onJointBreak or releaseJoint
    // cannot invalidate it.
    breaks.swap(breakEvents_);
    for (const BreakEvent& event : breaks) {
        // Without a userNotify_ the answer is false and the joint is kept.
        bool release = userNotify_ != nullptr && userNotify_->onJointBreak(event.impulse, *event.joint);
        if (release) {
            releaseJoint(*event.joint);
        }
    }
    if (userNotify_ != nullptr) {
        if (!wokenActors_.empty()) {
            userNotify_->onWake(wokenActors_.data(), NxU32(wokenActors_.size()));
        }
        if (!sleptActors_.empty()) {
            userNotify_->onSleep(sleptActors_.data(), NxU32(sleptActors_.size()));
        }
    }
    // Emptied even when no receiver is set, and before the releases below, because the events hold
    // raw pointers to actors and shapes.
    triggerEvents_.clear();
    contactEvents_.clear();
    delivering_ = false;
    std::vector<BulletActor*> released;
    // Queued actors are released only now, after the last callback that could be handed one of
    // them.
    released.swap(releasedWhileDelivering_);
    for (BulletActor* actor : released) {
        releaseActorNow(actor);
    }
}

// ---- Diagnostics ----

const NxDebugRenderable* BulletScene::getDebugRenderable()
{
    if (sdk_.getParameter(NX_VISUALIZATION_SCALE) <= 0.0f) {
        return nullptr;
    }
    // While a step runs the world is not touched, and the lines of the last drawing are used
    // again.
    if (!simulating_) {
        std::lock_guard<std::mutex> lock(stepMutex_);
        debugLines_.clear();
        LineCollector collector(debugLines_);
        world_->setDebugDrawer(&collector);
        world_->debugDrawWorld();
        // The collector is a local object, so the world must drop its pointer before the block
        // ends.
        world_->setDebugDrawer(nullptr);
    }
    // Replaces the previous renderable, so a pointer from an earlier call is no longer valid.
    debugRenderable_.reset(new NxDebugRenderable(NxU32(debugLines_.size()), debugLines_.data()));
    return debugRenderable_.get();
}

const NxSceneStats2* BulletScene::getStats2() const
{
    enum {
        TotalActors, TotalDynamicActors, ActiveDynamicActors, TotalKinematicActors, TotalJoints, DeadJoints,
        ActivePairs, TotalIslands, TotalShapes, TotalTriMeshShapes, TotalConvexShapes, TotalHeightfieldShapes,
        TotalWheelShapes, TotalTriggerShapes, Count
    };
    // The names must stay in the order of the enum, since both are indexed by the same number.
    static const char* const names[Count] = {
        "TotalActors", "TotalDynamicActors", "ActiveDynamicActors", "TotalKinematicActors", "TotalJoints", "DeadJoints",
        "ActivePairs", "TotalIslands", "TotalShapes", "TotalTriMeshShapes", "TotalConvexShapes",
        "TotalHeightfieldShapes", "TotalWheelShapes", "TotalTriggerShapes"};
    NxI32 values[Count] = {0};
    for (const std::unique_ptr<BulletActor>& actor : actors_) {
        ++values[TotalActors];
        if (actor->isDynamic()) {
            ++values[TotalDynamicActors];
            // Kinematic actors are a subset of the dynamic ones, and one that is awake also counts
            // as active.
            values[TotalKinematicActors] += actor->isKinematic() ? 1 : 0;
            values[ActiveDynamicActors] += actor->isSleeping() ? 0 : 1;
        }
        for (const BulletShape* shape : actor->shapes()) {
            ++values[TotalShapes];
            values[TotalTriMeshShapes] += shape->type() == NX_SHAPE_MESH ? 1 : 0;
            values[TotalConvexShapes] += shape->type() == NX_SHAPE_CONVEX ? 1 : 0;
            values[TotalHeightfieldShapes] += shape->type() == NX_SHAPE_HEIGHTFIELD ? 1 : 0;
            values[TotalWheelShapes] += shape->type() == NX_SHAPE_WHEEL ? 1 : 0;
            values[TotalTriggerShapes] += shape->isTrigger() ? 1 : 0;
        }
    }
    for (const std::unique_ptr<BulletD6Joint>& joint : joints_) {
        ++values[TotalJoints];
        values[DeadJoints] += joint->isDead() ? 1 : 0;
    }
    values[ActivePairs] = NxI32(activePairs_);
    values[TotalIslands] = NxI32(islands_);
    // Runs on the first call; later calls keep the entries, because their maxValue carries the
    // peaks.
    if (stats_.size() != Count) {
        stats_.assign(Count, NxSceneStatistic{0, 0, nullptr, -1});
    }
    for (int i = 0; i < Count; ++i) {
        stats_[i].name = names[i];
        stats_[i].curValue = values[i];
        // The peak covers only the moments when this method was called: values of 5, 9 and 7 leave
        // a current value of 7 and a maximum of 9.
        stats_[i].maxValue = std::max(stats_[i].maxValue, values[i]);
        stats_[i].parent = -1;
    }
    stats2_.numStats = NxU32(stats_.size());
    stats2_.stats = stats_.data();
    return &stats2_;
}

const NxProfileData* BulletScene::readProfileData(bool clearData)
{
    if (profile_.calls == 0) {
        return nullptr;
    }
    double total = profile_.stepMicros;
    // A total of zero gives 0 percent instead of a division by zero.
    auto percent = [total](double part) { return total > 0.0 ? NxReal(100.0 * part / total) : 0.0f; };
    profileZones_.clear();
    // The step's own time is what its two parts leave over, held at zero if they add up to more
    // than the total. With 1000 in total, 700 in Bullet and 100 in reports, it is 200, and the
    // zones show 100, 70 and 10 percent.
    profileZones_.push_back({"PxSceneStep", profile_.calls, NxU32(total),
                             NxU32(std::max(0.0, total - profile_.bulletMicros - profile_.reportMicros)), 0, 100.0f});
    profileZones_.push_back({"PxBulletStep", profile_.calls, NxU32(profile_.bulletMicros), NxU32(profile_.bulletMicros),
                             1, percent(profile_.bulletMicros)});
    profileZones_.push_back({"PxReports", profile_.calls, NxU32(profile_.reportMicros), NxU32(profile_.reportMicros), 1,
                             percent(profile_.reportMicros)});
    // The result points into profileZones_, so the next call that gets past the check for zero
    // calls overwrites it.
    profileData_.profileZones = profileZones_.data();
    profileData_.numZones = NxU32(profileZones_.size());
    if (clearData) {
        // Clears only the running totals; the zones just built stay readable.
        profile_ = ProfileTotals();
    }
    return &profileData_;
}
