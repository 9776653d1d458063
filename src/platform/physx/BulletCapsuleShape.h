// The capsule shape kind (along the shape's y axis).
#pragma once

#include "platform/physx/BulletShape.h"
#include "platform/physx/NxCapsuleShape.h"

// Holds a capsule's two sizes and sends each resize through setDimensions, so that one check
// covers both and a change of one keeps the other.
class BulletCapsuleShape : public BulletShapeOf<NxCapsuleShape> {
public:
    BulletCapsuleShape(BulletActor& actor, const NxCapsuleShapeDesc& desc);

    NxCapsuleShape* isCapsule() override { return this; }
    void setDimensions(NxReal radius, NxReal height) override;
    void setRadius(NxReal radius) override { setDimensions(radius, height_); }
    NxReal getRadius() const override { return radius_; }
    void setHeight(NxReal height) override { setDimensions(radius_, height); }
    NxReal getHeight() const override { return height_; }
    bool massProperties(btScalar& volume, btMatrix3x3& inertia, btVector3& centre) const override;

protected:
    btCollisionShape* makeCollisionShape() override;

private:
    NxReal radius_;
    // Between the hemisphere centres, so the full length adds two radii: height 1 with radius 0.5
    // is 2 long.
    NxReal height_;
};
