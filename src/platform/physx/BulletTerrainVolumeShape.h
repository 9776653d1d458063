// Bullet's terrain shape with the solid volume a height field's thickness
// gives it: from the surface down to a floor below the lowest sample.
#pragma once

#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>

#include <vector>

class BulletTerrainVolumeShape : public btHeightfieldTerrainShape {
public:
    // heights: rows * columns raw samples (x along rows); minHeight and
    // maxHeight: their range. depth: how far (scaled units, >= 0) the solid
    // reaches below the lowest sample; 0 leaves a bare surface.
    BulletTerrainVolumeShape(int rows, int columns, const short* heights, short minHeight, short maxHeight,
                             const btVector3& scale, btScalar depth);

    bool hasVolume() const { return depth_ > 0.0f; }
    // Heights in the shape's frame (scaled, centred on the height range).
    btScalar surfaceBottom() const { return surfaceBottom_; }
    btScalar surfaceTop() const { return surfaceTop_; }
    btScalar floorHeight() const { return surfaceBottom_ - depth_; }
    // The grid covers [-halfX, halfX] x [-halfZ, halfZ] in the shape's frame.
    btScalar halfX() const { return halfX_; }
    btScalar halfZ() const { return halfZ_; }
    // The grid's samples: rows along x, columns along z.
    int rows() const { return m_heightStickWidth; }
    int columns() const { return m_heightStickLength; }
    // Whether the sample stands out of the surface around it: higher than
    // the middle of its two neighbours along a row, a column or a diagonal
    // by more than one raw height step (which rounding leaves on an even
    // slope). Peaks, ridges and a plateau's rim do; flat ground, even slopes
    // and hollows do not.
    bool standsOut(int row, int column) const
    {
        return row >= 0 && column >= 0 && row < rows() && column < columns()
            && standsOut_[size_t(column) * size_t(rows()) + size_t(row)] != 0;
    }

    // The bounds reach down to the floor, so shapes inside the volume pair
    // with the terrain in the broadphase.
    void getAabb(const btTransform& t, btVector3& aabbMin, btVector3& aabbMax) const override;

private:
    // One per sample, laid out as the heights are (column by column).
    std::vector<unsigned char> standsOut_;
    btScalar depth_;
    btScalar surfaceBottom_;
    btScalar surfaceTop_;
    btScalar halfX_;
    btScalar halfZ_;
};
