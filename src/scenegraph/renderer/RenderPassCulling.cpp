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
#include <vector>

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

// The child a walk descends into for one entry of a child list: a visible
// transform group, and for a level-of-detail group only the child it
// selects (when visible); null when there is none.
RawTransformGroup* childToVisit(Node* child, const Vector3& lodReference)
{
    if (!child || !hasKind(child, EntityKind::RAW_TRANSFORM_GROUP))
        return nullptr;
    RawTransformGroup* group = static_cast<RawTransformGroup*>(child);
    if (!group->isVisible())
        return nullptr;
    if (!hasKind(child, EntityKind::LOD_TRANSFORM_GROUP))
        return group;
    if (group->getNumOfChildren() == 0)
        return nullptr;
    Node* chosen = static_cast<LODTransformGroup*>(group)->selectLod(lodReference);
    if (!chosen || !hasKind(chosen, EntityKind::RAW_TRANSFORM_GROUP) ||
        !static_cast<RawTransformGroup*>(chosen)->isVisible())
        return nullptr;
    return static_cast<RawTransformGroup*>(chosen);
}

// Pre-order over the tree below root: enter (node) handles a node and says
// whether its children are walked. A node's children are read by index
// while its subtree is walked, up to the count it had when it was entered
// (and never past its current count), so a render listener that changes a
// child list sees the same walk a recursion would give. The nodes whose
// children are still to come wait on a stack of their own, so the deepest
// tree a scene file may hold nests no calls.
template <typename Enter>
void walkTree(Node* root, const Vector3& lodReference, Enter enter)
{
    if (!root || !hasKind(root, EntityKind::RAW_TRANSFORM_GROUP))
        return;
    if (!enter(static_cast<RawTransformGroup*>(root)))
        return;
    struct Frame {
        Node* node;
        unsigned next;
        unsigned count;
    };
    std::vector<Frame> stack;
    stack.reserve(32);
    stack.push_back(Frame{root, 0, root->getNumOfChildren()});
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next >= frame.count || frame.next >= frame.node->getNumOfChildren()) {
            stack.pop_back();
            continue;
        }
        RawTransformGroup* child = childToVisit(frame.node->getChildAt(frame.next++), lodReference);
        if (child && enter(child))
            stack.push_back(Frame{child, 0, child->getNumOfChildren()});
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
    walkTree(node, lodReference, [&](RawTransformGroup* group) { return cullShape(group, casterMode); });
}

bool RenderPass::cullShape(RawTransformGroup* group, bool casterMode)
{
    if ((objectMask_ & group->getObjectMask()) == 0)
        return false;
    BoundingVolume* volume = group->getWorldBoundingVolume(RawTransformGroup::CHANNEL_RENDER);
    SceneRendererSettings& settings = *settings_;
    switch (placementOf(*group, *volume, settings)) {
    case Placement::SKIP_SUBTREE:
        return false;
    case Placement::SKIP_NODE:
        return true;
    case Placement::USABLE:
        break;
    }
    const float distance = surfaceDistance(*volume, distanceOrigin());
    if (!group->getCullOverride() && !settings.globalCullOverride_) {
        if (!volume->isVisible(shapeCullingBody_ ? *shapeCullingBody_ : *camera_.cullingBody_))
            return false;
        if (!(settings.globalClipDistance_ > distance))
            return false;
        if (!(settings.viewDistanceCoeff_ * group->getViewDistance() > distance))
            return false;
    }
    if (settings.debugView_)
        settings.debugDraw_.drawShape(*volume);

    if (hasKind(group, EntityKind::SHAPE)) {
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
    return true;
}

void RenderPass::cullLights(Node* node)
{
    walkTree(node, camera_.position_, [&](RawTransformGroup* group) { return cullLight(group); });
}

bool RenderPass::cullLight(RawTransformGroup* group)
{
    BoundingVolume* volume = group->getWorldBoundingVolume(RawTransformGroup::CHANNEL_LIGHT);
    SceneRendererSettings& settings = *settings_;
    switch (placementOf(*group, *volume, settings)) {
    case Placement::SKIP_SUBTREE:
        return false;
    case Placement::SKIP_NODE:
        return true;
    case Placement::USABLE:
        break;
    }
    const float distance = surfaceDistance(*volume, distanceOrigin());
    if (!group->getCullOverride() && !settings.globalCullOverride_) {
        if (!volume->isVisible(shapeCullingBody_ ? *shapeCullingBody_ : *camera_.cullingBody_))
            return false;
        if (!(settings.globalClipDistance_ > distance))
            return false;
    }
    if (hasKind(group, EntityKind::LIGHT_SOURCE)) {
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
    return true;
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
