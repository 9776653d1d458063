// The swept caster volume of directional shadow maps.
#include "scenegraph/renderer/NPlaneFrustum.h"

#include "base/math/Frustum.h"
#include "base/math/MathUtil.h"

namespace {

// Builds a convex body from a camera frustum swept along an offset, and tests points and spheres
// against its planes. The build shortens the frustum, adds its six faces and then closes the gaps
// along the silhouette edges. The corner numbers must match the order in which Frustum fills its
// corner array, and the face table must follow its plane numbers, because the edge table looks
// faces up by them.
enum Corner { NLB, NLT, FLB, FLT, NRB, NRT, FRB, FRT };

// Three corners of each face, in the frustum's plane order.
const int FACE_CORNERS[Frustum::PLANE_COUNT][3] = {
    {NRB, NRT, FRB}, // right
    {NLB, NLT, FLB}, // left
    {NLB, FLB, NRB}, // bottom
    {NLT, FLT, NRT}, // top
    {FLB, FLT, FRB}, // far
    {NLB, NLT, NRB}, // near
};

struct Edge {
    int a, b;         // corners
    int face0, face1; // the faces that meet there
};

const Edge EDGES[12] = {
    {NLB, NLT, Frustum::NEAR_PLANE, Frustum::LEFT},    {NRB, NRT, Frustum::NEAR_PLANE, Frustum::RIGHT},
    {NLB, NRB, Frustum::NEAR_PLANE, Frustum::BOTTOM},  {NLT, NRT, Frustum::NEAR_PLANE, Frustum::TOP},
    {FLB, FLT, Frustum::FAR_PLANE, Frustum::LEFT},     {FRB, FRT, Frustum::FAR_PLANE, Frustum::RIGHT},
    {FLB, FRB, Frustum::FAR_PLANE, Frustum::BOTTOM},   {FLT, FRT, Frustum::FAR_PLANE, Frustum::TOP},
    {NLB, FLB, Frustum::LEFT, Frustum::BOTTOM},        {NLT, FLT, Frustum::LEFT, Frustum::TOP},
    {NRB, FRB, Frustum::RIGHT, Frustum::BOTTOM},       {NRT, FRT, Frustum::RIGHT, Frustum::TOP},
};

// The plane through three points, facing the inside point.
Plane facing(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& inside)
{
    Plane plane;
    MathUtil::triangleNormal(plane, a, b, c);
    // The winding of the three points does not matter: a normal pointing away from the inside
    // point is flipped together with d, which keeps the same plane.
    if (plane.distance(inside) < 0.0f) {
        plane.n = plane.n * -1.0f;
        plane.d = -plane.d;
    }
    return plane;
}

float viewDepth(const Matrix4& view, const Vector3& p)
{
    Vector3 v;
    MathUtil::transformPoint(view, p, v);
    // The view looks along -z, so a point at z = -25 has depth 25.
    return -v.z;
}

} // namespace

bool NPlaneFrustum::containsPoint(const Vector3& p) const
{
    // A point exactly on a plane counts as outside, and a body without planes contains every
    // point.
    for (int i = 0; i < count_; ++i)
        if (!(planes_[i].distance(p) > 0.0f))
            return false;
    return true;
}

bool NPlaneFrustum::intersectsSphere(const Vector3& centre, float radius) const
{
    // With radius 2, a centre at distance -3 is rejected; with radius 4 it is kept. A sphere
    // outside near a corner may still pass, which costs a draw but loses no caster.
    for (int i = 0; i < count_; ++i)
        if (planes_[i].distance(centre) <= -radius)
            return false;
    return true;
}

void NPlaneFrustum::addPlane(const Plane& plane)
{
    // Six faces and at most twelve edge planes make 18, so the build below stays within the limit.
    if (count_ < MAX_PLANES)
        planes_[count_++] = plane;
}

void NPlaneFrustum::limitCorner(const Vector3& nearCorner, Vector3& farCorner, const Matrix4& cameraView,
                                float farDistance)
{
    const float nearDepth = viewDepth(cameraView, nearCorner);
    const float depth = viewDepth(cameraView, farCorner);
    if (!(depth > farDistance) || !(depth > nearDepth))
        return;
    // Near depth 1, far depth 101 and limit 51 give t = 0.5, the middle of the edge. The test
    // above rules out a zero divisor.
    const float t = (farDistance - nearDepth) / (depth - nearDepth);
    farCorner = nearCorner + (farCorner - nearCorner) * t;
}

void NPlaneFrustum::buildShadowCasterVolume(const Vector3& offset, const Matrix4& cameraView, const Frustum& camera,
                                            float farDistance)
{
    count_ = 0;
    Vector3 corners[8];
    camera.getCorners(corners);
    limitCorner(corners[NLB], corners[FLB], cameraView, farDistance);
    limitCorner(corners[NLT], corners[FLT], cameraView, farDistance);
    limitCorner(corners[NRB], corners[FRB], cameraView, farDistance);
    limitCorner(corners[NRT], corners[FRT], cameraView, farDistance);

    Vector3 centre;
    for (const Vector3& c : corners)
        centre = centre + c * 0.125f;
    const Vector3 sweptCentre = centre + offset * 0.5f;

    bool moved[Frustum::PLANE_COUNT];
    for (int f = 0; f < Frustum::PLANE_COUNT; ++f) {
        const int* c = FACE_CORNERS[f];
        Plane face = facing(corners[c[0]], corners[c[1]], corners[c[2]], centre);
        // Normals point inward, so a product of zero or less means the offset leaves through this
        // face. With n = (1, 0, 0), d = 5 and offset (-20, 0, 0), d becomes 25 and the plane moves
        // from x = -5 to x = -25.
        moved[f] = MathUtil::dot(face.n, offset) <= 0.0f;
        if (moved[f])
            face.d -= MathUtil::dot(face.n, offset);
        addPlane(face);
    }
    for (const Edge& edge : EDGES) {
        // An edge between two moved or two kept faces is not on the silhouette. A zero offset
        // marks all faces as moved, so no edge planes are added.
        if (moved[edge.face0] == moved[edge.face1])
            continue;
        const Vector3& a = corners[edge.a];
        const Vector3& b = corners[edge.b];
        addPlane(facing(a, b, a + offset, sweptCentre));
    }
}
