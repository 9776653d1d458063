// The render statistics page: the counters of the last frame, and nothing
// once the renderer it reads through is gone.
#include "scenegraph/renderer/RenderStats.h"

#include "RecordingRenderDevice.h"

#include "render/ITextRenderer.h"
#include "scenegraph/renderer/SceneRenderer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

class TextRecorder : public ITextRenderer {
public:
    void setTextColor(float, float, float, float) override {}
    void setBold(bool) override {}
    void setAlignment(int) override {}
    void drawText(float, float, float, bool, const char* value) override { text += value; }
    void flush() override {}
    std::string text;
};

TEST(RenderStatsTest, ShowsTheCountersWhileTheRendererLives)
{
    renderertest::RecordingRenderDevice device;
    SceneRenderer* renderer = new SceneRenderer(&device, nullptr);
    uint32_t* stats = renderer->getSettings().stats_;
    stats[SceneRendererSettings::STAT_OBJECTS] = 12;
    stats[SceneRendererSettings::STAT_TRIANGLES] = 3456;
    stats[SceneRendererSettings::STAT_TOTAL_FOLIAGE_CELLS] = 7;

    RenderStats page(&renderer);
    TextRecorder text;
    page.draw(text);
    EXPECT_NE(std::string::npos, text.text.find("Objects   12\n")) << text.text;
    EXPECT_NE(std::string::npos, text.text.find("Rendered triangles 3456\n")) << text.text;
    EXPECT_NE(std::string::npos, text.text.find("Total foliage cells    7\n")) << text.text;

    // The frame resets all but the two totals.
    renderer->getSettings().resetFrameStats();
    EXPECT_EQ(0u, stats[SceneRendererSettings::STAT_OBJECTS]);
    EXPECT_EQ(7u, stats[SceneRendererSettings::STAT_TOTAL_FOLIAGE_CELLS]);

    delete renderer;
    renderer = nullptr;
    text.text.clear();
    page.draw(text);
    EXPECT_TRUE(text.text.empty());
}

} // namespace
