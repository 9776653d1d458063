// The plane shape kind (static actors only).
#pragma once

#include "platform/physx/BulletShape.h"
#include "platform/physx/NxPlaneShape.h"

// Holds a plane with its normal at unit length and makes Bullet's static plane from it; a new
// plane is stored before the shape is rebuilt from it.
class BulletPlaneShape : public BulletShapeOf<NxPlaneShape> {
public:
    BulletPlaneShape(BulletActor& actor, const NxPlaneShapeDesc& desc);

    NxPlaneShape* isPlane() override { return this; }
    void setPlane(const NxVec3& normal, NxReal d) override;
    NxPlane getPlane() const override { return plane_; }

protected:
    btCollisionShape* makeCollisionShape() override;

private:
    // Normalised.
    NxPlane plane_;
};
