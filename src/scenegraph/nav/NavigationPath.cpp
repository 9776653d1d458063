// Navigation path: the spline through a search result and its queries.
#include "scenegraph/nav/NavigationPath.h"

#include "base/math/Matrix4.h"
#include "scenegraph/geometry/CatmullRomSpline.h"
#include "scenegraph/nav/INavigationMesh.h"
#include "scenegraph/nav/INavigationMeshNode.h"
#include "scenegraph/nav/NavigationPathResult.h"

#include <vector>

NavigationPath::NavigationPath(const std::string& name) : Entity(name, true) {}

NavigationPath::~NavigationPath() = default;

// Works through the steps in order, turning each edge into one control point. A search that stayed
// inside one polygon has no steps and gives four points: start, start, end, end.
void NavigationPath::build(const NavigationPathResult& result, const INavigationMesh& mesh)
{
    spline_.reset();
    std::vector<Vector3> points;
    points.push_back(result.getStart());
    // A Catmull-Rom segment needs a neighbour on both sides, so doubling the first and last points
    // lets the curve run all the way from start to end.
    points.push_back(result.getStart());
    const Vector3* vertices = mesh.getVertices();
    const unsigned vertexCount = mesh.getVertexCount();
    for (int i = 0; i < result.getNumOfSteps(); ++i) {
        const int polygonIndex = result.getStepPolygon(i);
        // The sign is tested before the conversion, since -1 would become a huge unsigned index.
        const INavigationMeshNode* polygon = polygonIndex >= 0 ? mesh.getPolygon(unsigned(polygonIndex)) : nullptr;
        const int e = result.getStepEdge(i);
        if (!polygon || e < 0 || e >= polygon->getNumOfVertices())
            continue;
        const int n = polygon->getNumOfVertices();
        const int32_t* v = polygon->getVertexIndices();
        const int32_t a = v[e];
        // The last edge closes the polygon: with n = 4, edge 3 joins v[3] and v[0].
        const int32_t b = e + 1 < n ? v[e + 1] : v[0];
        // Vertex indices come from the mesh's data and are checked here before they index the
        // array; a bad one costs the route a single control point.
        if (a < 0 || b < 0 || unsigned(a) >= vertexCount || unsigned(b) >= vertexCount)
            continue;
        points.push_back((vertices[a] + vertices[b]) * 0.5f);
    }
    points.push_back(result.getEnd());
    points.push_back(result.getEnd());
    spline_.reset(new CatmullRomSpline(unsigned(points.size()), points.data()));
}

float NavigationPath::getNavPathLength() const
{
    return spline_ ? spline_->getTotalLength() : 0.0f;
}

bool NavigationPath::getNavPathPosition(float t, Vector3& out) const
{
    if (!spline_)
        return false;
    spline_->evaluate(t, out);
    return true;
}

bool NavigationPath::getNavPathOrientation(float t, Vector3& out) const
{
    if (!spline_)
        return false;
    const Matrix4 identity;
    Spline::getOrientation(identity, *spline_, t, Vector3(0.0f, 1.0f, 0.0f), out);
    return true;
}
