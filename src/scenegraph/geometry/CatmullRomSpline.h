// A Catmull-Rom spline through given points, as navigation paths use: the
// curve runs from the second point to the second-to-last, the outer two only
// steering it.
#pragma once

#include "scenegraph/geometry/Spline.h"

class CatmullRomSpline : public Spline {
public:
    // Copies the points. At least four are needed for a curve; with fewer the
    // spline has no length and evaluates to its first point (or the origin).
    CatmullRomSpline(unsigned count, const Vector3* points);

    // t is clamped to [0, 1]; 1 gives the second-to-last point.
    void evaluate(float t, Vector3& out) const override;

private:
    void segmentPoint(unsigned segment, float u, Vector3& out) const;
};
