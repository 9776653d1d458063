// Rigid-body objects: binding to the actor, following the node, pushing
// setting changes, and the script-facing kind and mass changes.
#include "physics/PhysicsRBObject.h"

#include "physics/PhysicsConvertUtil.h"
#include "physics/PhysicsHolder.h"
#include "physics/PhysicsValueRange.h"
#include "physics/ScenegraphPhysicsContext.h"

#include "base/log/Log.h"
#include "base/math/MathUtil.h"
#include "platform/physx/NxActor.h"
#include "platform/physx/NxMaterial.h"
#include "platform/physx/NxScene.h"
#include "platform/physx/NxShape.h"
#include "scenegraph/RawTransformGroup.h"
#include "scenegraph/TransformGroup.h"

#include <cmath>

namespace {

// The settings a clone marks changed (density is copied unmarked: the clone
// has no actor whose mass it would have to correct).
constexpr unsigned int CLONE_CHANGED_SETTINGS =
    PhysicsRBObject::CHANGED_COLLISION_MASK | PhysicsRBObject::CHANGED_RESTITUTION |
    PhysicsRBObject::CHANGED_STATIC_FRICTION | PhysicsRBObject::CHANGED_DYNAMIC_FRICTION |
    PhysicsRBObject::CHANGED_SKIN_WIDTH | PhysicsRBObject::CHANGED_SOLVER_ITERATIONS;

unsigned int kindBit(int kind)
{
    switch (kind) {
    case PhysicsRBObject::KIND_STATIC:
        return PhysicsObject::FLAG_STATIC;
    case PhysicsRBObject::KIND_DYNAMIC:
        return PhysicsObject::FLAG_DYNAMIC;
    case PhysicsRBObject::KIND_KINEMATIC:
        return PhysicsObject::FLAG_KINEMATIC;
    default:
        return 0;
    }
}

int kindOf(unsigned int flags)
{
    if (flags & PhysicsObject::FLAG_STATIC)
        return PhysicsRBObject::KIND_STATIC;
    if (flags & PhysicsObject::FLAG_DYNAMIC)
        return PhysicsRBObject::KIND_DYNAMIC;
    if (flags & PhysicsObject::FLAG_KINEMATIC)
        return PhysicsRBObject::KIND_KINEMATIC;
    return PhysicsRBObject::KIND_NONE;
}

bool isKinematicActor(NxActor* actor)
{
    return actor->isDynamic() && actor->readBodyFlag(NX_BF_KINEMATIC);
}

// The node's scale: a transform group's own, a raw node's local columns.
Vector3 nodeScale(RawTransformGroup* node)
{
    if (node->getKindBits() & EntityKind::TRANSFORM_GROUP)
        return static_cast<TransformGroup*>(node)->getScale();
    Vector3 scale;
    MathUtil::getScale(node->getLocalMatrix(), scale);
    return scale;
}

bool isUnitScale(const Vector3& scale)
{
    for (int i = 0; i < 3; ++i) {
        if (std::fabs(scale[i] - 1.0f) > 0.00001f)
            return false;
    }
    return true;
}

// The same pose within float rounding: a node below an identity parent, or
// one whose transform was written from the actor's, comes back a few units
// in the last place apart (more for positions kilometres out).
bool samePose(const Matrix4& a, const Matrix4& b)
{
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 3; ++row) {
            const float x = a.at(row, column);
            const float y = b.at(row, column);
            const float scale = column == 3 ? std::fmax(1.0f, std::fmax(std::fabs(x), std::fabs(y))) : 1.0f;
            if (!(std::fabs(x - y) <= 1.0e-5f * scale))
                return false;
        }
    }
    return true;
}

}  // namespace

PhysicsRBObject::PhysicsRBObject(RawTransformGroup* node)
    : PhysicsObject(DEFAULT_FLAGS, 0), node_(node)
{
}

PhysicsRBObject::~PhysicsRBObject()
{
    removeFromScene();
    node_ = nullptr;
}

PhysicsObject* PhysicsRBObject::clone(RawTransformGroup* node) const
{
    PhysicsRBObject* copy = new PhysicsRBObject(node);
    copy->changed_ = flags_ | FLAG_IN_SCENE | CLONE_CHANGED_SETTINGS;
    // A pending pose update belongs to this object's queue entry, not the
    // copy's: carried over it would block every pose update of the copy.
    copy->flags_ = (DEFAULT_FLAGS | flags_) & ~(FLAG_IN_SCENE | FLAG_CENTRE_OF_MASS_KNOWN | FLAG_POSE_UPDATE_PENDING);
    copy->collisionMask_ = collisionMask_;
    copy->restitution_ = restitution_;
    copy->staticFriction_ = staticFriction_;
    copy->dynamicFriction_ = dynamicFriction_;
    copy->skinWidth_ = skinWidth_;
    copy->density_ = density_;
    copy->centreOfMass_ = centreOfMass_;
    copy->solverIterationCount_ = solverIterationCount_;
    copy->requestedMass_ = requestedMass_;
    if (flags_ & FLAG_CENTRE_OF_MASS_KNOWN) {
        copy->flags_ |= FLAG_CENTRE_OF_MASS_KNOWN;
        copy->changed_ |= CHANGED_CENTRE_OF_MASS;
    }
    return copy;
}

void PhysicsRBObject::removeFromScene()
{
    PhysicsObject::removeFromScene();
    stopListening();
    if (context_)
        context_->removeRigidBodyObject(this);
    context_ = nullptr;
    actor_ = nullptr;
    placedPoseKnown_ = false;
}

void PhysicsRBObject::addToScene(ScenegraphPhysicsContext* context, NxActor* actor)
{
    context_ = context;
    actor_ = actor;
    placedPoseKnown_ = actor_ != nullptr;
    if (actor_)
        placedPose_ = PhysicsConvertUtil::toMatrix4(actor_->getGlobalPose());
    if (context_)
        context_->registerRigidBody(this);
    if (!listening_ && node_) {
        node_->addWorldTransformListener(this);
        listening_ = true;
    }
    if (actor_ && (flags_ & FLAG_DYNAMIC) && !(flags_ & FLAG_CENTRE_OF_MASS_KNOWN)) {
        centreOfMass_ = PhysicsConvertUtil::toVector3(actor_->getCMassLocalPosition());
        flags_ |= FLAG_CENTRE_OF_MASS_KNOWN;
    }
    // A mass asked for before the actor existed: applied by the next pass.
    if (actor_ && requestedMass_ > 0.0f) {
        scaleDensityTo(requestedMass_, actor_->getMass());
        requestedMass_ = 0.0f;
    }
}

void PhysicsRBObject::notePlacedPose(const Matrix4& pose)
{
    placedPose_ = pose;
    placedPoseKnown_ = true;
}

void PhysicsRBObject::stopListening()
{
    if (listening_ && node_)
        node_->removeWorldTransformListener(this);
    listening_ = false;
}

void PhysicsRBObject::onAction(Entity*, int, void* arg1, void*)
{
    if (!context_)
        return;
    // A body's node moved because its actor moved: not a move to push back.
    // Kinematic bodies still follow, as they may hang below a dynamic one.
    if (ScenegraphNode::eventArg(arg1) == RawTransformGroup::physicsPoseUpdateArg && !(flags_ & FLAG_KINEMATIC))
        return;
    // Every move counts, the coalesced ones too: a velocity asked between
    // two moves is still stopped by the second.
    lastMoveSerial_ = context_->nextRequestSerial();
    if (flags_ & FLAG_POSE_UPDATE_PENDING)
        return;
    flags_ |= FLAG_POSE_UPDATE_PENDING;
    context_->requestActorPoseUpdate(this);
}

void PhysicsRBObject::updateActorPose()
{
    if (!actor_ || !node_) {
        flags_ &= ~FLAG_POSE_UPDATE_PENDING;
        return;
    }
    if (node_->getKindBits() & EntityKind::TRANSFORM_GROUP) {
        TransformGroup* group = static_cast<TransformGroup*>(node_);
        if (group->isTRSStale())
            group->updateTRSFromMatrix();
    }
    // Called at once from the node's world-transform event, the node has
    // told its listeners before marking its cached world matrix stale:
    // without the recompute an immediate update would place the actor at the
    // node's previous pose.
    node_->setNodeFlagBits(ScenegraphNode::FLAG_WORLD_MATRIX_DIRTY, true);
    Matrix4 pose = node_->getWorldMatrix();
    if (!isUnitScale(nodeScale(node_))) {
        Matrix4 unscaled;
        MathUtil::removeScale(unscaled, pose);
        pose = unscaled;
    }
    const NxMat34 nxPose = PhysicsConvertUtil::toNxMat34(pose);
    if (isKinematicActor(actor_)) {
        actor_->moveGlobalPose(nxPose);
    } else if (placedPoseKnown_ && samePose(pose, placedPose_)) {
        // Not moved after all: the body keeps its motion (and a velocity
        // asked for it before the event).
    } else {
        if (actor_->isDynamic()) {
            actor_->setLinearVelocity(NxVec3(0.0f, 0.0f, 0.0f));
            actor_->setAngularVelocity(NxVec3(0.0f, 0.0f, 0.0f));
        }
        actor_->setGlobalPose(nxPose);
        notePlacedPose(pose);
    }
    flags_ &= ~FLAG_POSE_UPDATE_PENDING;
}

void PhysicsRBObject::applyChanges()
{
    if (changed_ == 0)
        return;
    checkSettings();
    if (changed_ & KIND_BITS) {
        if (flags_ & FLAG_STATIC)
            flags_ &= ~(FLAG_DYNAMIC | FLAG_KINEMATIC);
        else if (flags_ & FLAG_DYNAMIC)
            flags_ &= ~FLAG_KINEMATIC;
    }
    if (!actor_) {
        changed_ = 0;
        return;
    }
    if (changed_ & FLAG_COLLISION) {
        if (flags_ & FLAG_COLLISION)
            actor_->clearActorFlag(NX_AF_DISABLE_COLLISION);
        else
            actor_->raiseActorFlag(NX_AF_DISABLE_COLLISION);
    }
    if (actor_->isDynamic()) {
        if (changed_ & (FLAG_DYNAMIC | FLAG_KINEMATIC)) {
            if (flags_ & FLAG_DYNAMIC)
                actor_->clearBodyFlag(NX_BF_KINEMATIC);
            else if (flags_ & FLAG_KINEMATIC)
                actor_->raiseBodyFlag(NX_BF_KINEMATIC);
        }
        if (changed_ & CHANGED_SOLVER_ITERATIONS)
            actor_->setSolverIterationCount(solverIterationCount_);
        if (changed_ & CHANGED_DENSITY)
            actor_->updateMassFromShapes(density_, 0.0f);
        if (changed_ & CHANGED_CENTRE_OF_MASS)
            actor_->setCMassOffsetLocalPosition(PhysicsConvertUtil::toNxVec3(centreOfMass_));
    }
    NxScene& scene = actor_->getScene();
    const unsigned int shapeCount = actor_->getNbShapes();
    NxShape* const* shapes = actor_->getShapes();
    for (unsigned int i = 0; i < shapeCount; ++i) {
        NxShape* shape = shapes[i];
        NxMaterial* material = scene.getMaterialFromIndex(shape->getMaterial());
        if (material) {
            if (changed_ & CHANGED_RESTITUTION)
                material->setRestitution(restitution_);
            if (changed_ & CHANGED_STATIC_FRICTION)
                material->setStaticFriction(staticFriction_);
            if (changed_ & CHANGED_DYNAMIC_FRICTION)
                material->setDynamicFriction(dynamicFriction_);
        }
        if (changed_ & CHANGED_SKIN_WIDTH)
            shape->setSkinWidth(skinWidth_);
        if (changed_ & FLAG_TRIGGER)
            shape->setFlag(NX_TRIGGER_ENABLE, (flags_ & FLAG_TRIGGER) != 0);
        if (changed_ & CHANGED_COLLISION_MASK) {
            NxGroupsMask mask;
            mask.bits0 = collisionMask_;
            mask.bits1 = 0;
            mask.bits2 = 0;
            mask.bits3 = 0;
            shape->setGroupsMask(mask);
        }
    }
    changed_ = 0;
}

Vector3 PhysicsRBObject::getLinearVelocity() const
{
    if (!actor_ || !actor_->isDynamic())
        return Vector3();
    return PhysicsConvertUtil::toVector3(actor_->getLinearVelocity());
}

Vector3 PhysicsRBObject::getAngularVelocity() const
{
    if (!actor_ || !actor_->isDynamic())
        return Vector3();
    return PhysicsConvertUtil::toVector3(actor_->getAngularVelocity());
}

float PhysicsRBObject::getMass() const
{
    return actor_ ? actor_->getMass() : 0.0f;
}

int PhysicsRBObject::getKind() const
{
    return kindOf(flags_);
}

void PhysicsRBObject::setCollisionMask(uint32_t mask)
{
    collisionMask_ = mask;
    changed_ |= CHANGED_COLLISION_MASK;
}

void PhysicsRBObject::setCentreOfMass(const Vector3& centre)
{
    Vector3 checked = centre;
    if (!PhysicsValueRange::check(PhysicsValueRange::POSITION, checked, node_ ? node_->getName() : "",
                                  "setCenterOfMass", "the centre is not a finite number"))
        return;
    centreOfMass_ = checked;
    flags_ |= FLAG_CENTRE_OF_MASS_KNOWN;
    changed_ |= CHANGED_CENTRE_OF_MASS;
}

void PhysicsRBObject::setSolverIterationCount(uint32_t count)
{
    solverIterationCount_ = count;
    changed_ |= CHANGED_SOLVER_ITERATIONS;
}

int PhysicsRBObject::setRigidBodyType(int kind, RawTransformGroup* node)
{
    if (!node)
        return KIND_NONE;
    if (kind < KIND_NONE || kind > KIND_KINEMATIC)
        kind = KIND_NONE;
    PhysicsObject* object = node->getPhysicsObject();
    const bool rigid = object && object->isRigidBody();

    if (kind != KIND_NONE) {
        if (!rigid) {
            createObject(kind, node);
            return KIND_NONE;
        }
        const int previous = kindOf(object->flags_);
        object->flags_ = (object->flags_ & ~KIND_BITS) | kindBit(kind);
        object->changed_ |= KIND_BITS;
        const bool rebuild = (kind == KIND_STATIC && previous != KIND_STATIC) ||
                             (kind != KIND_STATIC && previous == KIND_STATIC) || previous == KIND_NONE;
        if (rebuild)
            recreateObject(node);
        return previous;
    }

    if (!rigid)
        return KIND_NONE;
    const int previous = kindOf(object->flags_);
    PhysicsObject* copy = object->clone(node);
    copy->flags_ &= ~KIND_BITS;
    copy->changed_ |= KIND_BITS;
    // Deleting the old object releases its actor; the node stays out of
    // physics until its type is set again.
    node->setPhysicsObject(copy);
    return previous == KIND_STATIC ? KIND_STATIC : (previous == KIND_DYNAMIC ? KIND_DYNAMIC : KIND_KINEMATIC);
}

void PhysicsRBObject::recreateObject(RawTransformGroup* node)
{
    PhysicsObject* copy = node->getPhysicsObject()->clone(node);
    node->setPhysicsObject(copy);
    if (ScenegraphPhysicsContext* context = PhysicsHolder::getPhysicsContext())
        context->addNode(node);
}

void PhysicsRBObject::createObject(int kind, RawTransformGroup* node)
{
    PhysicsObject* old = node->getPhysicsObject();
    const unsigned int oldFlags = old ? old->flags_ : 0;
    const unsigned int bit = kindBit(kind);
    PhysicsRBObject* object = new PhysicsRBObject(node);
    // A plain object walked by an earlier addNode carries the in-scene bit;
    // kept, it would make the addNode below skip the node and build nothing.
    object->flags_ = (bit | oldFlags | DEFAULT_FLAGS) & ~FLAG_IN_SCENE;
    object->flags_ = (object->flags_ & ~KIND_BITS) | bit;
    object->changed_ = KIND_BITS | oldFlags | bit;
    node->setPhysicsObject(object);
    if (ScenegraphPhysicsContext* context = PhysicsHolder::getPhysicsContext())
        context->addNode(node);
}

float PhysicsRBObject::setMass(RawTransformGroup* node, float mass)
{
    if (!node)
        return 0.0f;
    PhysicsObject* base = node->getPhysicsObject();
    if (!base || !base->isRigidBody() || (base->flags_ & FLAG_STATIC))
        return 0.0f;
    if (!PhysicsValueRange::check(PhysicsValueRange::MASS, mass, node->getName(), "setMass",
                                  "the mass must be a positive finite number"))
        return 0.0f;
    PhysicsRBObject* object = static_cast<PhysicsRBObject*>(base);
    if (!object->actor_) {
        // The actor is still to be built (its creation is queued): the
        // density follows the mass once the shapes are known.
        object->requestedMass_ = mass;
        return 0.0f;
    }
    const float previous = object->actor_->getMass();
    object->scaleDensityTo(mass, previous);
    return previous;
}

void PhysicsRBObject::scaleDensityTo(float mass, float currentMass)
{
    // Without a current mass (no solid shape) there is no density that
    // maps onto the requested mass: leave it.
    if (!(currentMass > 0.0f) || !(density_ > 0.0f))
        return;
    float density = mass / (currentMass / density_);
    if (!PhysicsValueRange::check(PhysicsValueRange::DENSITY, density, node_ ? node_->getName() : "", "setMass"))
        return;
    density_ = density;
    changed_ |= CHANGED_DENSITY;
}

void PhysicsRBObject::checkSettings()
{
    // Each value is clamped in place, so a setting is logged once however
    // often the object is read (clones copy the checked values).
    const char* owner = node_ ? node_->getName() : "";
    struct Row {
        PhysicsValueRange::Kind kind;
        float* value;
        float fallback;
    };
    const Row rows[] = {
        {PhysicsValueRange::DENSITY, &density_, 1.0f},
        {PhysicsValueRange::RESTITUTION, &restitution_, 0.0f},
        {PhysicsValueRange::FRICTION, &staticFriction_, 0.5f},
        {PhysicsValueRange::FRICTION, &dynamicFriction_, 0.5f},
        {PhysicsValueRange::SKIN_WIDTH, &skinWidth_, 0.01f},
    };
    for (const Row& row : rows) {
        if (!PhysicsValueRange::check(row.kind, *row.value, owner, "rigid body"))
            *row.value = row.fallback;
    }
    float iterations = static_cast<float>(solverIterationCount_);
    if (!PhysicsValueRange::check(PhysicsValueRange::SOLVER_ITERATIONS, iterations, owner, "rigid body"))
        iterations = 4.0f;
    solverIterationCount_ = static_cast<uint32_t>(iterations);
}
