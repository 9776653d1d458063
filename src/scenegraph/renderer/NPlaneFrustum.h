// A convex culling body of up to twenty inward-facing planes; the shadow
// pass of a directional light culls its casters against the camera frustum
// swept toward the light, so that objects outside the view that still throw
// shadows into it are drawn.
#pragma once

#include "base/math/CullingBody.h"
#include "base/math/Matrix4.h"
#include "base/math/Plane.h"
#include "base/math/Vector3.h"

class Frustum;

class NPlaneFrustum : public CullingBody {
public:
    static constexpr int MAX_PLANES = 20;

    NPlaneFrustum() = default;

    // True when n.p + d > 0 for every plane.
    bool containsPoint(const Vector3& p) const override;
    // False when n.c + d <= -radius for some plane.
    bool intersectsSphere(const Vector3& centre, float radius) const override;

    // The camera frustum (world-space planes right, left, bottom, top, far,
    // near) cut at view depth farDistance and swept by offset: faces that
    // look away from the offset move with it and the silhouette edges
    // between moved and kept faces get planes along the offset.
    void buildShadowCasterVolume(const Vector3& offset, const Matrix4& cameraView, const Frustum& camera,
                                 float farDistance);

    // Moves a far corner lying beyond view depth farDistance along its edge
    // from the near corner onto that depth.
    static void limitCorner(const Vector3& nearCorner, Vector3& farCorner, const Matrix4& cameraView,
                            float farDistance);

    // Ignored once the body is full.
    void addPlane(const Plane& plane);
    int getPlaneCount() const { return count_; }
    const Plane& getPlane(int i) const { return planes_[i]; }

private:
    Plane planes_[MAX_PLANES];
    int count_ = 0;
};
