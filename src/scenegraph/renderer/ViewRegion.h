// The part of a pass's target that something can show: the box round the
// projection of points that bound it, in pixels (texels of a map), with a
// margin. A planar reflection map is read at its mirror's own screen
// position (the material takes the fragment's window coordinate as the map
// coordinate), and the mirrored view shares the parent camera's x, y and w
// rows, so only the texels under the mirror's footprint are ever sampled:
// the reflection pass culls its shapes to that part of the view and shades
// only those texels. A point or spot light adds nothing outside its lit
// volume, so its additive pass is scissored to that volume's region.
#pragma once

#include "base/math/Matrix4.h"

class Vector3;

struct ViewRegion {
    // Pixels round the projection kept as well, for a map's filtering.
    static const int MARGIN = 2;

    // false: the whole target (a point at or behind the camera's plane, or
    // the region covers the target, or lies off it).
    bool part = false;
    // In pixels of the target, origin at the bottom-left pixel (the
    // texture's first row), as glScissor takes them.
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    // The region of a width x height target for what lies inside the convex
    // hull of the `count` world points, seen through viewProjection: every
    // pixel it covers lies inside, with MARGIN pixels more on every side.
    static ViewRegion of(const Matrix4& viewProjection, const Vector3* points, int count, int width, int height);
    // The same for a square map of size x size texels and the eight corners
    // of a box.
    static ViewRegion of(const Matrix4& viewProjection, const Vector3* corners, int size)
    {
        return of(viewProjection, corners, 8, size, size);
    }

    // viewProjection with its clip x and y rescaled so that the region
    // spans -1..1: the frustum of its planes is the region's part of the
    // view. Only for a region with part set, of a target of that size.
    Matrix4 crop(const Matrix4& viewProjection, int targetWidth, int targetHeight) const;
    Matrix4 crop(const Matrix4& viewProjection, int size) const { return crop(viewProjection, size, size); }
};
