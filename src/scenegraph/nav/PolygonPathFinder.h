// The engine's path search over a navigation mesh: a shortest route through
// the midpoints of the polygon edges it crosses (A* with the straight
// distance to the end as the estimate), from the polygon holding the start to
// the one holding the end.
#pragma once

#include "scenegraph/nav/NavigationPathFinder.h"

#include <vector>

class INavigationMesh;

class PolygonPathFinder : public NavigationPathFinder {
public:
    // mesh must outlive the finder. Polygons with fewer than three vertices
    // or a vertex index outside the mesh are never entered.
    explicit PolygonPathFinder(const INavigationMesh& mesh);

    NavigationPathResult* findPath(const NavigationPathRequest& request) override;
    void releasePath(NavigationPathResult* result) override;

    // The polygon holding p seen along the mesh normal's main axis (points on
    // an edge count as inside); of several stacked polygons the one whose
    // mean height is closest. -1 when p lies over no polygon.
    int locatePolygon(const Vector3& p) const;

    // The midpoint of edge e of polygon p (edge e runs from vertex e to the
    // next, the last back to the first).
    Vector3 getEdgeMidpoint(int polygon, int edge) const;

private:
    bool isUsable(int polygon) const;
    int neighbourAcross(int polygon, int edge) const;

    const INavigationMesh& mesh_;
    int upAxis_;                    // the coordinate dropped for containment
    std::vector<unsigned> offsets_; // first search state of each polygon
    std::vector<char> usable_;
};
