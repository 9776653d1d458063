// The physics context's joints: scripts' joints by id (creation, limits,
// frames), drives of scene-file joints, and the joint steps of the change
// pass.
#include "physics/ScenegraphPhysicsContext.h"

#include "physics/PhysicsJointObject.h"
#include "physics/PhysicsRBObject.h"
#include "physics/PhysicsValueRange.h"

#include "base/math/MathUtil.h"
#include "base/util/EntityRegistry.h"
#include "platform/physx/NxActor.h"
#include "platform/physx/NxD6Joint.h"
#include "platform/physx/NxScene.h"
#include "platform/physx/NxUserContactReport.h"
#include "scenegraph/RawTransformGroup.h"
#include "scenegraph/TransformGroup.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>
#include <string>

namespace {

// Pi / 180: drive angles arrive in degrees, but std::sin and std::cos take radians.
constexpr float DEGREES_TO_RADIANS = 0.017453292f;
// Set on limited rotation axes only; the linear limit is not given it.
constexpr float LIMIT_RESTITUTION = 0.5f;
// Translation bounds closer than this lock the axis.
constexpr float LOCK_TOLERANCE = 0.001f;

// Tests isRigidBody before the static_cast, which has no check of its own. A null node, a node
// without a physics object and one with another kind of object all give null.
PhysicsRBObject* rigidBodyOf(RawTransformGroup* node)
{
    PhysicsObject* object = node != nullptr ? node->getPhysicsObject() : nullptr;
    return object != nullptr && object->isRigidBody() ? static_cast<PhysicsRBObject*>(object) : nullptr;
}

// Null is a usable answer here: createJoint passes it on as the actor of a side that is attached
// to the world.
NxActor* actorOf(RawTransformGroup* node)
{
    PhysicsRBObject* body = rigidBodyOf(node);
    return body != nullptr ? body->actor_ : nullptr;
}

// Unlike rigidBodyOf this relies on dynamic_cast, which gives null both for a null object and for
// one of another type.
PhysicsJointObject* jointObjectOf(RawTransformGroup* node)
{
    return node != nullptr ? dynamic_cast<PhysicsJointObject*>(node->getPhysicsObject()) : nullptr;
}

// The SDK keeps a joint's name by pointer: script joints outlive the
// request and possibly the node they were named after, so their names are
// kept here for the process.
const char* keptName(const char* name)
{
    // Elements of a std::set do not move when others are inserted, so a pointer handed out earlier
    // stays valid. A repeated name gets the pointer of the first copy, so the set grows only with
    // distinct names.
    static std::set<std::string> names;
    return names.insert(name != nullptr ? name : "").first->c_str();
}

// Gives null for an unknown id, for a joint that is not a D6 joint and for a broken one, so the
// callers need a single test before they skip the request.
NxD6Joint* d6JointOf(std::map<int, NxJoint*>& joints, int jointId)
{
    auto it = joints.find(jointId);
    if (it == joints.end() || it->second == nullptr)
        return nullptr;
    NxD6Joint* joint = it->second->isD6Joint();
    // A broken joint stays broken: changing it would make it whole again.
    return joint != nullptr && joint->getState() != NX_JS_BROKEN ? joint : nullptr;
}

// The matrix is column-major, so column 1 starts at m[4]. Normalising takes out the node's scale:
// a column of (0, 2, 0) becomes (0, 1, 0).
NxVec3 normalisedColumn(const Matrix4& m, int column)
{
    Vector3 v(m.m[column * 4 + 0], m.m[column * 4 + 1], m.m[column * 4 + 2]);
    MathUtil::normalize(v);
    return NxVec3(v.x, v.y, v.z);
}

// An axis that is not enabled is free, not locked. The bounds are compared exactly, so 0 and 0
// lock the axis while 0 and 0.001 limit it.
NxD6JointMotion rotationMotion(bool enabled, float low, float high)
{
    if (!enabled)
        return NX_D6JOINT_MOTION_FREE;
    return low == high ? NX_D6JOINT_MOTION_LOCKED : NX_D6JOINT_MOTION_LIMITED;
}

NxD6JointMotion translationMotion(bool enabled, float low, float high)
{
    if (!enabled)
        return NX_D6JOINT_MOTION_FREE;
    // Bounds of 0.5 and 0.5005 differ by less than the tolerance and lock the axis; 0 and 0.01
    // limit it.
    return std::fabs(low - high) < LOCK_TOLERANCE ? NX_D6JOINT_MOTION_LOCKED : NX_D6JOINT_MOTION_LIMITED;
}

// One rotation axis: 0 twist with its bounds, 1 and 2 the swings with half
// the range.
void setRotation(NxD6JointDesc& desc, int axis, NxD6JointMotion motion, float low, float high)
{
    if (axis == 0) {
        desc.twistMotion = motion;
        // The bounds matter only to a limited axis; a free or locked one leaves the limit fields
        // of the description as they were.
        if (motion == NX_D6JOINT_MOTION_LIMITED) {
            desc.twistLimit.low.value = low;
            desc.twistLimit.high.value = high;
            desc.twistLimit.low.restitution = LIMIT_RESTITUTION;
            desc.twistLimit.high.restitution = LIMIT_RESTITUTION;
        }
        return;
    }
    NxD6JointMotion& target = axis == 1 ? desc.swing1Motion : desc.swing2Motion;
    NxJointLimitSoftDesc& limit = axis == 1 ? desc.swing1Limit : desc.swing2Limit;
    target = motion;
    if (motion == NX_D6JOINT_MOTION_LIMITED) {
        // A swing has one value for both directions, so only the width of the range counts: bounds
        // of -0.4 and 0.6 give 0.5, just as -0.5 and 0.5 do.
        limit.value = (high - low) * 0.5f;
        limit.restitution = LIMIT_RESTITUTION;
    }
}

// Returns a reference, so callers can both read and set the motion. Any index other than 0 or 1
// means z, so callers must keep the axis within 0 to 2 themselves.
NxD6JointMotion& linearMotion(NxD6JointDesc& desc, int axis)
{
    return axis == 0 ? desc.xMotion : (axis == 1 ? desc.yMotion : desc.zMotion);
}

}  // namespace

// ------------------------------------------------------------ joint objects

void ScenegraphPhysicsContext::requestJointFrameUpdate(PhysicsJointObject* object)
{
    if (object == nullptr)
        return;
    // Frames are applied at once only while no simulation runs and parallel mode is off. Otherwise
    // the object waits for applyJointFrameQueue; the queue holds a bare pointer, which
    // removeJointObject takes out again.
    if (simulationRunning_ || parallelMode_)
        jointFrameQueue_.push_back(object);
    else
        object->applyJointFrames();
}

// First removes what the queues hold on the object or its node, then lets go of the SDK joint. The
// object must still be intact here, as its node, joint and context are read.
void ScenegraphPhysicsContext::removeJointObject(PhysicsJointObject* object)
{
    if (object == nullptr)
        return;
    RawTransformGroup* node = object->node_;
    if (node != nullptr) {
        pendingNodes_.erase(std::remove(pendingNodes_.begin(), pendingNodes_.end(), node), pendingNodes_.end());
        pendingSubtreeNodes_.erase(std::remove(pendingSubtreeNodes_.begin(), pendingSubtreeNodes_.end(), node),
                                   pendingSubtreeNodes_.end());
        // Drive requests name their node by id and not by pointer, so they are matched by id.
        jointDriveQueue_.erase(std::remove_if(jointDriveQueue_.begin(), jointDriveQueue_.end(),
                                              [node](const JointDriveRequest& r) { return r.nodeId == node->getId(); }),
                               jointDriveQueue_.end());
    }
    // Done outside the node test, because this queue holds the object itself and must lose it even
    // when there is no node. Every entry goes, also when the object was queued more than once.
    jointFrameQueue_.erase(std::remove(jointFrameQueue_.begin(), jointFrameQueue_.end(), object),
                           jointFrameQueue_.end());
    NxD6Joint* joint = object->joint_;
    // The queues are already purged at this point; only a joint of this context, with its scene
    // still there, is released.
    if (joint == nullptr || object->context_ != this || scene_ == nullptr)
        return;
    // A break reported before the deferred release must not name the node.
    joint->userData = nullptr;
    // The scene is not changed while it simulates, so the joint is set aside for release later.
    if (simulationRunning_)
        deferredJointReleases_.push_back(joint);
    else
        scene_->releaseJoint(*joint);
}

void ScenegraphPhysicsContext::enqueueJointDrive(RawTransformGroup* node, float angleDegrees, const Vector3& axis)
{
    // Only joint nodes: their objects purge the queue when they go.
    if (jointObjectOf(node) == nullptr)
        return;
    // A copy, because the check may change the value it is given and the caller's axis is const.
    Vector3 checkedAxis = axis;
    if (!PhysicsValueRange::check(PhysicsValueRange::DRIVE_ANGLE, angleDegrees, node->getName(), "setJointDrive") ||
        !PhysicsValueRange::check(PhysicsValueRange::ANGULAR_VELOCITY, checkedAxis, node->getName(), "setJointDrive"))
        return;
    JointDriveRequest request;
    // The id is kept instead of the pointer, and applyJointDrives looks the node up again when the
    // request is carried out.
    request.nodeId = node->getId();
    request.angle = angleDegrees;
    request.axis = checkedAxis;
    jointDriveQueue_.push_back(request);
}

// ------------------------------------------------------------ script joints

int ScenegraphPhysicsContext::addJoint(RawTransformGroup* node0, RawTransformGroup* node1, const Vector3& anchor0,
                                       const Vector3& axis0, const Vector3& normal0, const Vector3& anchor1,
                                       const Vector3& axis1, const Vector3& normal1, const bool rotationLimited[3],
                                       const float rotationLow[3], const float rotationHigh[3],
                                       const bool translationLimited[3], const float translationLow[3],
                                       const float translationHigh[3], bool breakable, float maxForce,
                                       float maxTorque, bool collisionEnabled)
{
    // The world-space frames are turned into each body's own space, then all values are checked,
    // and only then is the request queued. A return of 0 means refused. Any other value is the id
    // of a joint that does not exist until applyJointCreations has run.
    JointCreateRequest request;
    // A side without a rigid body is attached to the world: its frame stays
    // in world space, and the request holds no node that could go away
    // unnoticed (a rigid body's removal purges the requests naming it).
    RawTransformGroup* nodes[2] = {rigidBodyOf(node0) ? node0 : nullptr, rigidBodyOf(node1) ? node1 : nullptr};
    // Both tables use the same order on each side: the anchor at 0, then the axis and the normal.
    // The loops below treat index 0 as a point and the other two as directions.
    const Vector3* worldFrames[2][3] = {{&anchor0, &axis0, &normal0}, {&anchor1, &axis1, &normal1}};
    Vector3* localFrames[2][3] = {{&request.anchor0, &request.axis0, &request.normal0},
                                  {&request.anchor1, &request.axis1, &request.normal1}};
    for (int side = 0; side < 2; ++side) {
        Matrix4 inverse;
        // A side attached to the world keeps the identity, which leaves its frame in world space.
        MathUtil::setIdentity(inverse);
        if (nodes[side] != nullptr && !MathUtil::invertAffine(nodes[side]->getWorldMatrix(), inverse))
            MathUtil::setIdentity(inverse);
        // The anchor is a point and takes the translation too, while the axis and normal are only
        // rotated. For an unrotated body at (10, 0, 0), a world anchor of (12, 0, 0) becomes (2,
        // 0, 0) and an axis of (1, 0, 0) stays as it is.
        MathUtil::transformPoint(inverse, *worldFrames[side][0], *localFrames[side][0]);
        MathUtil::rotateVector(inverse, *worldFrames[side][1], *localFrames[side][1]);
        MathUtil::rotateVector(inverse, *worldFrames[side][2], *localFrames[side][2]);
    }
    // The frames and the bounds of the limited axes are held to the
    // solver's ranges. One that is not a finite number leaves nothing a
    // joint could be made from (no frame to stand in, and any bound put in
    // its place would pull the bodies where the script never said): the
    // joint is refused, with the value's line, and no id is given. The
    // bounds of a free axis are not used.
    const char* owner = node0 != nullptr ? node0->getName() : (node1 != nullptr ? node1->getName() : "");
    for (int side = 0; side < 2; ++side) {
        if (!PhysicsValueRange::check(PhysicsValueRange::POSITION, *localFrames[side][0], owner, "addJoint"))
            return 0;
        for (int v = 1; v < 3; ++v) {
            if (!PhysicsValueRange::check(PhysicsValueRange::BOUND, *localFrames[side][v], owner, "addJoint"))
                return 0;
        }
    }
    for (int axis = 0; axis < 3; ++axis) {
        request.rotationLimited[axis] = rotationLimited[axis];
        // Bounds of a free axis are replaced by 0 before the checks, so that an unusable number in
        // a bound nobody uses does not get the joint refused.
        request.rotationLow[axis] = rotationLimited[axis] ? rotationLow[axis] : 0.0f;
        request.rotationHigh[axis] = rotationLimited[axis] ? rotationHigh[axis] : 0.0f;
        request.translationLimited[axis] = translationLimited[axis];
        request.translationLow[axis] = translationLimited[axis] ? translationLow[axis] : 0.0f;
        request.translationHigh[axis] = translationLimited[axis] ? translationHigh[axis] : 0.0f;
    }
    for (int axis = 0; axis < 3; ++axis) {
        // Pointers into the request, so that a bound the check adjusts is stored adjusted.
        float* angles[2] = {&request.rotationLow[axis], &request.rotationHigh[axis]};
        float* distances[2] = {&request.translationLow[axis], &request.translationHigh[axis]};
        for (float* angle : angles) {
            if (!PhysicsValueRange::check(PhysicsValueRange::ANGLE_RADIANS, *angle, owner, "addJoint"))
                return 0;
        }
        for (float* distance : distances) {
            if (!PhysicsValueRange::check(PhysicsValueRange::TRANSLATION, *distance, owner, "addJoint"))
                return 0;
        }
    }
    // A break limit has a default to fall back on: a joint that never
    // breaks, as one made without setBreakable.
    if (breakable)
        PhysicsValueRange::checkOrDefault(PhysicsValueRange::BREAK_LIMIT, maxForce, NX_MAX_F32, owner, "addJoint",
                                          "(never breaks)");
    if (breakable)
        PhysicsValueRange::checkOrDefault(PhysicsValueRange::BREAK_LIMIT, maxTorque, NX_MAX_F32, owner, "addJoint",
                                          "(never breaks)");
    // Counted up only after the last check that can refuse, so refused joints use up no id.
    request.jointId = ++nextJointId_;
    // An id of 0 marks a side attached to the world. createJoint depends on this to tell such a
    // side from one whose node has since gone.
    request.node0Id = nodes[0] != nullptr ? nodes[0]->getId() : 0;
    request.node1Id = nodes[1] != nullptr ? nodes[1]->getId() : 0;
    request.breakable = breakable;
    request.maxForce = maxForce;
    request.maxTorque = maxTorque;
    request.collisionEnabled = collisionEnabled;
    jointCreateQueue_.push_back(request);
    return request.jointId;
}

// Carries out one queued request. If it gives up at any point, the id never enters joints_, and
// later limit or frame requests for it are skipped by d6JointOf.
void ScenegraphPhysicsContext::createJoint(const JointCreateRequest& request)
{
    if (scene_ == nullptr)
        return;
    NxD6JointDesc desc;
    RawTransformGroup* node0 = findNode(request.node0Id);
    RawTransformGroup* node1 = findNode(request.node1Id);
    // A side whose node went away since the request does not silently
    // become a joint to the world.
    if ((request.node0Id != 0 && node0 == nullptr) || (request.node1Id != 0 && node1 == nullptr))
        return;
    // The joint is named after the first side that has a node, the second one when the first is
    // the world.
    RawTransformGroup* named = node0 != nullptr ? node0 : node1;
    desc.name = keptName(named != nullptr ? named->getName() : "");
    // The pointer field carries the id itself and points to nothing; whoever reads it has to cast
    // it back to an integer.
    desc.userData = reinterpret_cast<void*>(static_cast<intptr_t>(request.jointId));
    desc.actor[0] = actorOf(node0);
    desc.actor[1] = actorOf(node1);
    desc.localAnchor[0] = NxVec3(request.anchor0.x, request.anchor0.y, request.anchor0.z);
    desc.localAxis[0] = NxVec3(request.axis0.x, request.axis0.y, request.axis0.z);
    desc.localNormal[0] = NxVec3(request.normal0.x, request.normal0.y, request.normal0.z);
    desc.localAnchor[1] = NxVec3(request.anchor1.x, request.anchor1.y, request.anchor1.z);
    desc.localAxis[1] = NxVec3(request.axis1.x, request.axis1.y, request.axis1.z);
    desc.localNormal[1] = NxVec3(request.normal1.x, request.normal1.y, request.normal1.z);

    bool anyLinearLimit = false;
    float smallestRange = 0.0f;
    for (int axis = 0; axis < 3; ++axis) {
        // setRotation ignores the bounds unless the motion is limited, so the zeros stored for a
        // free axis do no harm.
        setRotation(desc, axis,
                    rotationMotion(request.rotationLimited[axis], request.rotationLow[axis],
                                   request.rotationHigh[axis]),
                    request.rotationLow[axis], request.rotationHigh[axis]);
        const NxD6JointMotion motion = translationMotion(
            request.translationLimited[axis], request.translationLow[axis], request.translationHigh[axis]);
        linearMotion(desc, axis) = motion;
        anyLinearLimit = anyLinearLimit || motion == NX_D6JOINT_MOTION_LIMITED;
    }
    if (anyLinearLimit) {
        // One linear limit serves every limited axis: the smallest range of
        // the axes that have bounds (a free axis's values mean nothing).
        bool first = true;
        for (int axis = 0; axis < 3; ++axis) {
            if (!request.translationLimited[axis])
                continue;
            const float range = request.translationHigh[axis] - request.translationLow[axis];
            // The first range has to replace the starting 0, or the minimum could never rise above
            // it. With x from -1 to 1, y from -0.25 to 0.25 and z free, the ranges are 2 and 0.5,
            // so the limit below becomes 0.25.
            smallestRange = first ? range : std::min(smallestRange, range);
            first = false;
        }
        // Bounds given in reverse, such as 1 and 0, make a negative range, which is held to 0
        // here.
        desc.linearLimit.value = std::max(0.0f, 0.5f * smallestRange);
    }
    // Without this, the description keeps the break limits it was constructed with.
    if (request.breakable) {
        desc.maxForce = request.maxForce;
        desc.maxTorque = request.maxTorque;
    }
    if (request.collisionEnabled)
        desc.jointFlags |= NX_JF_COLLISION_ENABLED;

    NxJoint* joint = scene_->createJoint(desc);
    if (joint == nullptr)
        return;
    // Pair flags need two actors, so a joint to the world has no pair to set them on.
    if (!request.collisionEnabled && desc.actor[0] != nullptr && desc.actor[1] != nullptr)
        scene_->setActorPairFlags(*desc.actor[0], *desc.actor[1], NX_IGNORE_PAIR);
    // Recorded only once the SDK has made the joint, so joints_ gets no null entry from here.
    joints_[request.jointId] = joint;
    // A joint between two bodies is entered under both actors, so it can be found from either one.
    // The world side has no actor and no entry.
    for (NxActor* actor : desc.actor) {
        if (actor != nullptr)
            actorJoints_.insert(std::make_pair(actor, request.jointId));
    }
}

void ScenegraphPhysicsContext::enqueueJointLimit(const JointLimitRequest& request)
{
    // Kind 0 is a rotation limit in radians, anything else a translation limit. The id is not
    // looked up here, so a limit can be queued for a joint whose own creation is still waiting. If
    // either bound is refused, the whole request is dropped.
    JointLimitRequest checked = request;
    const PhysicsValueRange::Kind kind =
        request.kind == 0 ? PhysicsValueRange::ANGLE_RADIANS : PhysicsValueRange::TRANSLATION;
    const std::string owner = "joint " + std::to_string(request.jointId);
    const char* operation = request.kind == 0 ? "setJointRotationLimit" : "setJointTranslationLimit";
    if (!PhysicsValueRange::check(kind, checked.low, owner.c_str(), operation) ||
        !PhysicsValueRange::check(kind, checked.high, owner.c_str(), operation))
        return;
    jointLimitQueue_.push_back(checked);
}

// Stored as it comes; the joint id, the side and the node are tested when
// applyJointLimitsAndFrames reaches the request.
void ScenegraphPhysicsContext::enqueueJointFrame(const JointFrameRequest& request)
{
    jointFrameRequestQueue_.push_back(request);
}

// ------------------------------------------------------------ the pass steps

void PhysicsJointObject::applyJointCreations(ScenegraphPhysicsContext& context)
{
    std::vector<JointCreateRequest> requests;
    // The swap empties the shared queue before the loop starts, so a request added meanwhile waits
    // for the next pass and does not disturb the vector being walked.
    requests.swap(context.jointCreateQueue_);
    for (const JointCreateRequest& request : requests)
        context.createJoint(request);
}

void PhysicsJointObject::applyJointDrives(ScenegraphPhysicsContext& context)
{
    std::vector<JointDriveRequest> requests;
    requests.swap(context.jointDriveQueue_);
    for (const JointDriveRequest& request : requests) {
        PhysicsJointObject* object = jointObjectOf(ScenegraphPhysicsContext::findNode(request.nodeId));
        // The node may have lost its object, or the object may have no joint. The request is then
        // dropped, not kept for another pass.
        if (object == nullptr || object->joint_ == nullptr)
            continue;
        // The flag decides how the request is read. With a position drive, angle and axis together
        // form a target orientation; otherwise the axis is itself the angular velocity and the
        // angle is ignored.
        if (object->flags_ & FLAG_POSITION_DRIVE) {
            Vector3 axis = request.axis;
            // A zero axis cannot be normalised, so the drive keeps the target it had.
            if (MathUtil::dot(axis, axis) <= 0.0f)
                continue;  // no axis to turn about
            MathUtil::normalize(axis);
            // A quaternion is built from half the angle. For 90 degrees about y, half is 0.7854
            // and s is 0.7071, which gives (0, 0.7071, 0, 0.7071).
            const float half = request.angle * 0.5f * DEGREES_TO_RADIANS;
            const float s = std::sin(half);
            object->joint_->setDriveOrientation(NxQuat(axis.x * s, axis.y * s, axis.z * s, std::cos(half)));
        } else {
            object->joint_->setDriveAngularVelocity(NxVec3(request.axis.x, request.axis.y, request.axis.z));
        }
    }
}

void PhysicsJointObject::applyJointLimitsAndFrames(ScenegraphPhysicsContext& context)
{
    // Limits are applied before frames, so the descriptions read in the second loop already
    // contain the new limits.
    std::vector<JointLimitRequest> limits;
    limits.swap(context.jointLimitQueue_);
    for (const JointLimitRequest& request : limits) {
        NxD6Joint* joint = d6JointOf(context.joints_, request.jointId);
        // The axis index must be tested here, because setRotation would take a wrong one for the
        // second swing and linearMotion would take it for z.
        if (joint == nullptr || request.axis < 0 || request.axis > 2)
            continue;
        NxD6JointDesc desc;
        // The current description is read, changed in one place and loaded back, so that the other
        // axes, the frames and the break limits keep their values.
        joint->saveToDesc(desc);
        if (request.kind == 0) {
            setRotation(desc, request.axis, rotationMotion(request.enabled, request.low, request.high), request.low,
                        request.high);
        } else {
            // The linear limit is shared by the three axes, so it matters whether another axis
            // still relies on it.
            bool otherLimited = false;
            for (int axis = 0; axis < 3; ++axis) {
                if (axis != request.axis && linearMotion(desc, axis) == NX_D6JOINT_MOTION_LIMITED)
                    otherLimited = true;
            }
            const NxD6JointMotion motion = translationMotion(request.enabled, request.low, request.high);
            linearMotion(desc, request.axis) = motion;
            if (motion == NX_D6JOINT_MOTION_LIMITED) {
                const float value = std::max(0.0f, (request.high - request.low) * 0.5f);
                // While another axis is limited, the shared value can only shrink: with 0.5 in
                // place, new bounds of -2 and 2 ask for 2 and 0.5 stays. With no other limited
                // axis, 2 replaces it.
                desc.linearLimit.value = otherLimited ? std::min(value, desc.linearLimit.value) : value;
            }
        }
        joint->loadFromDesc(desc);
    }

    std::vector<JointFrameRequest> frames;
    frames.swap(context.jointFrameRequestQueue_);
    for (const JointFrameRequest& request : frames) {
        NxD6Joint* joint = d6JointOf(context.joints_, request.jointId);
        // The request's actor is the side of the joint, 0 or 1, and indexes the two-element arrays
        // of the description.
        if (joint == nullptr || request.actor < 0 || request.actor > 1)
            continue;
        NxD6JointDesc desc;
        joint->saveToDesc(desc);
        NxActor* actor = desc.actor[request.actor];
        Entity* entity = EntityRegistry::getInstance().findEntity(request.nodeId);
        // A side attached to the world has no actor and keeps its frame. The kind bits are tested
        // before the static_cast below, as the id might belong to another kind of entity.
        if (actor == nullptr || entity == nullptr || (entity->getKindBits() & EntityKind::RAW_TRANSFORM_GROUP) == 0)
            continue;
        RawTransformGroup* frameNode = static_cast<RawTransformGroup*>(entity);
        // The actor's frame: its node's, or its pose when it has no node.
        Matrix4 actorWorld;
        // The cast holds only as long as an actor's userData is either null or its
        // RawTransformGroup.
        if (RawTransformGroup* actorNode = static_cast<RawTransformGroup*>(actor->userData))
            actorWorld = actorNode->getWorldMatrix();
        else
            actor->getGlobalPose().getColumnMajor44(actorWorld.data());
        Matrix4 inverse;
        // A matrix without an inverse, for instance one scaled to zero, gives no local frame, so
        // the joint keeps its old one.
        if (!MathUtil::invertAffine(actorWorld, inverse))
            continue;
        const Matrix4& world = frameNode->getWorldMatrix();
        Vector3 anchor;
        // Elements 12 to 14 are the node's world position. With an unrotated actor at (5, 0, 0)
        // and the node at (5, 3, 0), the local anchor is (0, 3, 0).
        MathUtil::transformPoint(inverse, Vector3(world.m[12], world.m[13], world.m[14]), anchor);
        // The node's x direction becomes the joint axis and its y direction the normal, both at
        // unit length before they are turned into the actor's space.
        const NxVec3 worldAxis = normalisedColumn(world, 0);
        const NxVec3 worldNormal = normalisedColumn(world, 1);
        Vector3 axis;
        Vector3 normal;
        MathUtil::rotateVector(inverse, Vector3(worldAxis.x, worldAxis.y, worldAxis.z), axis);
        MathUtil::rotateVector(inverse, Vector3(worldNormal.x, worldNormal.y, worldNormal.z), normal);
        // Only the chosen side is overwritten; the frame on the other body stays as it was.
        desc.localAnchor[request.actor] = NxVec3(anchor.x, anchor.y, anchor.z);
        desc.localAxis[request.actor] = NxVec3(axis.x, axis.y, axis.z);
        desc.localNormal[request.actor] = NxVec3(normal.x, normal.y, normal.z);
        joint->loadFromDesc(desc);
    }
}

void PhysicsJointObject::applyJointFrameQueue(ScenegraphPhysicsContext& context)
{
    // A new update requested during the loop goes into the emptied shared queue. removeJointObject
    // cannot reach this local copy, so no joint object still waiting in it may be destroyed before
    // the loop ends.
    std::vector<PhysicsJointObject*> queue;
    queue.swap(context.jointFrameQueue_);
    for (PhysicsJointObject* object : queue)
        object->applyJointFrames();
}
