// The renderer's cached draw data of one shape, and its light assignment.
#include "scenegraph/renderer/ShapeRenderObject.h"

#include "scenegraph/Shape.h"
#include "scenegraph/renderer/LightRenderRecord.h"
#include "scenegraph/renderer/LightSetUtil.h"
#include "scenegraph/renderer/RenderQueue.h"
#include "scenegraph/renderer/RenderStatePresets.h"

#include "base/math/BoundingVolume.h"
#include "render/Material.h"

// Builds a shape's table of render items, one slot per material at each pass depth, and sorts the
// frame's lights into the sets that light the shape. The slots are made once, from the materials'
// pass keys and the pass type presets, and after that only their items' shaders are forgotten. The
// light sets are rebuilt on each call of assignLights, which reads distance_ for its depth, so
// that distance must be set before the call.
MaterialRenderSlot::MaterialRenderSlot(ShapeRenderObject* owner, unsigned materialIndex, const Material* material,
                                       const bool litPassType[PASS_TYPE_COUNT])
    : materialIndex_(materialIndex), owner_(owner)
{
    // Running offset into items_: types with 1, 4 and 0 items start at 0, 1 and 5, and the total
    // is 5. A null material leaves every count at 0, so getItem returns null for any index.
    unsigned total = 0;
    for (int type = 0; type < PASS_TYPE_COUNT; ++type) {
        itemStart_[type] = total;
        const bool takesPart = material && material->getPassKey(type, 0) != 0;
        itemCount_[type] = takesPart ? (litPassType[type] ? LIT_ITEM_COUNT : 1) : 0;
        total += itemCount_[type];
    }
    items_.resize(total);
    // Items point back to this slot, so a slot must keep its address; the shape's vectors
    // therefore hold pointers to slots, not the slots themselves.
    for (RenderItem& item : items_)
        item.owner = this;
}

void MaterialRenderSlot::invalidate()
{
    for (RenderItem& item : items_)
        item.invalidate();
}

ShapeRenderObject::ShapeRenderObject(Shape* shape) : shape_(shape)
{
    bool lit[MaterialRenderSlot::PASS_TYPE_COUNT];
    const PassTypePreset* rows = RenderStatePresets::get();
    for (int type = 0; type < MaterialRenderSlot::PASS_TYPE_COUNT; ++type)
        lit[type] = rows[type].lightMode != PassTypePreset::LIGHT_NONE;
    const unsigned count = shape->getNumOfMaterials();
    for (auto& depthSlots : slots_) {
        depthSlots.reserve(count);
        for (unsigned i = 0; i < count; ++i)
            depthSlots.push_back(new MaterialRenderSlot(this, i, shape->getMaterial(i), lit));
    }
}

ShapeRenderObject::~ShapeRenderObject()
{
    for (auto& depthSlots : slots_)
        for (MaterialRenderSlot* slot : depthSlots)
            delete slot;
}

void ShapeRenderObject::invalidate()
{
    for (auto& depthSlots : slots_)
        for (MaterialRenderSlot* slot : depthSlots)
            slot->invalidate();
}

MaterialRenderSlot* ShapeRenderObject::getSlot(int depth, unsigned material)
{
    // Clamps both ends: depth -1 uses slot row 0, depth 7 uses row 2.
    const int d = depth < 0 ? 0 : depth >= DEPTH_COUNT ? DEPTH_COUNT - 1 : depth;
    return material < slots_[d].size() ? slots_[d][material] : nullptr;
}

void ShapeRenderObject::assignLights(RenderQueue& queue, int depth, bool shadowsEnabled)
{
    // Cleared before the early return, so a shape that loses its last light doesn't keep old sets.
    lightSets_.clear();
    const std::vector<LightRenderRecord*>& lights = queue.getLights();
    if (lights.empty())
        return;
    const int d = depth < 0 ? 0 : depth >= DEPTH_COUNT ? DEPTH_COUNT - 1 : depth;
    const BoundingVolume* volume = shape_->getWorldBoundingVolume(RawTransformGroup::CHANNEL_RENDER);
    // Distance to the near side of the bounding sphere: 100 away with radius 30 gives 70. It goes
    // negative inside the sphere, which still passes the shadow test below.
    const float surfaceDistance = distance_[d] - volume->getRadius();
    const bool receives = shape_->hasShapeFlags(Shape::RECEIVES_SHADOWS);

    LightRenderRecord* plain[LightSet::MAX_LIGHTS];
    int plainCount = 0;
    int considered = 0;
    for (LightRenderRecord* light : lights) {
        // Ambient lights and lights that miss the volume don't count towards the limit; shadowed
        // ones do. Lights earlier in the queue win, and the limit also keeps writes to plain
        // within its bounds.
        if (considered == LightSet::MAX_LIGHTS)
            break;
        if (light->type_ == LightRenderRecord::TYPE_AMBIENT)
            continue;
        if (light->influence_ && !light->influence_->intersects(*volume))
            continue;
        // A directional light with a shadowFarDistance_ of 200 is shadowed up to a surface
        // distance of 300; beyond that it still lights the shape, as a plain light.
        const bool shadowed = light->drawsShadowMap() && shadowsEnabled && receives &&
                              (light->type_ != LightRenderRecord::TYPE_DIRECTIONAL ||
                               surfaceDistance <= 1.5f * light->shadowFarDistance_);
        // A shadowed light gets a set of its own, and these sets come before the plain ones in
        // lightSets_.
        if (shadowed)
            lightSets_.push_back(LightSetUtil::computeLightConfiguration(&light, 1, true, queue.getSettings()));
        else
            plain[plainCount++] = light;
        ++considered;
    }
    if (plainCount == 0)
        return;
    // A full group that costs more than 1 is split into two pairs, in queue order. One shadowed
    // light among those considered keeps plainCount below the limit, so no split happens then.
    if (plainCount == LightSet::MAX_LIGHTS && LightSetUtil::fourLightCost(plain) > 1.0f) {
        lightSets_.push_back(LightSetUtil::computeLightConfiguration(plain, 2, false, queue.getSettings()));
        lightSets_.push_back(LightSetUtil::computeLightConfiguration(plain + 2, 2, false, queue.getSettings()));
    } else {
        lightSets_.push_back(LightSetUtil::computeLightConfiguration(plain, plainCount, false, queue.getSettings()));
    }
}
