// Ray-cast suspension and a slip-curve tire model.
#include "platform/physx/BulletWheelShape.h"

#include "platform/physx/BulletMathUtil.h"
#include "platform/physx/BulletScene.h"

#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <algorithm>
#include <cmath>

namespace {

// Tire curve values times the stiffness factor are scaled by the load over
// this constant, so the default curve grips with once the load.
const float kTireForceScale = 1.0f / 20000.0f;
// Below this ground speed (m/s) slips are taken relative to it, which keeps
// the tire forces finite when standing.
const float kSlipSpeedFloor = 1.0f;
// A locked wheel slides: its slip is -1 at any ground speed above this.
const float kLockedSlipSpeedFloor = 0.01f;

float moveTowardZero(float value, float amount)
{
    if (std::fabs(value) <= amount) {
        return 0.0f;
    }
    return value > 0.0f ? value - amount : value + amount;
}

}

BulletWheelShape::BulletWheelShape(BulletActor& actor, const NxWheelShapeDesc& desc)
    : BulletShapeOf<NxWheelShape>(actor, desc), radius_(desc.radius), suspensionTravel_(desc.suspensionTravel),
      suspension_(desc.suspension), longitudinal_(desc.longitudalTireForceFunction),
      lateral_(desc.lateralTireForceFunction), inverseWheelMass_(desc.inverseWheelMass), wheelFlags_(desc.wheelFlags),
      motorTorque_(desc.motorTorque), brakeTorque_(desc.brakeTorque), steerAngle_(desc.steerAngle)
{
    actor.scene().registerWheel(*this, true);
}

BulletWheelShape::~BulletWheelShape()
{
    actor().scene().registerWheel(*this, false);
}

void BulletWheelShape::setRadius(NxReal radius)
{
    if (writable() && radius > 0.0f) {
        radius_ = radius;
    }
}

void BulletWheelShape::setSuspensionTravel(NxReal travel)
{
    if (writable() && travel >= 0.0f) {
        suspensionTravel_ = travel;
    }
}

void BulletWheelShape::setSuspension(const NxSpringDesc& spring)
{
    if (writable() && spring.isValid()) {
        suspension_ = spring;
    }
}

void BulletWheelShape::setLongitudalTireForceFunction(const NxTireFunctionDesc& function)
{
    if (writable() && function.isValid()) {
        longitudinal_ = function;
    }
}

void BulletWheelShape::setLateralTireForceFunction(const NxTireFunctionDesc& function)
{
    if (writable() && function.isValid()) {
        lateral_ = function;
    }
}

void BulletWheelShape::setInverseWheelMass(NxReal inverseMass)
{
    if (writable() && inverseMass > 0.0f) {
        inverseWheelMass_ = inverseMass;
    }
}

void BulletWheelShape::setWheelFlags(NxU32 flags)
{
    if (writable()) {
        wheelFlags_ = flags;
    }
}

void BulletWheelShape::setMotorTorque(NxReal torque)
{
    if (writable()) {
        motorTorque_ = torque;
    }
}

void BulletWheelShape::setBrakeTorque(NxReal torque)
{
    if (writable()) {
        brakeTorque_ = std::max(0.0f, torque);
    }
}

void BulletWheelShape::setSteerAngle(NxReal angle)
{
    if (writable()) {
        steerAngle_ = angle;
    }
}

void BulletWheelShape::setAxleSpeed(NxReal speed)
{
    if (writable()) {
        axleSpeed_ = speed;
        publishedAxleSpeed_ = speed;
    }
}

NxShape* BulletWheelShape::getContact(NxWheelContactData& dest) const
{
    if (publishedShape_ == nullptr) {
        return nullptr;
    }
    dest = publishedContact_;
    return &publishedShape_->nx();
}

void BulletWheelShape::publish()
{
    publishedAxleSpeed_ = axleSpeed_;
    publishedShape_ = contactShape_;
    publishedContact_ = contact_;
}

void BulletWheelShape::forgetShape(const BulletShape& shape)
{
    if (contactShape_ == &shape) {
        contactShape_ = nullptr;
    }
    if (publishedShape_ == &shape) {
        publishedShape_ = nullptr;
    }
}

void BulletWheelShape::spinFreely(float timeStep)
{
    if ((wheelFlags_ & NX_WF_AXLE_SPEED_OVERRIDE) != 0) {
        return;
    }
    float inertia = 0.5f * radius_ * radius_ / inverseWheelMass_;
    axleSpeed_ += motorTorque_ / inertia * timeStep;
    axleSpeed_ = moveTowardZero(axleSpeed_, brakeTorque_ / inertia * timeStep);
}

void BulletWheelShape::applyForces()
{
    if (!pending_) {
        return;
    }
    pending_ = false;
    if (actor().isSimulated()) {
        actor().body()->applyImpulse(pendingImpulse_, pendingArm_);
    }
    if (pendingGround_ != nullptr) {
        pendingGround_->activate();
        pendingGround_->applyImpulse(-pendingImpulse_, pendingGroundArm_);
    }
    pendingGround_ = nullptr;
}

void BulletWheelShape::simulate(float timeStep)
{
    pending_ = false;
    BulletActor& owner = actor();
    btRigidBody* body = owner.body();
    if (!owner.isDynamic() || body == nullptr || timeStep <= 0.0f) {
        return;
    }
    if (owner.isSimulated() && !body->isActive()) {
        // A resting vehicle keeps its last contact until something wakes it.
        return;
    }
    BulletScene& scene = owner.scene();
    btTransform wheel = owner.livePose() * localTransform()
                      * btTransform(btQuaternion(btVector3(0.0f, 1.0f, 0.0f), steerAngle_));
    btVector3 origin = wheel.getOrigin();
    btVector3 up = wheel.getBasis().getColumn(1).normalized();
    btVector3 axle = wheel.getBasis().getColumn(0);
    btVector3 forward = wheel.getBasis().getColumn(2);
    btScalar reach = suspensionTravel_ + radius_;

    BulletScene::RayHit hit;
    const BulletShape& self = *this;
    bool touching = scene.raycastClosest(origin, -up, reach, [&](const BulletShape& other) {
        return &other.actor() != &owner && other.isSolid() && !other.collisionDisabled()
            && scene.shapesMayCollide(self, other);
    }, hit);
    if (!touching) {
        contactShape_ = nullptr;
        contact_ = NxWheelContactData();
        spinFreely(timeStep);
        return;
    }

    BulletActor& groundActor = hit.shape->actor();
    btRigidBody* ground = groundActor.isSimulated() ? groundActor.body() : nullptr;
    btVector3 chassisArm = hit.point - body->getCenterOfMassPosition();
    btVector3 velocity = body->getVelocityInLocalPoint(chassisArm);
    btVector3 groundArm(0.0f, 0.0f, 0.0f);
    if (ground != nullptr) {
        groundArm = hit.point - ground->getCenterOfMassPosition();
        velocity -= ground->getVelocityInLocalPoint(groundArm);
    }

    btScalar compression = std::max(btScalar(0.0f), reach - hit.distance);
    btScalar compressionSpeed = -velocity.dot(up);
    btScalar springForce = suspension_.spring * (compression - suspension_.targetValue * suspensionTravel_)
                         + suspension_.damper * compressionSpeed;
    springForce = std::max(btScalar(0.0f), springForce);
    btVector3 springAxis = (wheelFlags_ & NX_WF_WHEEL_AXIS_CONTACT_NORMAL) != 0 ? hit.normal : up;

    // Tire frame in the ground plane.
    btVector3 n = hit.normal;
    btVector3 longDir = forward - n * n.dot(forward);
    btVector3 latDir = axle - n * n.dot(axle);
    if (longDir.length2() < 1e-8f || latDir.length2() < 1e-8f) {
        contactShape_ = nullptr;
        spinFreely(timeStep);
        return;
    }
    longDir.normalize();
    latDir.normalize();
    btScalar vLong = velocity.dot(longDir);
    btScalar vLat = velocity.dot(latDir);
    btScalar slipBase = std::max(std::fabs(vLong), kSlipSpeedFloor);

    float inertia = 0.5f * radius_ * radius_ / inverseWheelMass_;
    int wheelsOnActor = 0;
    for (BulletShape* shape : owner.shapes()) {
        wheelsOnActor += shape->type() == NX_SHAPE_WHEEL ? 1 : 0;
    }
    btScalar massShare = owner.getMass() / btScalar(std::max(1, wheelsOnActor));
    // The force that would cancel a sliding speed in one substep, which
    // bounds the tire forces so they cannot overshoot.
    // Half of it, so that four wheels acting on one body at once converge.
    auto stopForce = [&](btScalar speed) { return 0.5f * std::fabs(speed) * massShare / timeStep; };

    // Longitudinal: a wheel the brake can hold is locked and slides;
    // otherwise it rolls and the tire force brings its surface speed
    // towards the ground speed without overshooting it.
    btScalar omega = axleSpeed_;
    bool overrideSpeed = (wheelFlags_ & NX_WF_AXLE_SPEED_OVERRIDE) != 0;
    if (!overrideSpeed) {
        omega += motorTorque_ / inertia * timeStep;
    }
    btScalar longForce = 0.0f;
    btScalar longSlip = 0.0f;
    bool locked = !overrideSpeed && brakeTorque_ > 0.0f && std::fabs(omega) <= brakeTorque_ / inertia * timeStep;
    if (locked) {
        longSlip = -vLong / std::max(std::fabs(vLong), kLockedSlipSpeedFloor);
        btScalar grip = longitudinal_.hermiteEval(longSlip) * longitudinal_.stiffnessFactor * springForce * kTireForceScale;
        longForce = -std::copysign(std::min(grip, stopForce(vLong)), vLong);
        if (std::fabs(longForce * radius_) > brakeTorque_) {
            locked = false;
        } else {
            omega = 0.0f;
        }
    }
    if (!locked) {
        if (!overrideSpeed) {
            omega = moveTowardZero(omega, brakeTorque_ / inertia * timeStep);
        }
        btScalar slipSpeed = omega * radius_ - vLong;
        longSlip = slipSpeed / slipBase;
        btScalar grip = longitudinal_.hermiteEval(longSlip) * longitudinal_.stiffnessFactor * springForce * kTireForceScale;
        btScalar needed = slipSpeed * inertia / (radius_ * radius_ * timeStep);
        if (overrideSpeed) {
            needed = std::copysign(stopForce(slipSpeed), slipSpeed);
        }
        longForce = std::max(-grip, std::min(grip, needed));
        if (!overrideSpeed) {
            omega -= longForce * radius_ / inertia * timeStep;
        }
    }
    axleSpeed_ = overrideSpeed ? axleSpeed_ : omega;

    btScalar latSlip = std::atan2(vLat, slipBase);
    btScalar latGrip = lateral_.hermiteEval(latSlip) * lateral_.stiffnessFactor * springForce * kTireForceScale;
    btScalar latForce = -std::copysign(std::min(latGrip, stopForce(vLat)), vLat);

    btVector3 impulse = (springAxis * springForce + longDir * longForce + latDir * latForce) * timeStep;
    pending_ = true;
    pendingImpulse_ = impulse;
    pendingArm_ = chassisArm;
    pendingGround_ = ground;
    pendingGroundArm_ = groundArm;

    contactShape_ = hit.shape;
    contact_.contactPoint = BulletMathUtil::toNx(hit.point);
    contact_.contactNormal = BulletMathUtil::toNx(n);
    contact_.longitudalDirection = BulletMathUtil::toNx(longDir);
    contact_.lateralDirection = BulletMathUtil::toNx(latDir);
    contact_.contactForce = springForce;
    contact_.longitudalSlip = longSlip;
    contact_.lateralSlip = latSlip;
    contact_.longitudalImpulse = longForce * timeStep;
    contact_.lateralImpulse = latForce * timeStep;
    contact_.otherShapeMaterialIndex = hit.shape->materialAt(hit.triangle);
    contact_.contactPosition = hit.distance;
}
