// D6 joints: frames, motions, limits, drives and breaking.
#include "platform/physx/BulletD6Joint.h"

#include "platform/physx/BulletActor.h"
#include "platform/physx/BulletMathUtil.h"
#include "platform/physx/BulletPhysicsSDK.h"
#include "platform/physx/BulletScene.h"

#include <BulletDynamics/ConstraintSolver/btGeneric6DofSpring2Constraint.h>
#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <algorithm>
#include <cmath>

namespace {

// Bullet's 6-dof constraint measures its angles the other way round about
// each axis than the joint does (the right-hand rule about the joint axis,
// from the first actor's frame to the second's): angular limits and drive
// velocities change sign on the way in. Drive targets need no sign: they
// are read as the constraint reads its angles (constraintAngles).
const btScalar kAngularSense = -1.0f;

// Bullet's 6-dof constraint measures the rotation as three Euler angles, of
// which the middle one cannot pass 90 degrees: that axis is limited to just
// under it, the other two take half a turn either way.
const float kMaxMiddleAngle = 0.5f * NX_PI - 0.01f;

// Euler angles of a relative rotation (the second frame's basis in the
// first's) as the constraint reads its own: the same decomposition, so a
// drive target read here is the angle the constraint measures when the
// bodies stand at the target, about combined axes too.
btVector3 constraintAngles(const btMatrix3x3& relative, RotateOrder order)
{
    btVector3 angles(0.0f, 0.0f, 0.0f);
    switch (order) {
    case RO_XZY:
        btGeneric6DofSpring2Constraint::matrixToEulerXZY(relative, angles);
        break;
    case RO_YXZ:
        btGeneric6DofSpring2Constraint::matrixToEulerYXZ(relative, angles);
        break;
    default:
        btGeneric6DofSpring2Constraint::matrixToEulerXYZ(relative, angles);
        break;
    }
    return angles;
}

// The decomposition whose middle angle is about the given joint axis.
RotateOrder orderWithMiddle(int axis)
{
    return axis == 0 ? RO_YXZ : axis == 2 ? RO_XZY : RO_XYZ;
}

}

bool BulletD6Joint::hasAngularPositionDrive() const
{
    bool slerp = (desc_.flags & NX_D6JOINT_SLERP_DRIVE) != 0;
    const NxJointDriveDesc* drives[2] = {slerp ? &desc_.slerpDrive : &desc_.twistDrive,
                                         slerp ? &desc_.slerpDrive : &desc_.swingDrive};
    for (const NxJointDriveDesc* drive : drives) {
        if ((drive->driveType & NX_D6JOINT_DRIVE_POSITION) != 0) {
            return true;
        }
    }
    return false;
}

int BulletD6Joint::middleAxis() const
{
    // The axis that turns least goes in the middle, where the angle stops
    // short of 90 degrees: a locked one, else a limited one, else a free one
    // that no drive turns. A drive about the middle axis would rock the
    // body to and fro at the bound instead of turning it (a turntable
    // about the joint's y axis). Ties keep y, the swing the 6-dof joint
    // bounds below 90 degrees anyway.
    const NxD6JointMotion motions[3] = {desc_.twistMotion, desc_.swing1Motion, desc_.swing2Motion};
    bool slerp = (desc_.flags & NX_D6JOINT_SLERP_DRIVE) != 0;
    const NxJointDriveDesc* drives[3] = {slerp ? &desc_.slerpDrive : &desc_.twistDrive,
                                         slerp ? &desc_.slerpDrive : &desc_.swingDrive,
                                         slerp ? &desc_.slerpDrive : &desc_.swingDrive};
    auto freedom = [&](int axis) {
        switch (motions[axis]) {
        case NX_D6JOINT_MOTION_LOCKED:
            return 0;
        case NX_D6JOINT_MOTION_LIMITED:
            return 1;
        default:
            break;
        }
        bool velocity = (drives[axis]->driveType & NX_D6JOINT_DRIVE_VELOCITY) != 0;
        if (!velocity) {
            return 2;
        }
        return desc_.driveAngularVelocity[axis] == 0.0f ? 3 : 4;
    };
    // A position drive turns the free axes to a target orientation, which
    // may need any of them past 90 degrees (a quarter turn and more about
    // y). Among the equally free axes, the middle goes to the one the
    // target keeps furthest from 90 degrees: for any rotation one of the
    // three decompositions keeps its middle angle within 45 degrees. The
    // target decides, not the pose the body starts from: near 90 degrees
    // the springs pull weakly and across each other, and a body that must
    // end there wobbles for seconds, where one that only starts there
    // leaves it at once.
    const bool steer = hasAngularPositionDrive();
    btMatrix3x3 target;
    if (steer) {
        target = btMatrix3x3(BulletMathUtil::toBt(desc_.driveOrientation));
    }
    auto lean = [&](int axis) { return std::fabs(constraintAngles(target, orderWithMiddle(axis))[axis]); };
    // Leans within this of each other are a tie: y keeps the middle.
    const btScalar leanTolerance = 0.01f;
    int middle = 1;
    for (int axis : {2, 0}) {
        int axisFreedom = freedom(axis);
        int middleFreedom = freedom(middle);
        if (axisFreedom < middleFreedom ||
            (steer && axisFreedom == middleFreedom && lean(axis) < lean(middle) - leanTolerance)) {
            middle = axis;
        }
    }
    // A script may set the same target every frame while the body turns:
    // the middle stays where it is while it is nearly as good (it remains
    // far from 90 degrees), rather than rebuilding the constraint to and
    // fro between two axes of about the same lean.
    const btScalar keepWithin = 0.2f;
    if (steer && middle != middleAxis_ && freedom(middleAxis_) == freedom(middle) &&
        lean(middleAxis_) <= lean(middle) + keepWithin) {
        middle = middleAxis_;
    }
    return middle;
}

BulletD6Joint* BulletD6Joint::create(BulletScene& scene, const NxD6JointDesc& desc)
{
    if (!desc.isValid() || (desc.actor[0] == nullptr && desc.actor[1] == nullptr)) {
        BulletPhysicsSDK::report(NXE_INVALID_PARAMETER, "createJoint: invalid joint description", __FILE__, __LINE__);
        return nullptr;
    }
    for (int i = 0; i < 2; ++i) {
        if (desc.actor[i] != nullptr && &desc.actor[i]->getScene() != &scene) {
            BulletPhysicsSDK::report(NXE_INVALID_PARAMETER, "createJoint: actor of another scene", __FILE__, __LINE__);
            return nullptr;
        }
    }
    return new BulletD6Joint(scene, desc);
}

BulletD6Joint::BulletD6Joint(BulletScene& scene, const NxD6JointDesc& desc) : scene_(scene), desc_(desc)
{
    userData = desc.userData;
    for (int i = 0; i < 2; ++i) {
        actors_[i] = static_cast<BulletActor*>(desc.actor[i]);
        if (actors_[i] != nullptr) {
            actors_[i]->addJoint(this);
        }
    }
    rebuild();
}

BulletD6Joint::~BulletD6Joint()
{
    destroyConstraint();
    for (BulletActor* actor : actors_) {
        if (actor != nullptr) {
            actor->removeJoint(this);
        }
    }
}

NxScene& BulletD6Joint::getScene() const
{
    return scene_;
}

bool BulletD6Joint::writable(const char* operation) const
{
    return scene_.checkWritable(operation);
}

void BulletD6Joint::destroyConstraint()
{
    if (pointLock_) {
        scene_.world().removeConstraint(pointLock_.get());
        pointLock_.reset();
    }
    if (constraint_) {
        scene_.world().removeConstraint(constraint_.get());
        constraint_.reset();
    }
}

void BulletD6Joint::rebuild()
{
    destroyConstraint();
    // A broken joint holds nothing: its bodies move and collide as if it
    // were gone, until a new description makes it whole.
    if (dead_ || state_ == NX_JS_BROKEN || (actors_[0] == nullptr && actors_[1] == nullptr)) {
        return;
    }
    btRigidBody* bodies[2];
    btTransform frames[2];
    for (int i = 0; i < 2; ++i) {
        btTransform frame = BulletMathUtil::frameFromAxes(desc_.localAnchor[i], desc_.localAxis[i], desc_.localNormal[i]);
        if (actors_[i] != nullptr) {
            bodies[i] = actors_[i]->body();
            frames[i] = actors_[i]->massFrame().inverse() * frame;
        } else {
            bodies[i] = &scene_.fixedBody();
            frames[i] = frame;
        }
    }
    middleAxis_ = middleAxis();
    constraint_.reset(new btGeneric6DofSpring2Constraint(*bodies[0], *bodies[1], frames[0], frames[1],
                                                         orderWithMiddle(middleAxis_)));
    constraint_->setUserConstraintPtr(this);
    feedback_ = btJointFeedback();
    lockFeedback_ = btJointFeedback();
    constraint_->setJointFeedback(&feedback_);
    constraint_->enableFeedback(true);
    if (linearLocked()) {
        pointLock_.reset(new BulletPointLock(*bodies[0], *bodies[1], frames[0].getOrigin(), frames[1].getOrigin()));
        pointLock_->setJointFeedback(&lockFeedback_);
        pointLock_->enableFeedback(true);
    }
    applyLimits();
    applyDrives();
    bool collide = (desc_.jointFlags & NX_JF_COLLISION_ENABLED) != 0;
    scene_.world().addConstraint(constraint_.get(), !collide);
    if (pointLock_) {
        scene_.world().addConstraint(pointLock_.get(), !collide);
    }
    for (BulletActor* actor : actors_) {
        if (actor != nullptr && actor->isSimulated()) {
            actor->body()->activate(true);
        }
    }
}

bool BulletD6Joint::linearLocked() const
{
    return desc_.xMotion == NX_D6JOINT_MOTION_LOCKED && desc_.yMotion == NX_D6JOINT_MOTION_LOCKED
        && desc_.zMotion == NX_D6JOINT_MOTION_LOCKED;
}

void BulletD6Joint::applyLimits()
{
    const NxD6JointMotion linear[3] = {desc_.xMotion, desc_.yMotion, desc_.zMotion};
    for (int axis = 0; axis < 3; ++axis) {
        if (pointLock_) {
            constraint_->setLimit(axis, 1.0f, -1.0f);
            continue;
        }
        switch (linear[axis]) {
        case NX_D6JOINT_MOTION_LOCKED:
            constraint_->setLimit(axis, 0.0f, 0.0f);
            break;
        case NX_D6JOINT_MOTION_LIMITED:
            constraint_->setLimit(axis, -desc_.linearLimit.value, desc_.linearLimit.value);
            constraint_->setBounce(axis, desc_.linearLimit.restitution);
            break;
        case NX_D6JOINT_MOTION_FREE:
            constraint_->setLimit(axis, 1.0f, -1.0f);
            break;
        }
    }
    struct Angular {
        NxD6JointMotion motion;
        float low;
        float high;
        float restitution;
    };
    const Angular angular[3] = {
        {desc_.twistMotion, desc_.twistLimit.low.value, desc_.twistLimit.high.value, desc_.twistLimit.low.restitution},
        {desc_.swing1Motion, -desc_.swing1Limit.value, desc_.swing1Limit.value, desc_.swing1Limit.restitution},
        {desc_.swing2Motion, -desc_.swing2Limit.value, desc_.swing2Limit.value, desc_.swing2Limit.restitution},
    };
    for (int i = 0; i < 3; ++i) {
        int index = 3 + i;
        const float bound = i == middleAxis_ ? kMaxMiddleAngle : NX_PI;
        const float low = std::max(angular[i].low, -bound);
        const float high = std::min(angular[i].high, bound);
        switch (angular[i].motion) {
        case NX_D6JOINT_MOTION_LOCKED:
            constraint_->setLimit(index, 0.0f, 0.0f);
            break;
        case NX_D6JOINT_MOTION_LIMITED:
            constraint_->setLimit(index, kAngularSense * high, kAngularSense * low);
            constraint_->setBounce(index, angular[i].restitution);
            break;
        case NX_D6JOINT_MOTION_FREE:
            constraint_->setLimit(index, 1.0f, -1.0f);
            break;
        }
    }
}

void BulletD6Joint::applyDrives()
{
    if (!constraint_) {
        return;
    }
    if (middleAxis() != middleAxis_) {
        // A drive now turns the middle axis (or no longer does): the
        // constraint is made again in the order that keeps it out of the
        // middle, and that applies the drives.
        rebuild();
        return;
    }
    const NxJointDriveDesc* linear[3] = {&desc_.xDrive, &desc_.yDrive, &desc_.zDrive};
    bool slerp = (desc_.flags & NX_D6JOINT_SLERP_DRIVE) != 0;
    const NxJointDriveDesc* angular[3] = {slerp ? &desc_.slerpDrive : &desc_.twistDrive,
                                          slerp ? &desc_.slerpDrive : &desc_.swingDrive,
                                          slerp ? &desc_.slerpDrive : &desc_.swingDrive};
    targetAngles_ =
        constraintAngles(btMatrix3x3(BulletMathUtil::toBt(desc_.driveOrientation)), orderWithMiddle(middleAxis_));
    for (int index = 0; index < 6; ++index) {
        const NxJointDriveDesc& drive = index < 3 ? *linear[index] : *angular[index - 3];
        bool position = (drive.driveType & NX_D6JOINT_DRIVE_POSITION) != 0;
        bool velocity = (drive.driveType & NX_D6JOINT_DRIVE_VELOCITY) != 0;
        constraint_->enableSpring(index, position);
        if (index >= 3) {
            angleDriven_[index - 3] = position;
        }
        if (position) {
            constraint_->setStiffness(index, drive.spring);
            constraint_->setDamping(index, drive.damping);
            constraint_->setEquilibriumPoint(index, index < 3 ? desc_.drivePosition[index] : targetAngles_[index - 3]);
        }
        constraint_->enableMotor(index, velocity);
        if (velocity) {
            btScalar target = index < 3 ? desc_.driveLinearVelocity[index]
                                        : kAngularSense * desc_.driveAngularVelocity[index - 3];
            constraint_->setTargetVelocity(index, target);
            constraint_->setMaxMotorForce(index, drive.forceLimit);
        }
    }
    for (BulletActor* actor : actors_) {
        if (actor != nullptr && actor->isSimulated()) {
            actor->body()->activate(true);
        }
    }
}

void BulletD6Joint::beforeSubstep()
{
    if (!constraint_ || !(angleDriven_[0] || angleDriven_[1] || angleDriven_[2])) {
        return;
    }
    const NxD6JointMotion motions[3] = {desc_.twistMotion, desc_.swing1Motion, desc_.swing2Motion};
    constraint_->calculateTransforms();
    for (int axis = 0; axis < 3; ++axis) {
        // The middle angle stays within a quarter turn and a bounded one
        // within its bounds: only a free outer angle can wrap.
        if (!angleDriven_[axis] || axis == middleAxis_ || motions[axis] != NX_D6JOINT_MOTION_FREE) {
            continue;
        }
        const btScalar current = constraint_->getAngle(axis);
        const btScalar shortWay = btNormalizeAngle(targetAngles_[axis] - current);
        constraint_->setEquilibriumPoint(3 + axis, current + shortWay);
    }
}

void BulletD6Joint::getActors(NxActor** actor1, NxActor** actor2)
{
    if (actor1 != nullptr) {
        *actor1 = actors_[0];
    }
    if (actor2 != nullptr) {
        *actor2 = actors_[1];
    }
}

void BulletD6Joint::setBreakable(NxReal maxForce, NxReal maxTorque)
{
    if (writable("NxJoint::setBreakable") && maxForce > 0.0f && maxTorque > 0.0f) {
        desc_.maxForce = maxForce;
        desc_.maxTorque = maxTorque;
    }
}

void BulletD6Joint::getBreakable(NxReal& maxForce, NxReal& maxTorque)
{
    maxForce = desc_.maxForce;
    maxTorque = desc_.maxTorque;
}

void BulletD6Joint::setGlobalAnchor(const NxVec3& worldAnchor)
{
    if (!writable("NxJoint::setGlobalAnchor")) {
        return;
    }
    desc_.actor[0] = actors_[0];
    desc_.actor[1] = actors_[1];
    desc_.setGlobalAnchor(worldAnchor);
    rebuild();
}

void BulletD6Joint::setGlobalAxis(const NxVec3& worldAxis)
{
    if (!writable("NxJoint::setGlobalAxis")) {
        return;
    }
    desc_.actor[0] = actors_[0];
    desc_.actor[1] = actors_[1];
    desc_.setGlobalAxis(worldAxis);
    rebuild();
}

NxVec3 BulletD6Joint::getGlobalAnchor() const
{
    if (actors_[0] == nullptr) {
        return desc_.localAnchor[0];
    }
    return actors_[0]->getGlobalPose() * desc_.localAnchor[0];
}

NxVec3 BulletD6Joint::getGlobalAxis() const
{
    if (actors_[0] == nullptr) {
        return desc_.localAxis[0];
    }
    return actors_[0]->getGlobalPose().M * desc_.localAxis[0];
}

void BulletD6Joint::loadFromDesc(const NxD6JointDesc& desc)
{
    if (!writable("NxD6Joint::loadFromDesc")) {
        return;
    }
    if (!desc.isValid() || (desc.actor[0] == nullptr && desc.actor[1] == nullptr)) {
        BulletPhysicsSDK::report(NXE_INVALID_PARAMETER, "loadFromDesc: invalid joint description", __FILE__, __LINE__);
        return;
    }
    for (BulletActor* actor : actors_) {
        if (actor != nullptr) {
            actor->removeJoint(this);
        }
    }
    desc_ = desc;
    for (int i = 0; i < 2; ++i) {
        actors_[i] = static_cast<BulletActor*>(desc.actor[i]);
        if (actors_[i] != nullptr) {
            actors_[i]->addJoint(this);
        }
    }
    dead_ = false;
    state_ = NX_JS_SIMULATING;
    rebuild();
}

void BulletD6Joint::saveToDesc(NxD6JointDesc& desc)
{
    desc = desc_;
    desc.actor[0] = actors_[0];
    desc.actor[1] = actors_[1];
    desc.userData = userData;
}

void BulletD6Joint::setDrivePosition(const NxVec3& position)
{
    if (BulletPhysicsSDK::acceptInput(position, "NxD6Joint::setDrivePosition") && writable("NxD6Joint::setDrivePosition")) {
        desc_.drivePosition = position;
        applyDrives();
    }
}

void BulletD6Joint::setDriveOrientation(const NxQuat& orientation)
{
    if (BulletPhysicsSDK::acceptInput(orientation, "NxD6Joint::setDriveOrientation") && writable("NxD6Joint::setDriveOrientation")) {
        desc_.driveOrientation = orientation;
        applyDrives();
    }
}

void BulletD6Joint::setDriveLinearVelocity(const NxVec3& velocity)
{
    if (BulletPhysicsSDK::acceptInput(velocity, "NxD6Joint::setDriveLinearVelocity") && writable("NxD6Joint::setDriveLinearVelocity")) {
        desc_.driveLinearVelocity = velocity;
        applyDrives();
    }
}

void BulletD6Joint::setDriveAngularVelocity(const NxVec3& velocity)
{
    if (BulletPhysicsSDK::acceptInput(velocity, "NxD6Joint::setDriveAngularVelocity") && writable("NxD6Joint::setDriveAngularVelocity")) {
        desc_.driveAngularVelocity = velocity;
        applyDrives();
    }
}

void BulletD6Joint::detachActor(BulletActor& actor)
{
    destroyConstraint();
    for (BulletActor*& side : actors_) {
        if (side == &actor) {
            side = nullptr;
        }
    }
    actor.removeJoint(this);
    dead_ = true;
    state_ = NX_JS_BROKEN;
}

bool BulletD6Joint::checkBreak(float timeStep, NxReal& impulse)
{
    if (!constraint_ || state_ == NX_JS_BROKEN || timeStep <= 0.0f) {
        return false;
    }
    if (desc_.maxForce >= NX_MAX_REAL && desc_.maxTorque >= NX_MAX_REAL) {
        return false;
    }
    btVector3 force = feedback_.m_appliedForceBodyA + lockFeedback_.m_appliedForceBodyA;
    btVector3 applied = feedback_.m_appliedTorqueBodyA + lockFeedback_.m_appliedTorqueBodyA;
    // The torque about the anchor, without the lever arm of the force.
    btRigidBody& bodyA = constraint_->getRigidBodyA();
    btVector3 anchor = bodyA.getWorldTransform() * constraint_->getFrameOffsetA().getOrigin();
    btVector3 torque = applied - (anchor - bodyA.getCenterOfMassPosition()).cross(force);
    btScalar forceSize = force.length();
    btScalar torqueSize = torque.length();
    if (forceSize <= desc_.maxForce && torqueSize <= desc_.maxTorque) {
        return false;
    }
    // Out of the world, not only disabled: the world keeps a disabled
    // constraint's bodies from colliding with each other.
    destroyConstraint();
    state_ = NX_JS_BROKEN;
    impulse = std::max(forceSize, torqueSize) * timeStep;
    return true;
}
