// The sphere shape kind.
#pragma once

#include "platform/physx/BulletShape.h"
#include "platform/physx/NxSphereShape.h"

// A sphere held as a single radius, which setRadius replaces and the overrides below read afresh
// on each call.
class BulletSphereShape : public BulletShapeOf<NxSphereShape> {
public:
    BulletSphereShape(BulletActor& actor, const NxSphereShapeDesc& desc);

    NxSphereShape* isSphere() override { return this; }
    void setRadius(NxReal radius) override;
    NxReal getRadius() const override { return radius_; }
    bool massProperties(btScalar& volume, btMatrix3x3& inertia, btVector3& centre) const override;

protected:
    // Allocates a new shape each call; one made earlier keeps its old radius.
    btCollisionShape* makeCollisionShape() override;

private:
    NxReal radius_;
};
