// Polygon location and the A* search over edge midpoints.
#include "scenegraph/nav/PolygonPathFinder.h"

#include "scenegraph/nav/INavigationMesh.h"
#include "scenegraph/nav/INavigationMeshNode.h"
#include "scenegraph/nav/NavigationPathResult.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <queue>
#include <utility>

namespace {

// Starts out failed, so findPath can return it early from any dead end. Only a found route, or a
// start and end in the same polygon, clears failed_.
class PolygonPathResult final : public NavigationPathResult {
public:
    PolygonPathResult(const Vector3& start, const Vector3& end) : start_(start), end_(end) {}

    int failed() const override { return failed_ ? 1 : 0; }
    const Vector3& getStart() const override { return start_; }
    const Vector3& getEnd() const override { return end_; }
    int getNumOfSteps() const override { return int(steps_.size()); }
    // i is not checked here; callers must stay below getNumOfSteps().
    int getStepPolygon(int i) const override { return steps_[size_t(i)].first; }
    int getStepEdge(int i) const override { return steps_[size_t(i)].second; }

    bool failed_ = true;
    std::vector<std::pair<int, int>> steps_; // polygon, edge

private:
    Vector3 start_;
    Vector3 end_;
};

float distance(const Vector3& a, const Vector3& b)
{
    return std::sqrt((b - a).lengthSquared());
}

// Squared distance in the plane from p to the segment a-b.
float segmentDistanceSquared(float px, float py, float ax, float ay, float bx, float by)
{
    const float dx = bx - ax;
    const float dy = by - ay;
    const float lengthSquared = dx * dx + dy * dy;
    // s is where p projects onto the segment, 0 at a and 1 at b, then clamped to the ends. For a =
    // (0,0), b = (4,0) and p = (6,3), s is 24/16 = 1.5, clamped to 1, and the result is 4 + 9 =
    // 13. A segment of zero length would divide by zero, so it is measured from a.
    float s = lengthSquared > 0.0f ? ((px - ax) * dx + (py - ay) * dy) / lengthSquared : 0.0f;
    s = s < 0.0f ? 0.0f : (s > 1.0f ? 1.0f : s);
    const float ex = ax + s * dx - px;
    const float ey = ay + s * dy - py;
    return ex * ex + ey * ey;
}

} // namespace

// Chooses the axis to drop and takes a snapshot of which polygons are usable and where their
// search states begin. The tables are not refreshed, so polygons added to the mesh later are not
// considered.
PolygonPathFinder::PolygonPathFinder(const INavigationMesh& mesh) : mesh_(mesh), upAxis_(1)
{
    const Vector3& normal = mesh.getNormal();
    const float ax = std::fabs(normal.x);
    const float ay = std::fabs(normal.y);
    const float az = std::fabs(normal.z);
    // Only a strictly largest x or z component replaces the default, so ties keep axis 1.
    if (ax > ay && ax > az)
        upAxis_ = 0;
    else if (az > ay && az > ax)
        upAxis_ = 2;

    const unsigned polygonCount = mesh.getPolygonCount();
    const unsigned vertexCount = mesh.getVertexCount();
    // The extra last entry holds the total number of edges. Polygons with 3, 4 and 3 vertices give
    // offsets 0, 3, 7, 10, so state 5 is edge 2 of polygon 1.
    offsets_.resize(polygonCount + 1, 0);
    usable_.resize(polygonCount, 0);
    for (unsigned i = 0; i < polygonCount; ++i) {
        const INavigationMeshNode* polygon = mesh.getPolygon(i);
        const int n = polygon->getNumOfVertices();
        bool usable = n >= 3;
        // Stops at the first index outside the mesh. Later code indexes the vertices of usable
        // polygons without checking again.
        for (int k = 0; usable && k < n; ++k) {
            const int32_t v = polygon->getVertexIndices()[k];
            usable = v >= 0 && unsigned(v) < vertexCount;
        }
        usable_[i] = usable ? 1 : 0;
        // Unusable polygons keep their slots too, so offsets_ can be indexed directly by polygon
        // number.
        offsets_[i + 1] = offsets_[i] + unsigned(n > 0 ? n : 0);
    }
}

bool PolygonPathFinder::isUsable(int polygon) const
{
    return polygon >= 0 && unsigned(polygon) < usable_.size() && usable_[unsigned(polygon)];
}

int PolygonPathFinder::neighbourAcross(int polygon, int edge) const
{
    const int neighbour = mesh_.getPolygon(unsigned(polygon))->getNeighbourIndices()[edge];
    // A neighbour that is negative, out of range, unusable or the polygon itself counts as a wall
    // and yields -1. Any other return value is therefore fit to be entered.
    return neighbour != polygon && isUsable(neighbour) ? neighbour : -1;
}

// Does no checking: polygon must be usable and edge within its vertex count, which findPath
// ensures by passing only polygons that locatePolygon or neighbourAcross returned.
Vector3 PolygonPathFinder::getEdgeMidpoint(int polygon, int edge) const
{
    const INavigationMeshNode* node = mesh_.getPolygon(unsigned(polygon));
    const int n = node->getNumOfVertices();
    const int32_t* v = node->getVertexIndices();
    const Vector3* vertices = mesh_.getVertices();
    const Vector3& a = vertices[v[edge]];
    const Vector3& b = vertices[v[edge + 1 < n ? edge + 1 : 0]];
    return (a + b) * 0.5f;
}

int PolygonPathFinder::locatePolygon(const Vector3& p) const
{
    static const float EDGE_TOLERANCE = 1e-4f;
    // u and w are the two axes left after dropping upAxis_: 1 and 2 for axis 0, 0 and 2 for axis
    // 1, 0 and 1 for axis 2.
    const int u = upAxis_ == 0 ? 1 : 0;
    const int w = upAxis_ == 2 ? 1 : 2;
    const Vector3* vertices = mesh_.getVertices();
    int best = -1;
    float bestHeight = std::numeric_limits<float>::max();
    for (unsigned i = 0; i < usable_.size(); ++i) {
        if (!usable_[i])
            continue;
        const INavigationMeshNode* polygon = mesh_.getPolygon(i);
        const int n = polygon->getNumOfVertices();
        const int32_t* v = polygon->getVertexIndices();
        bool inside = false;
        bool onEdge = false;
        float height = 0.0f;
        // j trails k by one, starting at the last vertex, so the closing edge is tested first and
        // each vertex adds to height once.
        for (int k = 0, j = n - 1; k < n; j = k++) {
            const Vector3& a = vertices[v[k]];
            const Vector3& b = vertices[v[j]];
            height += a[upAxis_];
            // Even-odd rule: each edge crossed by a ray from p towards larger u flips inside. In a
            // square from (0,0) to (2,2) with p at (1,1), only the side at u = 2 flips it. The
            // first comparison is false for edges of constant w, which also keeps the division
            // from having a zero divisor.
            if ((a[w] > p[w]) != (b[w] > p[w]) && p[u] < (b[u] - a[u]) * (p[w] - a[w]) / (b[w] - a[w]) + a[u])
                inside = !inside;
            // The crossing test may go either way for a point exactly on an edge, so nearness to
            // the edge is accepted separately.
            if (segmentDistanceSquared(p[u], p[w], a[u], a[w], b[u], b[w]) <= EDGE_TOLERANCE * EDGE_TOLERANCE)
                onEdge = true;
        }
        if (!inside && !onEdge)
            continue;
        const float offset = std::fabs(height / float(n) - p[upAxis_]);
        // The strict comparison lets the lower polygon index win when two are equally close.
        if (offset < bestHeight) {
            bestHeight = offset;
            best = int(i);
        }
    }
    return best;
}

NavigationPathResult* PolygonPathFinder::findPath(const NavigationPathRequest& request)
{
    PolygonPathResult* result = new PolygonPathResult(request.start, request.end);
    const int startPolygon = locatePolygon(request.start);
    const int endPolygon = locatePolygon(request.end);
    if (startPolygon < 0 || endPolygon < 0)
        return result;
    // No edge is crossed, so the route succeeds with zero steps.
    if (startPolygon == endPolygon) {
        result->failed_ = false;
        return result;
    }

    // A state is "leaving polygon p through edge e"; its position is the
    // edge's midpoint.
    const unsigned stateCount = offsets_.back();
    // Inverts offsets_, so the polygon of a state is looked up directly instead of searched for.
    std::vector<int> statePolygon(stateCount);
    for (unsigned p = 0; p + 1 < offsets_.size(); ++p)
        for (unsigned s = offsets_[p]; s < offsets_[p + 1]; ++s)
            statePolygon[s] = int(p);
    const float infinity = std::numeric_limits<float>::infinity();
    std::vector<float> cost(stateCount, infinity);
    std::vector<int> previous(stateCount, -1);
    std::vector<Vector3> midpoint(stateCount);
    using Entry = std::pair<float, unsigned>; // estimated total, state
    // std::greater turns the default largest-first queue into one that yields the smallest
    // estimate first.
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> open;

    // Records a cheaper way to reach an edge midpoint and queues it. The queue cannot update an
    // entry in place, so a state may be queued several times and the outdated entries are dropped
    // when popped.
    auto relax = [&](int polygon, int edge, float costSoFar, const Vector3& from, int fromState) {
        const unsigned state = offsets_[unsigned(polygon)] + unsigned(edge);
        const Vector3 mid = getEdgeMidpoint(polygon, edge);
        const float g = costSoFar + distance(from, mid);
        if (g < cost[state]) {
            cost[state] = g;
            previous[state] = fromState;
            midpoint[state] = mid;
            open.push(Entry(g + distance(mid, request.end), state));
        }
    };
    const auto edgesOf = [&](int polygon) { return mesh_.getPolygon(unsigned(polygon))->getNumOfVertices(); };

    // Seeds the search with the start polygon's open edges. The -1 as previous state marks the
    // beginning of the route for the walk back.
    for (int e = 0; e < edgesOf(startPolygon); ++e)
        if (neighbourAcross(startPolygon, e) >= 0)
            relax(startPolygon, e, 0.0f, request.start, -1);

    float bestCost = infinity;
    int bestState = -1;
    while (!open.empty()) {
        const Entry top = open.top();
        open.pop();
        const unsigned state = top.second;
        // The straight distance to the end never exceeds the real remaining way, so once the
        // smallest estimate reaches bestCost no queued state can lead to a shorter route.
        if (top.first >= bestCost)
            break;
        const float g = cost[state];
        // An entry queued with cost 7 and remaining distance 5 carries 12. If the state's cost has
        // since dropped to 4, the current estimate is 9 and the old entry is skipped.
        if (top.first > g + distance(midpoint[state], request.end))
            continue; // a stale entry
        const int polygon = statePolygon[state];
        const int edge = int(state - offsets_[unsigned(polygon)]);
        // Never -1 here, because only edges with an enterable neighbour are passed to relax.
        const int next = neighbourAcross(polygon, edge);
        if (next == endPolygon) {
            const float total = g + distance(midpoint[state], request.end);
            if (total < bestCost) {
                bestCost = total;
                bestState = int(state);
            }
            continue;
        }
        for (int e = 0; e < edgesOf(next); ++e) {
            const int beyond = neighbourAcross(next, e);
            // Walls are left out, and so are edges leading straight back into the polygon just
            // left.
            if (beyond >= 0 && beyond != polygon)
                relax(next, e, g, midpoint[state], int(state));
        }
    }
    if (bestState < 0)
        return result;

    // The links run from the last edge back to the first, so the steps are gathered in reverse and
    // turned round below.
    for (int state = bestState; state >= 0; state = previous[unsigned(state)]) {
        const int polygon = statePolygon[unsigned(state)];
        result->steps_.emplace_back(polygon, state - int(offsets_[unsigned(polygon)]));
    }
    std::reverse(result->steps_.begin(), result->steps_.end());
    result->failed_ = false;
    return result;
}

void PolygonPathFinder::releasePath(NavigationPathResult* result)
{
    // The interface's destructor is protected and not virtual, so the delete must go through the
    // concrete type. Only results made by this class's findPath may be passed in.
    delete static_cast<PolygonPathResult*>(result);
}
