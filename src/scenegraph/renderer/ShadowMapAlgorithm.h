// Fits the camera of one light's shadow map: the plain light view, the
// projective fit of spot lights and the camera-focused fit of directional
// lights, which bounds what the camera sees of receivers and casters and may
// warp it with a light-space perspective for more texels near the viewer.
#pragma once

#include "base/math/BoundingAxisAlignedBox.h"
#include "base/math/Matrix4.h"
#include "base/math/Vector3.h"

#include <vector>

class LightRenderRecord;
class PassCamera;

// The light values a fit reads, taken from the light node.
struct ShadowLightParameters {
    int type = 0;
    Matrix4 worldMatrix;
    float range = 1.0f;
    float coneAngle = 60.0f; // degrees
    float shadowFarDistance = 80.0f;
    float shadowExtrusionDistance = 200.0f;
    bool shadowPerspective = false;
    float shadowPerspectiveParameter = 5.0f;

    // From the record's light node (the record's own copy when it has none).
    static ShadowLightParameters fromRecord(const LightRenderRecord& record);
};

class ShadowMapAlgorithm {
public:
    // The boxes are in the camera's view space.
    typedef std::vector<BoundingAxisAlignedBox> Boxes;

    virtual ~ShadowMapAlgorithm() = default;

    // The light looks along minus its z axis with the camera's y axis as up
    // (its z axis when the two are nearly parallel). Directional: from the
    // camera position, projection the identity with z negated. Spot: from the
    // light, perspective of the cone angle, near 0.2, far the range, which is
    // also the depth scale.
    void setupLightView(const ShadowLightParameters& light, const PassCamera& camera, Matrix4& view,
                        Matrix4& projection, float& depthScale) const;
    // Spot (and any non-directional) lights: the plain light view.
    void fitProjective(const ShadowLightParameters& light, const PassCamera& camera, Matrix4& view,
                       Matrix4& projection, float& depthScale) const;
    // Directional lights; cameraNearClip is the camera node's near distance.
    void fitFocused(const ShadowLightParameters& light, const PassCamera& camera, float cameraNearClip,
                    const Boxes& receivers, const Boxes& casters, Matrix4& view, Matrix4& projection,
                    float& depthScale) const;

    // The point with the greatest z (nearest the viewer in view space).
    static Vector3 findNearestPoint(const std::vector<Vector3>& points);
    // The view direction at nearest as the light projection sees it, in
    // its x-z plane; (0, 0, -1) when it degenerates.
    static Vector3 computeProjectedViewDirection(const Vector3& nearestWorld, const Vector3& cameraZ,
                                                 const Matrix4& lightViewProjection);
    // The light-space perspective warp; false when its near distance is not
    // positive. points: the focus points in light space.
    static bool computePerspectiveWarp(const std::vector<Vector3>& lightPoints, float nearestViewZ,
                                       float cameraNearClip, float shadowFarDistance, float parameter,
                                       Matrix4& warp, float& farDistance);
    // Scales and offsets each axis so the points' box becomes -1..1; a flat
    // axis is only centred.
    static Matrix4 fitToUnitCube(const std::vector<Vector3>& points);
};
