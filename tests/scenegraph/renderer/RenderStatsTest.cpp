// The render statistics page: the counters of the last frame, and nothing
// once the renderer it reads through is gone.
#include "scenegraph/renderer/RenderStats.h"

#include "support/RecordingRenderDevice.h"

#include "render/ITextRenderer.h"
#include "render/MaterialManager.h"
#include "render/ShaderBuilder.h"
#include "scenegraph/renderer/SceneRenderer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Joins the text of all calls into one string, so the tests do not depend on how the page splits
// its output. The monospace flag is that of the latest call only.
class TextRecorder : public ITextRenderer {
public:
    void setTextColor(float, float, float, float) override {}
    void setBold(bool) override {}
    void setAlignment(int) override {}
    void drawText(float, float, float, bool monospace, const char* value) override
    {
        text += value;
        monospaced = monospace;
    }
    void flush() override {}
    std::string text;
    bool monospaced = false;
};

// Reports fixed device memory sizes.
class MemoryDevice : public renderertest::RecordingRenderDevice {
public:
    // Chosen to print as round fractions of a megabyte: 3 << 20 is 3.00, 3 << 19 is 1.50 and 1 <<
    // 18 is 0.25, which add up to 4.75.
    unsigned getTextureMemory() override { return 3u << 20; }
    unsigned getVertexBufferMemory() override { return 3u << 19; }
    unsigned getIndexBufferMemory() override { return 1u << 18; }
};

TEST(RenderStatsTest, ShowsTheCountersWhileTheRendererLives)
{
    renderertest::RecordingRenderDevice device;
    SceneRenderer* renderer = new SceneRenderer(&device, nullptr);
    // Points into the settings of the renderer, so it must not be used after the delete below.
    uint32_t* stats = renderer->getSettings().stats_;
    stats[SceneRendererSettings::STAT_OBJECTS] = 12;
    stats[SceneRendererSettings::STAT_TRIANGLES] = 3456;
    stats[SceneRendererSettings::STAT_TOTAL_FOLIAGE_CELLS] = 7;

    // The page gets the address of the pointer and not the renderer itself. That is how it can
    // notice later that the renderer is gone.
    RenderStats page(&renderer);
    TextRecorder text;
    page.draw(text);
    EXPECT_NE(std::string::npos, text.text.find("Objects   12\n")) << text.text;
    EXPECT_NE(std::string::npos, text.text.find("Rendered triangles 3456\n")) << text.text;
    EXPECT_NE(std::string::npos, text.text.find("Uploaded foliage cells 0  Total 7\n")) << text.text;

    // The frame resets all but the two totals.
    renderer->getSettings().resetFrameStats();
    EXPECT_EQ(0u, stats[SceneRendererSettings::STAT_OBJECTS]);
    EXPECT_EQ(7u, stats[SceneRendererSettings::STAT_TOTAL_FOLIAGE_CELLS]);

    delete renderer;
    // Deleting leaves the variable unchanged, so it has to be set to null before the next draw;
    // otherwise the page would follow a dangling pointer.
    renderer = nullptr;
    // Without this the text of the first draw would remain and the check for an empty page could
    // not pass.
    text.text.clear();
    page.draw(text);
    EXPECT_TRUE(text.text.empty());
}

TEST(RenderStatsTest, ThePageLinesInOrder)
{
    MemoryDevice device;
    SceneRenderer* renderer = new SceneRenderer(&device, nullptr);
    uint32_t* stats = renderer->getSettings().stats_;
    typedef SceneRendererSettings S;
    // 4 objects and 6 lights give the ratio 6 / 4 = 1.5 expected below.
    stats[S::STAT_OBJECTS] = 4;
    stats[S::STAT_MATERIALS] = 2;
    stats[S::STAT_LIGHTS] = 6;
    stats[S::STAT_VERTEX_BUFFERS] = 3;
    stats[S::STAT_TRIANGLES] = 3456;
    stats[S::STAT_VERTICES] = 99;
    stats[S::STAT_UPLOADED_DETAIL_CELLS] = 1;
    stats[S::STAT_TOTAL_DETAIL_CELLS] = 2;
    stats[S::STAT_UPLOADED_FOLIAGE_CELLS] = 5;
    stats[S::STAT_TOTAL_FOLIAGE_CELLS] = 7;

    RenderStats page(&renderer);
    TextRecorder text;
    page.draw(text);
    // The builder belongs to a shared singleton and its count depends on what ran earlier in the
    // process, so the line is put together from the current value, or 0 when there is no builder
    // yet.
    const std::string shaders = "Shaders built: " + std::to_string(
        MaterialManager::getInstance().findShaderBuilder() ? MaterialManager::getInstance().findShaderBuilder()->getBuildCount() : 0);
    // Compares the whole page, so a change of order, spacing or number format fails here even when
    // every counter is right.
    EXPECT_EQ("Render stats\n\n"
              "Objects   4\n"
              "Materials 2\n"
              "Lights    6\n"
              "Lights/Object 1.5\n"
              "Rendered VBs       3\n"
              "Rendered triangles 3456\n"
              "Rendered vertices  99\n\n"
              "Textures          3.00 MB\n"
              "Vertex buffers    1.50 MB\n"
              "Index buffers     0.25 MB\n"
              "Total VRAM        4.75 MB\n\n" +
                  shaders + "\n\n"
                  "Uploaded detail cells  1  Total 2\n"
                  "Uploaded foliage cells 5  Total 7\n",
              text.text);
    EXPECT_TRUE(text.monospaced);

    // No objects: the ratio line reads 0 and a blank line follows.
    stats[S::STAT_OBJECTS] = 0;
    // Zero objects must not lead to a division by zero.
    text.text.clear();
    page.draw(text);
    EXPECT_NE(std::string::npos, text.text.find("Lights    6\nLights/Object 0\n\nRendered VBs")) << text.text;
    // The variable is not set to null here, so the page must not be drawn after this point.
    delete renderer;
}

} // namespace
