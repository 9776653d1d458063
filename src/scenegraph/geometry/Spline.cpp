// Arc-length search, direction and orientation shared by both spline kinds.
#include "scenegraph/geometry/Spline.h"

#include "base/math/MathUtil.h"

#include <cmath>

// Copies the control points and holds the arithmetic for locating a distance and facing along the
// curve. findSegment turns a distance into a segment index and localParameter turns the same
// distance into a fraction of that segment; lengths_ starts empty and must be filled first, since
// entry segment + 1 is read. getDirection samples the virtual evaluate twice, and getOrientation
// builds its frame on that result.
Spline::Spline(const Vector3* points, unsigned count, bool closed)
    : closed_(closed ? 1 : 0), points_(points, points + (points ? count : 0)), count_(points ? count : 0)
{
}

unsigned Spline::findSegment(unsigned entryCount, const float* lengths, float distance)
{
    unsigned lo = 0;
    unsigned hi = entryCount;
    // The answer stays in [lo, hi). With lengths 0, 2, 5 and distance 3, lo moves to 1, then hi to
    // 2, giving segment 1. A distance equal to an entry belongs to the segment starting there.
    while (hi - lo > 1) {
        const unsigned mid = (lo + hi) / 2;
        if (distance < lengths[mid])
            hi = mid;
        else
            lo = mid;
    }
    return lo;
}

float Spline::chordLength(const Vector3& a, const Vector3& b)
{
    return std::sqrt((b - a).lengthSquared());
}

float Spline::localParameter(unsigned segment, float distance) const
{
    const float span = lengths_[segment + 1] - lengths_[segment];
    // Written as a negation so that a NaN span also ends here.
    if (!(span > 0.0f))
        return 0.0f;
    return (distance - lengths_[segment]) / span;
}

void Spline::fallbackPoint(Vector3& out) const
{
    out = count_ > 0 ? points_[0] : Vector3();
}

void Spline::getDirection(const Spline& spline, const Matrix4& matrix, float t, Vector3& out)
{
    // The cap keeps the second sample from running past the end of the curve, at t = 1.
    const float start = t >= 0.9995f ? 0.9995f : t;
    Vector3 a;
    Vector3 b;
    spline.evaluate(start, a);
    spline.evaluate(start + 0.0005f, b);
    Vector3 p1;
    Vector3 p2;
    MathUtil::transformPoint(matrix, a, p1);
    MathUtil::transformPoint(matrix, b, p2);
    out = p2 - p1;
    MathUtil::normalize(out);
}

void Spline::getOrientation(const Matrix4& matrix, const Spline& spline, float t, const Vector3& up, Vector3& out)
{
    Vector3 direction;
    getDirection(spline, matrix, t, direction);
    const Vector3 back = -direction;
    Vector3 x;
    MathUtil::cross(x, back, up);
    MathUtil::normalize(x);
    Vector3 y;
    MathUtil::cross(y, back, x);
    MathUtil::normalize(y);
    Matrix4 rotation;
    for (int row = 0; row < 3; ++row) {
        rotation.at(row, 0) = x[row];
        rotation.at(row, 1) = y[row];
        rotation.at(row, 2) = back[row];
    }
    MathUtil::getEulerAngles(rotation, out);
}
