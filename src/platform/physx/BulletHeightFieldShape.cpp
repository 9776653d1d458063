// Height-field shapes over btHeightfieldTerrainShape.
#include "platform/physx/BulletHeightFieldShape.h"

#include "platform/physx/BulletHeightField.h"
#include "platform/physx/BulletSolverLimits.h"
#include "platform/physx/BulletTerrainVolumeShape.h"

#include <BulletCollision/CollisionDispatch/btCollisionObject.h>
#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>
#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>

#include <algorithm>
#include <cmath>

// Presents a shared height field as a scaled Bullet terrain: rows run along x, heights along y,
// columns along z, with the grid's first corner at the shape's origin. The field is referenced
// from construction to destruction, and its sample counts and height range feed the collision
// shape, its offset, the material lookup and the height query alike. Row and column scales are
// taken as absolute values, so a negative one does not mirror the grid.
BulletHeightFieldShape::BulletHeightFieldShape(BulletActor& actor, const NxHeightFieldShapeDesc& desc)
    : BulletShapeOf<NxHeightFieldShape>(actor, desc), field_(*static_cast<BulletHeightField*>(desc.heightField)),
      heightScale_(desc.heightScale), rowScale_(std::fabs(desc.rowScale)), columnScale_(std::fabs(desc.columnScale)),
      materialHighBits_(desc.materialIndexHighBits)
{
    field_.addReference();
}

BulletHeightFieldShape::~BulletHeightFieldShape()
{
    field_.removeReference();
}

NxHeightField& BulletHeightFieldShape::getHeightField() const
{
    return field_;
}

btTransform BulletHeightFieldShape::geometryOffset() const
{
    // Bullet's terrain is centred on its own origin, so it is moved by half its size. For 5 rows
    // at scale 2 and heights 0 to 100 at scale 0.01, x moves by 4 and y by 0.5.
    btScalar middle = 0.5f * (btScalar(field_.getMinHeight()) + btScalar(field_.getMaxHeight()));
    return btTransform(btMatrix3x3::getIdentity(),
                       btVector3(0.5f * btScalar(field_.getNbRows() - 1) * rowScale_, middle * heightScale_,
                                 0.5f * btScalar(field_.getNbColumns() - 1) * columnScale_));
}

btCollisionShape* BulletHeightFieldShape::makeCollisionShape()
{
    // A negative thickness (in sample units) makes the ground solid that far
    // below the lowest sample (held to the sizes the solver handles); zero or
    // positive leaves a bare surface.
    NxReal thickness = field_.getThickness();
    // A thickness of -10 at height scale 0.5 gives a depth of 5; one that is not finite counts as
    // a bare surface.
    btScalar depth = std::isfinite(thickness) && thickness < 0.0f ? btScalar(-thickness) * heightScale_ : 0.0f;
    depth = std::min(depth, btScalar(BulletSolverLimits::MAX_EXTENT));
    return new BulletTerrainVolumeShape(int(field_.getNbRows()), int(field_.getNbColumns()), field_.getBulletHeights(),
                                        field_.getMinHeight(), field_.getMaxHeight(),
                                        btVector3(rowScale_, heightScale_, columnScale_), depth);
}

NxMaterialIndex BulletHeightFieldShape::materialAt(int triangle) const
{
    // No triangle is known, so the whole shape's material applies.
    if (triangle < 0) {
        return material_;
    }
    // Bullet numbers two triangles a cell, cells along its x (our rows).
    NxU32 cell = NxU32(triangle) / 2;
    // Cells are one fewer than samples along a side. With 5 rows, triangle 13 is in cell 6, which
    // is row 2, column 1, and being odd it takes materialIndex1.
    NxU32 rows = field_.getNbRows() - 1;
    NxHeightFieldSample sample = field_.getSample(cell % rows, cell / rows);
    NxMaterialIndex low = (triangle & 1) != 0 ? sample.materialIndex1 : sample.materialIndex0;
    return NxMaterialIndex(low | materialHighBits_);
}

NxReal BulletHeightFieldShape::getHeightAtShapePoint(NxReal x, NxReal z) const
{
    const btCollisionShape* shape = collisionShape();
    btScalar maxX = btScalar(field_.getNbRows() - 1) * rowScale_;
    btScalar maxZ = btScalar(field_.getNbColumns() - 1) * columnScale_;
    if (x < 0.0f || z < 0.0f || x > maxX || z > maxZ) {
        return 0.0f;
    }
    // Rays exactly on the grid's border may slip past its last triangles.
    btScalar insetX = 1.0e-4f * rowScale_;
    btScalar insetZ = 1.0e-4f * columnScale_;
    x = std::max(insetX, std::min(maxX - insetX, x));
    z = std::max(insetZ, std::min(maxZ - insetZ, z));
    // One sample unit beyond either end of the range keeps the ray from having zero length on a
    // level field.
    btScalar top = (btScalar(field_.getMaxHeight()) + 1.0f) * heightScale_;
    btScalar bottom = (btScalar(field_.getMinHeight()) - 1.0f) * heightScale_;
    btTransform from(btMatrix3x3::getIdentity(), btVector3(x, top, z));
    btTransform to(btMatrix3x3::getIdentity(), btVector3(x, bottom, z));
    btCollisionWorld::ClosestRayResultCallback result(from.getOrigin(), to.getOrigin());
    btCollisionObject probe;
    probe.setCollisionShape(const_cast<btCollisionShape*>(shape));
    // The offset stands in for a world transform, so the ray and the hit are in the shape's own
    // space and the actor's pose plays no part.
    btCollisionWorld::rayTestSingle(from, to, &probe, shape, geometryOffset(), result);
    if (!result.hasHit()) {
        return 0.0f;
    }
    return result.m_hitPointWorld.y();
}
