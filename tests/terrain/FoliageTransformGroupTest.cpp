// Foliage layers: reproducible plants per cell that leave other users of
// the random sequence alone, cells without plants hidden without a buffer,
// the shared pool's size, density edits that remove plants, the growth
// sweep and its state file with the refused inputs.
#include "LayerTestSupport.h"

#include "terrain/foliage/FoliageCellGeometry.h"
#include "terrain/foliage/FoliageTransformGroup.h"
#include "terrain/foliage/VertexBufferPool.h"

#include "base/math/LcgRandom.h"
#include "render/IVertexBuffer.h"
#include "support/FakePerformanceCounter.h"
#include "support/RecordingLogSink.h"

#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

using terraintest::LayerFixture;

namespace {

class FoliageTransformGroupTest : public LayerFixture {
protected:
    void SetUp() override
    {
        LayerFixture::SetUp();
        makeTerrain();
        makeMaterial();
        // 8-texel cells (4 a side), 4 x 4 plant spots each.
        desc_.cellSize = 8.0f;
        desc_.numBlocksPerUnit = 0.5f;
    }
    FoliageTransformGroup* build(const char* name = "grass")
    {
        auto* group = new FoliageTransformGroup(name, terrainNode_.get(), desc_);
        layers_.emplace_back(group);
        return group;
    }
    static const FoliageCellGeometry* geometry(const LocalGeometryShape* c)
    {
        return static_cast<const FoliageCellGeometry*>(c->getGeometry());
    }
    std::string read(const std::string& path)
    {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

TEST_F(FoliageTransformGroupTest, ACellAlwaysGrowsTheSamePlantsAndLeavesTheCallersSequence)
{
    makeDensityMap(32, 4, [](int, int) { return uint8_t(1); });
    FoliageTransformGroup* group = build();
    ASSERT_EQ(group->getBlocksPerCell(), 4);

    LcgRandom::seed(1234);
    const int undisturbed[2] = {LcgRandom::next(), LcgRandom::next()};
    LcgRandom::seed(1234);
    const int first = LcgRandom::next();
    const auto plants = group->placePlants(1, 2);
    const int second = LcgRandom::next();
    EXPECT_EQ(first, undisturbed[0]);
    EXPECT_EQ(second, undisturbed[1]);

    ASSERT_EQ(plants.size(), 16u);
    const auto again = group->placePlants(1, 2);
    ASSERT_EQ(again.size(), plants.size());
    for (size_t i = 0; i < plants.size(); ++i) {
        EXPECT_EQ(plants[i].x, again[i].x);
        EXPECT_EQ(plants[i].z, again[i].z);
        EXPECT_EQ(plants[i].r3, again[i].r3);
        // Within the cell's 8 x 8 square from the terrain corner, jittered
        // by at most half the position variance.
        EXPECT_GE(plants[i].x, 8.0f - 0.15f);
        EXPECT_LT(plants[i].x, 16.0f);
        EXPECT_GE(plants[i].z, 16.0f - 0.15f);
        EXPECT_LT(plants[i].z, 24.0f);
        EXPECT_GE(plants[i].r3, 0.0f);
        EXPECT_LT(plants[i].r3, 1.0f);
    }
    // Another cell draws other numbers.
    EXPECT_NE(group->placePlants(2, 1)[0].r3, plants[0].r3);
}

TEST_F(FoliageTransformGroupTest, CellsWithoutPlantsAreHiddenAndHoldNoVertexBuffer)
{
    // Plants on the left half of the terrain only.
    makeDensityMap(32, 4, [](int x, int) { return uint8_t(x < 16 ? 1 : 0); });
    FoliageTransformGroup* group = build();
    frame(group, 0.0f, 0.0f);
    int withPlants = 0;
    for (int cz = -2; cz < 2; ++cz) {
        for (int cx = -2; cx < 2; ++cx) {
            const LocalGeometryShape* c = cell(group, cx, cz);
            ASSERT_NE(c, nullptr);
            ASSERT_TRUE(c->hasCellState(LocalGeometryShape::BUILT));
            if (cx < 0) {
                ++withPlants;
                EXPECT_FALSE(c->hasShapeFlags(Shape::NOT_RENDERABLE));
                EXPECT_EQ(geometry(c)->getIndexCount(), 36 * 16);
                ASSERT_NE(geometry(c)->getVertexBuffer(), nullptr);
            } else {
                EXPECT_TRUE(c->hasShapeFlags(Shape::NOT_RENDERABLE));
                EXPECT_EQ(geometry(c)->getIndexCount(), 0);
                EXPECT_EQ(geometry(c)->getVertexBuffer(), nullptr);
            }
        }
    }
    EXPECT_EQ(withPlants, 8);
    EXPECT_EQ(settings_->stats_[SceneRendererSettings::STAT_UPLOADED_FOLIAGE_CELLS], 8u);
    // Cells off the terrain are hidden too.
    EXPECT_TRUE(cell(group, -3, 0) == nullptr || cell(group, -3, 0)->hasShapeFlags(Shape::NOT_RENDERABLE));
}

TEST_F(FoliageTransformGroupTest, TheBillboardsStandOnTheTerrainAsThreeQuads)
{
    makeDensityMap(32, 4, [](int, int) { return uint8_t(1); });
    desc_.heightVariance = 0.0f;
    FoliageTransformGroup* group = build();
    frame(group, 0.0f, 0.0f);
    const LocalGeometryShape* c = cell(group, 0, 0);
    ASSERT_NE(geometry(c)->getVertexBuffer(), nullptr);
    std::vector<uint8_t> bytes(geometry(c)->getVertexBuffer()->getSize());
    geometry(c)->getVertexBuffer()->getData(0, unsigned(bytes.size()), bytes.data());
    const auto plants = group->placePlants(2, 2);
    ASSERT_FALSE(plants.empty());
    float v[12][3];
    for (int i = 0; i < 12; ++i)
        std::memcpy(v[i], &bytes[size_t(i) * FoliageCellGeometry::VERTEX_BYTES], 12);
    // Flat ground at 0: the bottom corners at 0, the tops at the height 2,
    // centred on the plant (in the group's space, the terrain centre at 0).
    for (int q = 0; q < 3; ++q) {
        EXPECT_FLOAT_EQ(v[4 * q][1], 0.0f);
        EXPECT_FLOAT_EQ(v[4 * q + 2][1], 2.0f);
        EXPECT_NEAR((v[4 * q][0] + v[4 * q + 1][0]) / 2, plants[0].x - 16.0f, 1e-4);
        EXPECT_NEAR((v[4 * q][2] + v[4 * q + 1][2]) / 2, plants[0].z - 16.0f, 1e-4);
        const float dx = v[4 * q + 1][0] - v[4 * q][0], dz = v[4 * q + 1][2] - v[4 * q][2];
        EXPECT_NEAR(dx * dx + dz * dz, 4.0f, 1e-3); // width 2
    }
    float uvTop[2];
    std::memcpy(uvTop, &bytes[2 * FoliageCellGeometry::VERTEX_BYTES + 16], 8);
    EXPECT_EQ(uvTop[1], 1.0f);
    // The ground's normal, straight up, as signed bytes in the normal slot.
    int8_t normal[4];
    std::memcpy(normal, &bytes[12], 4);
    EXPECT_EQ(normal[0], 0);
    EXPECT_EQ(normal[1], 127);
    EXPECT_EQ(normal[2], 0);
    EXPECT_EQ(normal[3], 0);
}

TEST_F(FoliageTransformGroupTest, LayersSharingAPoolRaiseItToTheLargestCell)
{
    makeDensityMap(32, 4, [](int, int) { return uint8_t(1); });
    VertexBufferPool* pool = new VertexBufferPool();
    desc_.setVertexBufferPool(pool);
    desc_.numBlocksPerUnit = 1.0f; // 8 spots a side
    build("small");
    desc_.numBlocksPerUnit = 2.0f; // 16
    build("large");
    EXPECT_EQ(pool->getBufferSize(), 16u * 16u * 12u * 24u); // 12 vertices of 24 bytes a spot
    // The groups and their cells hold it; with them gone only the
    // description does.
    EXPECT_GT(pool->getRefCount(), 3);
    layers_.clear();
    EXPECT_EQ(pool->getRefCount(), 1);
}

TEST_F(FoliageTransformGroupTest, ADensityEditRemovesThePlantsOfTheEditedCellsOnly)
{
    makeDensityMap(32, 4, [](int, int) { return uint8_t(1); });
    FoliageTransformGroup* group = build();
    frame(group, 0.0f, 0.0f);
    ASSERT_FALSE(cell(group, -2, -2)->hasShapeFlags(Shape::NOT_RENDERABLE));

    // The world square of terrain cell (0, 0), just inside its texels.
    int count = 0;
    const uint32_t before = group->setDensityParallelogram(-16.0f, -16.0f, 7.4f, 0.0f, 0.0f, 7.4f, 0, 1, 0, count);
    EXPECT_EQ(before, 64u);
    EXPECT_EQ(count, 64);
    // Released at once; the next frame rebuilds it empty and nothing else.
    frame(group, 0.0f, 0.0f);
    EXPECT_TRUE(cell(group, -2, -2)->hasShapeFlags(Shape::NOT_RENDERABLE));
    EXPECT_EQ(geometry(cell(group, -2, -2))->getIndexCount(), 0);
    EXPECT_EQ(group->getCellsBuiltThisFrame(), 0);
    EXPECT_FALSE(cell(group, -1, -2)->hasShapeFlags(Shape::NOT_RENDERABLE));
    EXPECT_FALSE(cell(group, -2, -1)->hasShapeFlags(Shape::NOT_RENDERABLE));
    EXPECT_EQ(group->getDensityParallelogram(-16.0f, -16.0f, 7.4f, 0.0f, 0.0f, 7.4f, 0, 1, count), 0);
}

TEST_F(FoliageTransformGroupTest, GrowthBitsCountTheStatesAndTheirStoredForm)
{
    makeDensityMap(32, 4, [](int, int) { return uint8_t(1); });
    desc_.numDensityMapChannels = 3;
    desc_.growthNumStates = 3;
    desc_.growthStateTime = 1000.0f;
    desc_.separateAvailabilityChannel = false; // states 4: 3 bits
    EXPECT_EQ(build("a")->getGrowthBits(), 3);
    desc_.separateAvailabilityChannel = true; // states 3: 2 bits, above the availability bit
    FoliageTransformGroup* group = build("b");
    EXPECT_EQ(group->getGrowthBits(), 2);
    EXPECT_EQ(group->getGrowthFirstBit(), 1);
    desc_.growthNumStates = 1;
    EXPECT_EQ(build("c")->getGrowthNumStates(), 0);

    RecordingLogSink log;
    desc_.growthNumStates = 8; // 4 bits cannot sit in 3 channels of a 4-bit map
    FoliageTransformGroup* tooMany = build("d");
    EXPECT_TRUE(log.contains("Error: foliage, not enough channels to store growth state\n"));
    EXPECT_FLOAT_EQ(tooMany->getGrowthRate(), 0.0f);
}

TEST_F(FoliageTransformGroupTest, TheSweepAdvancesPlantsUpToTheLastStateAndRefreshesOnlyChangedCells)
{
    // Availability bit set, growth state 1 in bits 1..2.
    DensityMap* map = makeDensityMap(32, 4, [](int, int) { return uint8_t(1 | (1 << 1)); });
    desc_.numDensityMapChannels = 3;
    desc_.growthNumStates = 3;
    desc_.growthStateTime = 1000.0f;
    FoliageTransformGroup* group = build();
    EXPECT_FLOAT_EQ(group->getGrowthRate(), 2.0f * 16 / 1000.0f);
    frame(group, 0.0f, 0.0f); // the grid covers the terrain
    // The terrain's 4 x 4 cells, built by that frame.
    auto builtTerrainCells = [&] {
        int built = 0;
        for (int z = -2; z < 2; ++z)
            for (int x = -2; x < 2; ++x)
                built += cell(group, x, z)->hasCellState(LocalGeometryShape::BUILT);
        return built;
    };
    ASSERT_EQ(builtTerrainCells(), 16);

    group->updateGrowth(10, 500.0f); // half the period: the first sweep waits
    EXPECT_EQ(map->getChannelValue(5, 5, 1, 2), 1u);
    EXPECT_EQ(builtTerrainCells(), 16);
    group->updateGrowth(11, 600.0f); // the timer ran out: one whole sweep
    EXPECT_EQ(group->getGrowthCursor(), 0u);
    for (int texel : {0, 100, 1023})
        EXPECT_EQ(map->getChannelValue(texel % 32, texel / 32, 0, 3), 1u | (2u << 1));
    // Every grown cell is given up for the scan of the frame to build again.
    EXPECT_EQ(builtTerrainCells(), 0);
    frame(group, 0.0f, 0.0f);
    EXPECT_EQ(builtTerrainCells(), 16);

    // At the last state nothing grows, so no cell is refreshed again.
    group->updateGrowth(12, 1000.0f);
    EXPECT_EQ(map->getChannelValue(7, 7, 0, 3), 1u | (2u << 1));
    EXPECT_EQ(builtTerrainCells(), 16);
    // One step per renderer frame.
    group->updateGrowth(12, 1000.0f);
    EXPECT_EQ(map->getChannelValue(7, 7, 0, 3), 1u | (2u << 1));
}

// Plants in a growth state that shows no plant yet (state 0) appear once
// the sweep raises them, with the camera at rest, as plants painted in any
// state do: a cell in view shows its grown plants by the end of the frame
// whose growth step changed it, and one that showed plants before never
// goes a frame without them. Plants stand on one texel in four.
TEST_F(FoliageTransformGroupTest, PlantsThatGrowShowByTheEndOfTheFrameThatGrewThemWithTheCameraAtRest)
{
    for (int startState : {0, 1}) {
        const std::string what = "plants in state " + std::to_string(startState);
        // Availability in bit 0, the growth state in bits 1..2.
        DensityMap* map = makeDensityMap(32, 4, [startState](int x, int y) {
            return uint8_t((x % 2 == 0 && y % 2 == 0) ? 1 | (startState << 1) : 0);
        });
        desc_.numDensityMapChannels = 3;
        desc_.growthNumStates = 3;
        desc_.growthStateTime = 1000.0f;
        desc_.separateAvailabilityChannel = true;
        FoliageTransformGroup* group = build(what.c_str());
        FakePerformanceCounter clock;
        group->setTimeSource(&clock);
        float frameMs = 16.0f;
        auto showsPlants = [&](int gx, int gz) {
            const LocalGeometryShape* shape = cell(group, gx - 2, gz - 2);
            return shape != nullptr && shape->isVisible() && !shape->hasShapeFlags(Shape::NOT_RENDERABLE) &&
                   geometry(shape)->getIndexCount() > 0;
        };
        auto frameAtRest = [&] {
            clock.advanceMs(frameMs);
            frame(group, 0.0f, 0.0f);
        };
        frameAtRest();
        settings_->frameTimeMs_ = &frameMs;
        // The 4 x 4 cells of the terrain, all in view from the middle.
        int grownBy[16];
        for (int k = 0; k < 16; ++k)
            grownBy[k] = -1;
        // The timer runs out after a period, the sweep takes half of one.
        const int frames = static_cast<int>(1.6f * desc_.growthStateTime / frameMs);
        for (int f = 0; f < frames; ++f) {
            frameAtRest();
            for (int k = 0; k < 16; ++k) {
                const int gx = k % 4, gz = k / 4;
                const uint32_t state = map->getChannelValue(8 * gx, 8 * gz, 1, 2);
                if (grownBy[k] < 0 && state > uint32_t(startState))
                    grownBy[k] = f;
                if (state > 0) {
                    EXPECT_TRUE(showsPlants(gx, gz))
                        << what << ": cell " << gx << ", " << gz << " in state " << state << " at frame " << f
                        << (grownBy[k] >= 0 ? ", grown at frame " + std::to_string(grownBy[k]) : std::string());
                }
            }
        }
        for (int k = 0; k < 16; ++k)
            EXPECT_GE(grownBy[k], 0) << what << ": cell " << k << " grew in the sweep";
        layers_.clear();
        settings_.reset();
        camera_.reset();
    }
}

TEST_F(FoliageTransformGroupTest, AGrowthPeriodOfZeroSweepsEveryFrame)
{
    RecordingLogSink log;
    // Availability bit set, growth state 0 in bits 1..2.
    DensityMap* map = makeDensityMap(32, 4, [](int, int) { return uint8_t(1); });
    desc_.numDensityMapChannels = 3;
    desc_.growthNumStates = 3;
    desc_.growthStateTime = 0.0f;
    FoliageTransformGroup* group = build();
    EXPECT_FALSE(log.contains("growthStateTime")) << log.text();
    // Each frame is one whole sweep: every plant grows one state a frame,
    // the far corner as much as the first texel, up to the last state.
    group->updateGrowth(1, 16.0f);
    EXPECT_EQ(map->getChannelValue(0, 0, 1, 2), 1u);
    EXPECT_EQ(map->getChannelValue(31, 31, 1, 2), 1u);
    EXPECT_EQ(group->getGrowthCursor(), 0u);
    group->updateGrowth(2, 0.0f);  // a frame that took no time still sweeps
    EXPECT_EQ(map->getChannelValue(31, 31, 1, 2), 2u);
    for (uint32_t frameNumber = 3; frameNumber < 6; ++frameNumber)
        group->updateGrowth(frameNumber, 16.0f);
    EXPECT_EQ(map->getChannelValue(0, 0, 1, 2), 2u);
    int count = 0;
    group->setDensityParallelogram(-16.0f, -16.0f, 4.0f, 0.0f, 0.0f, 4.0f, 0, 3, 3, count); // no division
    EXPECT_GT(count, 0);
}

TEST_F(FoliageTransformGroupTest, ANegativeGrowthPeriodIsRefusedWithAMessage)
{
    DensityMap* map = makeDensityMap(32, 4, [](int, int) { return uint8_t(1 | (1 << 1)); });
    desc_.numDensityMapChannels = 3;
    desc_.growthNumStates = 3;
    for (float period : {-5.0f, std::numeric_limits<float>::quiet_NaN()}) {
        RecordingLogSink log;
        desc_.growthStateTime = period;
        FoliageTransformGroup* group = build();
        EXPECT_TRUE(log.contains("growthStateTime")) << period;
        EXPECT_TRUE(log.contains("must be 0 or more; the plants do not grow by it\n")) << log.text();
        for (uint32_t frameNumber = 1; frameNumber < 5; ++frameNumber)
            group->updateGrowth(frameNumber, 16.0f);
        EXPECT_EQ(map->getChannelValue(0, 0, 1, 2), 1u) << period;
    }
    desc_.growthStateTime = 1000.0f;
    FoliageTransformGroup* group = build();
    RecordingLogSink log;
    group->setGrowthStateTime(-1.0f);
    EXPECT_EQ(group->getGrowthStateTime(), 1000.0f);
    EXPECT_TRUE(log.contains("growthStateTime -1 must be 0 or more")) << log.text();
    group->setGrowthStateTime(0.0f);
    EXPECT_EQ(group->getGrowthStateTime(), 0.0f);
}

TEST_F(FoliageTransformGroupTest, GrowthStateSavesAndLoadsAndRefusesIndicesOutsideTheLayer)
{
    makeDensityMap(32, 4, [](int, int) { return uint8_t(1 | (1 << 1)); });
    desc_.numDensityMapChannels = 3;
    desc_.growthNumStates = 3;
    desc_.growthStateTime = 1000.0f;
    FoliageTransformGroup* group = build();
    group->updateGrowth(1, 1000.0f);   // a sweep starts and runs through
    group->updateGrowth(2, 250.0f);    // the timer runs down again
    const std::string path = file("growth.xml");
    ASSERT_TRUE(group->saveGrowthStateToFile(path.c_str()));
    EXPECT_EQ(read(path), "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n\n<foliageGrowthState>\n"
                          "  <growthIndex value=\"0\"/>\n  <growthTime value=\"750\"/>\n</foliageGrowthState>\n");
    EXPECT_FALSE(group->saveGrowthStateToFile(file("missing/folder/growth.xml").c_str()));

    FoliageTransformGroup* other = build("other");
    dir_.writeFile("state.xml", "<foliageGrowthState><growthIndex value=\"5\"/><growthTime value=\"12.5\"/>"
                                "</foliageGrowthState>");
    ASSERT_TRUE(other->loadGrowthStateFromFile(file("state.xml").c_str()));
    EXPECT_EQ(other->getGrowthCursor(), 5u);
    EXPECT_FLOAT_EQ(other->getGrowthTimer(), 12.5f);

    RecordingLogSink log;
    struct Case {
        const char* text;
        bool logged;
    };
    for (Case c : {Case{"<foliageGrowthState><growthIndex value=\"16\"/><growthTime value=\"1\"/></foliageGrowthState>",
                        true},
                   Case{"<foliageGrowthState><growthIndex value=\"-1\"/><growthTime value=\"1\"/></foliageGrowthState>",
                        true},
                   Case{"<foliageGrowthState><growthIndex value=\"3\"/><growthTime value=\"1e999\"/>"
                        "</foliageGrowthState>",
                        true},
                   Case{"<foliageGrowthState><growthIndex value=\"3\"/></foliageGrowthState>", false}}) {
        SCOPED_TRACE(c.text);
        log.clear();
        dir_.writeFile("bad.xml", c.text);
        EXPECT_FALSE(other->loadGrowthStateFromFile(file("bad.xml").c_str()));
        EXPECT_EQ(other->getGrowthCursor(), 5u);
        EXPECT_FLOAT_EQ(other->getGrowthTimer(), 12.5f);
        EXPECT_EQ(log.contains("refused"), c.logged);
    }
    EXPECT_FALSE(other->loadGrowthStateFromFile(file("none.xml").c_str()));
}

TEST(VertexBufferPoolTest, ALargerRequestEmptiesThePoolAndSmallBuffersAreNotKept)
{
    rendertest::TestWindow window;
    ASSERT_TRUE(window.open(16, 16));
    VertexBufferPool pool;
    IVertexBuffer* small = pool.acquire(100, window.device());
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(small->getSize(), 100u);
    pool.giveBack(small);
    EXPECT_EQ(pool.getNumFreeBuffers(), 1u);
    EXPECT_EQ(pool.acquire(100, window.device()), small); // reused
    IVertexBuffer* large = pool.acquire(400, window.device());
    EXPECT_EQ(pool.getBufferSize(), 400u);
    pool.giveBack(small); // made before the size grew: deleted
    EXPECT_EQ(pool.getNumFreeBuffers(), 0u);
    pool.giveBack(large);
    EXPECT_EQ(pool.getNumFreeBuffers(), 1u);
    pool.raiseBufferSize(800);
    EXPECT_EQ(pool.getNumFreeBuffers(), 0u);
}

} // namespace

TEST(FoliageDrawTest, DrawsStayBelowOneSoTheAtlasTileStaysInside)
{
    EXPECT_LT(FoliageTransformGroup::unitDraw(LcgRandom::MAX), 1.0f);
    EXPECT_FLOAT_EQ(FoliageTransformGroup::unitDraw(0), 0.0f);
    struct Case {
        float r3;
        int atlas;
        float u0, u1;
    };
    for (Case c : {Case{0.6f, 4, 0.5f, 0.75f}, Case{0.1f, 4, 0.0f, 0.25f},
                   Case{FoliageTransformGroup::unitDraw(LcgRandom::MAX), 4, 0.75f, 1.0f}, Case{0.9f, 1, 0.0f, 1.0f}}) {
        SCOPED_TRACE(c.r3);
        float u0, u1;
        FoliageTransformGroup::atlasColumns(c.r3, c.atlas, u0, u1);
        EXPECT_FLOAT_EQ(u0, c.u0);
        EXPECT_FLOAT_EQ(u1, c.u1);
    }
}
