// Depth-blend maps with the reflection pass.
#include "scenegraph/renderer/DepthBlendMapRenderer.h"

#include "scenegraph/Shape.h"
#include "scenegraph/renderer/RenderPass.h"
#include "scenegraph/renderer/RenderTargetLevelUtil.h"
#include "scenegraph/renderer/SceneRendererSettings.h"

#include "base/log/Log.h"
#include "base/math/BoundingVolume.h"
#include "base/math/MathUtil.h"
#include "base/util/Entity.h"
#include "render/IRenderDevice.h"
#include "render/IRenderTexture.h"
#include "render/ITextureObject.h"
#include "render/Material.h"

#include <algorithm>
#include <cmath>

namespace {

// Draws one top view of the scene into a given texture by borrowing the reflection pass and its
// camera. The render function checks its inputs, attaches the texture, aims the camera from the
// shape's world matrix and bounding radius, lowers the shape and renders the root. The settings,
// the pass depth and the shape's translation are shared with the calling walk, so they are changed
// just before the render and put back right after it.
const float CAMERA_HEIGHT = 10.0f;
const float DEPTH_RANGE = 10.0f;

// A world-space offset as a change of the node's translation.
Vector3 toParentSpace(Shape* shape, const Vector3& worldOffset)
{
    Node* parent = shape->getParent();
    // A translation is held in the parent's space, so a world offset has to go through the inverse
    // of the parent's world matrix. The kind bit must be tested before the cast below. Without
    // such a parent, or when the shape does not inherit its transform, the world offset already
    // fits.
    if (!parent || !(parent->getKindBits() & EntityKind::RAW_TRANSFORM_GROUP) || !shape->getInheritTransform())
        return worldOffset;
    Matrix4 inverse;
    if (!MathUtil::invertAffine(static_cast<RawTransformGroup*>(parent)->getWorldMatrix(), inverse))
        return worldOffset;
    Vector3 local;
    MathUtil::rotateVector(inverse, worldOffset, local);
    return local;
}

} // namespace

void DepthBlendMapRenderer::install()
{
    RenderPass::hooks().renderDepthBlendMap = &DepthBlendMapRenderer::renderDepthBlendMap;
}

Matrix4 DepthBlendMapRenderer::computeCameraWorld(const Matrix4& shapeWorld)
{
    Matrix4 world;
    MathUtil::removeScale(world, shapeWorld);
    MathUtil::rotateAxis(world, 0, -1.5707964f);
    // The y axis is read from the unstripped matrix, so it is normalised to make the height count
    // in world units: a shape at (5, 0, 2) with y axis (0, 3, 0) puts the camera at (5, 10, 2).
    Vector3 up(shapeWorld[4], shapeWorld[5], shapeWorld[6]);
    MathUtil::normalize(up);
    world[12] = shapeWorld[12] + up.x * CAMERA_HEIGHT;
    world[13] = shapeWorld[13] + up.y * CAMERA_HEIGHT;
    world[14] = shapeWorld[14] + up.z * CAMERA_HEIGHT;
    return world;
}

Matrix4 DepthBlendMapRenderer::computeProjection(float radius)
{
    // Half the side of the square inscribed in a circle of that radius. A flat square 14.14 wide
    // has radius 10, which gives h = 7.07, so the map ends at its edges.
    const float h = std::sqrt(radius * radius * 0.5f);
    Matrix4 projection;
    MathUtil::buildOrthographic(projection, -h, h, -h, h, 1.0f, 1000.0f);
    return projection;
}

void DepthBlendMapRenderer::renderDepthBlendMap(RenderPass& reflectionPass, Node* root, Shape* shape,
                                                Material* material, ITextureObject* texture)
{
    SceneRendererSettings& settings = *reflectionPass.getSettings();
    IRenderDevice* device = settings.device_;
    if (!device || !root || !shape || !material || !texture)
        return;
    IRenderTexture* target = RenderTargetLevelUtil::getLevelTarget(settings, texture);
    if (!target)
        return;
    // Attached before anything is moved, so a refusal leaves the scene as
    // it was.
    if (!target->attachTexture(0, texture, 0, 0)) {
        Log::getInstance() << "Error: Can't attach a depth-blend map of size " << texture->getWidth()
                           << " to its render target\n";
        return;
    }

    PassCamera& camera = reflectionPass.getCamera();
    const Matrix4& shapeWorld = shape->getWorldMatrix();
    // Worked out before the shape is lowered, so the camera height is measured from the true
    // surface. All later reads of shapeWorld also come before the move.
    camera.worldMatrix_ = computeCameraWorld(shapeWorld);
    MathUtil::invertAffine(camera.worldMatrix_, camera.viewMatrix_);
    camera.projectionMatrix_ =
        computeProjection(shape->getWorldBoundingVolume(RawTransformGroup::CHANNEL_RENDER)->getRadius());

    // Lowered by the deepest blend extent for the render, so the map holds
    // what lies below the surface down to that depth.
    const float* extents = material->getBlendDistances();
    // Extents of 1, 4 and 2 lower the shape by 4 along its own y axis.
    const float lowest = std::max(extents[0], std::max(extents[1], extents[2]));
    Vector3 up(shapeWorld[4], shapeWorld[5], shapeWorld[6]);
    MathUtil::normalize(up);
    const Vector3 saved = shape->getTranslation();
    shape->setTranslation(saved + toParentSpace(shape, up * -lowest));

    const int size = texture->getWidth();
    device->setRenderTarget(target);
    camera.renderTarget_ = target;

    settings.depthBlendRendering_ = true;
    settings.depthBlendRange_ = DEPTH_RANGE;
    // An extent of 4 gives 0.25; zero or less gives 0 instead of a division by zero.
    for (int i = 0; i < 3; ++i)
        settings.depthBlendInvExtent_[i] = extents[i] > 0.0f ? 1.0f / extents[i] : 0.0f;
    reflectionPass.applyCamera(unsigned(size), unsigned(size), true);

    // The background colour lives in the shared settings, so it is saved here and replaced by
    // opaque black for this render.
    float background[4];
    std::copy(settings.backgroundColor_, settings.backgroundColor_ + 4, background);
    const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    std::copy(black, black + 4, settings.backgroundColor_);
    // The caller is part-way through its own walk at its own depth.
    const int depth = RenderPass::getCurrentDepth();
    reflectionPass.render(root);
    RenderPass::setCurrentDepth(depth);
    std::copy(background, background + 4, settings.backgroundColor_);

    // Puts back the saved copy instead of adding the offset again, so no rounding error builds up.
    shape->setTranslation(saved);
    settings.depthBlendRendering_ = false;
    reflectionPass.restoreParentTarget();
}
