// The wheel shape kind: each substep a ray along the suspension finds the
// ground; the spring pushes the actor up, the tire model pushes it along
// the ground, and the wheel's spin follows motor, brake and tire torques.
// The contact and spin that getters answer are those published when the
// step was fetched.
#pragma once

#include "platform/physx/BulletShape.h"
#include "platform/physx/NxWheelShape.h"

#include <LinearMath/btVector3.h>

class btRigidBody;

class BulletWheelShape : public BulletShapeOf<NxWheelShape> {
public:
    BulletWheelShape(BulletActor& actor, const NxWheelShapeDesc& desc);
    ~BulletWheelShape() override;

    NxWheelShape* isWheel() override { return this; }
    void setRadius(NxReal radius) override;
    NxReal getRadius() const override { return radius_; }
    void setSuspensionTravel(NxReal travel) override;
    NxReal getSuspensionTravel() const override { return suspensionTravel_; }
    void setSuspension(const NxSpringDesc& spring) override;
    NxSpringDesc getSuspension() const override { return suspension_; }
    void setLongitudalTireForceFunction(const NxTireFunctionDesc& function) override;
    NxTireFunctionDesc getLongitudalTireForceFunction() const override { return longitudinal_; }
    void setLateralTireForceFunction(const NxTireFunctionDesc& function) override;
    NxTireFunctionDesc getLateralTireForceFunction() const override { return lateral_; }
    void setInverseWheelMass(NxReal inverseMass) override;
    NxReal getInverseWheelMass() const override { return inverseWheelMass_; }
    void setWheelFlags(NxU32 flags) override;
    NxU32 getWheelFlags() const override { return wheelFlags_; }
    void setMotorTorque(NxReal torque) override;
    NxReal getMotorTorque() const override { return motorTorque_; }
    void setBrakeTorque(NxReal torque) override;
    NxReal getBrakeTorque() const override { return brakeTorque_; }
    void setSteerAngle(NxReal angle) override;
    NxReal getSteerAngle() const override { return steerAngle_; }
    void setAxleSpeed(NxReal speed) override;
    NxReal getAxleSpeed() const override { return publishedAxleSpeed_; }
    NxShape* getContact(NxWheelContactData& dest) const override;

    // One substep (simulation thread): simulate works out the wheel's
    // impulses from the state at the start of the substep, applyForces
    // applies them once every wheel has worked out its own, so one wheel's
    // push does not distort what the next one measures.
    void simulate(float timeStep);
    void applyForces();
    // Makes the last substep's contact and spin what the getters answer.
    void publish();
    // The touched shape went away.
    void forgetShape(const BulletShape& shape);

protected:
    btCollisionShape* makeCollisionShape() override { return nullptr; }

private:
    void spinFreely(float timeStep);
    // Wheels on the owner, this one included.
    int wheelCount() const;

    NxReal radius_;
    NxReal suspensionTravel_;
    NxSpringDesc suspension_;
    NxTireFunctionDesc longitudinal_;
    NxTireFunctionDesc lateral_;
    NxReal inverseWheelMass_;
    NxU32 wheelFlags_;
    NxReal motorTorque_;
    NxReal brakeTorque_;
    NxReal steerAngle_;

    NxReal axleSpeed_ = 0.0f;
    BulletShape* contactShape_ = nullptr;
    NxWheelContactData contact_;
    NxReal publishedAxleSpeed_ = 0.0f;
    BulletShape* publishedShape_ = nullptr;
    NxWheelContactData publishedContact_;

    bool pending_ = false;
    btVector3 pendingImpulse_;
    btVector3 pendingArm_;
    float pendingStep_ = 0.0f;
    btRigidBody* pendingGround_ = nullptr;
    btVector3 pendingGroundArm_;
    btVector3 pendingGroundImpulse_;
};
