// Spatial questions to the physics scene (ray casts, sphere and box
// overlaps) and the reports it sends back (triggers, contacts, broken
// joints), each translated from physics objects to scene nodes.
#include "physics/ScenegraphPhysicsContext.h"

#include "physics/IContactReport.h"
#include "physics/IJointBreakReport.h"
#include "physics/IPhysicsEntityReport.h"
#include "physics/IRaycastReport.h"
#include "physics/ITriggerReport.h"
#include "physics/PhysicsConvertUtil.h"

#include "base/math/MathUtil.h"
#include "base/util/EntityRegistry.h"
#include "platform/physx/NxActor.h"
#include "platform/physx/NxJoint.h"
#include "platform/physx/NxScene.h"
#include "platform/physx/NxShape.h"
#include "scenegraph/RawTransformGroup.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// Every actor's user data is its node, every shape's its shape node.
RawTransformGroup* actorNode(const NxActor* actor)
{
    return actor != nullptr ? static_cast<RawTransformGroup*>(actor->userData) : nullptr;
}

RawTransformGroup* shapeActorNode(const NxShape& shape)
{
    return actorNode(&shape.getActor());
}

// The shape bits the SDK fills for a hit: shape, impact point, distance.
constexpr NxU32 RAYCAST_HINTS = NX_RAYCAST_SHAPE | NX_RAYCAST_IMPACT | NX_RAYCAST_DISTANCE;
constexpr NxU32 ALL_GROUPS = 0xffffffff;

// A query's hits, taken down as node ids while the physics scene is walked
// and handed to the caller's report only once the walk is over: a report may
// run a script that deletes nodes, and with no simulation running their
// actors and shapes are released at once, under the walk's feet. Each id is
// looked up again before its report, so a node deleted by an earlier report
// is skipped.
struct CollectedHit {
    int nodeId;
    Vector3 point;
    float distance;
};

RawTransformGroup* liveNode(int id)
{
    Entity* entity = EntityRegistry::getInstance().findEntity(id);
    if (entity == nullptr || entity->isBeingDestroyed() ||
        (entity->getKindBits() & EntityKind::RAW_TRANSFORM_GROUP) == 0) {
        return nullptr;
    }
    return static_cast<RawTransformGroup*>(entity);
}

// Takes down every hit whose actor still has a node; the rest wait for
// their release without one and are no hit for anybody.
class RaycastCollector : public NxUserRaycastReport {
public:
    bool onHit(const NxRaycastHit& hit) override
    {
        RawTransformGroup* node = hit.shape != nullptr ? shapeActorNode(*hit.shape) : nullptr;
        if (node != nullptr) {
            hits_.push_back(CollectedHit{node->getId(), PhysicsConvertUtil::toVector3(hit.worldImpact), hit.distance});
        }
        return true;
    }

    std::vector<CollectedHit> hits_;
};

// The node of every overlapping shape, once per shape.
class OverlapCollector : public NxUserEntityReport<NxShape*> {
public:
    bool onEvent(NxU32 nbEntities, NxShape** entities) override
    {
        // Each batch is the query's whole answer so far: the last one counts.
        ids_.clear();
        for (NxU32 i = 0; i < nbEntities; ++i) {
            RawTransformGroup* node = entities[i] != nullptr ? shapeActorNode(*entities[i]) : nullptr;
            if (node != nullptr) {
                ids_.push_back(node->getId());
            }
        }
        return true;
    }

    std::vector<int> ids_;
};

// Hands the overlap's nodes to report; answers how many still existed.
int reportOverlap(const std::vector<int>& ids, IPhysicsEntityReport* report)
{
    int count = 0;
    for (int id : ids) {
        RawTransformGroup* node = liveNode(id);
        if (node == nullptr) {
            continue;  // deleted by an earlier report
        }
        ++count;
        if (report != nullptr) {
            report->onEvent(node);
        }
    }
    return count;
}

// The nearest hit whose actor still has a node.
class NearestNamedHit : public NxUserRaycastReport {
public:
    bool onHit(const NxRaycastHit& hit) override
    {
        if (hit.shape != nullptr && shapeActorNode(*hit.shape) != nullptr && (!found_ || hit.distance < best_.distance)) {
            best_ = hit;
            found_ = true;
        }
        return true;
    }
    bool found_ = false;
    NxRaycastHit best_;
};

bool isFinite(const Vector3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

}  // namespace

int ScenegraphPhysicsContext::raycast(const Vector3& origin, const Vector3& direction, IRaycastReport* report,
                                      float maxDistance, bool closestOnly)
{
    if (scene_ == nullptr) {
        return 0;
    }
    // A ray without a direction hits nothing; one with NaN or infinite
    // parts must not reach the broad phase.
    if (!isFinite(origin) || !isFinite(direction) || direction.lengthSquared() == 0.0f || std::isnan(maxDistance)) {
        return 0;
    }
    NxRay ray(PhysicsConvertUtil::toNxVec3(origin), PhysicsConvertUtil::toNxVec3(direction));
    if (closestOnly) {
        NxRaycastHit hit;
        NxShape* shape =
            scene_->raycastClosestShape(ray, NX_ALL_SHAPES, hit, ALL_GROUPS, maxDistance, RAYCAST_HINTS, nullptr,
                                        nullptr);
        if (shape == nullptr) {
            return 0;
        }
        if (shapeActorNode(*shape) == nullptr) {
            // The nearest is an actor whose node was deleted: the nearest
            // one that still has a node is the hit.
            NearestNamedHit nearest;
            scene_->raycastAllShapes(ray, nearest, NX_ALL_SHAPES, ALL_GROUPS, maxDistance, RAYCAST_HINTS, nullptr);
            if (!nearest.found_) {
                return 0;
            }
            hit = nearest.best_;
            shape = hit.shape;
        }
        if (report != nullptr) {
            report->onHit(shapeActorNode(*shape), PhysicsConvertUtil::toVector3(hit.worldImpact), hit.distance);
        }
        return 1;
    }
    RaycastCollector collector;
    scene_->raycastAllShapes(ray, collector, NX_ALL_SHAPES, ALL_GROUPS, maxDistance, RAYCAST_HINTS, nullptr);
    // The count is of the hits told, the one that stopped the cast included.
    int told = 0;
    for (const CollectedHit& hit : collector.hits_) {
        RawTransformGroup* node = liveNode(hit.nodeId);
        if (node == nullptr) {
            continue;  // deleted by an earlier report
        }
        ++told;
        if (report != nullptr && !report->onHit(node, hit.point, hit.distance)) {
            break;
        }
    }
    return told;
}

int ScenegraphPhysicsContext::overlapSphere(const Vector3& centre, float radius, IPhysicsEntityReport* report)
{
    if (scene_ == nullptr || !isFinite(centre) || !std::isfinite(radius)) {
        return 0;
    }
    OverlapCollector collector;
    NxSphere sphere(PhysicsConvertUtil::toNxVec3(centre), radius);
    scene_->overlapSphereShapes(sphere, NX_ALL_SHAPES, 0, nullptr, &collector, ALL_GROUPS, nullptr, false);
    return reportOverlap(collector.ids_, report);
}

int ScenegraphPhysicsContext::overlapBox(const Vector3& centre, const Vector3& halfExtents, const Vector3& rotation,
                                         IPhysicsEntityReport* report)
{
    if (scene_ == nullptr || !isFinite(centre) || !isFinite(halfExtents) || !isFinite(rotation)) {
        return 0;
    }
    // Rotated in place about its own z axis, then y, then x.
    Matrix4 orientation;
    MathUtil::rotateAxis(orientation, 2, rotation.z);
    MathUtil::rotateAxis(orientation, 1, rotation.y);
    MathUtil::rotateAxis(orientation, 0, rotation.x);
    NxBox box(PhysicsConvertUtil::toNxVec3(centre), PhysicsConvertUtil::toNxVec3(halfExtents),
              PhysicsConvertUtil::toNxMat34(orientation).M);
    OverlapCollector collector;
    scene_->overlapOBBShapes(box, NX_ALL_SHAPES, 0, nullptr, &collector, ALL_GROUPS, nullptr, false);
    return reportOverlap(collector.ids_, report);
}

void ScenegraphPhysicsContext::onTrigger(NxShape& triggerShape, NxShape& otherShape, unsigned int status)
{
    RawTransformGroup* triggerNode = shapeActorNode(triggerShape);
    NxActor& otherActor = otherShape.getActor();
    RawTransformGroup* otherNode = actorNode(&otherActor);
    // A body of one shape is its own node; in a compound the shape tells
    // which part touched.
    RawTransformGroup* otherShapeNode =
        otherActor.getNbShapes() == 1 ? otherNode : static_cast<RawTransformGroup*>(otherShape.userData);
    // Either side's node deleted during the step (its actor waits for its
    // release without one): the event names nothing that still exists.
    if (triggerNode == nullptr || otherNode == nullptr) {
        return;
    }
    if (otherShapeNode == nullptr) {
        otherShapeNode = otherNode;
    }
    unsigned int bits = status & (ITriggerReport::TRIGGER_ENTER | ITriggerReport::TRIGGER_LEAVE |
                                  ITriggerReport::TRIGGER_STAY);
    // By index: a listener may add another while being told.
    for (size_t i = 0; i < triggerReports_.size(); ++i) {
        triggerReports_[i]->onTrigger(triggerNode, otherNode, otherShapeNode, bits);
    }
}

void ScenegraphPhysicsContext::onContactNotify(NxContactPair& pair, unsigned int events)
{
    unsigned int flags = 0;
    if (events & NX_NOTIFY_ON_START_TOUCH) {
        flags |= IContactReport::CONTACT_START_TOUCH;
    }
    if (events & NX_NOTIFY_ON_END_TOUCH) {
        flags |= IContactReport::CONTACT_END_TOUCH;
    }
    if (events & NX_NOTIFY_ON_TOUCH) {
        flags |= IContactReport::CONTACT_TOUCH;
    }
    if (events & NX_NOTIFY_ON_START_TOUCH_FORCE_THRESHOLD) {
        flags |= IContactReport::CONTACT_START_TOUCH_FORCE_THRESHOLD;
    }
    if (events & NX_NOTIFY_ON_TOUCH_FORCE_THRESHOLD) {
        flags |= IContactReport::CONTACT_TOUCH_FORCE_THRESHOLD;
    }
    if (events & NX_NOTIFY_ON_END_TOUCH_FORCE_THRESHOLD) {
        flags |= IContactReport::CONTACT_END_TOUCH_FORCE_THRESHOLD;
    }
    RawTransformGroup* node0 = pair.isDeletedActor[0] ? nullptr : actorNode(pair.actors[0]);
    RawTransformGroup* node1 = pair.isDeletedActor[1] ? nullptr : actorNode(pair.actors[1]);
    if (node0 == nullptr || node1 == nullptr || flags == 0) {
        return;  // a node deleted during the step: nothing left to name
    }
    Vector3 normalForce = PhysicsConvertUtil::toVector3(pair.sumNormalForce);
    Vector3 frictionForce = PhysicsConvertUtil::toVector3(pair.sumFrictionForce);
    for (size_t i = 0; i < contactReports_.size(); ++i) {
        contactReports_[i]->onContact(node0, node1, flags, normalForce, frictionForce);
    }
}

bool ScenegraphPhysicsContext::onJointBreak(float breakingImpulse, NxJoint& joint)
{
    // A broken script joint frees its bodies completely: the pair it kept
    // from colliding collides again.
    const auto found = joints_.find(static_cast<int>(reinterpret_cast<intptr_t>(joint.userData)));
    if (found != joints_.end() && found->second == &joint && scene_ != nullptr) {
        NxActor* actor0 = nullptr;
        NxActor* actor1 = nullptr;
        joint.getActors(&actor0, &actor1);
        if (actor0 != nullptr && actor1 != nullptr)
            scene_->setActorPairFlags(*actor0, *actor1, 0);
    }
    if (jointBreakReport_ == nullptr) {
        return false;
    }
    // The context and its joint objects hold every joint and release it
    // themselves; a joint the layer released here would leave them holding a
    // freed one. The broken joint stays until its owner lets it go.
    jointBreakReport_->onJointBreak(joint.userData, breakingImpulse);
    return false;
}
