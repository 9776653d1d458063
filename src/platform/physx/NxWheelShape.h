// A wheel: a ray-cast suspension with its own tire model, attached to a
// dynamic (or kinematic) actor. The wheel's local frame: suspension along
// -y, axle along x, rolling forward along +z; the steer angle turns the
// wheel about y. The wheel hangs at full suspension travel below its local
// position when it touches nothing.
#pragma once

#include "platform/physx/NxShape.h"

#include <cmath>

// A spring along the suspension: force = spring * (compression - targetValue
// * suspensionTravel) + damper * compression speed, never pulling.
class NxSpringDesc {
public:
    NxReal spring = 0.0f;
    NxReal damper = 0.0f;
    // 0 = at rest fully extended, 1 = at rest fully compressed.
    NxReal targetValue = 0.0f;

    NxSpringDesc() = default;
    NxSpringDesc(NxReal s, NxReal d, NxReal t) : spring(s), damper(d), targetValue(t) {}
    void setToDefault() { spring = damper = targetValue = 0.0f; }
    bool isValid() const
    {
        return spring >= 0.0f && damper >= 0.0f && std::isfinite(spring) && std::isfinite(damper)
            && std::isfinite(targetValue);
    }
};

// A tire force curve over slip: rising from (0, 0) to (extremumSlip,
// extremumValue), easing to (asymptoteSlip, asymptoteValue) and flat
// beyond. Here the force (newtons) is curve(slip) * stiffnessFactor *
// normalForce / 20000, so the defaults give a grip of once the load at the
// extremum and half of it when sliding. Longitudinal slip is the slip ratio
// (wheel surface speed - ground speed) / max(|ground speed|, 1 m/s), -1 for a
// wheel the brake holds; lateral slip is the slip angle in radians.
class NxTireFunctionDesc {
public:
    NxReal extremumSlip;
    NxReal extremumValue;
    NxReal asymptoteSlip;
    NxReal asymptoteValue;
    NxReal stiffnessFactor;

    NxTireFunctionDesc() { setToDefault(); }
    void setToDefault()
    {
        extremumSlip = 1.0f;
        extremumValue = 0.02f;
        asymptoteSlip = 2.0f;
        asymptoteValue = 0.01f;
        stiffnessFactor = 1000000.0f;
    }
    bool isValid() const
    {
        return extremumSlip > 0.0f && asymptoteSlip > extremumSlip && extremumValue > 0.0f
            && asymptoteValue > 0.0f && stiffnessFactor >= 0.0f && std::isfinite(asymptoteSlip)
            && std::isfinite(extremumValue) && std::isfinite(asymptoteValue) && std::isfinite(stiffnessFactor);
    }
    // The curve's value at |slip| (without the stiffness factor).
    NxReal hermiteEval(NxReal slip) const
    {
        NxReal s = slip < 0.0f ? -slip : slip;
        if (s < extremumSlip) {
            NxReal t = s / extremumSlip;
            return extremumValue * (t * (2.0f - t)); // rises, level at the extremum
        }
        if (s < asymptoteSlip) {
            NxReal t = (s - extremumSlip) / (asymptoteSlip - extremumSlip);
            NxReal smooth = t * t * (3.0f - 2.0f * t);
            return extremumValue + (asymptoteValue - extremumValue) * smooth;
        }
        return asymptoteValue;
    }
};

enum NxWheelShapeFlags {
    // The suspension works along the contact normal instead of the wheel's
    // up axis (its damper sees the speed along it); the ground pushes along
    // its normal either way.
    NX_WF_WHEEL_AXIS_CONTACT_NORMAL = 1 << 0,
    NX_WF_INPUT_LAT_SLIPVELOCITY = 1 << 1,
    NX_WF_INPUT_LNG_SLIPVELOCITY = 1 << 2,
    NX_WF_UNSCALED_SPRING_BEHAVIOR = 1 << 3,
    // The axle speed is what setAxleSpeed set; torques do not change it.
    NX_WF_AXLE_SPEED_OVERRIDE = 1 << 4,
    NX_WF_EMULATE_LEGACY_WHEEL = 1 << 5,
    NX_WF_CLAMPED_FRICTION = 1 << 6
};

class NxWheelShapeDesc : public NxShapeDesc {
public:
    NxReal radius;
    NxReal suspensionTravel;
    NxSpringDesc suspension;
    NxTireFunctionDesc longitudalTireForceFunction;
    NxTireFunctionDesc lateralTireForceFunction;
    // The wheel's inertia about its axle is 0.5 * r^2 / inverseWheelMass.
    NxReal inverseWheelMass;
    NxU32 wheelFlags;
    NxReal motorTorque;
    NxReal brakeTorque;
    // Radians about the wheel's up axis.
    NxReal steerAngle;

    NxWheelShapeDesc() : NxShapeDesc(NX_SHAPE_WHEEL) { setToDefault(); }
    void setToDefault() override
    {
        NxShapeDesc::setToDefault();
        radius = 1.0f;
        suspensionTravel = 1.0f;
        suspension.setToDefault();
        longitudalTireForceFunction.setToDefault();
        lateralTireForceFunction.setToDefault();
        inverseWheelMass = 1.0f;
        wheelFlags = 0;
        motorTorque = 0.0f;
        brakeTorque = 0.0f;
        steerAngle = 0.0f;
    }
    bool isValid() const override
    {
        return NxShapeDesc::isValid() && radius > 0.0f && suspensionTravel >= 0.0f
            && inverseWheelMass > 0.0f && suspension.isValid() && brakeTorque >= 0.0f && radius <= 1.0e6f
            && suspensionTravel <= 1.0e6f && std::isfinite(inverseWheelMass) && std::isfinite(brakeTorque)
            && std::isfinite(motorTorque) && std::isfinite(steerAngle)
            && longitudalTireForceFunction.isValid() && lateralTireForceFunction.isValid();
    }
};

// What the wheel touched in the last substep of the last step.
class NxWheelContactData {
public:
    NxVec3 contactPoint;       // world
    NxVec3 contactNormal;      // world, out of the touched surface
    NxVec3 longitudalDirection;
    NxVec3 lateralDirection;
    NxReal contactForce = 0.0f; // suspension force, newtons
    NxReal longitudalSlip = 0.0f;
    NxReal lateralSlip = 0.0f;
    NxReal longitudalImpulse = 0.0f;
    NxReal lateralImpulse = 0.0f;
    NxMaterialIndex otherShapeMaterialIndex = 0;
    // Distance from the wheel's local position to the contact point along -up.
    NxReal contactPosition = 0.0f;
};

class NxWheelShape : public NxShape {
public:
    virtual void setRadius(NxReal radius) = 0;
    virtual NxReal getRadius() const = 0;
    virtual void setSuspensionTravel(NxReal travel) = 0;
    virtual NxReal getSuspensionTravel() const = 0;
    virtual void setSuspension(const NxSpringDesc& spring) = 0;
    virtual NxSpringDesc getSuspension() const = 0;
    virtual void setLongitudalTireForceFunction(const NxTireFunctionDesc& function) = 0;
    virtual NxTireFunctionDesc getLongitudalTireForceFunction() const = 0;
    virtual void setLateralTireForceFunction(const NxTireFunctionDesc& function) = 0;
    virtual NxTireFunctionDesc getLateralTireForceFunction() const = 0;
    virtual void setInverseWheelMass(NxReal inverseMass) = 0;
    virtual NxReal getInverseWheelMass() const = 0;
    virtual void setWheelFlags(NxU32 flags) = 0;
    virtual NxU32 getWheelFlags() const = 0;
    virtual void setMotorTorque(NxReal torque) = 0;
    virtual NxReal getMotorTorque() const = 0;
    virtual void setBrakeTorque(NxReal torque) = 0;
    virtual NxReal getBrakeTorque() const = 0;
    virtual void setSteerAngle(NxReal angle) = 0;
    virtual NxReal getSteerAngle() const = 0;
    // Radians per second about the axle; positive rolls the wheel forward.
    virtual void setAxleSpeed(NxReal speed) = 0;
    virtual NxReal getAxleSpeed() const = 0;
    // The touched shape (and its data), or null when the wheel hangs free.
    virtual NxShape* getContact(NxWheelContactData& dest) const = 0;
};
