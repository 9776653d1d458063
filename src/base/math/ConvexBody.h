// A convex polyhedron held as polygons, used to fit shadow cameras tightly:
// built from the view frustum, clipped by boxes and planes, then reduced to
// its distinct corners.
#pragma once

#include "base/math/Plane.h"
#include "base/math/Vector3.h"

#include <memory>
#include <vector>

class BoundingAxisAlignedBox;
class Frustum;

class ConvexBody {
public:
    // A closed loop of vertices wound so that its right-hand normal points
    // out of the body.
    using Polygon = std::vector<Vector3>;

    ConvexBody() = default;
    ~ConvexBody();
    ConvexBody(const ConvexBody&) = delete;
    ConvexBody& operator=(const ConvexBody&) = delete;

    // Replaces the polygons by the frustum's six faces.
    void fromFrustum(const Frustum& frustum);
    // Keeps the part where n.p + d <= 0 and closes the cut with a new polygon.
    void clip(const Plane& plane);
    // Keeps the part inside the box.
    void clipByBox(const BoundingAxisAlignedBox& box);
    // Appends every vertex not yet in points (within 0.001 on each axis).
    void addTriangles(std::vector<Vector3>& points) const;
    void clearPolygons();

    size_t getPolygonCount() const { return polygons_.size(); }
    const Polygon& getPolygon(size_t i) const { return *polygons_[i]; }
    // Takes ownership.
    void addPolygon(Polygon* polygon) { polygons_.emplace_back(polygon); }

private:
    std::vector<std::unique_ptr<Polygon>> polygons_;
};
