// Planar reflection maps with the reflection pass.
#include "scenegraph/renderer/ReflectionMapRenderer.h"

#include "scenegraph/Shape.h"
#include "scenegraph/geometry/Geometry.h"
#include "scenegraph/geometry/MeshData.h"
#include "scenegraph/renderer/ViewRegion.h"
#include "scenegraph/renderer/RenderPass.h"
#include "scenegraph/renderer/RenderTargetLevelUtil.h"
#include "scenegraph/renderer/SceneRendererSettings.h"

#include "base/log/Log.h"
#include "base/math/BoundingVolume.h"
#include "base/math/Frustum.h"
#include "base/math/MathUtil.h"
#include "render/IMaterialObject.h"
#include "render/IRenderDevice.h"
#include "render/IRenderTexture.h"
#include "render/ITextureObject.h"
#include "render/Material.h"

#include <algorithm>

namespace {

// Eight world points round the mirror: the box of its mesh's positions
// through its world matrix; for a mirror whose positions are not kept on
// the processor, or are moved by bones, the box round its world bound.
void mirrorCorners(Shape& shape, Vector3* corners)
{
    const Geometry* geometry = shape.getGeometry();
    const MeshData* mesh = geometry ? geometry->getMeshData() : nullptr;
    const float* positions = mesh ? mesh->getPositions() : nullptr;
    // The vertex count is tested because the box starts from vertex 0: an empty mesh has none to
    // start from and falls through to the bound.
    if (positions && mesh->getVertexCount() > 0 && !mesh->hasFlags(MeshData::BONES)) {
        Vector3 low(positions[0], positions[1], positions[2]);
        Vector3 high = low;
        for (uint32_t i = 1; i < mesh->getVertexCount(); ++i) {
            const Vector3 p(positions[3 * i], positions[3 * i + 1], positions[3 * i + 2]);
            low = Vector3(std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z));
            high = Vector3(std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z));
        }
        // Bits 0, 1 and 2 of c choose high or low for x, y and z: c = 5 (binary 101) is high.x,
        // low.y, high.z.
        for (int c = 0; c < 8; ++c) {
            const Vector3 local((c & 1) ? high.x : low.x, (c & 2) ? high.y : low.y, (c & 4) ? high.z : low.z);
            MathUtil::transformPoint(shape.getWorldMatrix(), local, corners[c]);
        }
        return;
    }
    const BoundingVolume* bound = shape.getWorldBoundingVolume(RawTransformGroup::CHANNEL_RENDER);
    const Vector3& centre = bound->getCenter();
    const float r = bound->getRadius();
    for (int c = 0; c < 8; ++c)
        corners[c] = Vector3(centre.x + ((c & 1) ? r : -r), centre.y + ((c & 2) ? r : -r), centre.z + ((c & 4) ? r : -r));
}

} // namespace

bool ReflectionMapRenderer::footprintOnly_ = true;

void ReflectionMapRenderer::install()
{
    // Scene passes test this hook before calling it and run it right after their PASS_ALL_LIGHTS
    // row.
    RenderPass::hooks().renderReflections = &ReflectionMapRenderer::renderReflections;
}

void ReflectionMapRenderer::renderReflections(RenderPass&, RenderPass& reflectionPass, Node* root,
                                              const std::vector<Shape*>& shapes)
{
    for (Shape* shape : shapes) {
        reflectionPass.excludedShape_ = shape;
        for (Material* material : shape->getMaterials()) {
            if (!material || !material->hasReflectionMap())
                continue;
            ITextureObject* texture = material->getReflectionTexture(static_cast<const IMaterialObject*>(shape));
            if (texture)
                renderReflectionMap(reflectionPass, shape, root, texture,
                                    static_cast<uint32_t>(material->getReflectionObjectMask()));
        }
    }
    // The pass is used again later, and a shape left here would stay excluded from whatever it
    // draws next.
    reflectionPass.excludedShape_ = nullptr;
}

Matrix4 ReflectionMapRenderer::buildReflectionMatrix(const Plane& plane)
{
    // Only the top three rows are written; the last keeps what the Matrix4 constructor gives. For
    // the plane y = 2, n is (0, 1, 0) and d is -2, so y is scaled by -1 and offset by 4: a point
    // at y = 5 lands at -1.
    Matrix4 m;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            m.at(r, c) = (r == c ? 1.0f : 0.0f) - 2.0f * plane.n[r] * plane.n[c];
        m.at(r, 3) = -2.0f * plane.d * plane.n[r];
    }
    return m;
}

void ReflectionMapRenderer::computeReflectionMatrix(const Vector3& planePoint, const Vector3& planeNormal,
                                                    Matrix4& view, const Matrix4& parentView)
{
    const Plane plane(planeNormal, -MathUtil::dot(planeNormal, planePoint));
    // The reflection is the right-hand factor, so world points are mirrored first and then seen by
    // the parent camera. Mirroring reverses the triangles' winding.
    MathUtil::multiply(view, parentView, buildReflectionMatrix(plane));
}

void ReflectionMapRenderer::computeObliqueProjection(const Matrix4& view, const Vector3& planePoint,
                                                     const Vector3& planeNormal, const Matrix4& parentProjection,
                                                     Matrix4& projection)
{
    Vector3 p, n;
    MathUtil::transformPoint(view, planePoint, p);
    MathUtil::rotateVector(view, planeNormal, n);
    MathUtil::normalize(n);
    // d is the plane's value at the eye, the origin of view space. With n = (0, 0, 1) and p = (0,
    // 0, -5) it is 5, so both are negated: the eye now gives -5 and a point beyond the mirror
    // plane at z = -10 gives 10 - 5 = 5.
    float d = -MathUtil::dot(n, p);
    if (d > 0.0f) {
        n = -n;
        d = -d;
    }
    const float clipPlane[4] = {n.x, n.y, n.z, d};
    projection = parentProjection;
    MathUtil::setObliqueNearPlane(clipPlane, projection);
}

void ReflectionMapRenderer::renderReflectionMap(RenderPass& reflectionPass, Shape* shape, Node* root,
                                                ITextureObject* texture, uint32_t objectMask)
{
    RenderPass* parent = reflectionPass.getParent();
    SceneRendererSettings& settings = *reflectionPass.getSettings();
    IRenderDevice* device = settings.device_;
    if (!texture || texture->getType() == TEX_CUBE || !parent || !device || !root)
        return;
    IRenderTexture* target = RenderTargetLevelUtil::getLevelTarget(settings, texture);
    if (!target)
        return;
    // Attached before the pass camera is touched: a refusal leaves it (its
    // winding above all) as the depth-blend maps drawn through the same
    // pass expect it.
    const int size = texture->getWidth();
    if (!target->attachTexture(0, texture, 0, 0)) {
        Log::getInstance() << "Error: Can't attach a reflection map of size " << size << " to its render target\n";
        return;
    }

    const Matrix4& world = shape->getWorldMatrix();
    // Elements 4 to 6 are the shape's local y axis in world space. Normalizing takes out the
    // shape's scale, since buildReflectionMatrix holds only for a unit normal.
    Vector3 normal(world[4], world[5], world[6]);
    MathUtil::normalize(normal);
    const Vector3 point(world[12], world[13], world[14]);
    const PassCamera& parentCamera = parent->getCamera();
    PassCamera& camera = reflectionPass.getCamera();
    computeReflectionMatrix(point, normal, camera.viewMatrix_, parentCamera.viewMatrix_);
    // Needs the mirrored view written just above, because the plane is expressed in that view's
    // space.
    computeObliqueProjection(camera.viewMatrix_, point, normal, parentCamera.projectionMatrix_,
                             camera.projectionMatrix_);
    camera.flipCulling_ = true;

    device->setRenderTarget(target);
    camera.renderTarget_ = target;
    // Passing false has the world matrix derived from the mirrored view. The call also fills
    // viewProjectionMatrix_, which the crop below reads, and hands the flipped winding set above
    // to the device.
    reflectionPass.applyCamera(unsigned(size), unsigned(size), false);

    // Only the texels under the mirror's footprint are ever read: shapes
    // outside that part of the view are not drawn, and the rest of the map
    // is neither cleared nor shaded (it keeps what it held).
    ViewRegion region;
    if (footprintOnly_) {
        Vector3 corners[8];
        mirrorCorners(*shape, corners);
        // The parent's matrix serves here because points on the mirror plane are their own
        // reflections and so fall at the same place in both views.
        region = ViewRegion::of(parentCamera.viewProjectionMatrix_, corners, size);
    }
    Frustum regionFrustum;
    if (region.part) {
        regionFrustum.setFromMatrix(region.crop(camera.viewProjectionMatrix_, size));
        // Points at a local, so it has to be cleared before this function returns.
        reflectionPass.shapeCullingBody_ = &regionFrustum;
        // The row is counted from the opposite edge: with size 512, y = 100 and height = 50 the
        // rectangle starts at 512 - 100 - 50 = 362.
        device->setScissorRect(region.x, size - region.y - region.height, region.width, region.height);
    }

    reflectionPass.objectMask_ = objectMask;
    reflectionPass.render(root);
    reflectionPass.objectMask_ = 0xffffffffu;
    if (region.part) {
        device->disableScissor();
        reflectionPass.shapeCullingBody_ = nullptr;
    }

    camera.flipCulling_ = false;
    // The line above resets only the pass camera's flag; the device gets its winding back here,
    // from the parent camera, along with the target and viewport.
    reflectionPass.restoreParentTarget();
}
