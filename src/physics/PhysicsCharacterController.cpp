// The capsule character controller of one node: creation from a queued
// request, the moves of each change pass, teleports and pushes.
#include "physics/PhysicsCharacterController.h"

#include "physics/PhysicsQueueRecords.h"
#include "physics/ScenegraphPhysicsContext.h"

#include "base/log/Log.h"
#include "base/math/MathUtil.h"
#include "base/util/Entity.h"
#include "platform/physx/NxActor.h"
#include "platform/physx/NxCapsuleController.h"
#include "platform/physx/NxControllerManager.h"
#include "platform/physx/NxShape.h"
#include "scenegraph/TransformGroup.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float DEGREES_TO_RADIANS = 0.017453292f;
constexpr float MOVE_MIN_DISTANCE = 0.000001f;
constexpr float MOVE_SHARPNESS = 0.4f;

// The character library works in world space, the node in its parent's:
// the capsule stands where the node is drawn, under any moved parent.
Vector3 worldPosition(TransformGroup* node)
{
    const Matrix4& world = node->getWorldMatrix();
    return Vector3(world.m[12], world.m[13], world.m[14]);
}

// The world point in the node's parent space; false when the parent's
// frame cannot be inverted (a zero scale), which leaves the node alone.
bool toParentSpace(TransformGroup* node, const Vector3& world, Vector3& local)
{
    Node* parent = node->getParent();
    if (!parent || !(parent->getKindBits() & EntityKind::RAW_TRANSFORM_GROUP)) {
        local = world;
        return true;
    }
    Matrix4 inverse;
    if (!MathUtil::invertAffine(static_cast<RawTransformGroup*>(parent)->getWorldMatrix(), inverse))
        return false;
    MathUtil::transformPoint(inverse, world, local);
    return true;
}

}  // namespace

PhysicsCharacterController::PhysicsCharacterController(ScenegraphPhysicsContext* context, int id,
                                                       TransformGroup* node)
    : context_(context), id_(id), node_(node)
{
    if (node_)
        node_->addListener(this);
}

PhysicsCharacterController::~PhysicsCharacterController()
{
    if (controller_ && manager_)
        manager_->releaseController(*controller_);
    controller_ = nullptr;
    stopListening();
    if (node_)
        node_->removeListener(this);
    node_ = nullptr;
}

bool PhysicsCharacterController::create(NxControllerManager* manager, NxScene* scene,
                                        const ControllerCreateRequest& request)
{
    if (!node_ || !manager || !scene)
        return false;
    NxCapsuleControllerDesc desc;
    desc.upDirection = NX_Y;
    desc.radius = request.radius;
    desc.height = request.height;
    desc.stepOffset = request.stepOffset;
    desc.skinWidth = request.skinWidth;
    // 90 degrees (and beyond) walks any slope: its cosine, a hair below 0 in
    // float, would have the character library refuse the controller.
    desc.slopeLimit = std::min(1.0f, std::max(0.0f, std::cos(request.slopeLimit * DEGREES_TO_RADIANS)));
    desc.callback = this;
    desc.interactionFlag = NXIF_INTERACTION_INCLUDE;
    desc.userData = this;
    desc.climbingMode = CLIMB_CONSTRAINED;
    node_->getTranslation();  // refreshes stale TRS
    const Vector3 position = worldPosition(node_);
    desc.position.set(position.x, position.y, position.z);

    NxController* controller = manager->createController(scene, desc);
    if (!controller) {
        Log::getInstance() << "Physics: createCCT failed for object " << node_->getName()
                           << ", the character controller was refused\n";
        return false;
    }
    manager_ = manager;
    controller_ = controller;

    if (NxActor* actor = controller_->getActor()) {
        actor->userData = static_cast<RawTransformGroup*>(node_);
        NxGroupsMask mask;
        mask.bits0 = request.groupsMask;
        NxShape* const* shapes = actor->getShapes();
        for (NxU32 i = 0; i < actor->getNbShapes(); ++i)
            shapes[i]->setGroupsMask(mask);
    }
    node_->addWorldTransformListener(this);
    listening_ = true;
    collisionFlags_ = 0;
    teleportPending_ = false;
    pushFactor_ = request.pushFactor / 1000.0f;
    return true;
}

void PhysicsCharacterController::stopListening()
{
    if (listening_ && node_)
        node_->removeWorldTransformListener(this);
    listening_ = false;
}

void PhysicsCharacterController::detach()
{
    if (controller_) {
        if (NxActor* actor = controller_->getActor())
            actor->userData = nullptr;
    }
}

void PhysicsCharacterController::queueMove(const Vector3& displacement, uint32_t groupsMask)
{
    ControllerMoveRequest move;
    move.displacement = displacement;
    move.groupsMask = groupsMask;
    moves_.push_back(move);
}

void PhysicsCharacterController::update(bool staticMeshCreated)
{
    NxActor* actor = controller_ ? controller_->getActor() : nullptr;
    if (controller_ && node_ && actor && actor->userData) {
        if (staticMeshCreated)
            controller_->reportSceneChanged();
        if (teleportPending_) {
            const Vector3 position = worldPosition(node_);
            controller_->setPosition(NxExtendedVec3(position.x, position.y, position.z));
        } else {
            const NxExtendedVec3& filtered = controller_->getFilteredPosition();
            const Vector3 world(static_cast<float>(filtered.x), static_cast<float>(filtered.y),
                                static_cast<float>(filtered.z));
            Vector3 local;
            // setTranslation rebuilds the local matrix; the world matrix is
            // refreshed so the node's subtree reads the new place at once.
            if (toParentSpace(node_, world, local))
                node_->setTranslation(local);
            node_->getWorldMatrix();
            for (const ControllerMoveRequest& move : moves_) {
                NxGroupsMask mask;
                mask.bits0 = move.groupsMask;
                NxU32 flags = 0;
                controller_->move(NxVec3(move.displacement.x, move.displacement.y, move.displacement.z),
                                  0xFFFFFFFFu, MOVE_MIN_DISTANCE, flags, MOVE_SHARPNESS, &mask);
                collisionFlags_ = flags;
            }
        }
    }
    moves_.clear();
    // The node moved by this pass itself is no move from outside.
    teleportPending_ = false;
}

NxControllerAction PhysicsCharacterController::onShapeHit(const NxControllerShapeHit& hit)
{
    if (!hit.shape || hit.dir.y != 0.0f)
        return NX_ACTION_NONE;
    NxActor& actor = hit.shape->getActor();
    if (!actor.isDynamic() || actor.readBodyFlag(NX_BF_KINEMATIC))
        return NX_ACTION_NONE;
    const float mass = actor.getMass();
    if (!(mass > 0.0f))
        return NX_ACTION_NONE;
    const float strength = pushFactor_ / mass * hit.length;
    const NxVec3 impulse(-hit.worldNormal.x * strength, -hit.worldNormal.y * strength,
                         -hit.worldNormal.z * strength);
    actor.addForceAtPos(impulse, hit.worldPos.toVec3(), NX_IMPULSE, true);
    return NX_ACTION_NONE;
}

NxControllerAction PhysicsCharacterController::onControllerHit(const NxControllersHit&)
{
    return NX_ACTION_NONE;
}

void PhysicsCharacterController::onAction(Entity* sender, int eventId, void*, void*)
{
    if (eventId == Entity::getDeletedEventId()) {
        if (sender != static_cast<Entity*>(node_))
            return;
        // The node's listener lists are already gone: only forget it.
        listening_ = false;
        node_ = nullptr;
        detach();
        if (context_)
            context_->removeCCT(id_);
        return;
    }
    if (eventId == ScenegraphNode::worldTransformEventId)
        teleportPending_ = true;
}
