// The uniform cubic B-spline of scene-file curves, open or closed. An open
// curve gets phantom end points so that it starts at its first control point
// and ends at its last.
#pragma once

#include "scenegraph/geometry/Spline.h"

class CubicSpline : public Spline {
public:
    // Copies the points. At least two are needed for a curve; with fewer the
    // spline has no length and evaluates to its one point (or the origin).
    CubicSpline(unsigned count, const Vector3* points, bool closed);

    // Closed curves wrap t into [0, 1] (1 stays 1), open ones clamp it.
    void evaluate(float t, Vector3& out) const override;

    // Control point k, wrapped for closed curves, the phantom points beyond
    // the ends of open ones.
    const Vector3& getControlPoint(int k) const;

private:
    void segmentPoint(int segment, float u, Vector3& out) const;

    Vector3 phantomStart_;
    Vector3 phantomEnd_;
};
