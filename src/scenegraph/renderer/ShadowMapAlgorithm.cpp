// Light cameras of shadow maps.
#include "scenegraph/renderer/ShadowMapAlgorithm.h"

#include "scenegraph/LightSource.h"
#include "scenegraph/renderer/LightRenderRecord.h"
#include "scenegraph/renderer/PassCamera.h"

#include "base/math/ConvexBody.h"
#include "base/math/Frustum.h"
#include "base/math/MathUtil.h"
#include "base/math/Plane.h"

#include <cmath>

namespace {

// Rows of a 3x3 axis permutation into a 4x4 matrix.
Matrix4 permutation(const float rows[3][3])
{
    // Only the upper 3x3 part is written; the rest keeps the identity that a new Matrix4 holds, so
    // the permutation neither moves points nor changes w.
    Matrix4 m;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m.at(r, c) = rows[r][c];
    return m;
}

// (x, y, z) to (x, -z, y): the light direction becomes minus y, so the
// warp can work in the x-z plane across it.
const float TO_WARP_SPACE[3][3] = {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}};
// (x, y, z) to (x, z, -y): back, with depth growing away from the light.
const float FROM_WARP_SPACE[3][3] = {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}};

// The right operand acts on a point first: product(product(projection, view), cameraWorld) takes a
// camera-space point to world, then light view, then light projection. Each later step of the fit
// is therefore multiplied on from the left.
Matrix4 product(const Matrix4& a, const Matrix4& b)
{
    Matrix4 out;
    MathUtil::multiply(out, a, b);
    return out;
}

Vector3 normalized(Vector3 v)
{
    MathUtil::normalize(v);
    return v;
}

BoundingAxisAlignedBox unionOf(const ShadowMapAlgorithm::Boxes& boxes)
{
    BoundingAxisAlignedBox all;
    for (const BoundingAxisAlignedBox& box : boxes) {
        all.extend(box.getMin());
        all.extend(box.getMax());
    }
    return all;
}

bool insideWithTolerance(const BoundingAxisAlignedBox& box, const Vector3& p, float tolerance)
{
    // The tolerance matters most on the axis whose face plane was hit: the point is computed to
    // lie on that plane, and rounding may put it just outside.
    for (int i = 0; i < 3; ++i)
        if (p[i] < box.getMin()[i] - tolerance || p[i] > box.getMax()[i] + tolerance)
            return false;
    return true;
}

// Where a ray from p toward the light first enters the caster box within
// the extrusion distance; false when it misses.
bool extrudeToCasters(const Vector3& p, const Vector3& direction, const BoundingAxisAlignedBox& casters,
                      float extrusion, Vector3& hit)
{
    for (int axis = 0; axis < 3; ++axis) {
        const float nd = direction[axis];
        // A ray almost parallel to these two faces would divide by nearly zero and give a useless
        // distance.
        if (std::fabs(nd) < 0.0001f)
            continue;
        const float sides[2] = {casters.getMin()[axis], casters.getMax()[axis]};
        for (float side : sides) {
            // Distance along the ray to the plane of this face, true to scale because the
            // direction has unit length: from p = 2 to a side at 10 with nd = 0.8 it is 10. Hits
            // behind p or practically at it are dropped, as are those beyond the extrusion
            // distance.
            const float t = (side - p[axis]) / nd;
            if (t < 0.001f || t > extrusion)
                continue;
            const Vector3 q = p + direction * t;
            if (insideWithTolerance(casters, q, 0.001f)) {
                hit = q;
                return true;
            }
        }
    }
    return false;
}

std::vector<Vector3> transformed(const std::vector<Vector3>& points, const Matrix4& m)
{
    std::vector<Vector3> out(points.size());
    for (size_t i = 0; i < points.size(); ++i)
        MathUtil::transformPointHomogeneous(m, points[i], out[i]);
    return out;
}

} // namespace

ShadowLightParameters ShadowLightParameters::fromRecord(const LightRenderRecord& record)
{
    // Type, range and far distance come from the record in every case. Cone angle, extrusion
    // distance and the perspective settings exist only on the light node, so a record without one
    // keeps the struct's defaults for them.
    ShadowLightParameters p;
    p.type = record.type_;
    p.range = record.range_;
    p.shadowFarDistance = record.shadowFarDistance_;
    // The record's matrix takes precedence; the node's is read only when the record has none.
    if (record.worldMatrix_)
        p.worldMatrix = *record.worldMatrix_;
    if (LightSource* light = record.light_) {
        if (!record.worldMatrix_)
            p.worldMatrix = light->getWorldMatrix();
        p.coneAngle = light->getConeAngle();
        p.shadowExtrusionDistance = light->getShadowExtrusionDistance();
        p.shadowPerspective = light->hasLightFlags(LightSource::LIGHT_FLAG_PERSPECTIVE_SHADOW_MAP);
        p.shadowPerspectiveParameter = light->getShadowPerspectiveParameter();
    }
    return p;
}

void ShadowMapAlgorithm::setupLightView(const ShadowLightParameters& light, const PassCamera& camera, Matrix4& view,
                                        Matrix4& projection, float& depthScale) const
{
    const Matrix4& w = light.worldMatrix;
    // Elements 8 to 10 are the light's z axis in world space, and 12 to 14 further down are its
    // position.
    const Vector3 direction = normalized(Vector3(-w[8], -w[9], -w[10]));
    Vector3 up = normalized(camera.yAxis_);
    // A look-at needs an up vector clearly apart from the view direction. A cosine of 0.9 means
    // the two are within about 26 degrees of each other, in either sense.
    if (std::fabs(MathUtil::dot(direction, up)) >= 0.9f)
        up = camera.zAxis_;
    // The directional branch leaves depthScale as the caller set it, so callers must initialise
    // it.
    if (light.type == LightSource::TYPE_DIRECTIONAL) {
        MathUtil::buildLookAt(view, camera.position_, direction, up);
        projection = Matrix4();
        projection[10] = -1.0f;
    } else {
        MathUtil::buildLookAt(view, Vector3(w[12], w[13], w[14]), direction, up);
        MathUtil::buildPerspective(projection, light.coneAngle, 1.0f, 0.2f, light.range);
        depthScale = light.range;
    }
}

void ShadowMapAlgorithm::fitProjective(const ShadowLightParameters& light, const PassCamera& camera, Matrix4& view,
                                       Matrix4& projection, float& depthScale) const
{
    setupLightView(light, camera, view, projection, depthScale);
}

void ShadowMapAlgorithm::fitFocused(const ShadowLightParameters& light, const PassCamera& camera,
                                    float cameraNearClip, const Boxes& receivers, const Boxes& casters,
                                    Matrix4& view, Matrix4& projection, float& depthScale) const
{
    const Matrix4& w = light.worldMatrix;
    const Vector3 lightDirection = normalized(Vector3(-w[8], -w[9], -w[10]));
    const Vector3 viewAxis = normalized(camera.zAxis_);
    // Above 0.92 the camera looks within about 23 degrees of the light's axis, along or against
    // it. Little of the view direction is then left in the plane across the light, where the warp
    // has to work.
    bool usePerspective = light.shadowPerspective && !(std::fabs(MathUtil::dot(lightDirection, viewAxis)) > 0.92f);

    // The plain light view serves as start and as fallback: both early returns below leave it in
    // place with a depth scale of 1.
    setupLightView(light, camera, view, projection, depthScale);
    depthScale = 1.0f;
    if (receivers.empty() || casters.empty())
        return;

    const Matrix4& cameraView = camera.viewMatrix_;
    const Matrix4& cameraWorld = camera.worldMatrix_;
    Vector3 lightInView;
    // The focus points are gathered in camera view space, so the light direction has to be turned
    // into that space too; being a direction, it is rotated but not moved.
    MathUtil::rotateVector(cameraView, lightDirection, lightInView);
    const BoundingAxisAlignedBox receiverBox = unionOf(receivers);
    const BoundingAxisAlignedBox casterBox = unionOf(casters);

    // What the camera sees, in its view space, bounded by the shadow range.
    ConvexBody body;
    body.fromFrustum(Frustum(camera.projectionMatrix_));
    // Without the warp the body shrinks to what receivers and casters share with the view, which
    // spends the texels there. With it, the whole view volume up to the shadow distance stays.
    if (!usePerspective) {
        body.clipByBox(receiverBox);
        body.clipByBox(casterBox);
    }
    // View space looks down minus z, so this plane lies at z = -shadowFarDistance, which is -80
    // with the default.
    body.clip(Plane(0.0f, 0.0f, -1.0f, -light.shadowFarDistance));

    std::vector<Vector3> points;
    body.addTriangles(points);
    // The count is fixed before the loop because hits are appended to the same vector; looping to
    // the live size would extrude the hits as well.
    const size_t bodyPoints = points.size();
    const Vector3 towardLight = -lightInView;
    // Casters between the light and the visible body must fall inside the map's depth range too,
    // so the places where rays toward the light meet the caster box join the points to fit.
    for (size_t i = 0; i < bodyPoints; ++i) {
        Vector3 hit;
        if (extrudeToCasters(points[i], towardLight, casterBox, light.shadowExtrusionDistance, hit))
            points.push_back(hit);
    }
    if (points.empty())
        return;

    const Vector3 nearest = findNearestPoint(points);
    // From here until the last permutation the light's axis is y, and x and z span the plane
    // across it.
    projection = product(permutation(TO_WARP_SPACE), projection);

    Vector3 nearestWorld;
    MathUtil::transformPoint(cameraWorld, nearest, nearestWorld);
    const Vector3 d = computeProjectedViewDirection(nearestWorld, camera.zAxis_, product(projection, view));
    Matrix4 align;
    // Turns the view direction onto minus z, so that the warp's perspective runs along the
    // viewer's depth. Its y is zero, so it can't be parallel to the up vector used here.
    MathUtil::buildLookAt(align, Vector3(0, 0, 0), d, Vector3(0, 1, 0));
    projection = product(align, projection);

    float farDistance = 1.0f;
    if (usePerspective) {
        Matrix4 warp;
        const std::vector<Vector3> lightPoints = transformed(points, product(product(projection, view), cameraWorld));
        // If the warp is refused, the fit goes on with the aligned but unwarped projection, and
        // the depth scale stays 1.
        if (computePerspectiveWarp(lightPoints, nearest.z, cameraNearClip, light.shadowFarDistance,
                                   light.shadowPerspectiveParameter, warp, farDistance))
            projection = product(warp, projection);
        else
            usePerspective = false;
    }

    // Transformed afresh because the warp may have changed the projection since lightPoints was
    // made.
    const std::vector<Vector3> fitted = transformed(points, product(product(projection, view), cameraWorld));
    projection = product(fitToUnitCube(fitted), projection);
    projection = product(permutation(FROM_WARP_SPACE), projection);
    depthScale = usePerspective ? farDistance : 1.0f;
}

Vector3 ShadowMapAlgorithm::findNearestPoint(const std::vector<Vector3>& points)
{
    Vector3 nearest = points.empty() ? Vector3() : points[0];
    for (const Vector3& p : points)
        if (p.z > nearest.z)
            nearest = p;
    return nearest;
}

Vector3 ShadowMapAlgorithm::computeProjectedViewDirection(const Vector3& nearestWorld, const Vector3& cameraZ,
                                                          const Matrix4& lightViewProjection)
{
    Vector3 a, b;
    MathUtil::transformPointHomogeneous(lightViewProjection, nearestWorld, a);
    // One step along the view direction, which is minus the camera's z axis; the difference of
    // both images is that direction as the light sees it.
    MathUtil::transformPointHomogeneous(lightViewProjection, nearestWorld - cameraZ, b);
    Vector3 d = b - a;
    // y is the light's own axis in this space, and the warp may only turn about it. If what
    // remains is shorter than about 0.03, normalising it would give an arbitrary direction.
    d.y = 0.0f;
    if (d.lengthSquared() <= 0.001f)
        return Vector3(0.0f, 0.0f, -1.0f);
    return normalized(d);
}

bool ShadowMapAlgorithm::computePerspectiveWarp(const std::vector<Vector3>& lightPoints, float nearestViewZ,
                                                float cameraNearClip, float shadowFarDistance, float parameter,
                                                Matrix4& warp, float& farDistance)
{
    BoundingAxisAlignedBox box;
    for (const Vector3& p : lightPoints)
        box.extend(p);
    const Vector3& min = box.getMin();
    const Vector3& max = box.getMax();
    const Vector3 centre = (min + max) * 0.5f;
    const float zn = std::fabs(nearestViewZ);
    // Distance from the warp's centre of projection to the near side of the box. Near clip 0.25
    // and far 80 give a root of about 4.47; with the nearest point at z = -0.25 and parameter 5, n
    // is about 23.6. A greater parameter moves the centre away and weakens the warp.
    const float n = parameter * (std::sqrt(cameraNearClip * shadowFarDistance) + zn);
    const float extent = std::fabs(max.z - min.z);
    // A flat box would make near and far one plane.
    if (!(n > 0.0f) || lightPoints.empty() || !(extent > 1e-6f))
        return false;
    Matrix4 translate;
    translate[12] = -centre.x;
    translate[13] = -centre.y;
    // Puts the box's near face at -n and its far face at -(n + extent), so it fills the
    // perspective's depth exactly: with z from -8 to 2 and n = 5 the faces land on -5 and -15.
    translate[14] = -(max.z + n);
    Matrix4 perspective;
    MathUtil::buildPerspectiveOffCenter(perspective, -1.0f, 1.0f, -1.0f, 1.0f, n, n + extent);
    Matrix4 negateZ;
    // The perspective makes depth grow away from its centre, whereas z fell that way before;
    // negating it restores the sense that the final fit and permutation expect.
    negateZ[10] = -1.0f;
    warp = product(negateZ, product(perspective, translate));
    farDistance = n + extent;
    return true;
}

Matrix4 ShadowMapAlgorithm::fitToUnitCube(const std::vector<Vector3>& points)
{
    BoundingAxisAlignedBox box;
    for (const Vector3& p : points)
        box.extend(p);
    Matrix4 m;
    // Without points the box has no usable extent, so the identity is returned.
    if (points.empty())
        return m;
    for (int axis = 0; axis < 3; ++axis) {
        const float lo = box.getMin()[axis];
        const float hi = box.getMax()[axis];
        const float extent = hi - lo;
        // For lo = 2 and hi = 6 the scale is 0.5 and the offset -2, which sends 2 to -1 and 6 to
        // 1. The threshold keeps a flat axis from dividing by zero.
        const float scale = extent > 1e-6f ? 2.0f / extent : 1.0f;
        // Index axis * 5 walks the diagonal: 0, 5, 10.
        m[axis * 5] = scale;
        m[12 + axis] = -(hi + lo) * 0.5f * scale;
    }
    return m;
}
