// Ray-cast suspension and a slip-curve tire model.
#include "platform/physx/BulletWheelShape.h"

#include "platform/physx/BulletMathUtil.h"
#include "platform/physx/BulletPhysicsSDK.h"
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
    if (BulletPhysicsSDK::acceptInput(radius, "NxWheelShape::setRadius") && writable() && radius > 0.0f
        && BulletMathUtil::isExtent(radius)) {
        radius_ = radius;
    }
}

void BulletWheelShape::setSuspensionTravel(NxReal travel)
{
    if (BulletPhysicsSDK::acceptInput(travel, "NxWheelShape::setSuspensionTravel") && writable() && travel >= 0.0f
        && BulletMathUtil::isExtent(travel)) {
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
    if (BulletPhysicsSDK::acceptInput(inverseMass, "NxWheelShape::setInverseWheelMass") && writable() && inverseMass > 0.0f) {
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
    if (BulletPhysicsSDK::acceptInput(torque, "NxWheelShape::setMotorTorque") && writable()) {
        motorTorque_ = torque;
    }
}

void BulletWheelShape::setBrakeTorque(NxReal torque)
{
    if (BulletPhysicsSDK::acceptInput(torque, "NxWheelShape::setBrakeTorque") && writable()) {
        brakeTorque_ = std::max(0.0f, torque);
    }
}

void BulletWheelShape::setSteerAngle(NxReal angle)
{
    if (BulletPhysicsSDK::acceptInput(angle, "NxWheelShape::setSteerAngle") && writable()) {
        steerAngle_ = angle;
    }
}

void BulletWheelShape::setAxleSpeed(NxReal speed)
{
    if (BulletPhysicsSDK::acceptInput(speed, "NxWheelShape::setAxleSpeed") && writable()) {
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

int BulletWheelShape::wheelCount() const
{
    int count = 0;
    for (BulletShape* shape : actor().shapes()) {
        count += shape->type() == NX_SHAPE_WHEEL ? 1 : 0;
    }
    return count;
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
        // The world damps the velocities after this and before it adds
        // gravity: applied as they are, the tires' impulses would lose the
        // damping's share each substep while gravity keeps all of its own,
        // and a braked car on a slope would creep down at a steady speed.
        // So they go in larger by what the damping will take.
        btRigidBody* body = actor().body();
        auto undamped = [&](btScalar damping) {
            btScalar kept = btPow(btScalar(1.0f) - damping, btScalar(pendingStep_));
            return kept > btScalar(1.0e-3f) ? btScalar(1.0f) / kept : btScalar(1.0f);
        };
        body->applyCentralImpulse(pendingImpulse_ * undamped(body->getLinearDamping()));
        body->applyTorqueImpulse(pendingArm_.cross(pendingImpulse_) * undamped(body->getAngularDamping()));
    }
    if (pendingGround_ != nullptr) {
        pendingGround_->activate();
        pendingGround_->applyImpulse(pendingGroundImpulse_, pendingGroundArm_);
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
    // The suspension works along the wheel's axis, or along the ground's
    // normal with that flag: the damper sees the speed along it.
    const btVector3 suspensionAxis = (wheelFlags_ & NX_WF_WHEEL_AXIS_CONTACT_NORMAL) != 0 ? hit.normal : up;
    btScalar compressionSpeed = -velocity.dot(suspensionAxis);
    const btScalar wheels = btScalar(std::max(1, wheelCount()));
    btScalar springShare = owner.getMass() / wheels;
    // The mass the chassis shows at the contact along a direction, shared by
    // all its wheels: far less than its mass where the push also rolls or
    // pitches it.
    auto contactMass = [&](const btVector3& direction) {
        btScalar denominator = body->computeImpulseDenominator(hit.point, direction);
        return denominator > 0.0f ? std::min(springShare, 1.0f / (denominator * wheels)) : springShare;
    };
    // The damper never does more than stop the spring's motion within the
    // substep: a damper stiffer than the substep can follow (the light roll
    // of a car on four wheels) reverses the motion instead, and the braked
    // car chatters on its springs without end.
    btScalar damping = suspension_.damper * compressionSpeed;
    btScalar dampingBound = std::fabs(compressionSpeed) * contactMass(suspensionAxis) / timeStep;
    damping = std::max(-dampingBound, std::min(dampingBound, damping));
    btScalar springForce =
        suspension_.spring * (compression - suspension_.targetValue * suspensionTravel_) + damping;
    springForce = std::max(btScalar(0.0f), springForce);
    // However stiff the spring, it pushes no harder than stops the approach
    // and takes out the compression within the substep: an explicit spring
    // stiffer than the substep can follow would otherwise gain energy every
    // substep until the chassis is no longer a number.
    btScalar springBound = springShare * (std::max(btScalar(0.0f), compressionSpeed) + compression / timeStep) / timeStep;
    springForce = std::min(springForce, springBound);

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
    // The force that would cancel a sliding speed in one substep, which
    // bounds the tire forces so they cannot overshoot; half of it, so that
    // the wheels acting on one body at once converge.
    const btScalar longMass = contactMass(longDir);
    const btScalar latMass = contactMass(latDir);
    auto stopForce = [&](btScalar speed, btScalar mass) { return 0.5f * std::fabs(speed) * mass / timeStep; };
    // A gripping tire also holds its share of the weight along the ground
    // (a braked car on a ramp, any car on a side slope), up to the curve's
    // peak: a grip that only took out part of each substep's speed would
    // let gravity creep the car down for ever.
    // Each tire holds the pull in proportion to the load it carries, the
    // share its grip also scales with: held as equal shares, the less
    // loaded uphill tires of a car on a slope cap at their peak below their
    // share while the downhill ones never take the rest, and the car creeps
    // where Coulomb holds it. The mass a tire carries is its load over the
    // weight's component into the ground (an equal share where gravity
    // hardly presses the car onto the ground).
    const btVector3 gravity = body->getGravity();
    const btScalar pressing = -gravity.dot(n);
    const btScalar carriedMass = pressing > btScalar(0.05f) * gravity.length() ? springForce / pressing : springShare;
    auto holdingForce = [&](btScalar speed, const btVector3& direction, btScalar mass, btScalar grip,
                            btScalar peak) {
        btScalar hold = -carriedMass * gravity.dot(direction);
        btScalar total = -std::copysign(stopForce(speed, mass), speed) + hold;
        btScalar limit = std::max(grip, std::min(peak, std::fabs(hold)));
        return std::max(-limit, std::min(limit, total));
    };
    const btScalar longPeak = longitudinal_.extremumValue * longitudinal_.stiffnessFactor * springForce * kTireForceScale;
    const btScalar latPeak = lateral_.extremumValue * lateral_.stiffnessFactor * springForce * kTireForceScale;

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
        // A locked tire sticks: whatever it takes to hold the car and stop
        // its creep, up to the curve's peak. Taken from the slip instead, the
        // grip of a nearly stopped tire only matches the slope's pull and
        // leaves the creep as it is.
        longForce = holdingForce(vLong, longDir, longMass, longPeak, longPeak);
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
        // The tire grips with up to its peak until its slip has passed the
        // curve's extremum, and only then its grip falls along the curve:
        // taken from the curve's rise, a tire must slip to push at all,
        // and one asked for nearly its peak before the load has moved onto
        // it (a car pulling away) passes the peak and spins for good. The
        // slip is the one the wheel comes into the substep with: the one
        // this substep's motor and brake would make before the tire answers
        // is no slip of the tire's (a full throttle's would pass the
        // extremum in one substep).
        btScalar slipBefore = (axleSpeed_ * radius_ - vLong) / slipBase;
        btScalar curve = std::fabs(slipBefore) <= longitudinal_.extremumSlip ? longitudinal_.extremumValue
                                                                             : longitudinal_.hermiteEval(slipBefore);
        btScalar grip = curve * longitudinal_.stiffnessFactor * springForce * kTireForceScale;
        btScalar needed = slipSpeed * inertia / (radius_ * radius_ * timeStep);
        if (overrideSpeed) {
            needed = std::copysign(stopForce(slipSpeed, longMass), slipSpeed);
        }
        longForce = std::max(-grip, std::min(grip, needed));
        if (!overrideSpeed) {
            omega -= longForce * radius_ / inertia * timeStep;
        }
        longSlip = (overrideSpeed ? slipSpeed : omega * radius_ - vLong) / slipBase;
    }
    axleSpeed_ = overrideSpeed ? axleSpeed_ : omega;

    btScalar latSlip = std::atan2(vLat, slipBase);
    // Sideways as along: the tire grips with up to its peak until the slip
    // has passed the curve's extremum. Taken from the curve's rise, the
    // grip of a tire hardly sliding sideways is next to nothing, and a car
    // parked across a slope creeps down it at the speed whose slip covers
    // what the held share of the pull leaves over.
    btScalar latCurve =
        std::fabs(latSlip) <= lateral_.extremumSlip ? lateral_.extremumValue : lateral_.hermiteEval(latSlip);
    btScalar latGrip = latCurve * lateral_.stiffnessFactor * springForce * kTireForceScale;
    btScalar latForce = holdingForce(vLat, latDir, latMass, latGrip, latPeak);

    // The ground pushes along its normal, however the chassis pitches or
    // rolls on its springs; along itself it pushes only through the tire.
    // Pushed along the tilted wheel axis instead, a car squatting under
    // throttle is held back and one pitched on a slope is pushed down it,
    // by a force no grip bounds.
    btVector3 impulse = (n * springForce + longDir * longForce + latDir * latForce) * timeStep;
    pending_ = true;
    pendingStep_ = timeStep;
    pendingImpulse_ = impulse;
    pendingArm_ = chassisArm;
    pendingGround_ = ground;
    pendingGroundArm_ = groundArm;
    pendingGroundImpulse_ = btVector3(0.0f, 0.0f, 0.0f);
    if (ground != nullptr) {
        // The ground body gets the reaction, but never more than would bring
        // it to the wheel's own speed along the push within this substep:
        // a heavy car's full spring impulse would shoot a light crate
        // through the floor below it in one substep.
        btVector3 reaction = -impulse;
        btScalar magnitude = reaction.length();
        if (magnitude > 1.0e-12f) {
            btVector3 direction = reaction / magnitude;
            btScalar denominator = ground->computeImpulseDenominator(hit.point, direction);
            btScalar approach = std::max(btScalar(0.0f), velocity.dot(direction));
            btScalar bound = denominator > 0.0f ? approach / denominator : 0.0f;
            pendingGroundImpulse_ = direction * std::min(magnitude, bound);
        }
    }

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
