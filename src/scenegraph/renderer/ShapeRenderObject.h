// The renderer's cached draw data of one shape: per pass depth its camera
// distance and, per material, a slot of render items for every pass type
// the material takes part in; and the shape's light sets of the frame.
#pragma once

#include "scenegraph/geometry/IShapeRenderObject.h"
#include "scenegraph/renderer/LightSet.h"
#include "scenegraph/renderer/RenderItem.h"

#include <cstdint>
#include <vector>

class Material;
class Matrix4;
class RenderQueue;
class Shape;
class ShapeRenderObject;

class MaterialRenderSlot {
public:
    static constexpr int PASS_TYPE_COUNT = 8;
    static constexpr int LIT_ITEM_COUNT = 4;

    // One item per unlit pass type and four per lit one, for every pass type
    // whose LOD-0 pass key is not 0. litPassType[i] tells which are lit.
    MaterialRenderSlot(ShapeRenderObject* owner, unsigned materialIndex, const Material* material,
                       const bool litPassType[PASS_TYPE_COUNT]);

    void invalidate();

    RenderItem* getItem(int passType, unsigned index)
    {
        return index < itemCount_[passType] ? &items_[itemStart_[passType] + index] : nullptr;
    }
    unsigned getItemCount(int passType) const { return itemCount_[passType]; }

    int32_t lodLevel_ = 0;
    unsigned materialIndex_;
    ShapeRenderObject* owner_;

private:
    std::vector<RenderItem> items_; // every pass type's items, back to back
    unsigned itemStart_[PASS_TYPE_COUNT] = {};
    unsigned itemCount_[PASS_TYPE_COUNT] = {};
};

class ShapeRenderObject : public IShapeRenderObject {
public:
    static constexpr int DEPTH_COUNT = 3;

    // Builds one slot per material of the shape at every depth.
    explicit ShapeRenderObject(Shape* shape);
    ~ShapeRenderObject() override;
    ShapeRenderObject(const ShapeRenderObject&) = delete;
    ShapeRenderObject& operator=(const ShapeRenderObject&) = delete;

    // Forgets the shaders of every item of every slot.
    void invalidate() override;

    // Rebuilds the shape's light sets from the queue's sorted lights
    // (distance measured at the given pass depth).
    void assignLights(RenderQueue& queue, int depth, bool shadowsEnabled);

    // The slot of a material at a pass depth (depths beyond the last share
    // the last one).
    MaterialRenderSlot* getSlot(int depth, unsigned material);
    unsigned getNumOfSlots() const { return static_cast<unsigned>(slots_[0].size()); }

    Shape* getShape() const { return shape_; }

    float distance_[DEPTH_COUNT] = {0.0f, 0.0f, 0.0f};
    const Matrix4* worldMatrix_ = nullptr;
    std::vector<LightSet> lightSets_;
    uint32_t lightStamp_ = 0;
    uint32_t frameStamp_ = 0;

private:
    Shape* shape_; // the owner
    std::vector<MaterialRenderSlot*> slots_[DEPTH_COUNT];
};
