// The statistics page list: stepping with F8 and deleting pages through the
// page interface.
#include "app/EffectsStats.h"
#include "app/ProfilerStats.h"
#include "base/log/StatsOverlay.h"
#include "base/log/StatsOverlayList.h"
#include "render/ITextRenderer.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Tests the list of statistics pages with a page that counts its own destruction, and the shipped
// pages with a renderer that records the calls it gets. The list is a singleton that takes over
// the pages passed to add() and frees them in deleteAll(), so the test empties it before and after
// use. Its current number is 0 for no page and counts pages from 1.
class CountingPage : public StatsOverlay {
public:
    explicit CountingPage(int& deleted) : deleted_(deleted) {}
    ~CountingPage() override { ++deleted_; }
    void draw(ITextRenderer& text) override { text.drawText(0.0f, 0.0f, 0.0f, false, "page"); }

private:
    // Refers to the test's own variable, which has to outlive the page.
    int& deleted_;
};

class RecordingText : public ITextRenderer {
public:
    void setTextColor(float, float, float, float) override {}
    void setBold(bool bold) override { boldCalls.push_back(bold); }
    void setAlignment(int) override {}
    void drawText(float x, float y, float, bool monospace, const char* text) override
    {
        texts.push_back(text);
        xs.push_back(x);
        ys.push_back(y);
        monospaced.push_back(monospace);
    }
    void flush() override {}
    // The entries of texts, xs, ys and monospaced at one index belong to the same drawText call;
    // boldCalls is counted separately.
    std::vector<std::string> texts;
    std::vector<float> xs;
    std::vector<float> ys;
    std::vector<bool> monospaced;
    std::vector<bool> boldCalls;
};

TEST(StatsOverlayListTest, NextStepsThroughThePagesAndThenToNone)
{
    StatsOverlayList& list = StatsOverlayList::getInstance();
    list.deleteAll();
    list.next();
    EXPECT_EQ(0, list.getCurrent());  // no pages: stays at none

    int deleted = 0;
    for (int i = 0; i < 3; ++i)
        list.add(new CountingPage(deleted));
    // Three pages make four stops including none, so the fifth step is back at page 1, which
    // drawCurrent then draws.
    const int expected[] = {1, 2, 3, 0, 1};
    for (int page : expected) {
        list.next();
        EXPECT_EQ(page, list.getCurrent());
    }
    RecordingText text;
    list.drawCurrent(text);
    EXPECT_EQ(1u, text.texts.size());

    // Pages are deleted through StatsOverlay*: their own destructors must run.
    list.deleteAll();
    EXPECT_EQ(3, deleted);
    EXPECT_EQ(0u, list.getCount());
    EXPECT_EQ(0, list.getCurrent());
}

TEST(StatsOverlayListTest, ShippedPagesDrawTheirTexts)
{
    RecordingText text;
    ProfilerStats profiler;
    profiler.draw(text);
    ASSERT_EQ(2u, text.texts.size());
    EXPECT_EQ(0u, text.texts[0].find("Profiler Stats\n\nLabels\n"));
    // The two leading line breaks skip the title and the blank line, so this heading sits level
    // with "Labels" in the first column.
    EXPECT_EQ(0u, text.texts[1].find("\n\nCount     Time     Self     %\n"));
    EXPECT_FLOAT_EQ(0.01f, text.xs[0]);
    EXPECT_FLOAT_EQ(0.27f, text.xs[1]);
    EXPECT_FLOAT_EQ(0.96f, text.ys[0]);
    EXPECT_FALSE(text.monospaced[0]);
    EXPECT_TRUE(text.monospaced[1]);
    EXPECT_EQ(std::vector<bool>{false}, text.boldCalls);

    EXPECT_EQ("Effects stats\n\nParticle systems: 0\n\n", EffectsStats::buildText());
}

} // namespace
