// Renders the planar reflection maps of the reflective shapes a scene pass
// queued, with the reflection pass: the camera mirrored in the shape's
// plane (its local x-z plane), an oblique near plane on the mirror so that
// nothing behind it shows, and only the objects the material's reflection
// object mask admits.
#pragma once

#include "base/math/Matrix4.h"
#include "base/math/Plane.h"
#include "base/math/Vector3.h"

#include <cstdint>
#include <vector>

class ITextureObject;
class Node;
class RenderPass;
class Shape;

class ReflectionMapRenderer {
public:
    // Plugs renderReflections into the render-pass hooks.
    static void install();

    // The hook: every reflective material's map of every listed shape, the
    // shape itself left out of its own reflection.
    static void renderReflections(RenderPass& scenePass, RenderPass& reflectionPass, Node* root,
                                  const std::vector<Shape*>& shapes);
    // One map; a cube-map texture is left as it is. Only the part of the map
    // under the mirror's footprint on the screen is culled for and drawn
    // (ViewRegion) unless footprint-only drawing is off.
    static void renderReflectionMap(RenderPass& reflectionPass, Shape* shape, Node* root, ITextureObject* texture,
                                    uint32_t objectMask);

    // On (the default): maps are drawn only where their mirrors can show
    // them. Off: every map is culled for and drawn whole (the reference
    // the footprint is compared with).
    static void setFootprintOnly(bool on) { footprintOnly_ = on; }
    static bool isFootprintOnly() { return footprintOnly_; }

    // The Householder reflection in the plane n.p + d = 0 (n of unit length).
    static Matrix4 buildReflectionMatrix(const Plane& plane);
    // view = parentView x the reflection in the plane through planePoint.
    static void computeReflectionMatrix(const Vector3& planePoint, const Vector3& planeNormal, Matrix4& view,
                                        const Matrix4& parentView);
    // The parent projection with the mirror plane (in the mirrored view's
    // space, turned so the camera lies on its negative side) as its near
    // plane.
    static void computeObliqueProjection(const Matrix4& view, const Vector3& planePoint, const Vector3& planeNormal,
                                         const Matrix4& parentProjection, Matrix4& projection);

private:
    static bool footprintOnly_;
};
