// The draw order of render items: blended ones back to front, then by
// vertex shader, fragment shader and vertex buffer; stable otherwise.
#include "scenegraph/renderer/RenderItemUtil.h"

#include "scenegraph/Shape.h"
#include "scenegraph/renderer/RenderItem.h"
#include "scenegraph/renderer/RenderPass.h"
#include "scenegraph/renderer/ShapeRenderObject.h"

#include "base/math/LcgRandom.h"
#include "render/IVertexBuffer.h"
#include "render/Shader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

namespace {

class SortVertexBuffer : public IVertexBuffer {
public:
    void* lock(unsigned, unsigned, int) override { return nullptr; }
    void unlock() override {}
    bool isLocked() override { return false; }
    void getData(unsigned, unsigned, void*) override {}
    void setData(unsigned, unsigned, const void*, bool) override {}
    unsigned getSize() override { return 0; }
};

// Shaders and buffers made in index order, so that a larger index is a
// later creation; 0 stands for none. Items are made against owners of one
// distance each.
class RenderItemSortTest : public ::testing::Test {
protected:
    static constexpr unsigned POOL = 1200;

    RenderItemSortTest()
    {
        // Interleaved on purpose: each kind has its own order, and buffers
        // made between shaders do not disturb it.
        for (unsigned i = 0; i < POOL; ++i) {
            shaders_.emplace_back(new Shader(ShaderKey()));
            buffers_.emplace_back(new SortVertexBuffer());
        }
    }

    Shader* shader(uintptr_t index) { return index == 0 ? nullptr : shaders_.at(index - 1).get(); }
    IVertexBuffer* buffer(uintptr_t index) { return index == 0 ? nullptr : buffers_.at(index - 1).get(); }

    RenderItem item(float distance, bool blended, uintptr_t vs, uintptr_t fs, uintptr_t vb)
    {
        shapes_.emplace_back(new Shape("s", nullptr));
        objects_.emplace_back(new ShapeRenderObject(shapes_.back().get()));
        objects_.back()->distance_[0] = distance;
        const bool lit[8] = {};
        slots_.emplace_back(new MaterialRenderSlot(objects_.back().get(), 0, nullptr, lit));
        RenderItem r;
        r.owner = slots_.back().get();
        r.key.words[0] = blended ? 1u : 0u;
        r.vertexShader = shader(vs);
        r.fragmentShader = shader(fs);
        r.vertexBuffer = buffer(vb);
        return r;
    }
    std::vector<std::unique_ptr<Shader>> shaders_;
    std::vector<std::unique_ptr<IVertexBuffer>> buffers_;
    std::vector<std::unique_ptr<Shape>> shapes_;
    std::vector<std::unique_ptr<ShapeRenderObject>> objects_;
    std::vector<std::unique_ptr<MaterialRenderSlot>> slots_;
};

TEST_F(RenderItemSortTest, PairwiseOrder)
{
    struct Case {
        const char* name;
        RenderItem a, b;
        bool aFirst;
    };
    const Case cases[] = {
        {"blended farther first", item(5, true, 9, 9, 9), item(3, true, 1, 1, 1), true},
        {"blended nearer later", item(3, true, 1, 1, 1), item(5, true, 9, 9, 9), false},
        {"blended equal distance falls through", item(4, true, 2, 1, 1), item(4, true, 1, 1, 1), false},
        {"opaque by vertex shader", item(9, false, 1, 5, 5), item(1, false, 2, 1, 1), true},
        {"then fragment shader", item(0, false, 1, 1, 5), item(0, false, 1, 2, 1), true},
        {"then vertex buffer", item(0, false, 1, 1, 2), item(0, false, 1, 1, 1), false},
        {"equal is not before", item(0, false, 1, 1, 1), item(0, false, 1, 1, 1), false},
        // Only the first item's blended bit decides: an opaque item against
        // a farther blended one compares shaders.
        {"only a's blended bit", item(1, false, 1, 1, 1), item(8, true, 2, 2, 2), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.aFirst, RenderItemUtil::compareRenderItems(&c.a, &c.b, 0)) << c.name;
}

TEST_F(RenderItemSortTest, DistanceIsReadAtThePassDepth)
{
    RenderItem near = item(1, true, 1, 1, 1);
    RenderItem far = item(1, true, 1, 1, 1);
    near.owner->owner_->distance_[1] = 2.0f;
    far.owner->owner_->distance_[1] = 7.0f;
    EXPECT_FALSE(RenderItemUtil::compareRenderItems(&far, &near, 0));
    EXPECT_TRUE(RenderItemUtil::compareRenderItems(&far, &near, 1));
}

TEST_F(RenderItemSortTest, SortIsStableAndGroupsByShaders)
{
    RenderItem a = item(0, false, 2, 1, 1);
    RenderItem b = item(0, false, 1, 1, 1);
    RenderItem c = item(0, false, 2, 1, 1);
    RenderItem d = item(0, false, 1, 1, 1);
    std::vector<RenderItem*> items = {&a, &b, &c, &d};
    RenderPass::sortItems(items);
    const std::vector<RenderItem*> expected = {&b, &d, &a, &c};
    EXPECT_EQ(expected, items);
}

// Two coplanar surfaces with the same shaders: the buffer made first draws
// first, wherever the allocator put the two buffers, in the comparison and
// the radix sort alike.
TEST_F(RenderItemSortTest, EqualShadersDrawInTheOrderTheirBuffersWereMade)
{
    // The buffer made first lies above the one made after it.
    alignas(SortVertexBuffer) unsigned char storage[2][sizeof(SortVertexBuffer)];
    SortVertexBuffer* earlier = new (storage[1]) SortVertexBuffer();
    SortVertexBuffer* later = new (storage[0]) SortVertexBuffer();
    for (size_t count : {size_t(2), size_t(200)}) {
        std::vector<RenderItem> store;
        for (size_t i = 0; i < count; ++i) {
            store.push_back(item(0, false, 1, 1, 0));
            store.back().vertexBuffer = i % 2 == 0 ? later : earlier;
        }
        std::vector<RenderItem*> items;
        for (RenderItem& r : store)
            items.push_back(&r);
        RenderItemUtil::sortRenderItems(items, 0);
        for (size_t i = 0; i < count; ++i)
            EXPECT_EQ(i < count / 2 ? earlier : later, items[i]->vertexBuffer) << count << " items, at " << i;
    }
    later->~SortVertexBuffer();
    earlier->~SortVertexBuffer();
}

// Lists long enough for the radix sort: its order must be the comparison
// sort's, ties kept in list order.
TEST_F(RenderItemSortTest, LongListsKeepTheComparisonOrder)
{
    struct Case {
        const char* name;
        int blended;             // 0 none, 1 all, 2 every third item
        uintptr_t range;         // shaders and buffers drawn from the first `range` of the pool
        int distances;           // distinct distances (with -0 beside +0)
        int depth;
    };
    const Case cases[] = {
        {"opaque, few shaders", 0, 20, 1, 0},
        {"opaque, many shaders and buffers", 0, POOL, 1, 0},
        {"blended, repeated distances", 1, 8, 5, 0},
        {"blended, distances read at depth 2", 1, 8, 50, 2},
        {"blended, many shaders over several key words", 1, POOL, 1000, 0},
        {"mixed blended bits", 2, 8, 5, 0},
    };
    for (const Case& c : cases) {
        LcgRandom::seed(7);
        std::vector<RenderItem> items;
        for (int i = 0; i < 600; ++i) {
            auto draw = [&c]() { return 1 + (uintptr_t(unsigned(LcgRandom::next())) << 15 ^ unsigned(LcgRandom::next())) % c.range; };
            const int step = LcgRandom::next() % c.distances;
            const float distance = step == 0 && i % 2 ? -0.0f : float(step) * 0.5f - 3.0f;
            const bool blended = c.blended == 1 || (c.blended == 2 && i % 3 == 0);
            uintptr_t vs = draw(), fs = draw(), vb = draw();
            items.push_back(item(0, blended, vs, fs, vb));
            items.back().owner->owner_->distance_[c.depth] = distance;
        }
        std::vector<RenderItem*> sorted;
        for (RenderItem& r : items)
            sorted.push_back(&r);
        std::vector<RenderItem*> expected = sorted;
        std::stable_sort(expected.begin(), expected.end(), [&c](const RenderItem* a, const RenderItem* b) {
            return RenderItemUtil::compareRenderItems(a, b, c.depth);
        });
        RenderItemUtil::sortRenderItems(sorted, c.depth);
        EXPECT_EQ(expected, sorted) << c.name;
    }
}

} // namespace
