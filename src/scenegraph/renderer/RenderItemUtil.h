// The draw order of render items: alpha-blended items back to front, then
// grouped by vertex shader, fragment shader and vertex buffer so bindings
// change once per group.
#pragma once

#include <vector>

struct RenderItem;

class RenderItemUtil {
public:
    // True when a goes before b. Only a's blended bit (bit 0 of key word 0)
    // is tested: then the farther owner at that pass depth goes first and
    // equal distances fall through to the shader and buffer order.
    static bool compareRenderItems(const RenderItem* a, const RenderItem* b, int depth);
    // The owners' camera distance at a pass depth.
    static float getDistance(const RenderItem* item, int depth);
    // Puts items in the order a stable sort with compareRenderItems gives.
    // When every item agrees on the blended bit (the lists the passes
    // build), the order is one of integer keys and is found by a stable
    // radix sort over the key bits that differ; other lists, and distances
    // that are not numbers, take the comparison sort.
    static void sortRenderItems(std::vector<RenderItem*>& items, int depth);
};
