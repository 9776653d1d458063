// Convex body clipping.
#include "base/math/ConvexBody.h"

#include "base/math/BoundingAxisAlignedBox.h"
#include "base/math/Frustum.h"
#include "base/math/MathUtil.h"

#include <utility>

namespace {

// Neighbouring polygons compute their cut points separately, so points that should coincide may
// differ by rounding; within this distance on each axis they count as one.
const float POINT_TOLERANCE = 0.001f;

using Segment = std::pair<Vector3, Vector3>;

// Removes the first segment with an end point at p and gives its other end.
bool takeSegmentTouching(std::vector<Segment>& segments, const Vector3& p, Vector3& other)
{
    // A segment has no direction here, so either end may match. The first match is removed, which
    // is what lets the loop in closeCut run out of segments.
    for (size_t i = 0; i < segments.size(); ++i) {
        if (MathUtil::equalsTolerance(segments[i].first, p, POINT_TOLERANCE)) {
            other = segments[i].second;
        } else if (MathUtil::equalsTolerance(segments[i].second, p, POINT_TOLERANCE)) {
            other = segments[i].first;
        } else {
            continue;
        }
        segments.erase(segments.begin() + static_cast<std::ptrdiff_t>(i));
        return true;
    }
    return false;
}

// Chains the cut segments into the polygon that closes the cut, wound so
// that its right-hand normal points along the plane's normal. Null when the
// segments do not chain.
ConvexBody::Polygon* closeCut(std::vector<Segment>& segments, const Plane& plane)
{
    // Needs a non-empty list and uses it up; clip calls this with three segments or more.
    Vector3 first = segments.front().first;
    Vector3 second = segments.front().second;
    segments.erase(segments.begin());
    Vector3 next;
    if (!takeSegmentTouching(segments, second, next)) {
        return nullptr;
    }
    // Allocated after the first link is found, so the null return above has nothing to free. The
    // caller takes ownership.
    ConvexBody::Polygon* polygon = new ConvexBody::Polygon();
    Vector3 turn;
    // The turn at second tells which way the chain runs. With n = +z, first (1,0,0), second
    // (0,0,0) and next (0,1,0), turn is +z, so the corners are stored as next, second, first,
    // which is counter-clockwise about +z. The chain then goes on from the end stored last.
    MathUtil::cross(turn, first - second, next - second);
    Vector3 current;
    if (MathUtil::dot(plane.n, turn) > 0.0f) {
        polygon->push_back(next);
        polygon->push_back(second);
        polygon->push_back(first);
        current = first;
    } else {
        polygon->push_back(first);
        polygon->push_back(second);
        polygon->push_back(next);
        current = next;
    }
    while (!segments.empty()) {
        Vector3 other;
        if (!takeSegmentTouching(segments, current, other)) {
            break;
        }
        // The last segment leads back to the loop's starting point.
        if (segments.empty()) {
            // For a square cut the first two segments give three corners and the third adds the
            // fourth; the fourth segment would repeat a corner already stored.
            break;
        }
        polygon->push_back(other);
        current = other;
    }
    return polygon;
}

} // namespace

ConvexBody::~ConvexBody()
{
    clearPolygons();
}

void ConvexBody::fromFrustum(const Frustum& frustum)
{
    clearPolygons();
    Vector3 c[8];
    frustum.getCorners(c);
    // Matches the order in which getCorners fills its array; changing either one means changing
    // the other.
    enum { NLB, NLT, FLB, FLT, NRB, NRT, FRB, FRT };
    // Rows run counter-clockwise seen from outside. With x right, y up and the view down -z, the
    // near row goes right-top, left-top, left-bottom, right-bottom, so its normal is +z, towards
    // the viewer.
    static const int faces[6][4] = {
        {NRT, NLT, NLB, NRB}, // near
        {FLT, FRT, FRB, FLB}, // far
        {FLT, FLB, NLB, NLT}, // left
        {FRT, NRT, NRB, FRB}, // right
        {FLB, FRB, NRB, NLB}, // bottom
        {FRT, FLT, NLT, NRT}, // top
    };
    for (const auto& face : faces) {
        Polygon* quad = new Polygon();
        for (int i : face) {
            quad->push_back(c[i]);
        }
        polygons_.emplace_back(quad);
    }
}

void ConvexBody::clip(const Plane& plane)
{
    if (polygons_.empty()) {
        return;
    }
    std::vector<std::unique_ptr<Polygon>> working;
    // The old faces move to working and polygons_ is refilled with what survives, so the loop does
    // not walk the list it appends to.
    working.swap(polygons_);
    std::vector<Segment> segments;

    for (std::unique_ptr<Polygon>& source : working) {
        const Polygon& v = *source;
        size_t n = v.size();
        if (n < 3) {
            continue;
        }
        std::vector<bool> outside(n);
        bool anyOutside = false;
        for (size_t i = 0; i < n; ++i) {
            // A vertex exactly on the plane counts as inside, so a face that merely touches the
            // plane is kept whole.
            outside[i] = plane.distance(v[i]) > 0.0f;
            anyOutside = anyOutside || outside[i];
        }
        if (!anyOutside) {
            polygons_.push_back(std::move(source));
            continue;
        }
        std::unique_ptr<Polygon> kept(new Polygon());
        Polygon cut;
        // Walks the edges i to j, storing crossing points and the end vertex when it is inside,
        // which keeps the winding. The square (0,0), (1,0), (1,1), (0,1) cut at x <= 0.5 becomes
        // (0.5,0), (0.5,1), (0,1), (0,0).
        for (size_t i = 0; i < n; ++i) {
            size_t j = (i + 1) % n;
            if (!outside[i] && !outside[j]) {
                kept->push_back(v[j]);
            } else if (!outside[i] && outside[j]) {
                // Both crossing cases start at the outside end and head inwards. Two faces sharing
                // an edge walk it in opposite directions, yet so compute the hit from the same
                // inputs.
                Vector3 direction = v[i] - v[j];
                MathUtil::normalize(direction);
                Vector3 hit;
                if (MathUtil::intersectLinePlane(v[j], direction, plane, hit)) {
                    kept->push_back(hit);
                    cut.push_back(hit);
                }
            } else if (outside[i] && !outside[j]) {
                Vector3 direction = v[j] - v[i];
                MathUtil::normalize(direction);
                Vector3 hit;
                if (MathUtil::intersectLinePlane(v[i], direction, plane, hit)) {
                    kept->push_back(hit);
                    cut.push_back(hit);
                }
                kept->push_back(v[j]);
            }
        }
        if (kept->size() >= 3) {
            polygons_.push_back(std::move(kept));
        }
        // A plane passing through a convex face crosses its outline twice; those two points form
        // one side of the closing polygon.
        if (cut.size() == 2) {
            segments.emplace_back(cut[0], cut[1]);
        }
    }

    if (segments.size() >= 3) {
        Polygon* closing = closeCut(segments, plane);
        if (closing) {
            polygons_.emplace_back(closing);
        }
    }
    // What is left in working (skipped and uncut originals) is freed here.
}

void ConvexBody::clipByBox(const BoundingAxisAlignedBox& box)
{
    // The planes face out of the box because clip keeps the negative side. A maximum z of 10 gives
    // (0, 0, 1, -10), so a point at z = 12 has distance 2 and is cut off.
    const Vector3& mn = box.getMin();
    const Vector3& mx = box.getMax();
    clip(Plane(0.0f, 0.0f, 1.0f, -mx.z));
    clip(Plane(0.0f, 0.0f, -1.0f, mn.z));
    clip(Plane(1.0f, 0.0f, 0.0f, -mx.x));
    clip(Plane(-1.0f, 0.0f, 0.0f, mn.x));
    clip(Plane(0.0f, 1.0f, 0.0f, -mx.y));
    clip(Plane(0.0f, -1.0f, 0.0f, mn.y));
}

// Adds corner points, without any triangle indices. Points the caller already had count as known
// too, so several bodies can be gathered into one list. A box has 24 face vertices but yields 8
// points.
void ConvexBody::addTriangles(std::vector<Vector3>& points) const
{
    points.reserve(points.size() + polygons_.size() * 3);
    for (const std::unique_ptr<Polygon>& polygon : polygons_) {
        for (const Vector3& p : *polygon) {
            bool known = false;
            for (const Vector3& q : points) {
                if (MathUtil::equalsTolerance(p, q, POINT_TOLERANCE)) {
                    known = true;
                    break;
                }
            }
            if (!known) {
                points.push_back(p);
            }
        }
    }
}

void ConvexBody::clearPolygons()
{
    polygons_.clear();
}
