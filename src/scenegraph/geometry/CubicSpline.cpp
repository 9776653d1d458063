// Uniform cubic B-spline: basis weights, phantom points and arc-length table.
#include "scenegraph/geometry/CubicSpline.h"

#include <cmath>

// Tabulates running segment lengths at construction; evaluate then maps t to a distance, finds the
// segment holding it and blends four neighbouring control points. Neighbours past the ends come
// from getControlPoint, so the phantom points must be set before any segment is measured. The
// table holds n segments in both cases, but an open curve counts n - 1 in its total: four points
// give three open segments or four closed ones.
CubicSpline::CubicSpline(unsigned count, const Vector3* points, bool closed) : Spline(points, count, closed)
{
    const unsigned n = count_;
    if (n < 2)
        return;
    if (!closed) {
        // At u = 0 the weights are 1/6, 4/6 and 1/6, so this mirrored point makes the start (2a -
        // b + 4a + b) / 6 = a, the first control point. The end works the same way.
        phantomStart_ = points_[0] * 2.0f - points_[1];
        phantomEnd_ = points_[n - 1] * 2.0f - points_[n - 2];
    }
    lengths_.assign(n + 1, 0.0f);
    for (unsigned i = 1; i <= n; ++i) {
        const int segment = int(i) - 1;
        lengths_[i] = lengths_[i - 1] +
                      measureSegment([this, segment](float u, Vector3& out) { segmentPoint(segment, u, out); });
    }
    totalLength_ = closed ? lengths_[n] : lengths_[n - 1];
}

const Vector3& CubicSpline::getControlPoint(int k) const
{
    const int n = int(count_);
    if (closed_) {
        // The remainder keeps the sign of k: with four points, -1 stays -1 and becomes 3 below.
        k %= n;
        if (k < 0)
            k += n;
        return points_[unsigned(k)];
    }
    if (k < 0)
        return phantomStart_;
    if (k > n - 1)
        return phantomEnd_;
    return points_[unsigned(k)];
}

void CubicSpline::segmentPoint(int segment, float u, Vector3& out) const
{
    const float u2 = u * u;
    const float u3 = u2 * u;
    const float v = 1.0f - u;
    const float b0 = v * v * v / 6.0f;
    const float b1 = (3.0f * u3 - 6.0f * u2 + 4.0f) / 6.0f;
    const float b2 = (-3.0f * u3 + 3.0f * u2 + 3.0f * u + 1.0f) / 6.0f;
    const float b3 = u3 / 6.0f;
    out = getControlPoint(segment - 1) * b0 + getControlPoint(segment) * b1 + getControlPoint(segment + 1) * b2 +
          getControlPoint(segment + 2) * b3;
}

void CubicSpline::evaluate(float t, Vector3& out) const
{
    if (count_ < 2) {
        fallbackPoint(out);
        return;
    }
    if (std::isnan(t))
        t = 0.0f;
    // For example 2.25 becomes 0.25, -0.25 becomes 0.75, and 3 becomes 1.
    if (closed_) {
        // The same as subtracting or adding 1 until t is in range, without
        // looping on huge values.
        if (t > 1.0f)
            t = t - std::ceil(t) + 1.0f;
        else if (t < 0.0f)
            t = t - std::floor(t);
    } else {
        t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    }
    const float distance = t * totalLength_;
    const unsigned segment = findSegment(count_, lengths_.data(), distance);
    segmentPoint(int(segment), localParameter(segment, distance), out);
}
