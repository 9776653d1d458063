// The draw order of render items: blended ones back to front, then by
// vertex shader, fragment shader and vertex buffer; stable otherwise.
#include "scenegraph/renderer/RenderItemUtil.h"

#include "scenegraph/Shape.h"
#include "scenegraph/renderer/RenderItem.h"
#include "scenegraph/renderer/RenderPass.h"
#include "scenegraph/renderer/ShapeRenderObject.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

Shader* shader(uintptr_t value)
{
    return reinterpret_cast<Shader*>(value);
}
IVertexBuffer* buffer(uintptr_t value)
{
    return reinterpret_cast<IVertexBuffer*>(value);
}

// One owner per distance; items are made against them.
class RenderItemSortTest : public ::testing::Test {
protected:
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

} // namespace
