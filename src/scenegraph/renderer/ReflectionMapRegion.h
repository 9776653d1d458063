// The part of a planar reflection map that its mirror can show. The map is
// read at the mirror's own screen position (the material takes the
// fragment's window coordinate as the map coordinate), and the mirrored
// view shares the parent camera's x, y and w rows, so only the texels under
// the mirror's footprint on the screen are ever sampled: the reflection pass
// culls its shapes to that part of the view and shades only those texels.
#pragma once

#include "base/math/Matrix4.h"

class Vector3;

struct ReflectionMapRegion {
    // Texels round the footprint kept as well, for the map's filtering.
    static const int MARGIN = 2;

    // false: the whole map (the mirror's bound reaches behind the camera's
    // plane, or its footprint covers the view).
    bool part = false;
    // In texels of a square map of `size` texels a side, origin at the
    // bottom-left texel (the texture's first row), as glScissor takes them.
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    // The region of a map of size x size texels for a mirror inside the
    // convex hull of the eight world points `corners` (a box round it), seen
    // through the parent camera's viewProjection: every texel the mirror
    // covers lies inside, with MARGIN texels more on every side.
    static ReflectionMapRegion of(const Matrix4& viewProjection, const Vector3* corners, int size);

    // viewProjection with its clip x and y rescaled so that the region
    // spans -1..1: the frustum of its planes is the region's part of the
    // view. Only for a region with part set.
    Matrix4 crop(const Matrix4& viewProjection, int size) const;
};
