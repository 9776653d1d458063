// The pixels of a target that points' hull can reach, and the cropped
// view-projection whose frustum culls a pass to them.
#include "scenegraph/renderer/ViewRegion.h"

#include "base/math/Vector3.h"

#include <algorithm>
#include <cmath>

namespace {

// Clip w below this counts as at or behind the camera's plane, where the
// projection of a box no longer bounds the box's footprint.
const float MIN_W = 1e-4f;

} // namespace

ViewRegion ViewRegion::of(const Matrix4& viewProjection, const Vector3* points, int count, int width, int height)
{
    ViewRegion region;
    if (width <= 0 || height <= 0 || !points || count <= 0)
        return region;
    float low[2] = {1.0f, 1.0f};
    float high[2] = {-1.0f, -1.0f};
    for (int i = 0; i < count; ++i) {
        const float p[3] = {points[i].x, points[i].y, points[i].z};
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]))
            return region;
        float clip[4];
        for (int r = 0; r < 4; ++r)
            clip[r] = viewProjection.at(r, 0) * p[0] + viewProjection.at(r, 1) * p[1] +
                      viewProjection.at(r, 2) * p[2] + viewProjection.at(r, 3);
        if (!(clip[3] > MIN_W))
            return region;
        for (int axis = 0; axis < 2; ++axis) {
            const float ndc = clip[axis] / clip[3];
            low[axis] = std::min(low[axis], ndc);
            high[axis] = std::max(high[axis], ndc);
        }
    }
    const int size[2] = {width, height};
    int first[2];
    int last[2];
    for (int axis = 0; axis < 2; ++axis) {
        const float from = std::max(-1.0f, std::min(1.0f, low[axis]));
        const float to = std::max(-1.0f, std::min(1.0f, high[axis]));
        first[axis] = std::max(0, int(std::floor((from * 0.5f + 0.5f) * float(size[axis]))) - MARGIN);
        last[axis] = std::min(size[axis], int(std::ceil((to * 0.5f + 0.5f) * float(size[axis]))) + MARGIN);
        if (last[axis] <= first[axis])
            return region; // off the view: nothing to save, nothing to risk
    }
    if (first[0] == 0 && first[1] == 0 && last[0] == width && last[1] == height)
        return region;
    region.part = true;
    region.x = first[0];
    region.y = first[1];
    region.width = last[0] - first[0];
    region.height = last[1] - first[1];
    return region;
}

Matrix4 ViewRegion::crop(const Matrix4& viewProjection, int targetWidth, int targetHeight) const
{
    // The region's edges in normalised device coordinates, and the affine
    // map of them onto -1..1 applied to the clip x and y rows.
    const float scaleX = 2.0f / float(targetWidth);
    const float scaleY = 2.0f / float(targetHeight);
    const float left = float(x) * scaleX - 1.0f;
    const float right = float(x + width) * scaleX - 1.0f;
    const float bottom = float(y) * scaleY - 1.0f;
    const float top = float(y + height) * scaleY - 1.0f;
    const float sx = 2.0f / (right - left);
    const float ox = -(right + left) / (right - left);
    const float sy = 2.0f / (top - bottom);
    const float oy = -(top + bottom) / (top - bottom);
    Matrix4 out = viewProjection;
    for (int c = 0; c < 4; ++c) {
        out.at(0, c) = sx * viewProjection.at(0, c) + ox * viewProjection.at(3, c);
        out.at(1, c) = sy * viewProjection.at(1, c) + oy * viewProjection.at(3, c);
    }
    return out;
}
