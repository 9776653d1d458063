// The camera-centred cell grids: level order, the ring build, the prefetch
// rule, eviction of unseen cells, scrolling and jumps, rectangle refresh,
// shadow passes and cells deleted from outside.
#include "terrain/detail/LocalGeometryTransformGroup.h"

#include "support/FakePerformanceCounter.h"
#include "scenegraph/renderer/PassCamera.h"
#include "scenegraph/renderer/SceneRendererSettings.h"
#include "support/RecordingLogSink.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <utility>

namespace {

// Cells that count what the grid asks of them.
class CountingGroup : public LocalGeometryTransformGroup {
public:
    CountingGroup() : LocalGeometryTransformGroup("grid", 10.0f, 0xffff) {}

    std::map<std::pair<int, int>, int> builds; // (cellX, cellZ) -> builds
    int clears = 0;
    int releases = 0;

protected:
    void buildCell(LocalGeometryShape* cell) override
    {
        ++builds[{cell->cellX_, cell->cellZ_}];
        ++cellsBuiltThisFrame_;
    }
    // Clearing hides the cell, as the real layers do.
    void clearCell(LocalGeometryShape* cell) override
    {
        ++clears;
        cell->setVisible(false);
    }
    void releaseCell(LocalGeometryShape*) override { ++releases; }
    LocalGeometryShape* createCellShape(const std::string& name, int) override
    {
        return new LocalGeometryShape(name, nullptr);
    }
};

class LocalGeometryTransformGroupTest : public ::testing::Test {
protected:
    LocalGeometryTransformGroupTest() : camera_(&settings_) { group_.setTimeSource(&clock_); }

    // One render event after ms milliseconds with the camera at (x, z).
    void frame(float ms, float x, float z, bool shadow = false)
    {
        clock_.advanceMs(ms);
        settings_.cameraPosition_ = Vector3(x, 0.0f, z);
        camera_.shadowGeneration_ = shadow;
        group_.onAction(nullptr, ScenegraphNode::renderEventId, nullptr, &camera_);
    }
    const LocalGeometryShape* cellAt(int cellX, int cellZ) const
    {
        for (const LocalGeometryShape* cell : group_.getLevels()[0].cells)
            if (cell != nullptr && cell->cellX_ == cellX && cell->cellZ_ == cellZ)
                return cell;
        return nullptr;
    }
    int builds(int x, int z) { return group_.builds[{x, z}]; }
    int builtCount(int level = 0) const { return int(group_.getLevels()[size_t(level)].builtCells.size()); }

    FakePerformanceCounter clock_;
    SceneRendererSettings settings_{nullptr, nullptr};
    PassCamera camera_;
    CountingGroup group_;
};

TEST_F(LocalGeometryTransformGroupTest, LevelsCloserThanTheLastAreRefused)
{
    RecordingLogSink log;
    group_.addDetailLevel(50.0f, 0.0f);
    group_.addDetailLevel(30.0f, 0.0f);
    ASSERT_EQ(group_.getLevels().size(), 1u);
    EXPECT_NE(log.text().find("Error: detail levels must be added in increasing farDistance order\n"),
              std::string::npos);
    // (50 + 0) x 2 / 10 + 4 cells a side, all hidden children named by
    // level and grid position.
    EXPECT_EQ(group_.getLevels()[0].gridSize, 14);
    EXPECT_EQ(group_.getNumOfChildren(), 14u * 14u);
    EXPECT_STREQ(group_.getChildAt(14 * 2 + 3)->getName(), "grid_Level0_Shape3_2");
    EXPECT_FALSE(static_cast<ScenegraphNode*>(group_.getChildAt(0))->isVisible());
}

TEST_F(LocalGeometryTransformGroupTest, CellsInsideTheRingBuildAtOnceAndOthersWaitInTheQueue)
{
    group_.addDetailLevel(15.0f, 0.0f);
    frame(0.0f, 0.0f, 0.0f);
    // Only the four cells around the origin have their centre within 15.
    EXPECT_EQ(group_.builds.size(), 4u);
    for (auto cell : {std::make_pair(0, 0), std::make_pair(-1, 0), std::make_pair(0, -1), std::make_pair(-1, -1)}) {
        ASSERT_EQ(group_.builds[cell], 1);
        EXPECT_TRUE(cellAt(cell.first, cell.second)->isVisible());
    }
    EXPECT_EQ(group_.getCellsBuiltThisFrame(), 4);
    EXPECT_EQ(settings_.stats_[SceneRendererSettings::STAT_UPLOADED_DETAIL_CELLS], 4u);
    EXPECT_FALSE(group_.getLevels()[0].pendingCells.empty());
}

TEST_F(LocalGeometryTransformGroupTest, ACameraAtRestPrefetchesOneCellPerInterval)
{
    group_.addDetailLevel(15.0f, 0.0f);
    frame(0.0f, 0.0f, 0.0f);
    const int afterFirst = builtCount();
    frame(150.0f, 0.0f, 0.0f);
    EXPECT_EQ(builtCount(), afterFirst);
    frame(50.0f, 0.0f, 0.0f);
    EXPECT_EQ(builtCount(), afterFirst + 1);
    frame(100.0f, 0.0f, 0.0f);
    EXPECT_EQ(builtCount(), afterFirst + 1);
    frame(100.0f, 0.0f, 0.0f);
    EXPECT_EQ(builtCount(), afterFirst + 2);
    // A prefetched cell lies outside the ring: built, but not shown.
    for (const LocalGeometryShape* cell : group_.getLevels()[0].builtCells) {
        const float dx = (cell->cellX_ + 0.5f) * 10.0f, dz = (cell->cellZ_ + 0.5f) * 10.0f;
        EXPECT_EQ(cell->isVisible(), dx * dx + dz * dz < 225.0f);
    }
}

TEST_F(LocalGeometryTransformGroupTest, OnlyOnePendingCellPerFrameForTheWholeGroup)
{
    group_.addDetailLevel(15.0f, 0.0f);
    group_.addDetailLevel(25.0f, 0.0f);
    frame(0.0f, 0.0f, 0.0f);
    const int before = builtCount(0) + builtCount(1);
    frame(250.0f, 0.0f, 0.0f);
    EXPECT_EQ(builtCount(0) + builtCount(1), before + 1);
}

TEST_F(LocalGeometryTransformGroupTest, ACellInsideTheInnerRadiusIsBuiltByPrefetchButNotShown)
{
    group_.addDetailLevel(15.0f, 0.0f);
    group_.addDetailLevel(25.0f, 0.0f);
    frame(0.0f, 0.0f, 0.0f);
    for (int i = 0; i < 40; ++i)
        frame(250.0f, 0.0f, 0.0f);
    const LocalGeometryTransformGroup::DetailLevel& outer = group_.getLevels()[1];
    bool sawInner = false;
    for (const LocalGeometryShape* cell : outer.builtCells) {
        const float dx = (cell->cellX_ + 0.5f) * 10.0f, dz = (cell->cellZ_ + 0.5f) * 10.0f;
        if (dx * dx + dz * dz < 225.0f) {
            sawInner = true;
            EXPECT_FALSE(cell->isVisible());
        }
    }
    EXPECT_TRUE(sawInner);
}

TEST_F(LocalGeometryTransformGroupTest, BuiltCellsOutOfReachAreClearedAfterTwoSeconds)
{
    group_.addDetailLevel(50.0f, 0.0f);
    frame(0.0f, 0.0f, 0.0f);
    ASSERT_EQ(builds(-1, 0), 1);
    // 70 units from the cell around x = -5: out of its reach (60), still
    // inside the scrolled grid.
    frame(16.0f, 65.0f, 0.0f);
    ASSERT_NE(cellAt(-1, 0), nullptr);
    EXPECT_TRUE(cellAt(-1, 0)->hasCellState(LocalGeometryShape::BUILT));
    EXPECT_FALSE(cellAt(-1, 0)->isVisible());
    const int clearsBefore = group_.clears;
    for (int i = 0; i < 19; ++i)
        frame(100.0f, 65.0f, 0.0f);
    EXPECT_EQ(group_.clears, clearsBefore);
    frame(100.0f, 65.0f, 0.0f);
    frame(100.0f, 65.0f, 0.0f);
    EXPECT_GT(group_.clears, clearsBefore);
    EXPECT_FALSE(cellAt(-1, 0)->hasCellState(LocalGeometryShape::BUILT));
}

TEST_F(LocalGeometryTransformGroupTest, AJumpPastTheGridEvictsEveryCellAndRenumbersThemAll)
{
    group_.addDetailLevel(15.0f, 0.0f);
    frame(0.0f, 0.0f, 0.0f);
    const int n = group_.getLevels()[0].gridSize;
    const int originBefore = group_.getLevels()[0].originX;
    std::vector<std::pair<int, int>> before;
    for (const LocalGeometryShape* cell : group_.getLevels()[0].cells)
        before.emplace_back(cell->cellX_, cell->cellZ_);
    const int clearsBefore = group_.clears;
    frame(16.0f, 1000.0f, 0.0f);
    EXPECT_EQ(group_.clears - clearsBefore, 4);
    const int dx = group_.getLevels()[0].originX - originBefore;
    EXPECT_GE(dx, n);
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(group_.getLevels()[0].cells[i]->cellX_, before[i].first + dx);
        EXPECT_EQ(group_.getLevels()[0].cells[i]->cellZ_, before[i].second);
    }
    // The cells around the new position are built in the same frame.
    EXPECT_EQ(builds(99, 0), 1);
    EXPECT_EQ(builds(100, -1), 1);
}

TEST_F(LocalGeometryTransformGroupTest, ScrollingRecyclesTheLeavingColumnToTheOtherSide)
{
    group_.addDetailLevel(15.0f, 0.0f);
    frame(0.0f, 0.0f, 0.0f);
    const int n = group_.getLevels()[0].gridSize; // 7
    const int originBefore = group_.getLevels()[0].originX;
    frame(16.0f, 40.0f, 0.0f);
    const LocalGeometryTransformGroup::DetailLevel& level = group_.getLevels()[0];
    const int dx = level.originX - originBefore;
    ASSERT_GT(dx, 0);
    ASSERT_LT(dx, n);
    // Every array position holds the cell of grid column origin + x again.
    for (int z = 0; z < n; ++z)
        for (int x = 0; x < n; ++x)
            EXPECT_EQ(level.cells[size_t(z) * n + x]->cellX_, level.originX + x);
    // The cells that left were built ones: they were released.
    EXPECT_GT(group_.releases, 0);
}

TEST_F(LocalGeometryTransformGroupTest, AShadowPassChangesNothingAndKeepsTheTimerRunning)
{
    group_.addDetailLevel(15.0f, 0.0f);
    frame(0.0f, 0.0f, 0.0f);
    const int built = builtCount();
    frame(150.0f, 30.0f, 30.0f, true);
    EXPECT_EQ(builtCount(), built);
    EXPECT_FLOAT_EQ(group_.getLastCameraPosition().x, 0.0f);
    // 150 + 60 ms since the last colour pass: the prefetch interval has run.
    frame(60.0f, 0.0f, 0.0f);
    EXPECT_EQ(builtCount(), built + 1);
}

TEST_F(LocalGeometryTransformGroupTest, RefreshingARectangleRebuildsNowOrThroughThePrefetch)
{
    group_.addDetailLevel(15.0f, 0.0f);
    frame(0.0f, 0.0f, 0.0f);
    group_.updateCellsInRect(0, 0, 1, 1, true);
    EXPECT_FALSE(cellAt(0, 0)->isVisible());
    EXPECT_EQ(group_.releases, 1);
    frame(16.0f, 0.0f, 0.0f);
    EXPECT_EQ(builds(0, 0), 2);
    EXPECT_TRUE(cellAt(0, 0)->isVisible());

    // Without releaseNow the cell keeps showing until the queue gets to it.
    group_.updateCellsInRect(-1, -1, 1, 1, false);
    EXPECT_TRUE(cellAt(-1, -1)->isVisible());
    EXPECT_TRUE(cellAt(-1, -1)->hasCellState(LocalGeometryShape::QUEUED | LocalGeometryShape::NEEDS_CLEARING));
    const int clearsBefore = group_.clears;
    for (int i = 0; i < 30 && builds(-1, -1) < 2; ++i)
        frame(250.0f, 0.0f, 0.0f);
    EXPECT_EQ(builds(-1, -1), 2);
    EXPECT_EQ(group_.clears, clearsBefore + 1);
    EXPECT_TRUE(cellAt(-1, -1)->isVisible());
}

TEST_F(LocalGeometryTransformGroupTest, RefreshingARectangleBeyondTheGridTouchesNoCell)
{
    group_.addDetailLevel(15.0f, 0.0f);
    frame(0.0f, 0.0f, 0.0f);
    const LocalGeometryTransformGroup::DetailLevel& level = group_.getLevels()[0];
    const int n = level.gridSize;
    // Rectangles past each side of the grid, released at once or queued.
    struct Case {
        int x, z;
    };
    for (const Case& c : {Case{level.originX + n, level.originZ}, Case{level.originX + n + 5, level.originZ + 2},
                          Case{level.originX, level.originZ + n}, Case{level.originX - 3, level.originZ},
                          Case{level.originX + 2, level.originZ - 1}}) {
        for (bool releaseNow : {true, false}) {
            const int releases = group_.releases;
            const size_t queued = level.pendingCells.size();
            const int built = builtCount();
            group_.updateCellsInRect(c.x, c.z, 1, 1, releaseNow);
            EXPECT_EQ(group_.releases, releases) << c.x << ", " << c.z;
            EXPECT_EQ(level.pendingCells.size(), queued) << c.x << ", " << c.z;
            EXPECT_EQ(builtCount(), built) << c.x << ", " << c.z;
        }
    }
}

// A camera whose grid window lies beyond the int range (a near-zero scale
// of the group, a runaway camera) shows nothing for that frame, and the
// grid works again as soon as the camera is back in range.
TEST_F(LocalGeometryTransformGroupTest, AWindowBeyondTheIntRangeShowsNothingAndTheGridRecovers)
{
    struct Case {
        float scale;  // of the group on both horizontal axes
        float camera; // x and z of the camera in world space
        bool inReach; // the camera is within the grid's range
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {1e-12f, 1.25f, false}, {1e-9f, -30.0f, false}, {1.0f, 3e10f, false}, {1.0f, -3e10f, false},
        {1.0f, inf, false},     {1.0f, std::nanf(""), false},
        {1e-6f, 50.0f, true}, // 5e6 cells away: the grid simply jumps there
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale << " camera " << c.camera);
        CountingGroup group;
        group.setTimeSource(&clock_);
        group.addDetailLevel(15.0f, 0.0f);
        auto frameAt = [&](float scale, float position) {
            clock_.advanceMs(16.0f);
            group.setScale(Vector3(scale, 1.0f, scale));
            settings_.cameraPosition_ = Vector3(position, 0.0f, position);
            group.onAction(nullptr, ScenegraphNode::renderEventId, nullptr, &camera_);
        };
        auto visibleCells = [&]() {
            int visible = 0;
            for (const LocalGeometryShape* cell : group.getLevels()[0].cells)
                visible += cell->isVisible() ? 1 : 0;
            return visible;
        };
        frameAt(1.0f, 0.0f);
        ASSERT_EQ(visibleCells(), 4);

        frameAt(c.scale, c.camera);
        if (c.inReach)
            EXPECT_EQ(visibleCells(), 4);
        else
            EXPECT_EQ(visibleCells(), 0);

        // Back at the start: the four cells around the camera show again,
        // each cell numbered by its place in the grid.
        frameAt(1.0f, 0.0f);
        EXPECT_EQ(visibleCells(), 4);
        const LocalGeometryTransformGroup::DetailLevel& level = group.getLevels()[0];
        for (int z = 0; z < level.gridSize; ++z) {
            for (int x = 0; x < level.gridSize; ++x) {
                const LocalGeometryShape* cell = level.cells[size_t(z) * level.gridSize + x];
                ASSERT_EQ(cell->cellX_, level.originX + x);
                ASSERT_EQ(cell->cellZ_, level.originZ + z);
                const bool nearCamera = (cell->cellX_ == 0 || cell->cellX_ == -1) &&
                                        (cell->cellZ_ == 0 || cell->cellZ_ == -1);
                EXPECT_EQ(cell->isVisible(), nearCamera) << cell->cellX_ << ", " << cell->cellZ_;
            }
        }
    }
}

TEST_F(LocalGeometryTransformGroupTest, ACellDeletedFromOutsideLeavesTheGrid)
{
    group_.addDetailLevel(15.0f, 0.0f);
    frame(0.0f, 0.0f, 0.0f);
    delete cellAt(0, 0);
    EXPECT_EQ(cellAt(0, 0), nullptr);
    frame(300.0f, 0.0f, 0.0f);
    frame(16.0f, 500.0f, 0.0f);
    EXPECT_EQ(builtCount(), 4);
}

} // namespace
