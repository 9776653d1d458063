// Scene-file joints: finding the bodies around the joint node, the joint's
// frames, limits, drives and breaking, and re-anchoring joints to the world.
#include "physics/PhysicsJointObject.h"

#include "physics/PhysicsConvertUtil.h"
#include "physics/PhysicsHolder.h"
#include "physics/PhysicsRBObject.h"
#include "physics/PhysicsValueRange.h"
#include "physics/ScenegraphPhysicsContext.h"

#include "base/math/MathUtil.h"
#include "platform/physx/NxActor.h"
#include "platform/physx/NxD6Joint.h"
#include "platform/physx/NxScene.h"
#include "scenegraph/RawTransformGroup.h"
#include "scenegraph/TransformGroup.h"

#include <set>

namespace {

constexpr float DEGREES_TO_RADIANS = 0.017453292f;
constexpr float LIMIT_RESTITUTION = 0.5f;

// The objects bound to a context, so that a context going first can unbind them.
std::set<PhysicsJointObject*>& boundObjects()
{
    static std::set<PhysicsJointObject*> objects;
    return objects;
}

bool isTransformGroup(const Node* node)
{
    return node != nullptr && (node->getKindBits() & EntityKind::TRANSFORM_GROUP) != 0;
}

PhysicsRBObject* rigidBodyOf(RawTransformGroup* node)
{
    PhysicsObject* object = node != nullptr ? node->getPhysicsObject() : nullptr;
    return object != nullptr && object->isRigidBody() ? static_cast<PhysicsRBObject*>(object) : nullptr;
}

NxActor* actorOf(RawTransformGroup* node)
{
    PhysicsRBObject* body = rigidBodyOf(node);
    return body != nullptr ? body->actor_ : nullptr;
}

// Anchor (translation), axis (x column) and normal (y column) of a frame.
void setSide(NxD6JointDesc& desc, int side, const Matrix4& frame)
{
    const float* m = frame.data();
    desc.localAnchor[side] = NxVec3(m[12], m[13], m[14]);
    desc.localAxis[side] = NxVec3(m[0], m[1], m[2]);
    desc.localNormal[side] = NxVec3(m[4], m[5], m[6]);
}

Matrix4 inverseOf(const Matrix4& m)
{
    Matrix4 inverse;
    if (!MathUtil::invertAffine(m, inverse))
        MathUtil::setIdentity(inverse);
    return inverse;
}

}  // namespace

PhysicsJointObject::PhysicsJointObject(TransformGroup* node) : PhysicsObject(FLAG_JOINT, 0), node_(node)
{
}

PhysicsJointObject::~PhysicsJointObject()
{
    removeFromScene();
    node_ = nullptr;
}

PhysicsObject* PhysicsJointObject::clone(RawTransformGroup* node) const
{
    // Joint nodes are transform groups; any other owner gets an unbound
    // object that never finds its bodies.
    TransformGroup* group = isTransformGroup(node) ? static_cast<TransformGroup*>(node) : nullptr;
    PhysicsJointObject* copy = new PhysicsJointObject(group);
    copy->changed_ = flags_ | ALL_SETTING_BITS;
    copy->flags_ = (copy->flags_ | flags_) & ~FLAG_IN_SCENE;
    copy->projectionDistance_ = projectionDistance_;
    copy->projectionAngle_ = projectionAngle_;
    copy->driveForceLimit_ = driveForceLimit_;
    copy->driveSpring_ = driveSpring_;
    copy->driveDamping_ = driveDamping_;
    for (int axis = 0; axis < 3; ++axis) {
        copy->rotationLimited_[axis] = rotationLimited_[axis];
        copy->rotationMin_[axis] = rotationMin_[axis];
        copy->rotationMax_[axis] = rotationMax_[axis];
        copy->translationLimited_[axis] = translationLimited_[axis];
        copy->translationMin_[axis] = translationMin_[axis];
        copy->translationMax_[axis] = translationMax_[axis];
    }
    copy->breakForce_ = breakForce_;
    copy->breakTorque_ = breakTorque_;
    return copy;
}

void PhysicsJointObject::removeFromScene()
{
    PhysicsObject::removeFromScene();
    // An unbound object may still wait in the context's queues (its node
    // pending creation, a drive request): the context drops it all the same.
    ScenegraphPhysicsContext* context = context_ != nullptr ? context_ : PhysicsHolder::findPhysicsContext();
    if (context != nullptr) {
        context->indexSceneJoint(this, false);
        context->removeJointObject(this);
    }
    stopListening();
    boundObjects().erase(this);
    context_ = nullptr;
    joint_ = nullptr;
    framesPending_ = false;
}

void PhysicsJointObject::stopListening()
{
    if (listening_ && node_ != nullptr)
        node_->removeWorldTransformListener(this);
    listening_ = false;
}

void PhysicsJointObject::addToScene(ScenegraphPhysicsContext* context)
{
    context_ = context;
    changed_ = 0;
    if (context_ == nullptr || node_ == nullptr)
        return;
    boundObjects().insert(this);
    NxScene* scene = context_->getScene();
    if (scene == nullptr || joint_ != nullptr)
        return;
    checkSettings();

    // The first body: a rigid parent shape, else the first rigid sibling.
    RawTransformGroup* body0 = nullptr;
    bool parentBody = false;
    Node* parent = node_->getParent();
    if (parent != nullptr && (parent->getKindBits() & EntityKind::SHAPE) != 0 &&
        rigidBodyOf(static_cast<TransformGroup*>(parent)) != nullptr) {
        body0 = static_cast<TransformGroup*>(parent);
        parentBody = true;
    } else if (parent != nullptr) {
        for (Node* child : parent->getChildren()) {
            if (child == static_cast<Node*>(node_) || !isTransformGroup(child))
                continue;
            RawTransformGroup* sibling = static_cast<TransformGroup*>(child);
            if (rigidBodyOf(sibling) != nullptr) {
                body0 = sibling;
                break;
            }
        }
    }
    // The second body: the first rigid child of the joint node.
    RawTransformGroup* body1 = nullptr;
    for (Node* child : node_->getChildren()) {
        if (!isTransformGroup(child))
            continue;
        RawTransformGroup* group = static_cast<TransformGroup*>(child);
        if (rigidBodyOf(group) != nullptr) {
            body1 = group;
            break;
        }
    }
    if (body0 == nullptr && body1 == nullptr)
        return;

    node_->setNodeFlagBits(ScenegraphNode::FLAG_WORLD_MATRIX_DIRTY, true);
    const Matrix4 nodeWorld = node_->getWorldMatrix();
    Matrix4 frame0 = nodeWorld;
    if (parentBody) {
        frame0 = node_->getLocalMatrix();
    } else if (body0 != nullptr) {
        MathUtil::multiplyAffine(frame0, inverseOf(body0->getWorldMatrix()), nodeWorld);
    }
    const Matrix4 frame1 = body1 != nullptr ? inverseOf(body1->getLocalMatrix()) : nodeWorld;

    NxD6JointDesc desc;
    desc.name = node_->getName();
    desc.userData = node_;
    desc.actor[0] = actorOf(body0);
    desc.actor[1] = actorOf(body1);
    setSide(desc, 0, frame0);
    setSide(desc, 1, frame1);

    // Twist about x takes the bounds; the swings are symmetric about their
    // middle, half the range.
    if (rotationLimited_[0]) {
        if (rotationMin_[0] != rotationMax_[0]) {
            desc.twistMotion = NX_D6JOINT_MOTION_LIMITED;
            desc.twistLimit.low.value = rotationMin_[0] * DEGREES_TO_RADIANS;
            desc.twistLimit.high.value = rotationMax_[0] * DEGREES_TO_RADIANS;
            desc.twistLimit.low.restitution = LIMIT_RESTITUTION;
            desc.twistLimit.high.restitution = LIMIT_RESTITUTION;
        } else {
            desc.twistMotion = NX_D6JOINT_MOTION_LOCKED;
        }
    }
    NxD6JointMotion* swingMotions[2] = {&desc.swing1Motion, &desc.swing2Motion};
    NxJointLimitSoftDesc* swingLimits[2] = {&desc.swing1Limit, &desc.swing2Limit};
    for (int i = 0; i < 2; ++i) {
        const int axis = i + 1;
        if (!rotationLimited_[axis])
            continue;
        if (rotationMin_[axis] != rotationMax_[axis]) {
            *swingMotions[i] = NX_D6JOINT_MOTION_LIMITED;
            swingLimits[i]->value = (rotationMax_[axis] - rotationMin_[axis]) * 0.5f * DEGREES_TO_RADIANS;
            swingLimits[i]->restitution = LIMIT_RESTITUTION;
        } else {
            *swingMotions[i] = NX_D6JOINT_MOTION_LOCKED;
        }
    }
    // A limited translation axis is held in place; the bounds are not used.
    NxD6JointMotion* linearMotions[3] = {&desc.xMotion, &desc.yMotion, &desc.zMotion};
    for (int axis = 0; axis < 3; ++axis) {
        if (translationLimited_[axis])
            *linearMotions[axis] = NX_D6JOINT_MOTION_LOCKED;
    }
    if (flags_ & FLAG_PROJECTION) {
        desc.projectionMode = NX_JPM_POINT_MINDIST;
        desc.projectionDistance = projectionDistance_;
        desc.projectionAngle = projectionAngle_;
    }
    if (flags_ & FLAG_BREAKABLE) {
        desc.maxForce = breakForce_;
        desc.maxTorque = breakTorque_;
    }
    // The axis drives: x drives the twist, y and z the swing; a position
    // drive springs towards the drive orientation, otherwise the drive runs
    // at the drive velocity. Both use the node's drive settings.
    if (flags_ & AXIS_DRIVE_BITS) {
        NxJointDriveDesc drive;
        drive.driveType = (flags_ & FLAG_POSITION_DRIVE) ? NX_D6JOINT_DRIVE_POSITION : NX_D6JOINT_DRIVE_VELOCITY;
        drive.spring = driveSpring_;
        drive.damping = driveDamping_;
        drive.forceLimit = driveForceLimit_;
        if (flags_ & FLAG_X_AXIS_DRIVE)
            desc.twistDrive = drive;
        if (flags_ & (FLAG_Y_AXIS_DRIVE | FLAG_Z_AXIS_DRIVE))
            desc.swingDrive = drive;
    }

    NxJoint* joint = scene->createJoint(desc);
    joint_ = joint != nullptr ? joint->isD6Joint() : nullptr;
    if (joint_ == nullptr)
        return;
    context_->indexSceneJoint(this, true);
    if (flags_ & AXIS_DRIVE_BITS)
        joint_->setDriveOrientation(NxQuat());
    if ((body0 == nullptr || body1 == nullptr) && !listening_) {
        node_->addWorldTransformListener(this);
        listening_ = true;
    }
}

void PhysicsJointObject::onAction(Entity*, int, void* arg1, void*)
{
    if (ScenegraphNode::eventArg(arg1) == RawTransformGroup::physicsPoseUpdateArg)
        return;
    if (context_ == nullptr || framesPending_)
        return;
    // Marked first: without a running step the frames are applied at once,
    // which clears the mark again.
    framesPending_ = true;
    context_->requestJointFrameUpdate(this);
}

void PhysicsJointObject::applyJointFrames()
{
    framesPending_ = false;
    if (joint_ == nullptr || node_ == nullptr || joint_->getState() == NX_JS_BROKEN)
        return;
    NxD6JointDesc desc;
    joint_->saveToDesc(desc);
    // Only a side attached to the world follows the node.
    if (desc.actor[0] != nullptr && desc.actor[1] != nullptr)
        return;
    const int side = desc.actor[0] == nullptr ? 0 : 1;
    // Called from the world-transform event, the node has not yet marked
    // its cached world matrix stale.
    node_->setNodeFlagBits(ScenegraphNode::FLAG_WORLD_MATRIX_DIRTY, true);
    setSide(desc, side, node_->getWorldMatrix());
    joint_->loadFromDesc(desc);
}

void PhysicsJointObject::forgetContext(ScenegraphPhysicsContext* context)
{
    std::set<PhysicsJointObject*>& objects = boundObjects();
    for (auto it = objects.begin(); it != objects.end();) {
        PhysicsJointObject* object = *it;
        if (object->context_ != context) {
            ++it;
            continue;
        }
        object->stopListening();
        context->indexSceneJoint(object, false);
        object->context_ = nullptr;
        object->joint_ = nullptr;
        object->framesPending_ = false;
        it = objects.erase(it);
    }
}

void PhysicsJointObject::checkSettings()
{
    // Clamped in place, so each setting is logged once; one that is not a
    // finite number in range is replaced by the object's default (logged as
    // replaced: the joint is still made).
    const char* owner = node_ != nullptr ? node_->getName() : "";
    struct Row {
        PhysicsValueRange::Kind kind;
        float* value;
        float fallback;
    };
    const Row rows[] = {
        {PhysicsValueRange::POSITION, &projectionDistance_, 0.01f},
        {PhysicsValueRange::PROJECTION_ANGLE, &projectionAngle_, 0.01f},
        {PhysicsValueRange::FORCE_LIMIT, &driveForceLimit_, 100000.0f},
        {PhysicsValueRange::SPRING, &driveSpring_, 1.0f},
        {PhysicsValueRange::DAMPER, &driveDamping_, 0.01f},
        {PhysicsValueRange::BREAK_LIMIT, &breakForce_, 100000.0f},
        {PhysicsValueRange::BREAK_LIMIT, &breakTorque_, 100000.0f},
        {PhysicsValueRange::ANGLE_DEGREES, &rotationMin_[0], 0.0f},
        {PhysicsValueRange::ANGLE_DEGREES, &rotationMin_[1], 0.0f},
        {PhysicsValueRange::ANGLE_DEGREES, &rotationMin_[2], 0.0f},
        {PhysicsValueRange::ANGLE_DEGREES, &rotationMax_[0], 0.0f},
        {PhysicsValueRange::ANGLE_DEGREES, &rotationMax_[1], 0.0f},
        {PhysicsValueRange::ANGLE_DEGREES, &rotationMax_[2], 0.0f},
        {PhysicsValueRange::TRANSLATION, &translationMin_[0], 0.0f},
        {PhysicsValueRange::TRANSLATION, &translationMin_[1], 0.0f},
        {PhysicsValueRange::TRANSLATION, &translationMin_[2], 0.0f},
        {PhysicsValueRange::TRANSLATION, &translationMax_[0], 0.0f},
        {PhysicsValueRange::TRANSLATION, &translationMax_[1], 0.0f},
        {PhysicsValueRange::TRANSLATION, &translationMax_[2], 0.0f},
    };
    for (const Row& row : rows) {
        // The break limits only count for a breakable joint.
        if (row.kind == PhysicsValueRange::BREAK_LIMIT && !(flags_ & FLAG_BREAKABLE))
            continue;
        PhysicsValueRange::checkOrDefault(row.kind, *row.value, row.fallback, owner, "joint");
    }
}
