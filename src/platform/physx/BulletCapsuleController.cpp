// Capsule character controllers: sweep-and-slide moves, stepping and
// slope limits, hit reports.
#include "platform/physx/BulletCapsuleController.h"

#include "platform/physx/BulletActor.h"
#include "platform/physx/BulletMathUtil.h"
#include "platform/physx/BulletPhysicsSDK.h"
#include "platform/physx/BulletScene.h"
#include "platform/physx/BulletShape.h"
#include "platform/physx/NxCapsuleShape.h"

#include <algorithm>
#include <cmath>

namespace {

// Gap kept in front of every hit so the next sweep does not start touching.
const btScalar kContactBackoff = 0.001f;
// Bounds the sweeps of one pass; motion still left after the fifth hit is dropped.
const int kMaxSlideIterations = 5;
// How far beyond an edge and from how high the ground under it is probed.
const btScalar kEdgeProbeInset = 0.01f;
// The probe ray is twice this long, so it reaches from 0.05 above the hit point to 0.05 below it.
const btScalar kEdgeProbeHeight = 0.05f;

btTransform at(const btVector3& position)
{
    return btTransform(btMatrix3x3::getIdentity(), position);
}

}

// Null for an invalid description, a scene that cannot be written or an actor that cannot be
// built; in the last case the destructor runs with actor_ still null.
BulletCapsuleController* BulletCapsuleController::create(BulletScene& scene, const NxCapsuleControllerDesc& desc)
{
    if (!desc.isValid()) {
        BulletPhysicsSDK::report(NXE_INVALID_PARAMETER, "createController: invalid controller description", __FILE__,
                                 __LINE__);
        return nullptr;
    }
    if (!scene.checkWritable("NxControllerManager::createController")) {
        return nullptr;
    }
    BulletCapsuleController* controller = new BulletCapsuleController(scene, desc);
    if (!controller->buildActor()) {
        delete controller;
        return nullptr;
    }
    return controller;
}

BulletCapsuleController::BulletCapsuleController(BulletScene& scene, const NxCapsuleControllerDesc& desc)
    : scene_(scene), radius_(desc.radius), height_(desc.height), stepOffset_(desc.stepOffset),
      slopeLimit_(desc.slopeLimit), skinWidth_(desc.skinWidth), climbingMode_(desc.climbingMode),
      callback_(desc.callback), interaction_(desc.interactionFlag), userData_(desc.userData),
      position_(desc.position), filtered_(desc.position)
{
    rebuildSweepShape();
}

BulletCapsuleController::~BulletCapsuleController()
{
    if (actor_ != nullptr) {
        // The back link goes first: a released actor may be deleted only later, and must not point
        // to a controller that is gone.
        actor_->controller_ = nullptr;
        scene_.releaseActor(*actor_);
    }
}

// The actor is kinematic and has the plain radius, while the sweeps use the radius plus skin. The
// capsule and body descriptions are locals that actorDesc points to, so they must live until
// createActor returns.
bool BulletCapsuleController::buildActor()
{
    NxCapsuleShapeDesc capsule;
    capsule.radius = radius_;
    capsule.height = height_;
    NxBodyDesc body;
    body.flags |= NX_BF_KINEMATIC;
    body.mass = 1.0f;
    NxActorDesc actorDesc;
    actorDesc.shapes.pushBack(&capsule);
    actorDesc.body = &body;
    actorDesc.globalPose.t = position_.toVec3();
    actor_ = static_cast<BulletActor*>(scene_.createActor(actorDesc));
    if (actor_ == nullptr) {
        return false;
    }
    actor_->controller_ = this;
    return true;
}

void BulletCapsuleController::rebuildSweepShape()
{
    // The skin widens the radius only, so centre to feet is half the height plus radius plus skin:
    // 0.5 + 0.4 + 0.1 = 1.0 for height 1. tryMove relies on the same sum.
    sweepShape_.reset(new btCapsuleShape(radius_ + skinWidth_, height_));
}

NxActor* BulletCapsuleController::getActor() const
{
    return actor_;
}

void BulletCapsuleController::setStepOffset(NxF32 offset)
{
    if (offset >= 0.0f) {
        stepOffset_ = offset;
    }
}

// The sweep shape and the actor's own capsule change together. The centre stays where it is, so
// growing from 0.4 to 0.5 puts the feet 0.1 lower.
bool BulletCapsuleController::setRadius(NxF32 radius)
{
    if (radius <= 0.0f || !scene_.checkWritable("NxCapsuleController::setRadius")) {
        return false;
    }
    radius_ = radius;
    rebuildSweepShape();
    if (NxCapsuleShape* capsule = actor_->getShapes()[0]->isCapsule()) {
        capsule->setRadius(radius);
    }
    return true;
}

// Grows about the centre, as setRadius does: from 1.0 to 1.4 each end moves by 0.2.
bool BulletCapsuleController::setHeight(NxF32 height)
{
    if (height <= 0.0f || !scene_.checkWritable("NxCapsuleController::setHeight")) {
        return false;
    }
    height_ = height;
    rebuildSweepShape();
    if (NxCapsuleShape* capsule = actor_->getShapes()[0]->isCapsule()) {
        capsule->setHeight(height);
    }
    return true;
}

bool BulletCapsuleController::setClimbingMode(NxCapsuleClimbingMode mode)
{
    climbingMode_ = mode;
    return true;
}

bool BulletCapsuleController::setPosition(const NxExtendedVec3& position)
{
    if (!BulletPhysicsSDK::acceptInput(NxVec3(NxReal(position.x), NxReal(position.y), NxReal(position.z)),
                                       "NxController::setPosition")
        || !std::isfinite(position.x) || !std::isfinite(position.y) || !std::isfinite(position.z)) {
        return false;
    }
    if (!scene_.checkWritable("NxController::setPosition")) {
        return false;
    }
    position_ = position;
    // The smoothed position jumps along, so a teleport is not blended in over the next moves.
    filtered_ = position;
    actor_->setGlobalPosition(position.toVec3());
    return true;
}

void BulletCapsuleController::syncActor()
{
    // Pushes are resolved first, since they change the position_ that the actor is then moved to.
    if (actor_ != nullptr && scene_.isWritable()) {
        recoverFromPushes();
        actor_->moveGlobalPosition(position_.toVec3());
    }
}

void BulletCapsuleController::recoverFromPushes()
{
    // A moving body (kinematic or dynamic) that came into the capsule during
    // the step pushes the character aside, along the ground only: what
    // stands on the ground stays on it, and the next move finds the floor.
    if (!collision_) {
        return;
    }
    // Static shapes and other controllers' actors are left out, so neither pushes the character
    // here.
    ShapeFilter filter = [&](const BulletShape& shape) {
        const BulletActor& other = shape.actor();
        return &other != actor_ && other.isDynamic() && other.controller_ == nullptr && shape.isSolid()
            && !shape.collisionDisabled() && !other.readActorFlag(NX_AF_DISABLE_COLLISION);
    };
    btVector3 centre(btScalar(position_.x), btScalar(position_.y), btScalar(position_.z));
    btVector3 push;
    if (!scene_.penetration(*sweepShape_, at(centre), filter, push)) {
        return;
    }
    // An overlap from straight below leaves nothing once the height is dropped, and the length
    // test then returns before normalized() could divide by zero.
    push.setY(0.0f);
    if (push.length2() < 1.0e-12f || !BulletMathUtil::isFinite(push)) {
        return;
    }
    push += push.normalized() * kContactBackoff;
    position_.x += push.x();
    position_.z += push.z();
    filtered_.x = position_.x;
    filtered_.z = position_.z;
}

// Tries the motion with a step climb and, if that is refused, again without one; then it reports
// the hits, stores the position and syncs the actor. With collision off, the full displacement is
// taken. The flags are cleared first, so an early return leaves them at 0.
void BulletCapsuleController::move(const NxVec3& disp, NxU32 activeGroups, NxF32 minDist, NxU32& collisionFlags,
                                   NxF32 sharpness, const NxGroupsMask* groupsMask)
{
    collisionFlags = 0;
    if (!scene_.checkWritable("NxController::move")) {
        return;
    }
    btVector3 start(btScalar(position_.x), btScalar(position_.y), btScalar(position_.z));
    if (!BulletPhysicsSDK::acceptInput(disp, "NxController::move")) {
        return;
    }
    btVector3 motion = BulletMathUtil::toBt(disp);
    btVector3 end = start + motion;
    if (collision_) {
        // The mask with 31 keeps the shift in range, so group 33 is tested against bit 1 of
        // activeGroups.
        ShapeFilter filter = [&](const BulletShape& shape) {
            const BulletActor& other = shape.actor();
            if (&other == actor_ || !shape.isSolid() || shape.collisionDisabled()
                || other.readActorFlag(NX_AF_DISABLE_COLLISION) || ((activeGroups >> (shape.group_ & 31)) & 1u) == 0) {
                return false;
            }
            if (other.controller_ != nullptr && interaction_ == NXIF_INTERACTION_EXCLUDE) {
                return false;
            }
            return groupsMask == nullptr || scene_.groupsMaskPasses(*groupsMask, shape.groupsMask_);
        };
        std::vector<Hit> hits;
        NxU32 flags = 0;
        // The floor keeps a zero or negative minDist from letting slidePass divide by a zero
        // length.
        btScalar minimum = std::max(btScalar(minDist), btScalar(1.0e-6f));
        if (!tryMove(start, motion, true, minimum, filter, end, flags, hits)) {
            // The refused attempt has already added hits and flags, which must not reach the
            // caller. The second run cannot be refused, because only a step climb returns false,
            // so end is always written.
            hits.clear();
            flags = 0;
            tryMove(start, motion, false, minimum, filter, end, flags, hits);
        }
        collisionFlags = flags;
        // The callbacks run before position_ is updated, so it still holds the start of the move.
        reportHits(hits);
    }
    position_.set(end.x(), end.y(), end.z());
    // Only the height is smoothed: with sharpness 0.25, a filtered height of 1.0 and a real one of
    // 2.0 give 1.25. Sharpness 1 follows at once.
    NxF64 blend = std::max(0.0, std::min(1.0, NxF64(sharpness)));
    filtered_.x = position_.x;
    filtered_.z = position_.z;
    filtered_.y = filtered_.y + blend * (position_.y - filtered_.y);
    syncActor();
}

// Moves up, sideways and down in turn, each pass starting where the last one ended. False means
// the climb was refused: end is then untouched, but flags and hits are not.
bool BulletCapsuleController::tryMove(const btVector3& start, const btVector3& disp, bool allowStep, btScalar minDist,
                                      const ShapeFilter& filter, btVector3& end, NxU32& flags, std::vector<Hit>& hits)
{
    btScalar upPart = std::max(disp.y(), btScalar(0.0f));
    btScalar downPart = std::max(-disp.y(), btScalar(0.0f));
    btVector3 side(disp.x(), 0.0f, disp.z());
    bool hasSide = side.length() > minDist;
    // Without sideways motion there is no step, so a character standing or falling is not lifted.
    btScalar step = (allowStep && hasSide) ? btScalar(stepOffset_) : btScalar(0.0f);

    btVector3 position = start;
    btScalar stepRise = 0.0f;
    btScalar upTotal = upPart + step;
    if (upTotal > minDist) {
        bool blocked = slidePass(position, btVector3(0.0f, upTotal, 0.0f), PASS_UP, minDist, filter, hits);
        btScalar rise = position.y() - start.y();
        // Only a shortfall in the requested rise counts as a hit above; a ceiling that merely cuts
        // the step short sets no flag.
        if (blocked && upPart > 0.0f && rise < upPart - kContactBackoff * 2.0f) {
            flags |= NXCC_COLLISION_UP;
        }
        // The part of the rise owed to the step, which the down pass takes back: a step of 0.5
        // under a ceiling 0.3 away gives about 0.299.
        stepRise = std::max(btScalar(0.0f), rise - upPart);
    }
    if (hasSide && slidePass(position, side, PASS_SIDE, minDist, filter, hits)) {
        flags |= NXCC_COLLISION_SIDES;
    }
    btScalar downTotal = downPart + stepRise;
    if (downTotal > minDist) {
        btVector3 groundNormal(0.0f, 1.0f, 0.0f);
        btVector3 groundPoint(0.0f, 0.0f, 0.0f);
        if (downPass(position, downTotal, filter, groundNormal, groundPoint, hits)) {
            flags |= NXCC_COLLISION_DOWN;
            // A climb is kept only onto walkable ground no higher than the
            // step offset above the feet it started from.
            bool climbed = position.y() > start.y() + kContactBackoff * 2.0f;
            // With the start at 2.0 and 1.0 from centre to feet, the feet are at 1.0, and a step
            // offset of 0.5 accepts ground up to 1.502.
            btScalar feet = start.y() - (0.5f * height_ + radius_ + skinWidth_);
            bool tooHigh = groundPoint.y() - feet > stepOffset_ + 2.0f * kContactBackoff;
            if (allowStep && stepRise > 0.0f && climbed && (groundNormal.y() < slopeLimit_ || tooHigh)) {
                return false;
            }
        }
    }
    end = position;
    return true;
}

// Sweeps towards the target and returns whether anything was hit; position is advanced either way.
// An up pass ends at its first hit, while a side pass slides on along what it met.
bool BulletCapsuleController::slidePass(btVector3& position, const btVector3& motion, PassKind kind, btScalar minDist,
                                        const ShapeFilter& filter, std::vector<Hit>& hits)
{
    btVector3 remaining = motion;
    bool any = false;
    for (int i = 0; i < kMaxSlideIterations && remaining.length() > minDist; ++i) {
        BulletScene::SweepHit hit;
        if (!scene_.sweep(*sweepShape_, at(position), at(position + remaining), filter, hit)) {
            position += remaining;
            break;
        }
        any = true;
        btScalar length = remaining.length();
        btVector3 direction = remaining / length;
        btScalar travel = hit.fraction * length;
        // Clamped at zero, so a hit nearer than the gap does not move the capsule backwards.
        position += direction * std::max(btScalar(0.0f), travel - kContactBackoff);
        hits.push_back({hit.shape, hit.point, hit.normal, direction, length});
        if (kind == PASS_UP) {
            break;
        }
        btVector3 normal = hit.normal;
        // Slopes are treated as upright walls, so a side pass never gains height; climbing is left
        // to the step.
        normal.setY(0.0f);
        if (normal.length2() < 1.0e-6f) {
            // Ground rising faster than stepping climbs: blocked.
            break;
        }
        normal.normalize();
        remaining *= (1.0f - hit.fraction);
        // Removes the part going into the wall: 0.6 left along x against normal (-0.6, 0, 0.8)
        // becomes (0.384, 0, 0.288).
        remaining -= normal * remaining.dot(normal);
        remaining.setY(0.0f);
        // In a corner the slide can turn against the requested motion; stopping there keeps the
        // character from being sent back.
        if (remaining.dot(motion) <= 0.0f) {
            break;
        }
    }
    return any;
}

// Lowers the capsule until it meets walkable ground or uses up the distance. True means something
// was touched, even if too steep; the normal and point are those of the last hit and stay as
// passed in when there is none.
bool BulletCapsuleController::downPass(btVector3& position, btScalar distance, const ShapeFilter& filter,
                                       btVector3& groundNormal, btVector3& groundPoint, std::vector<Hit>& hits)
{
    btVector3 remaining(0.0f, -distance, 0.0f);
    bool landed = false;
    for (int i = 0; i < kMaxSlideIterations && remaining.length() > 1.0e-6f; ++i) {
        BulletScene::SweepHit hit;
        if (!scene_.sweep(*sweepShape_, at(position), at(position + remaining), filter, hit)) {
            position += remaining;
            break;
        }
        btScalar length = remaining.length();
        btVector3 direction = remaining / length;
        btScalar travel = hit.fraction * length;
        position += direction * std::max(btScalar(0.0f), travel - kContactBackoff);
        hits.push_back({hit.shape, hit.point, hit.normal, btVector3(0.0f, -1.0f, 0.0f), length});
        landed = true;
        // Needs the position just updated, as the capsule's axis is taken from it.
        groundNormal = surfaceNormal(hit, position);
        groundPoint = hit.point;
        // The limit is compared with the normal's y, so it is the cosine of the steepest walkable
        // angle: 0.707 is about 45 degrees.
        if (groundNormal.y() >= slopeLimit_) {
            break;
        }
        // Too steep to stand on: slide down along it.
        remaining *= (1.0f - hit.fraction);
        // Uses the contact normal, not the probed one, to follow what the capsule really touches:
        // 0.5 left downward on normal (0.8, 0.6, 0) becomes (0.24, -0.32, 0).
        remaining -= hit.normal * remaining.dot(hit.normal);
        if (remaining.y() >= 0.0f) {
            break;
        }
    }
    return landed;
}

btVector3 BulletCapsuleController::surfaceNormal(const BulletScene::SweepHit& hit, const btVector3& centre)
{
    if (hit.normal.y() >= slopeLimit_) {
        return hit.normal;
    }
    // A capsule resting on an edge touches it with a tilted normal; the
    // surface it stands on is the one just beyond the edge, seen from the
    // capsule's axis.
    btVector3 outward(hit.point.x() - centre.x(), 0.0f, hit.point.z() - centre.z());
    // A hit almost under the axis has no outward direction; the tiny vector is kept and the probe
    // drops practically at the hit point.
    if (outward.length2() > 1.0e-8f) {
        outward.normalize();
    }
    btVector3 origin = hit.point + outward * kEdgeProbeInset + btVector3(0.0f, kEdgeProbeHeight, 0.0f);
    BulletScene::RayHit probe;
    const BulletShape* touched = hit.shape;
    // Only the touched shape may answer, so a neighbour beyond the edge cannot lend its normal.
    if (scene_.raycastClosest(origin, btVector3(0.0f, -1.0f, 0.0f), 2.0f * kEdgeProbeHeight,
                              [touched](const BulletShape& shape) { return &shape == touched; }, probe)) {
        return probe.normal;
    }
    // With nothing under the probe the tilted normal stands, and downPass treats the contact as
    // too steep.
    return hit.normal;
}

// Delivers the hits in sweep order, so a shape met in several sweeps is reported each time.
// Another controller's actor goes to onControllerHit instead of onShapeHit.
void BulletCapsuleController::reportHits(const std::vector<Hit>& hits)
{
    if (callback_ == nullptr) {
        return;
    }
    for (const Hit& hit : hits) {
        BulletActor& other = hit.shape->actor();
        if (other.controller_ != nullptr) {
            NxControllersHit controllers;
            controllers.controller = this;
            controllers.other = other.controller_;
            callback_->onControllerHit(controllers);
            continue;
        }
        NxControllerShapeHit shapeHit;
        shapeHit.controller = this;
        shapeHit.shape = &hit.shape->nx();
        shapeHit.worldPos.set(hit.point.x(), hit.point.y(), hit.point.z());
        shapeHit.worldNormal = BulletMathUtil::toNx(hit.normal);
        shapeHit.dir = BulletMathUtil::toNx(hit.direction);
        // This is the length of the sweep that hit, not the distance travelled before the contact.
        shapeHit.length = hit.length;
        callback_->onShapeHit(shapeHit);
    }
}
