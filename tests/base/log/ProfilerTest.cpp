/*
 * Checks the Profiler's report against times worked out by hand, using a fake counter that the
 * tests advance themselves. A test opens and closes sections in nested order, calls buildReport
 * and then reads a names column and a numbers column whose lines pair up. The fixture enables and
 * resets the profiler before each test; reset begins a new frame, so a test that measures several
 * frames calls it between them.
 */
#include "support/FakePerformanceCounter.h"
#include "base/log/Profiler.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// The values index the profiler's own name table, so they must agree with it: the tests compare
// printed names, such as "Physics" for 7.
enum Section { GAME_ROOT = 0, UPDATE = 3, RENDER = 4, PHYSICS = 7, RENDER_CALL = 31 };

// One report line read back. Times are in microseconds; totalUs includes the sections nested
// inside, selfUs leaves them out.
struct Row {
    std::string name;  // with its indentation
    int calls;
    int totalUs;
    int selfUs;
    // Whole percent with the fraction dropped: 2000 of 6000 gives 33.
    int share;
};

class ProfilerTest : public ::testing::Test {
protected:
    // Declared before the profiler, which is given its address, so the counter is built first and
    // destroyed last.
    FakePerformanceCounter counter;
    Profiler profiler{&counter};

    void SetUp() override
    {
        profiler.setEnabled(true);
        profiler.reset();
    }

    // Runs one complete section of the given length. It nests in whatever section is open at the
    // call, so the same helper makes top-level rows and child rows.
    void timed(int section, double ms)
    {
        profiler.startSection(section);
        counter.advanceMs(ms);
        profiler.stopSection(section);
    }

    // Rejoins the two columns line by line. getline keeps the leading spaces of a name, which show
    // its depth, while >> skips the padding of the numbers. A column that is longer or shorter
    // than the other fails the test.
    std::vector<Row> rows()
    {
        std::vector<Row> result;
        std::istringstream names(profiler.getNamesColumn());
        std::istringstream numbers(profiler.getNumbersColumn());
        std::string name, line;
        while (std::getline(names, name)) {
            EXPECT_TRUE(std::getline(numbers, line)) << name;
            Row row{name, 0, 0, 0, 0};
            std::istringstream fields(line);
            fields >> row.calls >> row.totalUs >> row.selfUs >> row.share;
            result.push_back(row);
        }
        EXPECT_FALSE(std::getline(numbers, line)) << "numbers column longer than names column";
        return result;
    }
};

void expectRows(const std::vector<Row>& got, const std::vector<Row>& expected)
{
    // A size mismatch returns from this helper before the loop, so expected[i] stays in range; the
    // calling test still goes on.
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].name, expected[i].name) << i;
        EXPECT_EQ(got[i].calls, expected[i].calls) << got[i].name;
        EXPECT_EQ(got[i].totalUs, expected[i].totalUs) << got[i].name;
        EXPECT_EQ(got[i].selfUs, expected[i].selfUs) << got[i].name;
        EXPECT_EQ(got[i].share, expected[i].share) << got[i].name;
    }
}

}  // namespace

TEST_F(ProfilerTest, NestedFrameReportsIndentedRowsWithShares)
{
    profiler.startSection(GAME_ROOT);
    counter.advanceMs(1);
    timed(UPDATE, 3);
    timed(RENDER, 6);
    profiler.stopSection(GAME_ROOT);
    profiler.buildReport();

    // The root lasts 1 + 3 + 6 = 10 ms. Taking away the 9 ms of its children leaves 1 ms of its
    // own, and 3 and 6 of 10 give 30 and 60 percent.
    expectRows(rows(), {
                           {"Game Root", 1, 10000, 1000, 100},
                           {"  Update", 1, 3000, 3000, 30},
                           {"  Render", 1, 6000, 6000, 60},
                       });
}

TEST_F(ProfilerTest, NumbersColumnFormat)
{
    profiler.startSection(GAME_ROOT);
    timed(UPDATE, 2.5);
    profiler.stopSection(GAME_ROOT);
    profiler.buildReport();
    // No time passes in the root outside Update, so its own time is 0 and the child has the full
    // 100 percent. The fields are right-aligned in widths of 5, 9, 9 and 6.
    EXPECT_EQ(profiler.getNumbersColumn(),
              "    1     2500        0   100\n"
              "    1     2500     2500   100\n");
    EXPECT_EQ(profiler.getNamesColumn(), "Game Root\n  Update\n");
}

TEST_F(ProfilerTest, RepeatedSectionSumsCallsAndTime)
{
    profiler.startSection(GAME_ROOT);
    timed(PHYSICS, 2);
    timed(PHYSICS, 3);
    profiler.stopSection(GAME_ROOT);
    profiler.buildReport();
    std::vector<Row> got = rows();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].calls, 2);
    EXPECT_EQ(got[1].totalUs, 5000);
}

TEST_F(ProfilerTest, SectionUnderTwoParentsHasNoShareAndFirstDepth)
{
    profiler.startSection(GAME_ROOT);
    profiler.startSection(UPDATE);
    timed(RENDER_CALL, 1);
    profiler.stopSection(UPDATE);
    profiler.startSection(RENDER);
    profiler.startSection(PHYSICS);
    timed(RENDER_CALL, 1);
    profiler.stopSection(PHYSICS);
    profiler.stopSection(RENDER);
    profiler.stopSection(GAME_ROOT);
    profiler.buildReport();

    // Rows come in the order sections were first entered: Game Root, Update, Render Call, Render,
    // Physics. Render Call is therefore at index 2, and its four spaces are the depth under
    // Update, although it is one level deeper under Physics.
    std::vector<Row> got = rows();
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[2].name, "    Render Call");  // depth of its first entry
    EXPECT_EQ(got[2].calls, 2);
    EXPECT_EQ(got[2].share, 0);
}

TEST_F(ProfilerTest, SectionsNotEnteredAreLeftOutAndOrderIsFirstSeen)
{
    profiler.startSection(GAME_ROOT);
    timed(RENDER, 1);
    timed(UPDATE, 1);
    profiler.stopSection(GAME_ROOT);
    profiler.buildReport();
    EXPECT_EQ(profiler.getNamesColumn(), "Game Root\n  Render\n  Update\n");

    // The next frame forgets the previous one.
    profiler.reset();
    // With no root open, Physics is itself at the top level and gets no indentation.
    timed(PHYSICS, 1);
    profiler.buildReport();
    EXPECT_EQ(profiler.getNamesColumn(), "Physics\n");
}

TEST_F(ProfilerTest, DisabledKeepsPreviousReport)
{
    timed(UPDATE, 1);
    profiler.buildReport();
    std::string names = profiler.getNamesColumn();
    std::string numbers = profiler.getNumbersColumn();
    ASSERT_FALSE(names.empty());

    profiler.setEnabled(false);
    profiler.reset();
    // These calls run as usual but must leave no trace: neither reset nor buildReport may touch
    // the report made while the profiler was enabled.
    timed(RENDER, 4);
    profiler.buildReport();
    EXPECT_EQ(profiler.getNamesColumn(), names);
    EXPECT_EQ(profiler.getNumbersColumn(), numbers);
}

TEST_F(ProfilerTest, OutOfRangeSectionNumbersAreIgnored)
{
    profiler.startSection(GAME_ROOT);
    // The four rejected sections get no row, but their 4 x 1 ms still passes while Game Root is
    // open. It counts as the root's own time: 4000 of 6000 us.
    for (int bad : {-1, Profiler::OUTSIDE, 49, 1000}) {
        profiler.startSection(bad);
        counter.advanceMs(1);
        profiler.stopSection(bad);
    }
    timed(UPDATE, 2);
    profiler.stopSection(GAME_ROOT);
    profiler.buildReport();
    expectRows(rows(), {
                           {"Game Root", 1, 6000, 4000, 100},
                           {"  Update", 1, 2000, 2000, 33},
                       });
}

TEST_F(ProfilerTest, StopWithNothingOpenIsIgnored)
{
    // Stray stops must not move below the bottom of the stack; Render afterwards still shows up as
    // an ordinary top-level row.
    profiler.stopSection(UPDATE);
    profiler.stopSection(GAME_ROOT);
    timed(RENDER, 2);
    profiler.buildReport();
    expectRows(rows(), {{"Render", 1, 2000, 2000, 100}});
}

TEST_F(ProfilerTest, StartsPastTheStackAreIgnoredWithTheirStops)
{
    // The stack holds 127 open sections above its bottom entry; 200 nested
    // starts must neither write past it nor unbalance the sections below.
    const int nested = 200;
    profiler.startSection(GAME_ROOT);
    for (int i = 0; i < nested; ++i)
        profiler.startSection(UPDATE);
    counter.advanceMs(1);
    // The stops of refused starts have to be swallowed too. If they closed accepted sections
    // instead, Game Root would end early and miss the second millisecond, giving 1000 rather than
    // 2000 us.
    for (int i = 0; i < nested; ++i)
        profiler.stopSection(UPDATE);
    counter.advanceMs(1);
    profiler.stopSection(GAME_ROOT);
    profiler.buildReport();

    std::vector<Row> got = rows();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].name, "Game Root");
    EXPECT_EQ(got[0].calls, 1);
    EXPECT_EQ(got[0].totalUs, 2000);
    // Two entries are not available to Update: the bottom one and the one taken by Game Root.
    EXPECT_EQ(got[1].calls, Profiler::STACK_SIZE - 2);  // 126 accepted inside Game Root

    // And the profiler still works normally afterwards.
    profiler.reset();
    timed(RENDER, 3);
    profiler.buildReport();
    expectRows(rows(), {{"Render", 1, 3000, 3000, 100}});
}

TEST_F(ProfilerTest, SectionLeftOpenDoesNotOutliveItsFrame)
{
    // More frames than the stack has entries, each leaving one section open.
    for (int frame = 0; frame < Profiler::STACK_SIZE + 10; ++frame) {
        profiler.reset();
        profiler.startSection(GAME_ROOT);
        profiler.startSection(PHYSICS);
        counter.advanceMs(1);
        profiler.stopSection(PHYSICS);
    }
    // If the roots left open were still on the stack, this one would be nested under them or
    // refused. A single unindented row of 2000 us shows that reset dropped them.
    profiler.reset();
    profiler.startSection(GAME_ROOT);
    timed(UPDATE, 2);
    profiler.stopSection(GAME_ROOT);
    profiler.buildReport();
    expectRows(rows(), {{"Game Root", 1, 2000, 0, 100}, {"  Update", 1, 2000, 2000, 100}});
}

TEST(ProfilerNames, TableHasDistinctSectionsWithSharedNames)
{
    EXPECT_STREQ(Profiler::getSectionName(0), "Game Root");
    EXPECT_STREQ(Profiler::getSectionName(47), "Update lod textures");
    // Names are not unique, so a section can be identified only by its number.
    EXPECT_STREQ(Profiler::getSectionName(32), Profiler::getSectionName(38));
    EXPECT_STREQ(Profiler::getSectionName(37), "Render Queue - Refractive Shapes");
    // Valid numbers run from 0 to 47; the first one past the end and negative ones give null
    // instead of reading outside the table.
    EXPECT_EQ(Profiler::getSectionName(48), nullptr);
    EXPECT_EQ(Profiler::getSectionName(-1), nullptr);
}
