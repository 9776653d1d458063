// The triangle mesh shape kind (static actors only).
#pragma once

#include "platform/physx/BulletShape.h"
#include "platform/physx/NxTriangleMeshShape.h"

class BulletTriangleMesh;

class BulletTriangleMeshShape : public BulletShapeOf<NxTriangleMeshShape> {
public:
    BulletTriangleMeshShape(BulletActor& actor, const NxTriangleMeshShapeDesc& desc);
    ~BulletTriangleMeshShape() override;

    NxTriangleMeshShape* isTriangleMesh() override { return this; }
    NxTriangleMesh& getTriangleMesh() override;
    const NxTriangleMesh& getTriangleMesh() const override;
    NxMaterialIndex materialAt(int triangle) const override;

protected:
    btCollisionShape* makeCollisionShape() override;

private:
    // Not owned; the SDK keeps it while the reference count is above 0.
    BulletTriangleMesh& mesh_;
};
