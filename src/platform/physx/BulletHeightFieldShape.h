// The height-field shape kind (static actors only), over Bullet's terrain
// shape, which centres the grid on the middle of its height range.
#pragma once

#include "platform/physx/BulletShape.h"
#include "platform/physx/NxHeightFieldShape.h"

class BulletHeightField;

class BulletHeightFieldShape : public BulletShapeOf<NxHeightFieldShape> {
public:
    BulletHeightFieldShape(BulletActor& actor, const NxHeightFieldShapeDesc& desc);
    ~BulletHeightFieldShape() override;

    NxHeightFieldShape* isHeightField() override { return this; }
    NxHeightField& getHeightField() const override;
    NxReal getHeightScale() const override { return heightScale_; }
    NxReal getRowScale() const override { return rowScale_; }
    NxReal getColumnScale() const override { return columnScale_; }
    NxReal getHeightAtShapePoint(NxReal x, NxReal z) const override;
    btTransform geometryOffset() const override;
    NxMaterialIndex materialAt(int triangle) const override;

protected:
    btCollisionShape* makeCollisionShape() override;

private:
    // Not owned; the SDK keeps it while the reference count is above 0.
    BulletHeightField& field_;
    NxReal heightScale_;
    NxReal rowScale_;
    NxReal columnScale_;
    NxMaterialIndex materialHighBits_;
};
