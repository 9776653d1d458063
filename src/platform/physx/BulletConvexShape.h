// The convex hull shape kind.
#pragma once

#include "platform/physx/BulletShape.h"
#include "platform/physx/NxConvexShape.h"

class BulletConvexMesh;

class BulletConvexShape : public BulletShapeOf<NxConvexShape> {
public:
    BulletConvexShape(BulletActor& actor, const NxConvexShapeDesc& desc);
    ~BulletConvexShape() override;

    NxConvexShape* isConvexMesh() override { return this; }
    NxConvexMesh& getConvexMesh() override;
    const NxConvexMesh& getConvexMesh() const override;
    bool massProperties(btScalar& volume, btMatrix3x3& inertia, btVector3& centre) const override;

protected:
    btCollisionShape* makeCollisionShape() override;

private:
    // Not owned; the SDK keeps it while the reference count is above 0.
    BulletConvexMesh& mesh_;
};
