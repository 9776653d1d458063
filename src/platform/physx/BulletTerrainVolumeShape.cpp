// Terrain shapes with a solid volume under the surface.
#include "platform/physx/BulletTerrainVolumeShape.h"

#include <LinearMath/btAabbUtil2.h>

BulletTerrainVolumeShape::BulletTerrainVolumeShape(int rows, int columns, const short* heights, short minHeight,
                                                   short maxHeight, const btVector3& scale, btScalar depth)
    : btHeightfieldTerrainShape(rows, columns, heights, 1.0f, btScalar(minHeight), btScalar(maxHeight), 1, false),
      depth_(depth > 0.0f ? depth : 0.0f)
{
    setLocalScaling(scale);
    btScalar half = 0.5f * (btScalar(maxHeight) - btScalar(minHeight)) * scale.y();
    surfaceBottom_ = -half;
    surfaceTop_ = half;
    halfX_ = 0.5f * btScalar(rows - 1) * scale.x();
    halfZ_ = 0.5f * btScalar(columns - 1) * scale.z();
}

void BulletTerrainVolumeShape::getAabb(const btTransform& t, btVector3& aabbMin, btVector3& aabbMax) const
{
    btVector3 lo(-halfX_, floorHeight(), -halfZ_);
    btVector3 hi(halfX_, surfaceTop_, halfZ_);
    btTransformAabb(lo, hi, getMargin(), t, aabbMin, aabbMax);
}
