// The draw order of render items.
#include "scenegraph/renderer/RenderItemUtil.h"

#include "scenegraph/renderer/RenderItem.h"
#include "scenegraph/renderer/ShapeRenderObject.h"

#include <cstdint>

float RenderItemUtil::getDistance(const RenderItem* item, int depth)
{
    const int d = depth < 0 ? 0 : depth >= ShapeRenderObject::DEPTH_COUNT ? ShapeRenderObject::DEPTH_COUNT - 1 : depth;
    return item->owner->owner_->distance_[d];
}

bool RenderItemUtil::compareRenderItems(const RenderItem* a, const RenderItem* b, int depth)
{
    if (a->key.words[0] & 1u) {
        const float da = getDistance(a, depth);
        const float db = getDistance(b, depth);
        if (da != db)
            return da > db;
    }
    const uintptr_t va = reinterpret_cast<uintptr_t>(a->vertexShader);
    const uintptr_t vb = reinterpret_cast<uintptr_t>(b->vertexShader);
    if (va != vb)
        return va < vb;
    const uintptr_t fa = reinterpret_cast<uintptr_t>(a->fragmentShader);
    const uintptr_t fb = reinterpret_cast<uintptr_t>(b->fragmentShader);
    if (fa != fb)
        return fa < fb;
    return reinterpret_cast<uintptr_t>(a->vertexBuffer) < reinterpret_cast<uintptr_t>(b->vertexBuffer);
}
