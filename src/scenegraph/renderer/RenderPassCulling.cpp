// The render pass's walks over the scene graph: shape and light culling,
// and queueing the visible shapes.
#include "scenegraph/renderer/RenderPass.h"

#include "scenegraph/LODTransformGroup.h"
#include "scenegraph/LightSource.h"
#include "scenegraph/Shape.h"
#include "scenegraph/WorldRange.h"
#include "scenegraph/renderer/LightRenderRecord.h"
#include "scenegraph/renderer/RenderQueue.h"
#include "scenegraph/renderer/SceneRendererSettings.h"
#include "scenegraph/renderer/ShapeRenderObject.h"

#include "base/math/BoundingVolume.h"
#include "base/math/MathUtil.h"
#include "base/util/Entity.h"
#include "render/Material.h"

#include <algorithm>
#include <cmath>

namespace {

bool hasKind(const Node* node, uint32_t bits)
{
    return (node->getKindBits() & bits) != 0;
}

// Distance from the camera to the volume's surface.
float surfaceDistance(const BoundingVolume& volume, const Vector3& origin)
{
    const Vector3 offset = volume.getCenter() - origin;
    return std::sqrt(offset.lengthSquared()) - volume.getRadius();
}

// The children a walk descends into: visible transform groups, and of a
// level-of-detail group only the child it selects (when visible).
template <typename Visit>
void visitChildren(Node* node, const Vector3& lodReference, Visit visit)
{
    const unsigned count = node->getNumOfChildren();
    for (unsigned i = 0; i < count && i < node->getNumOfChildren(); ++i) {
        Node* child = node->getChildAt(i);
        if (!hasKind(child, EntityKind::RAW_TRANSFORM_GROUP))
            continue;
        RawTransformGroup* group = static_cast<RawTransformGroup*>(child);
        if (!group->isVisible())
            continue;
        if (hasKind(child, EntityKind::LOD_TRANSFORM_GROUP)) {
            if (group->getNumOfChildren() == 0)
                continue;
            Node* chosen = static_cast<LODTransformGroup*>(group)->selectLod(lodReference);
            if (!chosen || !hasKind(chosen, EntityKind::RAW_TRANSFORM_GROUP) ||
                !static_cast<RawTransformGroup*>(chosen)->isVisible())
                continue;
            visit(static_cast<RawTransformGroup*>(chosen));
        } else {
            visit(group);
        }
    }
}

// Whether the walk may use the node's world volume. A node whose world
// matrix is not finite or beyond the world's range is left out with its
// subtree (its children move with it; its parent's bounds already leave it
// out); one whose own bound is (broken geometry, a light's range) is left
// out itself, and its children are culled on their own volumes. Either is
// reported once.
enum class Placement { USABLE, SKIP_SUBTREE, SKIP_NODE };

Placement placementOf(RawTransformGroup& group, const BoundingVolume& volume, SceneRendererSettings& settings)
{
    const Matrix4& world = group.getWorldMatrix();
    const bool placed = WorldRange::contains(world);
    if (placed && WorldRange::contains(volume))
        return Placement::USABLE;
    settings.reportOutOfRange(group.getId(), group.getName(), Vector3(world.m[12], world.m[13], world.m[14]));
    return placed ? Placement::SKIP_NODE : Placement::SKIP_SUBTREE;
}

} // namespace

void RenderPass::cullShapes(Node* node, bool casterMode, const Vector3& lodReference)
{
    if (!hasKind(node, EntityKind::RAW_TRANSFORM_GROUP))
        return;
    RawTransformGroup* group = static_cast<RawTransformGroup*>(node);
    if ((objectMask_ & group->getObjectMask()) == 0)
        return;
    BoundingVolume* volume = group->getWorldBoundingVolume(RawTransformGroup::CHANNEL_RENDER);
    SceneRendererSettings& settings = *settings_;
    switch (placementOf(*group, *volume, settings)) {
    case Placement::SKIP_SUBTREE:
        return;
    case Placement::SKIP_NODE:
        visitChildren(node, lodReference,
                      [&](RawTransformGroup* child) { cullShapes(child, casterMode, lodReference); });
        return;
    case Placement::USABLE:
        break;
    }
    const float distance = surfaceDistance(*volume, distanceOrigin());
    if (!group->getCullOverride() && !settings.globalCullOverride_) {
        if (!volume->isVisible(*camera_.cullingBody_))
            return;
        if (!(settings.globalClipDistance_ > distance))
            return;
        if (!(settings.viewDistanceCoeff_ * group->getViewDistance() > distance))
            return;
    }
    if (settings.debugView_)
        settings.debugDraw_.drawShape(*volume);

    if (hasKind(node, EntityKind::SHAPE)) {
        Shape* shape = static_cast<Shape*>(group);
        if (!shape->hasShapeFlags(Shape::NOT_RENDERABLE)) {
            ++settings.stats_[SceneRendererSettings::STAT_OBJECTS];
            if (!casterMode || shape->hasShapeFlags(Shape::CASTS_SHADOWS)) {
                const Matrix4& world = shape->getWorldMatrix();
                queueShape(shape, &world, distance);
                camera_.setObjectMatrix(&world);
                shape->notifyRendered(&camera_);
            }
        }
    } else {
        group->notifyRendered(&camera_);
    }

    visitChildren(node, lodReference,
                  [&](RawTransformGroup* child) { cullShapes(child, casterMode, lodReference); });
}

void RenderPass::cullLights(Node* node)
{
    if (!hasKind(node, EntityKind::RAW_TRANSFORM_GROUP))
        return;
    RawTransformGroup* group = static_cast<RawTransformGroup*>(node);
    BoundingVolume* volume = group->getWorldBoundingVolume(RawTransformGroup::CHANNEL_LIGHT);
    SceneRendererSettings& settings = *settings_;
    switch (placementOf(*group, *volume, settings)) {
    case Placement::SKIP_SUBTREE:
        return;
    case Placement::SKIP_NODE:
        visitChildren(node, camera_.position_, [&](RawTransformGroup* child) { cullLights(child); });
        return;
    case Placement::USABLE:
        break;
    }
    const float distance = surfaceDistance(*volume, distanceOrigin());
    if (!group->getCullOverride() && !settings.globalCullOverride_) {
        if (!volume->isVisible(*camera_.cullingBody_))
            return;
        if (!(settings.globalClipDistance_ > distance))
            return;
    }
    if (hasKind(node, EntityKind::LIGHT_SOURCE)) {
        LightSource* light = static_cast<LightSource*>(group);
        if (light->hasLightFlags(LightSource::LIGHT_FLAG_ALWAYS) && lightQueue_) {
            LightRenderRecord* record = LightRenderRecord::forLight(light);
            record->readLight();
            lightQueue_->addLight(record, record->worldMatrix_, distance);
        }
        if (settings.debugView_)
            settings.debugDraw_.drawLight(light->getWorldMatrix(), light->getRange(),
                                          light->getConeAngle() * MathUtil::PI / 180.0f, light->getType());
        light->notifyRendered(&camera_);
    }
    visitChildren(node, camera_.position_, [&](RawTransformGroup* child) { cullLights(child); });
}

void RenderPass::queueShape(Shape* shape, const Matrix4* worldMatrix, float distance)
{
    if (shape == excludedShape_)
        return;
    bool refracts = false;
    for (Material* material : shape->getMaterials())
        refracts = refracts || (material && material->hasRefractionMap());
    if (refracts && !(flags_ & (FLAG_SCREEN_GRAB | FLAG_REFRACTIVE_INLINE)))
        return;

    ShapeRenderObject* object = dynamic_cast<ShapeRenderObject*>(shape->getRenderObject());
    if (!object) {
        object = new ShapeRenderObject(shape);
        shape->setRenderObject(object);
    }
    object->worldMatrix_ = worldMatrix;

    const int depth = currentDepth_ < ShapeRenderObject::DEPTH_COUNT ? currentDepth_ : ShapeRenderObject::DEPTH_COUNT - 1;
    if (object->distance_[depth] != distance) {
        object->distance_[depth] = distance;
        const unsigned count = std::min(shape->getNumOfMaterials(), object->getNumOfSlots());
        for (unsigned i = 0; i < count; ++i) {
            Material* material = shape->getMaterial(i);
            if (!material)
                continue;
            object->getSlot(depth, i)->lodLevel_ = material->getLodLevel(distance, shape);
            // A depth-blend map is only worth making when something renders it.
            if (reflectionChild_ && hooks_.renderDepthBlendMap && material->hasDepthBlendMap()) {
                bool existedBefore = true;
                ITextureObject* texture = material->getDepthBlendTexture(static_cast<const IMaterialObject*>(shape), existedBefore);
                if (texture && !existedBefore)
                    hooks_.renderDepthBlendMap(*reflectionChild_, root_, shape, material, texture);
            }
        }
    }

    const uint32_t frame = settings_->frameCounter_;
    if (lightQueue_ && lightQueue_->getStamp() != object->lightStamp_ && frame != object->frameStamp_) {
        object->assignLights(*lightQueue_, depth, settings_->isShadowEnabled());
        object->lightStamp_ = lightQueue_->getStamp();
    }
    object->frameStamp_ = frame;

    if (refracts && !(flags_ & FLAG_REFRACTIVE_INLINE))
        refractiveList_.push_back(shape);
    else
        mainList_.push_back(shape);

    if ((flags_ & FLAG_REFLECTION_CHILD) && hooks_.renderReflections) {
        bool reflective = false;
        for (Material* material : shape->getMaterials())
            if (material && material->hasReflectionMap() &&
                material->getReflectionTexture(static_cast<const IMaterialObject*>(shape)))
                reflective = true;
        if (reflective)
            reflectiveList_.push_back(shape);
    }
}
