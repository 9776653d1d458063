// The physics statistics page: nothing shows until the context has filled
// its texts; then the title, the summary and the two profiler columns are
// drawn at their own places, and every draw asks for a fresh fill.
#include "physics/PhysicsStats.h"

#include "render/ITextRenderer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct DrawCall {
    float x, y, size;
    bool monospaced;
    std::string text;
};

class RecordingTextRenderer : public ITextRenderer {
public:
    void setTextColor(float r, float g, float b, float a) override { colour = {r, g, b, a}; }
    void setBold(bool on) override { bold = on; }
    void setAlignment(int) override {}
    void drawText(float x, float y, float size, bool monospaced, const char* text) override
    {
        // Every text is drawn plain and white.
        EXPECT_FALSE(bold);
        EXPECT_EQ(colour, (std::vector<float>{1.0f, 1.0f, 1.0f, 1.0f}));
        calls.push_back({x, y, size, monospaced, text});
    }
    void flush() override {}
    std::vector<DrawCall> calls;
    bool bold = true;
    std::vector<float> colour{0.0f, 0.0f, 0.0f, 0.0f};
};

TEST(PhysicsStatsTest, ShowsNothingUntilFilledButAsksForTheTexts)
{
    PhysicsStats page;
    page.summary_ = "Dynamic 3\n";
    RecordingTextRenderer text;
    page.draw(text);
    EXPECT_TRUE(page.drawn_);
    EXPECT_TRUE(text.calls.empty());
}

TEST(PhysicsStatsTest, DrawsTitleSummaryAndProfilerColumnsAtTheirPlaces)
{
    PhysicsStats page;
    page.summary_ = "Dynamic 3 Max 4 Sleeping 1\n\n";
    page.profilerNames_ = "Profiler\nstep\n";
    page.profilerFigures_ = "count\n   1\n";
    page.filled_ = true;
    RecordingTextRenderer text;
    page.draw(text);
    EXPECT_TRUE(page.drawn_);

    const DrawCall expected[] = {
        {0.01f, 0.96f, 0.018f, false, "Physics stats"},
        {0.01f, 0.924f, 0.018f, false, "Dynamic 3 Max 4 Sleeping 1\n\n"},
        {0.01f, 0.69f, 0.018f, false, "Profiler\nstep\n"},
        {0.38f, 0.69f, 0.018f, true, "count\n   1\n"},
    };
    ASSERT_EQ(text.calls.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].text);
        EXPECT_EQ(text.calls[i].x, expected[i].x);
        EXPECT_EQ(text.calls[i].y, expected[i].y);
        EXPECT_EQ(text.calls[i].size, expected[i].size);
        EXPECT_EQ(text.calls[i].monospaced, expected[i].monospaced);
        EXPECT_EQ(text.calls[i].text, expected[i].text);
    }
}

}  // namespace
