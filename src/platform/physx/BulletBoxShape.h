// The box shape kind.
#pragma once

#include "platform/physx/BulletShape.h"
#include "platform/physx/NxBoxShape.h"

// Supplies the parts of a shape that are particular to a box, namely its half extents, mass
// figures and Bullet collision shape, on top of what BulletShapeOf provides.
class BulletBoxShape : public BulletShapeOf<NxBoxShape> {
public:
    BulletBoxShape(BulletActor& actor, const NxBoxShapeDesc& desc);

    NxBoxShape* isBox() override { return this; }
    void setDimensions(const NxVec3& halfExtents) override;
    NxVec3 getDimensions() const override { return dimensions_; }
    bool massProperties(btScalar& volume, btMatrix3x3& inertia, btVector3& centre) const override;

protected:
    btCollisionShape* makeCollisionShape() override;

private:
    NxVec3 dimensions_;
};
