// The physics statistics page: it marks itself drawn and shows the texts
// the context filled in, under its title.
#include "physics/PhysicsStats.h"

#include "render/ITextRenderer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class RecordingTextRenderer : public ITextRenderer {
public:
    void setTextColor(float, float, float, float) override {}
    void setBold(bool) override {}
    void setAlignment(int) override {}
    void drawText(float, float, float, bool, const char* text) override { drawn += std::string(text) + "|"; }
    void flush() override {}
    std::string drawn;
};

TEST(PhysicsStatsTest, ShowsTheTitleUntilFilledThenTheTexts)
{
    PhysicsStats page;
    page.summary_ = "Dynamic 3 Max 4 Sleeping 1\n\n";
    page.profilerNames_ = "Profiler\nstep\n";
    page.profilerFigures_ = "count\n   1\n";
    RecordingTextRenderer text;
    page.draw(text);
    EXPECT_TRUE(page.drawn_);
    EXPECT_EQ(text.drawn.find("Physics stats"), 0u);
    EXPECT_EQ(text.drawn.find("Dynamic"), std::string::npos);

    page.filled_ = true;
    text.drawn.clear();
    page.draw(text);
    EXPECT_NE(text.drawn.find("Physics stats\n\nDynamic 3 Max 4 Sleeping 1\n\nProfiler\nstep\n"), std::string::npos);
    EXPECT_NE(text.drawn.find("count\n   1\n"), std::string::npos);
}

}  // namespace
