// Terrain shapes with a solid volume under the surface.
#include "platform/physx/BulletTerrainVolumeShape.h"

#include <LinearMath/btAabbUtil2.h>

#include <algorithm>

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
    // Worked out once: contacts ask for it for every sample under a shape,
    // every step, and the heights never change.
    standsOut_.assign(size_t(rows) * size_t(columns), 0);
    auto raw = [heights, rows](int row, int column) { return int(heights[size_t(column) * size_t(rows) + size_t(row)]); };
    static const int kDirections[4][2] = {{1, 0}, {0, 1}, {1, 1}, {1, -1}};
    for (int column = 0; column < columns; ++column) {
        for (int row = 0; row < rows; ++row) {
            const int twice = 2 * raw(row, column);
            for (const auto& d : kDirections) {
                const int r0 = row - d[0], c0 = column - d[1], r1 = row + d[0], c1 = column + d[1];
                if (r0 < 0 || r1 >= rows || std::min(c0, c1) < 0 || std::max(c0, c1) >= columns) {
                    continue;
                }
                // Higher than the neighbours' middle by more than one step.
                if (twice - raw(r0, c0) - raw(r1, c1) > 2) {
                    standsOut_[size_t(column) * size_t(rows) + size_t(row)] = 1;
                    break;
                }
            }
        }
    }
}

void BulletTerrainVolumeShape::getAabb(const btTransform& t, btVector3& aabbMin, btVector3& aabbMax) const
{
    btVector3 lo(-halfX_, floorHeight(), -halfZ_);
    btVector3 hi(halfX_, surfaceTop_, halfZ_);
    btTransformAabb(lo, hi, getMargin(), t, aabbMin, aabbMax);
}
