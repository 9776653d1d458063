// A smooth path through control points, evaluated by a parameter t running
// from 0 at the start to 1 at the end in proportion to arc length. Shared by
// the cubic B-spline of scene-file curves and the Catmull-Rom spline of
// navigation paths.
#pragma once

#include "base/math/Matrix4.h"
#include "base/math/Vector3.h"

#include <vector>

class Spline {
public:
    virtual ~Spline() = default;

    // The point at t in the spline's own space. A spline without segments
    // gives its first point (the origin when it has none).
    virtual void evaluate(float t, Vector3& out) const = 0;

    bool isClosed() const { return closed_ != 0; }
    unsigned getCount() const { return count_; }
    const Vector3& getPoint(unsigned i) const { return points_[i]; }
    const std::vector<Vector3>& getPoints() const { return points_; }
    // Cumulative arc length at the start of each segment (first entry 0).
    const std::vector<float>& getLengths() const { return lengths_; }
    float getTotalLength() const { return totalLength_; }

    // Binary search over the first entryCount cumulative lengths for the
    // segment holding distance; 0 for fewer than two entries.
    static unsigned findSegment(unsigned entryCount, const float* lengths, float distance);
    // The normalised direction of travel at t after transforming by matrix,
    // from the points at t and t + 0.0005 (t capped at 0.9995).
    static void getDirection(const Spline& spline, const Matrix4& matrix, float t, Vector3& out);
    // Euler angles of the frame whose z axis points back along the path at
    // t, x = normalise(z x up), y = normalise(z x x).
    static void getOrientation(const Matrix4& matrix, const Spline& spline, float t, const Vector3& up,
                               Vector3& out);

protected:
    Spline(const Vector3* points, unsigned count, bool closed);

    // Arc length of one segment: eight chords between samples at u = k / 8.
    template <typename SegmentPoint>
    static float measureSegment(SegmentPoint segmentPoint)
    {
        Vector3 previous;
        segmentPoint(0.0f, previous);
        float length = 0.0f;
        for (int k = 1; k <= 8; ++k) {
            Vector3 next;
            segmentPoint(float(k) / 8.0f, next);
            length += chordLength(previous, next);
            previous = next;
        }
        return length;
    }
    static float chordLength(const Vector3& a, const Vector3& b);
    // The local parameter within segment j at distance; 0 for a segment of
    // zero length, which would otherwise divide 0 by 0.
    float localParameter(unsigned segment, float distance) const;
    // The point a spline without segments evaluates to.
    void fallbackPoint(Vector3& out) const;

    int closed_;
    std::vector<float> lengths_;
    std::vector<Vector3> points_;
    unsigned count_;
    float totalLength_ = 0.0f;
};
