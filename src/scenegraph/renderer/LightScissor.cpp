// The region of the view a further light set's additive pass can change.
#include "scenegraph/renderer/LightScissor.h"

#include "scenegraph/renderer/LightRenderRecord.h"
#include "scenegraph/renderer/LightSet.h"
#include "scenegraph/renderer/SceneRendererSettings.h"

#include "base/math/Matrix4.h"
#include "base/math/Vector3.h"
#include "render/Material.h"

#include <algorithm>
#include <cmath>

// Encloses each light in a few world-space points, turns those into a rectangle of the target and
// joins the rectangles of a set. A light that cannot be bounded, or whose region is not a part of
// the target, makes the answer the whole target. The type, range and cone come from the light
// records, so these must be filled first. The region code consults neither this switch nor the
// material and fog tests, which are left to the caller.
bool LightScissor::enabled_ = true;

namespace {

// cos(80 degrees): wider cones are bounded by their sphere.
const float WIDEST_CONE_COS = 0.17364818f;

Vector3 normalised(const Vector3& v)
{
    const float length = std::sqrt(v.lengthSquared());
    return length > 0.0f ? v * (1.0f / length) : Vector3(0, 0, 0);
}

// The points whose hull holds the light's lit volume; the count, 0 when it
// has none (a directional light, no matrix).
int litVolume(const LightRenderRecord& light, Vector3* points)
{
    if (!light.worldMatrix_ || light.type_ == LightRenderRecord::TYPE_DIRECTIONAL)
        return 0;
    const Matrix4& w = *light.worldMatrix_;
    const Vector3 apex(w[12], w[13], w[14]);
    // The range the shaders attenuate by (a range of 0 or less is bound as 1).
    const float range = light.range_ > 0.0f ? light.range_ : 1.0f;
    const float cosOuter = light.material_.coneParams[1];
    const bool spot = light.type_ != LightRenderRecord::TYPE_POINT;
    // The end radius grows with the tangent of the outer angle and has no bound near 90 degrees,
    // hence the fallback to the box for wide cones.
    if (spot && cosOuter > WIDEST_CONE_COS) {
        // Along the light's -z axis, as the shaders take its direction.
        const Vector3 axis = normalised(Vector3(-w[8], -w[9], -w[10]));
        if (axis.lengthSquared() > 0.0f) {
            // The clamp keeps a cosine rounded slightly above 1 from giving the root of a negative
            // number.
            const float sinOuter = std::sqrt(std::max(0.0f, 1.0f - cosOuter * cosOuter));
            // Range 10 with cosine 0.8 has sine 0.6 and gives a radius of 7.5.
            const float radius = range * sinOuter / cosOuter;
            // The helper must not be nearly parallel to the axis, or the cross product below
            // shrinks towards zero and u loses its direction.
            const Vector3 helper = std::fabs(axis.x) < 0.9f ? Vector3(1, 0, 0) : Vector3(0, 1, 0);
            const Vector3 u = normalised(Vector3(axis.y * helper.z - axis.z * helper.y,
                                                 axis.z * helper.x - axis.x * helper.z,
                                                 axis.x * helper.y - axis.y * helper.x));
            const Vector3 v(axis.y * u.z - axis.z * u.y, axis.z * u.x - axis.x * u.z, axis.x * u.y - axis.y * u.x);
            const Vector3 end = apex + axis * range;
            points[0] = apex;
            points[1] = end + u * radius + v * radius;
            points[2] = end + u * radius - v * radius;
            points[3] = end - u * radius + v * radius;
            points[4] = end - u * radius - v * radius;
            return 5;
        }
    }
    // The bits of c pick the signs: c = 5 is +x, -y, +z. A spot light whose axis has no length
    // ends up here too.
    for (int c = 0; c < 8; ++c)
        points[c] = apex + Vector3((c & 1) ? range : -range, (c & 2) ? range : -range, (c & 4) ? range : -range);
    return 8;
}

} // namespace

ViewRegion LightScissor::ofLightSet(const LightSet& set, const Matrix4& viewProjection, int width, int height)
{
    ViewRegion whole;
    ViewRegion joined;
    bool any = false;
    for (int l = 0; l < LightSet::MAX_LIGHTS && set.lights[l]; ++l) {
        Vector3 points[8];
        const int count = litVolume(*set.lights[l], points);
        if (count == 0)
            return whole;
        const ViewRegion region = ViewRegion::of(viewProjection, points, count, width, height);
        if (!region.part)
            return whole;
        // The first region is taken as it is, so that a default region does not enter the union.
        if (!any) {
            joined = region;
            any = true;
            continue;
        }
        // Both far edges are needed before x and y change. Spans 10 to 30 and 25 to 55 give right
        // = 55, x = 10 and width = 45.
        const int right = std::max(joined.x + joined.width, region.x + region.width);
        const int top = std::max(joined.y + joined.height, region.y + region.height);
        joined.x = std::min(joined.x, region.x);
        joined.y = std::min(joined.y, region.y);
        joined.width = right - joined.x;
        joined.height = top - joined.y;
    }
    return any ? joined : whole;
}

bool LightScissor::addsOnlyLight(const Material& material)
{
    // A single one of these is enough to rule the material out; a new material term that does not
    // come from the lights has to be added here.
    return !material.getEmissiveMap() && !material.hasReflectionMap() && !material.hasRefractionMap() &&
           !material.hasDepthBlendMap() && !material.getCustomShader();
}

bool LightScissor::fogFree(const SceneRendererSettings& settings)
{
    return settings.fogMode_ == 0 && settings.volumeFogMode_ == 0;
}
