// Catmull-Rom segments and their arc-length table.
#include "scenegraph/geometry/CatmullRomSpline.h"

#include <cmath>

// Measures the length of each segment once and keeps running totals, so evaluate can turn t, a
// fraction of the whole length, into a segment and a parameter within it. Equal steps of t thus
// follow distance along the curve, not point numbers. Five points give two segments: lengths_[0]
// stays 0 and lengths_[2] holds the total.
CatmullRomSpline::CatmullRomSpline(unsigned count, const Vector3* points) : Spline(points, count, false)
{
    const unsigned n = count_;
    if (n < 4)
        return;
    lengths_.assign(n - 2, 0.0f);
    for (unsigned i = 1; i <= n - 3; ++i) {
        const unsigned segment = i - 1;
        lengths_[i] = lengths_[i - 1] +
                      measureSegment([this, segment](float u, Vector3& out) { segmentPoint(segment, u, out); });
    }
    totalLength_ = lengths_[n - 3];
}

void CatmullRomSpline::segmentPoint(unsigned segment, float u, Vector3& out) const
{
    const Vector3& p0 = points_[segment];
    const Vector3& p1 = points_[segment + 1];
    const Vector3& p2 = points_[segment + 2];
    const Vector3& p3 = points_[segment + 3];
    const float u2 = u * u;
    const float u3 = u2 * u;
    out = (p1 * 2.0f + (p2 - p0) * u + (p0 * 2.0f - p1 * 5.0f + p2 * 4.0f - p3) * u2 +
           (p1 * 3.0f - p2 * 3.0f + p3 - p0) * u3) *
          0.5f;
}

void CatmullRomSpline::evaluate(float t, Vector3& out) const
{
    if (count_ < 4) {
        fallbackPoint(out);
        return;
    }
    if (std::isnan(t))
        t = 0.0f;
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    const float distance = t * totalLength_;
    unsigned segment = findSegment(count_ - 2, lengths_.data(), distance);
    // The last table entry marks the curve's end, not a segment. With five points, segment 2 would
    // make segmentPoint read points_[5], past the array, so it becomes 1.
    if (segment == count_ - 3)
        segment = count_ - 4;
    segmentPoint(segment, localParameter(segment, distance), out);
}
