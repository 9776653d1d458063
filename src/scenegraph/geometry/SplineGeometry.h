// The geometry that makes a cubic spline visible and reachable from
// scripts: its control points drawn as points, the curve as a line strip.
#pragma once

#include "scenegraph/geometry/VertexBufferGeometry.h"

#include <memory>

class CubicSpline;

class SplineGeometry : public VertexBufferGeometry {
public:
    // Vertices are a position and an RGBA colour, seven floats.
    static constexpr unsigned VERTEX_FLOATS = 7;

    // Takes ownership of spline (null allowed: no sub-geometries). The two
    // static buffers come from the material manager's render device; without
    // a device the geometry still holds the spline and its bound but draws
    // nothing.
    SplineGeometry(CubicSpline* spline, const std::string& name);
    ~SplineGeometry() override;

    CubicSpline* getSpline() const { return spline_.get(); }

private:
    void addBuffer(int primitiveType, const std::vector<float>& vertices);

    std::unique_ptr<CubicSpline> spline_;
};
