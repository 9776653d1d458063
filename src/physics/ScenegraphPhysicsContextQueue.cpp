// The physics context's change queues: the requests scripts and the scene
// graph make at any moment of the frame, and the change pass that applies
// them in a fixed order once the step's results are fetched.
#include "physics/ScenegraphPhysicsContext.h"

#include "physics/PhysicsConvertUtil.h"
#include "physics/PhysicsJointObject.h"
#include "physics/PhysicsManager.h"
#include "physics/PhysicsRBObject.h"
#include "physics/PhysicsValueRange.h"
#include "physics/PhysicsWheelShapeUtil.h"
#include "physics/PhysicsCharacterControllerUtil.h"

#include "base/log/Log.h"
#include "base/log/Profiler.h"
#include "base/math/MathUtil.h"
#include "base/util/EntityRegistry.h"
#include "platform/physx/NxActor.h"
#include "platform/physx/NxJoint.h"
#include "platform/physx/NxPhysicsSDK.h"
#include "platform/physx/NxScene.h"
#include "scenegraph/RawTransformGroup.h"
#include "scenegraph/renderer/DebugDraw.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int SECTION_DEBUG_RENDERING = 8;
constexpr int SECTION_CREATE_OBJECTS = 9;
constexpr int SECTION_UPDATE = 10;
constexpr int SECTION_REMOVE_OBJECTS = 11;

// Start touch, end touch, forces and the two touch force thresholds.
constexpr NxU32 CONTACT_REPORT_FLAGS = NX_NOTIFY_ON_START_TOUCH | NX_NOTIFY_ON_END_TOUCH | NX_NOTIFY_FORCES |
                                       NX_NOTIFY_ON_START_TOUCH_FORCE_THRESHOLD |
                                       NX_NOTIFY_ON_END_TOUCH_FORCE_THRESHOLD;
// The five flags are five single bits, 0x2 + 0x4 + 0x80 + 0x100 + 0x200 = 0x386. Adding or
// dropping a flag above, or an SDK header with other values, stops the build here until the number
// is changed too.
static_assert(CONTACT_REPORT_FLAGS == 0x386, "contact report flags");

PhysicsRBObject* rigidBodyOf(RawTransformGroup* node)
{
    // Null passes through as null, so callers can hand in the result of findNode or an actor's
    // user data unchecked. The isRigidBody test has to come before the static cast, since a node
    // may carry another kind of physics object, such as a joint.
    if (!node)
        return nullptr;
    PhysicsObject* object = node->getPhysicsObject();
    return object && object->isRigidBody() ? static_cast<PhysicsRBObject*>(object) : nullptr;
}

// The actor of a node's rigid body when it is simulated by forces (dynamic,
// not kinematic); null otherwise.
NxActor* dynamicActorOf(RawTransformGroup* node)
{
    PhysicsRBObject* body = rigidBodyOf(node);
    // A body can exist without an actor; requests for it then find nothing to act on and are
    // dropped by their callers.
    if (!body || !body->actor_)
        return nullptr;
    NxActor* actor = body->actor_;
    // isDynamic is asked first because body flags exist only on dynamic actors; the short circuit
    // keeps readBodyFlag away from static ones.
    return actor->isDynamic() && !actor->readBodyFlag(NX_BF_KINEMATIC) ? actor : nullptr;
}

// A request asked after its body's move that is still to be applied: the
// move places the actor later in the pass and would stop it.
template <typename Record>
bool askedAfterPendingMove(const Record& request, RawTransformGroup* node)
{
    // Serials order requests against moves. With a pending move of serial 7, a force of serial 9
    // answers true and waits until the move is done, while one of serial 5 answers false and is
    // applied at once, so the move overrides it as it would have in call order. Without a pending
    // move the answer is false whatever the serial.
    PhysicsRBObject* body = rigidBodyOf(node);
    return body && (body->flags_ & PhysicsObject::FLAG_POSE_UPDATE_PENDING) && request.serial > body->lastMoveSerial_;
}

void applyForce(NxActor* actor, const ForceRequest& request)
{
    // The mode decides how the step's length counts: over a step of 0.02 s a force of 10 changes
    // the momentum by 0.2, an impulse of 10 changes it by the full 10.
    const NxForceMode mode = request.mode == 1 ? NX_IMPULSE : NX_FORCE;
    const NxVec3 force = PhysicsConvertUtil::toNxVec3(request.force);
    const NxVec3 position = PhysicsConvertUtil::toNxVec3(request.position);
    // Only the point of application is local or global here; the SDK reads the force vector in
    // world axes in both calls. The last argument wakes a sleeping actor, which would otherwise
    // not respond.
    if (request.localPosition)
        actor->addForceAtLocalPos(force, position, mode, true);
    else
        actor->addForceAtPos(force, position, mode, true);
}

void applyVelocity(NxActor* actor, const VelocityRequest& request)
{
    // The velocity is replaced, not added to, so of several queued requests of the same kind for
    // one body the last one decides.
    if (request.linear)
        actor->setLinearVelocity(PhysicsConvertUtil::toNxVec3(request.velocity));
    else
        actor->setAngularVelocity(PhysicsConvertUtil::toNxVec3(request.velocity));
}

template <typename Record>
void eraseNodeRecords(std::vector<Record>& queue, int nodeId)
{
    // remove_if keeps the order of the records that stay, which matters because later requests in
    // a queue override earlier ones.
    queue.erase(std::remove_if(queue.begin(), queue.end(), [nodeId](const Record& r) { return r.nodeId == nodeId; }),
                queue.end());
}

template <typename Record>
void eraseJointRecords(std::vector<Record>& queue, int jointId)
{
    queue.erase(std::remove_if(queue.begin(), queue.end(), [jointId](const Record& r) { return r.jointId == jointId; }),
                queue.end());
}

template <typename Record>
void eraseWheelRecords(std::vector<Record>& queue, int wheelId)
{
    queue.erase(std::remove_if(queue.begin(), queue.end(), [wheelId](const Record& r) { return r.wheelId == wheelId; }),
                queue.end());
}

// Removes every (actor, id) pair of the id from a multimap.
void erasePairs(std::multimap<NxActor*, int>& pairs, int id)
{
    // The map is sorted by actor, not by id, so an id can only be found by walking all pairs.
    // erase returns the next pair, hence the step forward only when nothing was erased.
    for (auto it = pairs.begin(); it != pairs.end();) {
        if (it->second == id)
            it = pairs.erase(it);
        else
            ++it;
    }
}

}  // namespace

// ------------------------------------------------------------------ requests

RawTransformGroup* ScenegraphPhysicsContext::findNode(int nodeId)
{
    // Id 0 stands for no node and is answered without asking the registry.
    if (nodeId == 0)
        return nullptr;
    Entity* entity = EntityRegistry::getInstance().findEntity(nodeId);
    // The registry holds entities of other kinds too; the kind bit is what makes the cast below
    // valid. An id whose entity is gone gives null, and that is how requests for deleted nodes
    // drop out of the pass.
    if (!entity || !(entity->getKindBits() & EntityKind::RAW_TRANSFORM_GROUP))
        return nullptr;
    return static_cast<RawTransformGroup*>(entity);
}

void ScenegraphPhysicsContext::requestActorPoseUpdate(PhysicsRBObject* object)
{
    // An actor must not be moved while a step is running, so the object waits for
    // applyPoseUpdates; in parallel mode it waits even between steps. The queue holds bare
    // pointers, which is why removeRigidBodyObject has to strike the object from it.
    if (simulationRunning_ || parallelMode_)
        poseUpdateQueue_.push_back(object);
    else
        object->updateActorPose();
}

void ScenegraphPhysicsContext::enqueueAddForce(const Vector3& force, const Vector3& position, bool local,
                                               RawTransformGroup* node)
{
    if (!node)
        return;
    const char* reason = "the force or position is not a finite number";
    Vector3 checkedForce = force;
    Vector3 checkedPosition = position;
    // Both values must pass or nothing is queued. The checks work on the copies and the copies are
    // what is stored, so whatever check does to a value goes along with the request.
    if (!PhysicsValueRange::check(PhysicsValueRange::FORCE, checkedForce, node->getName(), "addForce", reason) ||
        !PhysicsValueRange::check(PhysicsValueRange::POSITION, checkedPosition, node->getName(), "addForce", reason))
        return;
    ForceRequest request;
    // The id is stored instead of the pointer, because the node may be deleted before the pass
    // runs; findNode then gives null and the request lapses.
    request.nodeId = node->getId();
    request.force = checkedForce;
    request.position = checkedPosition;
    request.localPosition = local;
    // The choice of position also chooses the mode: a local position makes the request an impulse
    // (1), a world position a force acting over the step (0).
    request.mode = local ? 1 : 0;
    // Taken at the moment of the call, so that askedAfterPendingMove can tell whether the force
    // was asked before or after the body's latest move.
    request.serial = nextRequestSerial();
    forceQueue_.push_back(request);
}

void ScenegraphPhysicsContext::enqueueSetVelocity(RawTransformGroup* node, const Vector3& velocity, bool linear)
{
    if (!node)
        return;
    Vector3 checked = velocity;
    // Linear and angular velocities are checked against separate ranges, and the script function
    // named in the message follows the same switch. A refused velocity leaves the body's current
    // one as it is.
    if (!PhysicsValueRange::check(linear ? PhysicsValueRange::LINEAR_VELOCITY : PhysicsValueRange::ANGULAR_VELOCITY,
                                  checked, node->getName(), linear ? "setLinearVelocity" : "setAngularVelocity",
                                  "the velocity is not a finite number"))
        return;
    VelocityRequest request;
    request.nodeId = node->getId();
    request.velocity = checked;
    request.linear = linear;
    request.serial = nextRequestSerial();
    velocityQueue_.push_back(request);
}

void ScenegraphPhysicsContext::enqueueContactReport(RawTransformGroup* node, bool enabled, float threshold)
{
    if (!node)
        return;
    ContactReportRequest request;
    request.nodeId = node->getId();
    // A threshold that is not a number would never be crossed: none at all.
    if (!std::isfinite(threshold))
        threshold = 0.0f;
    request.enabled = enabled;
    request.threshold = threshold;
    // These requests carry no serial: a move does not affect report settings, so the order within
    // the queue is enough and the last request for a node wins.
    contactReportQueue_.push_back(request);
}

void ScenegraphPhysicsContext::removeRigidBodyObject(PhysicsRBObject* object)
{
    if (!object)
        return;
    // From here the object is taken out of everything that refers to it before its actor goes:
    // first the queues, then joints and wheels, the actor last. A new container that holds the
    // object, its node id or its actor needs its own line in this method.
    boundRigidBodies_.erase(object);
    RawTransformGroup* node = object->node_;
    const int nodeId = node ? node->getId() : 0;
    // An entry left behind would make applyPoseUpdates call into an object that may no longer
    // exist.
    poseUpdateQueue_.erase(std::remove(poseUpdateQueue_.begin(), poseUpdateQueue_.end(), object),
                           poseUpdateQueue_.end());
    pendingNodes_.erase(std::remove(pendingNodes_.begin(), pendingNodes_.end(), node), pendingNodes_.end());
    pendingSubtreeNodes_.erase(std::remove(pendingSubtreeNodes_.begin(), pendingSubtreeNodes_.end(), node),
                               pendingSubtreeNodes_.end());
    eraseNodeRecords(contactReportQueue_, nodeId);
    eraseNodeRecords(forceQueue_, nodeId);
    eraseNodeRecords(velocityQueue_, nodeId);
    // The body's own requests of the other queues go as well: a rebuilt
    // object must not receive the wheels or joints of the old one.
    eraseNodeRecords(jointDriveQueue_, nodeId);
    eraseNodeRecords(wheelCreateQueue_, nodeId);
    eraseNodeRecords(wheelControlQueue_, nodeId);
    eraseNodeRecords(tireFunctionQueue_, nodeId);
    for (auto it = jointCreateQueue_.begin(); it != jointCreateQueue_.end();) {
        if (it->node0Id == nodeId || it->node1Id == nodeId)
            it = jointCreateQueue_.erase(it);
        else
            ++it;
    }

    NxActor* actor = object->actor_;
    // Without an actor there can be no joints or wheels listed under it, so clearing the queues
    // was all there was to do.
    if (!actor)
        return;

    // The ids are copied out first, since erasePairs below removes entries from the very map this
    // range walks.
    std::vector<int> jointIds;
    for (auto range = actorJoints_.equal_range(actor); range.first != range.second; ++range.first)
        jointIds.push_back(range.first->second);
    for (int id : jointIds) {
        erasePairs(actorJoints_, id);
        auto found = joints_.find(id);
        NxJoint* joint = found != joints_.end() ? found->second : nullptr;
        joints_.erase(id);
        // No longer in joints_: this only drops the joint's pending requests.
        removeJoint(id);
        // The joint goes with its body; left behind it would hold the other
        // body to the world.
        if (joint == nullptr)
            continue;
        // The SDK allows no release while a step is running, so the joint is parked for
        // releaseDeferred. Between steps it can go at once.
        if (simulationRunning_) {
            deferredJointReleases_.push_back(joint);
        } else if (scene_) {
            NxActor* actor0 = nullptr;
            NxActor* actor1 = nullptr;
            joint->getActors(&actor0, &actor1);
            if (actor0 && actor1)
                scene_->setActorPairFlags(*actor0, *actor1, 0);
            scene_->releaseJoint(*joint);
        }
    }

    // Only the records of the wheels are dropped here; a shape belongs to its actor and is
    // released with it. The ids are copied first for the same reason as with the joints.
    std::vector<int> wheelIds;
    for (auto range = actorWheels_.equal_range(actor); range.first != range.second; ++range.first)
        wheelIds.push_back(range.first->second);
    for (int id : wheelIds) {
        erasePairs(actorWheels_, id);
        wheelShapes_.erase(id);
        eraseWheelRecords(wheelControlQueue_, id);
        eraseWheelRecords(tireFunctionQueue_, id);
    }

    // The actor may live on until the end of the next pass. Clearing its user data now makes
    // reports, queries and writeActivePoses pass over it instead of reaching a deleted node.
    actor->userData = nullptr;
    if (simulationRunning_)
        deferredActorReleases_.push_back(actor);
    else if (scene_)
        scene_->releaseActor(*actor);
}

void ScenegraphPhysicsContext::removeJoint(int jointId)
{
    // Requests for the joint go in either case, including a creation not yet carried out; such a
    // joint never comes to exist and needs no release.
    eraseJointRecords(jointFrameRequestQueue_, jointId);
    eraseJointRecords(jointLimitQueue_, jointId);
    eraseJointRecords(jointCreateQueue_, jointId);
    // An existing joint stays in joints_ until releaseDeferred looks it up there at the end of the
    // pass. Asking twice queues the id twice, which does no harm: the second lookup finds nothing.
    if (joints_.count(jointId)) {
        erasePairs(actorJoints_, jointId);
        jointRemovalQueue_.push_back(jointId);
    }
}

// ---------------------------------------------------------------- the pass

void ScenegraphPhysicsContext::applyQueuedChanges()
{
    if (!scene_) {
        // Without a scene nothing can be applied; the requests must not pile up.
        for (PhysicsRBObject* object : poseUpdateQueue_)
            object->flags_ &= ~PhysicsObject::FLAG_POSE_UPDATE_PENDING;
        // The pending flag was cleared together with the entries. Left set, it would claim a move
        // that no queue holds any more, and forces and pose writes would go on making way for it.
        poseUpdateQueue_.clear();
        forceQueue_.clear();
        velocityQueue_.clear();
        forcesAfterMoves_.clear();
        velocitiesAfterMoves_.clear();
        contactReportQueue_.clear();
        return;
    }
    Profiler& profiler = Profiler::getInstance();

    profiler.startSection(SECTION_DEBUG_RENDERING);
    // The SDK is set to visualise on every pass while drawing is enabled, but switched off only
    // once: visualizationOn_ remembers that there is something to switch off.
    if (debugDraw_ && debugDraw_->isEnabled(DEBUG_DRAW_PHYSICS)) {
        if (sdk_)
            sdk_->setParameter(NX_VISUALIZATION_SCALE, 1.0f);
        visualizationOn_ = true;
        if (const NxDebugRenderable* renderable = scene_->getDebugRenderable())
            renderDebugLines(*renderable);
    } else if (visualizationOn_) {
        if (sdk_)
            sdk_->setParameter(NX_VISUALIZATION_SCALE, 0.0f);
        visualizationOn_ = false;
    }
    profiler.stopSection(SECTION_DEBUG_RENDERING);

    profiler.startSection(SECTION_CREATE_OBJECTS);
    // Created nodes may queue again (a rebuilt object adds its node), so the
    // list is taken first.
    std::vector<RawTransformGroup*> pending;
    // Nodes queued while this loop runs land in the emptied member list and are created in the
    // next pass.
    pending.swap(pendingNodes_);
    for (RawTransformGroup* node : pending) {
        PhysicsObject* object = node->getPhysicsObject();
        // The context stops listening to a node that carries neither a rigid body nor a joint; the
        // others keep it as their listener.
        if (!object || !(object->isRigidBody() || object->isJoint()))
            node->removeListener(this);
        createObjects(node);
    }
    // Those taken out of their pending subtree; the rest are in the scene
    // by now and are passed over.
    std::vector<RawTransformGroup*> members;
    members.swap(pendingSubtreeNodes_);
    for (RawTransformGroup* node : members)
        createObjects(node);
    // Wheels and joints attach to actors, so they can only be made after the loops above have
    // created the bodies.
    PhysicsWheelShapeUtil::createQueuedWheels(*this);
    PhysicsJointObject::applyJointCreations(*this);
    profiler.stopSection(SECTION_CREATE_OBJECTS);

    profiler.startSection(SECTION_UPDATE);
    // The order of these calls decides the result. Body changes and the step's poses come first,
    // then forces and velocities asked before a move, then the moves themselves, and last what was
    // asked after them.
    applyActorChanges();
    writeActivePoses();
    applyForces();
    applyVelocities();
    PhysicsJointObject::applyJointDrives(*this);
    // Wheel controls before joint limits and frames: the fixed order.
    PhysicsWheelShapeUtil::applyWheelControls(*this);
    PhysicsJointObject::applyJointLimitsAndFrames(*this);
    applyContactReports();
    PhysicsCharacterControllerUtil::applyControllerChanges(*this);
    applyPoseUpdates();
    // Has to follow applyPoseUpdates: a script that moves a body and then pushes it expects the
    // push to survive the move.
    applyRequestsAfterMoves();
    PhysicsJointObject::applyJointFrameQueue(*this);
    profiler.stopSection(SECTION_UPDATE);

    profiler.startSection(SECTION_REMOVE_OBJECTS);
    // Releases come last, so the steps above still find each joint that was marked for removal in
    // joints_. The step's results are already fetched, so the SDK accepts releases now.
    releaseDeferred();
    if (remoteDebuggerRequest_) {
        PhysicsManager::getInstance().connectRemoteDebugger();
        // One request gives one connection attempt, whatever comes of it.
        remoteDebuggerRequest_ = false;
    }
    profiler.stopSection(SECTION_REMOVE_OBJECTS);
}

void ScenegraphPhysicsContext::applyActorChanges()
{
    // The array is the scene's own and is walked in place, so applyChanges must not create or
    // release actors during this loop. Actors whose user data was cleared give a null body and are
    // skipped.
    const NxU32 count = scene_->getNbActors();
    NxActor** actors = scene_->getActors();
    for (NxU32 i = 0; i < count; ++i) {
        if (PhysicsRBObject* body = rigidBodyOf(static_cast<RawTransformGroup*>(actors[i]->userData)))
            body->applyChanges();
    }
}

void ScenegraphPhysicsContext::writeActivePoses()
{
    // Each fetched set of poses is written once. A second pass before the next fetch would
    // otherwise put old poses over nodes that have moved since.
    if (activeTransformsConsumed_)
        return;
    NxU32 count = 0;
    NxActiveTransform* transforms = scene_->getActiveTransforms(count);
    for (NxU32 i = 0; i < count && transforms; ++i) {
        const NxActiveTransform& entry = transforms[i];
        // The actor's user data as it is now, not the copy taken at the
        // fetch: a node deleted by a report callback of that same fetch has
        // already cleared it (its actor waits for release).
        RawTransformGroup* node = entry.actor ? static_cast<RawTransformGroup*>(entry.actor->userData) : nullptr;
        if (!node)
            continue;
        // A script moved the node meanwhile: its pose wins.
        PhysicsRBObject* body = rigidBodyOf(node);
        if (parallelMode_ && body && (body->flags_ & PhysicsObject::FLAG_POSE_UPDATE_PENDING))
            continue;
        // A kinematic actor is led by its node, so writing its pose back would let the follower
        // steer the leader.
        if (entry.actor->isDynamic() && entry.actor->readBodyFlag(NX_BF_KINEMATIC))
            continue;
        const Matrix4 world = PhysicsConvertUtil::toMatrix4(entry.actor2World);
        Node* parent = node->getParent();
        if (parent && (parent->getKindBits() & EntityKind::RAW_TRANSFORM_GROUP)) {
            Matrix4 inverse;
            // The actor's pose is in world space, the node stores its matrix relative to its
            // parent. With an unrotated parent at x = 10 and the actor at x = 13, the local x
            // becomes 3. A parent matrix without an inverse, such as one scaled to zero, leaves
            // the node where it was.
            if (!MathUtil::invertAffine(static_cast<RawTransformGroup*>(parent)->getWorldMatrix(), inverse))
                continue;
            Matrix4 local;
            MathUtil::multiplyAffine(local, inverse, world);
            node->setLocalMatrix(local, RawTransformGroup::physicsPoseUpdateArg);
        } else {
            node->setLocalMatrix(world, RawTransformGroup::physicsPoseUpdateArg);
        }
        // The body is told the world pose even when the node was given a local one.
        if (body)
            body->notePlacedPose(world);
    }
    activeTransformsConsumed_ = true;
}

void ScenegraphPhysicsContext::applyForces()
{
    for (const ForceRequest& request : forceQueue_) {
        RawTransformGroup* node = findNode(request.nodeId);
        NxActor* actor = dynamicActorOf(node);
        // Requests for nodes that are gone, static or kinematic are dropped, not kept for a later
        // pass.
        if (!actor)
            continue;
        // Held back, not applied: the move is still to come in applyPoseUpdates and would cancel
        // the effect.
        if (askedAfterPendingMove(request, node))
            forcesAfterMoves_.push_back(request);
        else
            applyForce(actor, request);
    }
    forceQueue_.clear();
}

void ScenegraphPhysicsContext::applyVelocities()
{
    for (const VelocityRequest& request : velocityQueue_) {
        RawTransformGroup* node = findNode(request.nodeId);
        NxActor* actor = dynamicActorOf(node);
        if (!actor)
            continue;
        // The same sorting as for forces, with a list of its own, so that held-back velocities
        // still follow held-back forces.
        if (askedAfterPendingMove(request, node))
            velocitiesAfterMoves_.push_back(request);
        else
            applyVelocity(actor, request);
    }
    velocityQueue_.clear();
}

void ScenegraphPhysicsContext::applyRequestsAfterMoves()
{
    // Looked up again: the nodes are named by id like every record.
    for (const ForceRequest& request : forcesAfterMoves_) {
        // The actor is fetched afresh, because the steps in between may have changed the body; one
        // that is no longer simulated by forces loses its request.
        if (NxActor* actor = dynamicActorOf(findNode(request.nodeId)))
            applyForce(actor, request);
    }
    forcesAfterMoves_.clear();
    for (const VelocityRequest& request : velocitiesAfterMoves_) {
        if (NxActor* actor = dynamicActorOf(findNode(request.nodeId)))
            applyVelocity(actor, request);
    }
    velocitiesAfterMoves_.clear();
}

void ScenegraphPhysicsContext::applyContactReports()
{
    for (const ContactReportRequest& request : contactReportQueue_) {
        // Enabling and disabling alike reach only bodies simulated by forces; for others the
        // request lapses.
        NxActor* actor = dynamicActorOf(findNode(request.nodeId));
        if (!actor)
            continue;
        if (request.enabled) {
            actor->setContactReportFlags(CONTACT_REPORT_FLAGS);
            actor->setContactReportThreshold(request.threshold);
        } else {
            // The threshold may keep its old value, since without flags nothing is reported;
            // enabling again sets both.
            actor->setContactReportFlags(0);
        }
    }
    contactReportQueue_.clear();
}

void ScenegraphPhysicsContext::applyPoseUpdates()
{
    // A pose update may queue nothing new (no simulation runs here), but
    // take the list first all the same.
    std::vector<PhysicsRBObject*> queue;
    queue.swap(poseUpdateQueue_);
    for (PhysicsRBObject* object : queue)
        object->updateActorPose();
}

void ScenegraphPhysicsContext::releaseDeferred()
{
    for (int id : jointRemovalQueue_) {
        auto it = joints_.find(id);
        // The joint may have gone already, through a second request for the same id or together
        // with one of its bodies.
        if (it == joints_.end())
            continue;
        NxJoint* joint = it->second;
        NxActor* actor0 = nullptr;
        NxActor* actor1 = nullptr;
        joint->getActors(&actor0, &actor1);
        // Clears the pair's flags, so two bodies the joint kept from colliding collide again. It
        // has to happen before the release, as the joint is what names the two actors.
        if (actor0 && actor1)
            scene_->setActorPairFlags(*actor0, *actor1, 0);
        scene_->releaseJoint(*joint);
        joints_.erase(it);
    }
    jointRemovalQueue_.clear();
    // Joints go before actors, because a joint still refers to the actors it connects. These
    // joints were taken out of joints_ when they were parked, so the loop above cannot have
    // released them as well.
    for (NxJoint* joint : deferredJointReleases_)
        scene_->releaseJoint(*joint);
    deferredJointReleases_.clear();
    for (NxActor* actor : deferredActorReleases_)
        scene_->releaseActor(*actor);
    deferredActorReleases_.clear();
}

void ScenegraphPhysicsContext::renderDebugLines(const NxDebugRenderable& renderable)
{
    const NxU32 count = renderable.getNbLines();
    const NxDebugLine* lines = renderable.getLines();
    // The switch is asked again before each line, so drawing ends as soon as it is turned off.
    for (NxU32 i = 0; i < count && debugDraw_ && debugDraw_->isEnabled(DEBUG_DRAW_PHYSICS); ++i) {
        const NxU32 colour = lines[i].color;
        // Red, green and blue sit in bits 16 to 23, 8 to 15 and 0 to 7: 0xff8000 gives 1.0, 128 /
        // 255 = about 0.502 and 0.0. The top byte is ignored and the line drawn opaque.
        const float rgba[4] = {static_cast<float>((colour >> 16) & 0xff) / 255.0f,
                               static_cast<float>((colour >> 8) & 0xff) / 255.0f,
                               static_cast<float>(colour & 0xff) / 255.0f, 1.0f};
        debugDraw_->addLine(PhysicsConvertUtil::toVector3(lines[i].p0), rgba,
                            PhysicsConvertUtil::toVector3(lines[i].p1), rgba);
    }
}
