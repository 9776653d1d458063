// The render-map budget as a device applies it to the textures it is asked
// for: which render targets count, the sides they are made at, the lines
// that say so, and the room coming back when the textures go.
#include "render/RenderMapBudget.h"

#include "render/ITextureObject.h"
#include "support/RecordingLogSink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Only its address matters to the budget.
class StandInTexture : public ITextureObject {
public:
    ~StandInTexture() override { RenderMapBudget::releaseTarget(this); }
    int getType() override { return 0; }
    int getFormat() override { return 0; }
    int getWidth() override { return 0; }
    int getHeight() override { return 0; }
    int getNumFaces() override { return 1; }
    void lock(int, int, int, int, int, int, int, int, int, LockedRegion*) override {}
    void unlock(LockedRegion*) override {}
    void readBack(void*, int) override {}
    unsigned getMemorySize() override { return 0; }
};

TextureDesc target(int type, int width, int height)
{
    TextureDesc desc;
    desc.type = type;
    desc.width = width;
    desc.height = height;
    desc.usage = TextureDesc::USAGE_RENDER_TARGET;
    desc.owner = "material 'glass'";
    desc.what = "Reflectionmap resolution";
    return desc;
}

} // namespace

TEST(RenderMapBudgetTest, EachTargetIsMadeAtTheSideThatFits)
{
    // Sides in closed form: 2D maps count 8 bytes a texel, cube maps 24;
    // one map takes at most 256 MiB, so 5792 (2D) or 3344 (cube) at most,
    // and a power of two asked for stays one (4096, 2048).
    struct Case {
        const char* name;
        int type;
        int width, height;
        unsigned usage;
        int madeWidth, madeHeight; // 0: refused
        const char* line;          // a part of the line, or null for none
    };
    const unsigned rt = TextureDesc::USAGE_RENDER_TARGET;
    const Case cases[] = {
        {"a 512 map", TEX_2D, 512, 512, rt, 512, 512, nullptr},
        {"a 16384 map", TEX_2D, 16384, 16384, rt, 4096, 4096, "512 MiB, Reflectionmap resolution 16384 made at 4096"},
        {"a 7000 map", TEX_2D, 7000, 7000, rt, 5792, 5792, "Reflectionmap resolution 7000 made at 5792"},
        {"a 16384 cube", TEX_CUBE, 16384, 16384, rt, 2048, 2048, "made at 2048"},
        {"a 5000 cube", TEX_CUBE, 5000, 5000, rt, 3344, 3344, "made at 3344"},
        {"a 3 map", TEX_2D, 3, 3, rt, 16, 16, "the smallest render target the device takes is 16"},
        {"a 0 map", TEX_2D, 0, 0, rt, 16, 16, "Reflectionmap resolution 0 made at 16"},
        {"a wide target", TEX_2D, 16384, 4096, rt, 8192, 2048, "made at 8192"},
        {"no render target", TEX_2D, 16384, 16384, 5, 16384, 16384, nullptr},
        {"a volume target", TEX_3D, 16384, 16384, rt, 16384, 16384, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint64_t before = RenderMapBudget::used();
        RecordingLogSink log;
        TextureDesc desc = target(c.type, c.width, c.height);
        desc.usage = c.usage;
        ASSERT_EQ(c.madeWidth != 0, RenderMapBudget::reserveTarget(desc));
        EXPECT_EQ(c.madeWidth, desc.width);
        EXPECT_EQ(c.madeHeight, desc.height);
        const bool counted = (c.usage & rt) && c.type != TEX_3D;
        const uint64_t perTexel = c.type == TEX_CUBE ? 24 : 8;
        EXPECT_EQ(before + (counted ? uint64_t(c.madeWidth) * uint64_t(c.madeHeight) * perTexel : 0),
                  RenderMapBudget::used());
        if (c.line)
            EXPECT_TRUE(log.contains(std::string("Error: material 'glass': ")) && log.contains(c.line)) << log.text();
        else
            EXPECT_EQ("", log.text());
        {
            StandInTexture texture;
            RenderMapBudget::adoptTarget(&texture, desc);
        }
        EXPECT_EQ(before, RenderMapBudget::used()) << "the texture gave its room back";
    }
}

TEST(RenderMapBudgetTest, MapsShareTheSceneBudgetUntilNothingIsLeft)
{
    const uint64_t before = RenderMapBudget::used();
    ASSERT_EQ(0u, before) << "no map of another test is left";
    RenderMapBudget::resetPeak();
    RecordingLogSink log;
    std::vector<StandInTexture*> made;
    std::vector<int> sides;
    for (int i = 0; i < 6; ++i) {
        TextureDesc desc = target(TEX_2D, 16384, 16384);
        if (!RenderMapBudget::reserveTarget(desc)) {
            sides.push_back(0);
            continue;
        }
        sides.push_back(desc.width);
        made.push_back(new StandInTexture());
        RenderMapBudget::adoptTarget(made.back(), desc);
    }
    // 4096 x 4096 x 8 is a quarter of 512 MiB.
    EXPECT_EQ((std::vector<int>{4096, 4096, 4096, 4096, 0, 0}), sides);
    EXPECT_EQ(RenderMapBudget::SCENE_BYTES, RenderMapBudget::used());
    EXPECT_EQ(RenderMapBudget::SCENE_BYTES, RenderMapBudget::peak());
    // One line for the owner that asked in a row, however often.
    const std::string line = "Error: material 'glass': ";
    EXPECT_EQ(log.text().find(line), log.text().rfind(line)) << log.text();

    // A creation that failed gives its room back at once.
    delete made.back();
    made.pop_back();
    TextureDesc again = target(TEX_2D, 4096, 4096);
    ASSERT_TRUE(RenderMapBudget::reserveTarget(again));
    RenderMapBudget::adoptTarget(nullptr, again);
    EXPECT_EQ(RenderMapBudget::SCENE_BYTES - RenderMapBudget::bytesOf(4096, false), RenderMapBudget::used());
    for (StandInTexture* texture : made)
        delete texture;
    EXPECT_EQ(0u, RenderMapBudget::used());
}
