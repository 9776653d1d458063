// The draw order of render items.
#include "scenegraph/renderer/RenderItemUtil.h"

#include "scenegraph/renderer/RenderItem.h"
#include "scenegraph/renderer/ShapeRenderObject.h"

#include "render/IVertexBuffer.h"
#include "render/Shader.h"
#include "scenegraph/Shape.h"
#include "scenegraph/geometry/Geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

float RenderItemUtil::getDistance(const RenderItem* item, int depth)
{
    const int d = depth < 0 ? 0 : depth >= ShapeRenderObject::DEPTH_COUNT ? ShapeRenderObject::DEPTH_COUNT - 1 : depth;
    return item->owner->owner_->distance_[d];
}

namespace {

// Shaders and buffers order by when they were made, not by where they lie
// in memory: equal-key items (coplanar surfaces) then draw in the same order
// in every run.
uint64_t sequenceOf(const Shader* shader)
{
    return shader ? shader->getCreationSequence() : 0;
}

uint64_t sequenceOf(const IVertexBuffer* buffer)
{
    return buffer ? buffer->getCreationSequence() : 0;
}

// Opaque ground detail (terrain detail and foliage cells) lies on surfaces
// drawn with it, a detail layer at offset 0 exactly on them: it draws after
// everything else, so that under the passes' less-or-equal depth test it
// shows where the two coincide.
uint64_t groundDetailRank(const RenderItem* item)
{
    const Shape* shape = item->owner && item->owner->owner_ ? item->owner->owner_->getShape() : nullptr;
    const Geometry* geometry = shape ? shape->getGeometry() : nullptr;
    return geometry && geometry->hasGeometryKind(GeometryKind::LOCAL_CELL) ? 1 : 0;
}

} // namespace

bool RenderItemUtil::compareRenderItems(const RenderItem* a, const RenderItem* b, int depth)
{
    if (a->key.words[0] & 1u) {
        const float da = getDistance(a, depth);
        const float db = getDistance(b, depth);
        if (da != db)
            return da > db;
    } else {
        const uint64_t ra = groundDetailRank(a);
        const uint64_t rb = groundDetailRank(b);
        if (ra != rb)
            return ra < rb;
    }
    const uint64_t va = sequenceOf(a->vertexShader);
    const uint64_t vb = sequenceOf(b->vertexShader);
    if (va != vb)
        return va < vb;
    const uint64_t fa = sequenceOf(a->fragmentShader);
    const uint64_t fb = sequenceOf(b->fragmentShader);
    if (fa != fb)
        return fa < fb;
    return sequenceOf(a->vertexBuffer) < sequenceOf(b->vertexBuffer);
}

namespace {

// Below this a comparison sort is as quick as setting up the radix passes.
const size_t RADIX_MIN_ITEMS = 64;
const unsigned MAX_DIGIT_BITS = 11;

// The sort keys of one item, most significant first: the distance (as an
// unsigned number ordered farthest first; for opaque lists the ground-detail
// rank) and the
// creation sequences of the shaders and the buffer.
struct ItemKeys {
    uint64_t fields[4];
};

struct KeyedIndex {
    uint64_t key;
    uint32_t index;
};

// Orders floats as unsigned numbers, larger distances first. -0 and +0 are
// one value, as the comparison takes them.
uint64_t farthestFirst(float distance)
{
    distance += 0.0f;
    uint32_t bits;
    std::memcpy(&bits, &distance, sizeof bits);
    bits = (bits & 0x80000000u) ? ~bits : (bits | 0x80000000u);
    return ~bits;
}

// Where a field's values differ: all agree outside bits [low, low + width).
struct FieldWindow {
    unsigned low = 0;
    unsigned width = 0;
};

unsigned highestBit(uint64_t value)
{
    return 63u - unsigned(__builtin_clzll(value));
}

// A stable LSD radix sort of the entries by the low `bits` bits of their
// keys, in as few digit passes as those bits need. scratch has the size of
// entries.
void radixSort(std::vector<KeyedIndex>& entries, std::vector<KeyedIndex>& scratch, unsigned bits)
{
    if (bits == 0)
        return;
    const unsigned passes = (bits + MAX_DIGIT_BITS - 1) / MAX_DIGIT_BITS;
    const unsigned digitBits = (bits + passes - 1) / passes;
    const size_t buckets = size_t(1) << digitBits;
    const uint64_t mask = buckets - 1;
    uint32_t counts[size_t(1) << MAX_DIGIT_BITS];
    const size_t n = entries.size();
    for (unsigned pass = 0, shift = 0; pass < passes; ++pass, shift += digitBits) {
        std::fill(counts, counts + buckets, 0u);
        for (const KeyedIndex& entry : entries)
            ++counts[(entry.key >> shift) & mask];
        if (counts[entries[0].key >> shift & mask] == n)
            continue; // one digit value throughout: the pass would change nothing
        uint32_t offset = 0;
        for (size_t b = 0; b < buckets; ++b) {
            const uint32_t count = counts[b];
            counts[b] = offset;
            offset += count;
        }
        for (const KeyedIndex& entry : entries)
            scratch[counts[(entry.key >> shift) & mask]++] = entry;
        entries.swap(scratch);
    }
}

} // namespace

void RenderItemUtil::sortRenderItems(std::vector<RenderItem*>& items, int depth)
{
    const size_t n = items.size();
    auto comparisonSort = [&items, depth]() {
        std::stable_sort(items.begin(), items.end(), [depth](const RenderItem* a, const RenderItem* b) {
            return compareRenderItems(a, b, depth);
        });
    };
    if (n < RADIX_MIN_ITEMS || n > UINT32_MAX) {
        comparisonSort();
        return;
    }
    // Reused from frame to frame, so a frame's sort allocates nothing once
    // the lists have reached their size.
    static thread_local std::vector<ItemKeys> keys;
    static thread_local std::vector<KeyedIndex> entries;
    static thread_local std::vector<KeyedIndex> scratch;
    static thread_local std::vector<RenderItem*> original;

    const bool blended = (items[0]->key.words[0] & 1u) != 0;
    keys.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const RenderItem* item = items[i];
        if (((item->key.words[0] & 1u) != 0) != blended) {
            comparisonSort(); // only a's bit counts: no key order exists
            return;
        }
        uint64_t distance = groundDetailRank(item);
        if (blended) {
            const float d = getDistance(item, depth);
            if (std::isnan(d)) {
                comparisonSort();
                return;
            }
            distance = farthestFirst(d);
        }
        ItemKeys& k = keys[i];
        k.fields[0] = distance;
        k.fields[1] = sequenceOf(item->vertexShader);
        k.fields[2] = sequenceOf(item->fragmentShader);
        k.fields[3] = sequenceOf(item->vertexBuffer);
    }

    // Each field keeps only the bits in which its values differ; the
    // fields are packed into as few 64-bit words as they fit, least
    // significant field in the lowest bits of the first word.
    FieldWindow windows[4];
    for (int f = 0; f < 4; ++f) {
        uint64_t differ = 0;
        const uint64_t first = keys[0].fields[f];
        for (const ItemKeys& k : keys)
            differ |= k.fields[f] ^ first;
        if (differ != 0) {
            windows[f].low = unsigned(__builtin_ctzll(differ));
            windows[f].width = highestBit(differ) - windows[f].low + 1;
        }
    }
    entries.resize(n);
    scratch.resize(n);
    for (size_t i = 0; i < n; ++i)
        entries[i].index = uint32_t(i);
    int field = 3;
    while (field >= 0) {
        // One word: fields from `field` toward the more significant ones.
        unsigned used = 0;
        int last = field;
        while (last >= 0 && used + windows[last].width <= 64) {
            used += windows[last].width;
            --last;
        }
        if (used == 0) {
            field = last; // fields that never differ order nothing
            continue;
        }
        // entries holds the order so far; each word is a stable pass over it.
        for (KeyedIndex& entry : entries) {
            const ItemKeys& k = keys[entry.index];
            uint64_t key = 0;
            unsigned shift = 0;
            for (int f = field; f > last; --f) {
                const FieldWindow& w = windows[f];
                if (w.width == 0)
                    continue;
                const uint64_t bits = k.fields[f] >> w.low;
                key |= (w.width == 64 ? bits : bits & ((uint64_t(1) << w.width) - 1)) << shift;
                shift += w.width;
            }
            entry.key = key;
        }
        radixSort(entries, scratch, used);
        field = last;
    }

    original.assign(items.begin(), items.end());
    for (size_t i = 0; i < n; ++i)
        items[i] = original[entries[i].index];
}
