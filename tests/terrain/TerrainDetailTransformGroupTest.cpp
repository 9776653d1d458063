// Terrain detail layers: cell sizes and the refused grids, cells hidden for
// an empty density texture, the vertices copied from the terrain, the
// density texture, the per-cell shader variant and the shared define
// records, density edits, and the distance colours painted into the
// terrain's colour map.
#include "LayerTestSupport.h"

#include "terrain/detail/ChannelDefineSet.h"
#include "terrain/detail/TerrainDetailGeometry.h"
#include "terrain/detail/TerrainDetailTransformGroup.h"

#include "render/CustomShader.h"
#include "render/ITextureObject.h"
#include "render/IVertexBuffer.h"
#include "render/MaterialPassTable.h"
#include "render/ShaderBuilder.h"
#include "support/RecordingLogSink.h"

#include <chrono>
#include <cstring>
#include <limits>
#include <ostream>

using terraintest::LayerFixture;

namespace {

class TerrainDetailTransformGroupTest : public LayerFixture {
protected:
    TerrainDetailTransformGroup* build(const char* name = "detail")
    {
        auto* group = new TerrainDetailTransformGroup(name, terrainNode_.get(), desc_, true);
        layers_.emplace_back(group);
        return group;
    }
    static const TerrainDetailGeometry* geometry(const LocalGeometryShape* c)
    {
        return static_cast<const TerrainDetailGeometry*>(c->getGeometry());
    }
    // A material whose custom shader has a sampler "densityMap" and code of
    // its own (so its level has a define set for the channel variants).
    Material* makeCustomShaderMaterial()
    {
        dir_.writeFile("detail.xml", "<CustomShader><LodLevel startDistance=\"0\"><Textures>"
                                     "<Texture name=\"densityMap\"/></Textures><CodeInjections>"
                                     "<CodeInjection position=\"albedo\">albedo.rgb *= 0.5;</CodeInjection>"
                                     "</CodeInjections></LodLevel></CustomShader>");
        MaterialDesc desc;
        MaterialManager& manager = MaterialManager::getInstance();
        desc.customShader = manager.getCustomShader(file("detail.xml"));
        // A new material takes over the description's shader reference; an
        // equal one already cached does not, so it goes back here.
        const size_t cachedBefore = manager.getMaterialCount();
        Material* material = manager.getMaterial(desc);
        if (manager.getMaterialCount() == cachedBefore)
            manager.releaseCustomShader(desc.customShader);
        desc_.setMaterial(material);
        MaterialManager::getInstance().releaseMaterial(material);
        return material;
    }
};

TEST_F(TerrainDetailTransformGroupTest, TheCellSideIsTheNextPowerOfTwoInHeightmapTexels)
{
    makeTerrain(129);
    makeMaterial();
    makeDensityMap(32, 4, [](int, int) { return uint8_t(1); });
    desc_.cellSize = 48.0f;
    TerrainDetailTransformGroup* group = build();
    EXPECT_EQ(group->getCellHeightmapSize(), 64);
    EXPECT_FLOAT_EQ(group->getCellWorldSize(), 64.0f);
    EXPECT_EQ(group->getCellsPerSide(), 2);
    EXPECT_EQ(group->getTexelsPerCell(), 16);
    ASSERT_EQ(group->getLevels().size(), 1u);
    EXPECT_FLOAT_EQ(group->getLevels()[0].farDistance, 50.0f);
}

TEST_F(TerrainDetailTransformGroupTest, GridsOfFewerThanTwoCellsAndMissingMapsAreRefused)
{
    makeTerrain(33);
    makeMaterial();
    RecordingLogSink log;
    desc_.cellSize = 8.0f;
    TerrainDetailTransformGroup* noMap = build("noMap");
    EXPECT_TRUE(noMap->getLevels().empty());

    makeDensityMap(32, 4, [](int, int) { return uint8_t(1); });
    desc_.cellSize = 32.0f; // one cell a side
    TerrainDetailTransformGroup* one = build("one");
    EXPECT_TRUE(one->getLevels().empty());
    EXPECT_TRUE(log.contains("gives 1 cells a side, at least 2 are needed"));
    int count = 0;
    EXPECT_EQ(one->setDensityParallelogram(0.0f, 0.0f, 4.0f, 0.0f, 0.0f, 4.0f, 0, 1, 1, count), 0u);

    log.clear();
    desc_.cellSize = 8.0f;
    desc_.densityMapChannelOffset = 2;
    desc_.numDensityMapChannels = 3; // bits 2..4 of a 4-bit texel
    TerrainDetailTransformGroup* outside = build("outside");
    EXPECT_TRUE(outside->getLevels().empty());
    EXPECT_TRUE(log.contains("refused"));
}

TEST_F(TerrainDetailTransformGroupTest, CellsCopyTheTerrainSurfaceWithTheirTextureCoordinates)
{
    makeTerrain(33, [](int x, int) { return uint8_t(x * 4); });
    makeMaterial();
    makeDensityMap(32, 4, [](int, int) { return uint8_t(1); });
    desc_.cellSize = 8.0f;
    desc_.terrainOffset = 0.25f;
    TerrainDetailTransformGroup* group = build();
    frame(group);
    const BaseTerrain& terrain = terrainNode_->getTerrain();
    const LocalGeometryShape* c = cell(group, 0, -1); // terrain cell (2, 1)
    ASSERT_FALSE(c->hasShapeFlags(Shape::NOT_RENDERABLE));
    EXPECT_EQ(geometry(c)->getIndexCount(), group->getIndexCount());
    std::vector<uint8_t> bytes(9 * 9 * 28);
    geometry(c)->getVertexBuffer()->getData(0, unsigned(bytes.size()), bytes.data());
    // Vertex (row 1, column 3) of the cell is heightmap point (16 + 3, 8 + 1).
    float v[6];
    std::memcpy(v, &bytes[(1 * 9 + 3) * 28], sizeof v);
    EXPECT_FLOAT_EQ(v[0], 19.0f - 16.0f);
    EXPECT_FLOAT_EQ(v[2], 9.0f - 16.0f);
    EXPECT_FLOAT_EQ(v[1], terrain.getRawHeight(19, 9) * terrain.getVerticalScale() + 0.25f);
    // The slope along +x tilts the normal toward -x; stored divided by its
    // squared length.
    const float W = v[3] / v[4], X = v[5] / v[4];
    EXPECT_LT(W, 0.0f);
    EXPECT_NEAR(v[4] * (1.0f + W * W + X * X), 1.0f, 1e-5);
    EXPECT_NEAR(X, 0.0f, 1e-6);
    // u spans the centres of the 8 border-free texels: k = 1 - 2 / 8.
    int16_t uv[2];
    std::memcpy(uv, &bytes[0 * 28 + 24], 4);
    EXPECT_EQ(uv[0], int16_t((-0.5f * 0.75f + 0.5f) * 32767.0f));
    std::memcpy(uv, &bytes[(8 * 9 + 8) * 28 + 24], 4);
    EXPECT_EQ(uv[1], int16_t((0.5f * 0.75f + 0.5f) * 32767.0f));
    // Bounds around the cell's centre in the group's space.
    const BoundingSphere* bounds = c->getGeometry()->getBoundingSphere();
    EXPECT_FLOAT_EQ(bounds->getCenter().x, 4.0f);
    EXPECT_FLOAT_EQ(bounds->getCenter().z, -4.0f);
    EXPECT_FLOAT_EQ(bounds->getRadius(), 8.0f * 1.4142135f * 1.2f);
}

TEST_F(TerrainDetailTransformGroupTest, AnEmptyDensityTextureHidesTheCellWithoutCountingIt)
{
    makeTerrain(33);
    makeMaterial();
    // Channel 0 only on the texels of terrain cell column 0.
    makeDensityMap(32, 4, [](int x, int) { return uint8_t(x < 8 ? 1 : 0); });
    desc_.cellSize = 8.0f;
    desc_.densityMapShaderName = "densityMap";
    TerrainDetailTransformGroup* group = build();
    frame(group);
    // Column 1 reads texel 7 through its border: shown. Columns 2 and 3 are
    // empty and hidden.
    for (int cz = -2; cz < 2; ++cz) {
        EXPECT_FALSE(cell(group, -2, cz)->hasShapeFlags(Shape::NOT_RENDERABLE));
        EXPECT_FALSE(cell(group, -1, cz)->hasShapeFlags(Shape::NOT_RENDERABLE));
        EXPECT_TRUE(cell(group, 0, cz)->hasShapeFlags(Shape::NOT_RENDERABLE));
        EXPECT_TRUE(cell(group, 1, cz)->hasShapeFlags(Shape::NOT_RENDERABLE));
    }
    EXPECT_EQ(settings_->stats_[SceneRendererSettings::STAT_UPLOADED_DETAIL_CELLS], 8u);

    // The density texture of a full cell: channel 0 at 255, the others 0.
    ITextureObject* texture = geometry(cell(group, -2, 0))->getDensityTexture()->getTextureObject();
    ASSERT_EQ(texture->getWidth(), 8);
    std::vector<uint8_t> pixels(8 * 8 * 4);
    texture->readBack(pixels.data(), 0);
    EXPECT_EQ(pixels[(3 * 8 + 3) * 4 + 0], 255);
    EXPECT_EQ(pixels[(3 * 8 + 3) * 4 + 1], 0);

    // Without a density texture every cell on the terrain is built.
    desc_.densityMapShaderName.clear();
    TerrainDetailTransformGroup* plain = build("plain");
    frame(plain);
    for (int cz = -2; cz < 2; ++cz)
        for (int cx = -2; cx < 2; ++cx)
            EXPECT_FALSE(cell(plain, cx, cz)->hasShapeFlags(Shape::NOT_RENDERABLE));
}

TEST_F(TerrainDetailTransformGroupTest, EachCellPicksTheShaderVariantOfItsChannels)
{
    makeTerrain(33);
    Material* material = makeCustomShaderMaterial();
    ASSERT_NE(material->getCustomShader(), nullptr);
    // Channel 1 everywhere, channel 0 on the left half.
    makeDensityMap(32, 4, [](int x, int) { return uint8_t(2 | (x < 16 ? 1 : 0)); });
    desc_.numDensityMapChannels = 2;
    desc_.cellSize = 8.0f;
    desc_.densityMapShaderName = "densityMap";
    TerrainDetailTransformGroup* group = build();
    ChannelDefineSet* defines = group->getChannelDefineSet();
    ASSERT_NE(defines, nullptr);
    frame(group);

    const int set = material->getCustomShader()->getLodLevelAt(0)->customDefineSet;
    const DefineSet* defineSet = MaterialManager::getInstance().getShaderBuilder()->getDefineSet(set);
    ASSERT_NE(defineSet, nullptr);
    struct Case {
        int cellX;
        int subset;
        const char* text;
    };
    for (Case c : {Case{-2, 3, "#define TERRAIN_DETAIL_CHANNEL_1\n#define TERRAIN_DETAIL_CHANNEL_2"},
                   Case{1, 2, "#define TERRAIN_DETAIL_CHANNEL_2"}}) {
        SCOPED_TRACE(c.cellX);
        const int index = defines->getDefineIndex(0, c.subset);
        ASSERT_GT(index, 0);
        EXPECT_EQ(defineSet->defines[size_t(index - 1)].text, c.text);
        Material* copy = cell(group, c.cellX, 0)->getMaterial(0);
        EXPECT_NE(copy, material);
        int keys = 0;
        for (int pass = 0; pass < MaterialPassTable::PASS_TYPE_COUNT; ++pass) {
            const uint32_t key = copy->getPassKey(pass, 0);
            if (key == 0)
                continue;
            ++keys;
            EXPECT_EQ((key >> 21) & 0xF, uint32_t(index));
            EXPECT_EQ(key & ~(0xFu << 21), material->getPassKey(pass, 0) & ~(0xFu << 21));
        }
        EXPECT_GT(keys, 0);
    }
}

TEST_F(TerrainDetailTransformGroupTest, LayersOfOneCustomShaderShareTheDefinesUntilTheLastGoes)
{
    makeTerrain(33);
    Material* material = makeCustomShaderMaterial();
    makeDensityMap(32, 4, [](int, int) { return uint8_t(1); });
    desc_.cellSize = 8.0f;
    desc_.densityMapShaderName = "densityMap";
    build("first");
    build("second");
    CustomShader* shader = material->getCustomShader();
    ChannelDefineSet* record = ChannelDefineSet::find(shader);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->getHolders(), 2);
    const int set = shader->getLodLevelAt(0)->customDefineSet;
    const int index = record->getDefineIndex(0, 1);
    layers_.erase(layers_.begin());
    ASSERT_EQ(ChannelDefineSet::find(shader), record);
    EXPECT_EQ(record->getHolders(), 1);
    const DefineSet* defineSet = MaterialManager::getInstance().getShaderBuilder()->getDefineSet(set);
    EXPECT_EQ(defineSet->defines[size_t(index - 1)].text, "#define TERRAIN_DETAIL_CHANNEL_1");
    layers_.clear();
    EXPECT_EQ(ChannelDefineSet::find(shader), nullptr);
    EXPECT_TRUE(defineSet->defines[size_t(index - 1)].text.empty());
}

// A density texture no shader samples leaves the layer in whole cells: the
// author is told.
TEST_F(TerrainDetailTransformGroupTest, ADensityTextureNoShaderSamplesIsReported)
{
    makeTerrain(33);
    makeDensityMap(32, 4, [](int, int) { return uint8_t(1); });
    desc_.cellSize = 8.0f;
    struct Case {
        bool customShader;
        const char* shaderName;
        bool warned;
    };
    for (Case c : {Case{false, "densityMap", true}, Case{true, "otherMap", true}, Case{true, "densityMap", false},
                   Case{false, "", false}}) {
        SCOPED_TRACE(std::string(c.shaderName) + (c.customShader ? " custom" : " plain"));
        if (c.customShader)
            makeCustomShaderMaterial();
        else
            makeMaterial();
        desc_.densityMapShaderName = c.shaderName;
        RecordingLogSink log;
        build("moss");
        EXPECT_EQ(log.contains("Warning: terrain detail moss: the material's custom shader has no texture"), c.warned)
            << log.text();
        layers_.clear();
    }
}

TEST_F(TerrainDetailTransformGroupTest, DensityEditsInWorldUnitsRebuildTheTouchedCellsInTheSameFrame)
{
    makeTerrain(33);
    makeMaterial();
    DensityMap* map = makeDensityMap(32, 4, [](int, int) { return uint8_t(1); });
    desc_.cellSize = 8.0f;
    desc_.densityMapShaderName = "densityMap";
    TerrainDetailTransformGroup* group = build();
    frame(group);
    int count = 0;
    // Terrain cell (3, 3) is world [8, 16) on both axes: texels 24..31.
    EXPECT_EQ(group->getDensityRegionWorld(8.0f, 8.0f, 8.0f, 8.0f, 0, 1), 64);
    EXPECT_EQ(group->setDensityParallelogram(8.0f, 8.0f, 7.4f, 0.0f, 0.0f, 7.4f, 0, 1, 0, count), 64u);
    EXPECT_EQ(map->getChannelValue(24, 24, 0, 1), 0u);
    EXPECT_EQ(map->getChannelValue(23, 24, 0, 1), 1u);
    frame(group);
    // The edited cell and its margin neighbours rebuilt; the edited one is
    // still shown (its border reads texel 23), the far corner untouched.
    EXPECT_EQ(group->getCellsBuiltThisFrame(), 4);
    EXPECT_FALSE(cell(group, 1, 1)->hasShapeFlags(Shape::NOT_RENDERABLE));
    EXPECT_EQ(group->getDensityRegion(24.0f, 24.0f, 8.0f, 8.0f, 0, 1), 0);

    // Modes and their effect on what is read and written.
    group->setDensityReturnValueShift(2);
    EXPECT_EQ(group->getDensityRegion(0.0f, 0.0f, 2.0f, 1.0f, 0, 1), 6);
    group->setDensityNewTypeIndexMode(2);
    EXPECT_EQ(group->getNewTypeIndex(), 0);
    group->setDensityNewTypeIndexMode(3);
    EXPECT_EQ(group->getNewTypeIndex(), -1);
    group->setDensityMaskParams("Greater", 1);
    EXPECT_FALSE(group->getMaskCompareGreater());
    group->setDensityMaskParams("greater", 1);
    EXPECT_TRUE(group->getMaskCompareGreater());
    EXPECT_EQ(group->getDensityMapFileName(), "density.png");
}

// A script may give any finite coordinate and any channel number: nothing
// overflows (the sanitizer build checks) or runs for long. A huge region
// reads the edge texels over and over: its sum saturates; a negative extent
// is empty, and a write to channels the map lacks changes nothing.
TEST_F(TerrainDetailTransformGroupTest, ExtremeCoordinatesAndChannelsReadNothingAndWriteNothing)
{
    makeTerrain(33);
    makeMaterial();
    DensityMap* map = makeDensityMap(32, 4, [](int, int) { return uint8_t(1); });
    desc_.cellSize = 8.0f;
    desc_.densityMapShaderName = "densityMap";
    TerrainDetailTransformGroup* group = build();
    frame(group);
    const float huge = 3e38f;
    const int most = std::numeric_limits<int>::max(), least = std::numeric_limits<int>::min();
    EXPECT_EQ(group->getDensityRegionWorld(-huge, -huge, huge, huge, 0, 1), most);
    EXPECT_EQ(group->getDensityRegionWorld(huge, huge, -huge, -huge, 0, 1), 0);
    EXPECT_EQ(group->getDensityRegion(-huge, -huge, huge, huge, 0, 1), most);
    EXPECT_EQ(group->getDensityRegion(-huge, 0.0f, huge, 1.0f, 0, 1), most / 4);
    EXPECT_EQ(group->getDensityRegion(0.0f, 0.0f, 8.0f, 8.0f, most, 1), 0);
    EXPECT_EQ(group->getDensityRegion(0.0f, 0.0f, 8.0f, 8.0f, least, least), 0);
    int count = 0;
    group->setDensityParallelogram(0.0f, 0.0f, 4.0f, 0.0f, 0.0f, 4.0f, most, least, 1, count);
    group->setDensityParallelogram(0.0f, 0.0f, 4.0f, 0.0f, 0.0f, 4.0f, least, most, 1, count);
    frame(group);
    EXPECT_EQ(map->getChannelValue(2, 2, 0, 1), 1u);
    // World [-3e38, 0] on both axes: its far corner is world (0, 0), texel
    // 16, so texels 0..16 of each axis are written.
    group->setDensityParallelogram(-huge, -huge, huge, 0.0f, 0.0f, huge, 0, 1, 0, count);
    frame(group);
    EXPECT_EQ(count, 17 * 17);
    EXPECT_EQ(map->getChannelValue(2, 2, 0, 1), 0u);
    EXPECT_EQ(map->getChannelValue(16, 16, 0, 1), 0u);
    EXPECT_EQ(map->getChannelValue(17, 16, 0, 1), 1u);
    EXPECT_EQ(map->getChannelValue(16, 17, 0, 1), 1u);
}

// Finite world coordinates as large as a float holds, or as small, give a
// parallelogram whose texel corners are clamped into the map: the scan
// covers what the clamped shape covers, in bounded time. Non-finite ones
// are refused with a line. The layer has 2 texels a metre (64 texels over
// 32 m, world 0 at texel 32) and every texel holds 1, so a read sums its
// count, and a write of 0 clears exactly the texels it counts.
struct ExtremeParallelogram {
    const char* what;
    float x, z, widthX, widthZ, heightX, heightZ;
    int count;  // -1: refused
};

void PrintTo(const ExtremeParallelogram& c, std::ostream* os) { *os << c.what; }

class DetailParallelogramExtremesTest : public TerrainDetailTransformGroupTest,
                                        public ::testing::WithParamInterface<ExtremeParallelogram> {};

TEST_P(DetailParallelogramExtremesTest, ReadsAndWritesCoverTheClampedShapeInBoundedTime)
{
    const ExtremeParallelogram& c = GetParam();
    makeTerrain(33);
    makeMaterial();
    DensityMap* map = makeDensityMap(64, 4, [](int, int) { return uint8_t(1); });
    desc_.cellSize = 8.0f;
    TerrainDetailTransformGroup* group = build();
    ASSERT_EQ(map->getSize(), 64);
    RecordingLogSink log;
    const auto start = std::chrono::steady_clock::now();
    int count = -7;
    const int sum = group->getDensityParallelogram(c.x, c.z, c.widthX, c.widthZ, c.heightX, c.heightZ, 0, 1, count);
    int written = -7;
    const uint32_t old = group->setDensityParallelogram(c.x, c.z, c.widthX, c.widthZ, c.heightX, c.heightZ, 0, 1, 0,
                                                        written);
    const int left = group->getDensityRegion(0.0f, 0.0f, 64.0f, 64.0f, 0, 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.what;
    if (c.count < 0) {
        EXPECT_EQ(count, 0) << c.what;
        EXPECT_EQ(sum, 0) << c.what;
        EXPECT_EQ(written, 0) << c.what;
        EXPECT_EQ(old, 0u) << c.what;
        EXPECT_EQ(left, 64 * 64) << c.what;
        EXPECT_TRUE(log.contains("Error: density map " + map->getFileName() +
                                 ": parallelogram sum refused, a corner is not a finite number\n"))
            << log.text();
        EXPECT_TRUE(log.contains("Error: density map " + map->getFileName() +
                                 ": parallelogram write refused, a corner is not a finite number\n"))
            << log.text();
        return;
    }
    EXPECT_EQ(count, c.count) << c.what;
    EXPECT_EQ(sum, c.count) << c.what;
    EXPECT_EQ(written, c.count) << c.what;
    EXPECT_EQ(old, static_cast<uint32_t>(c.count)) << c.what;
    EXPECT_EQ(left, 64 * 64 - c.count) << c.what;
    EXPECT_EQ(log.text(), "") << c.what;
}

constexpr float kHuge = 3e38f;
const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    FiniteExtremes, DetailParallelogramExtremesTest,
    ::testing::Values(
        // Folded onto the diagonal: corners (32, 32), (63, 63), (32, 32), (0, 0).
        ExtremeParallelogram{"folded diagonal", 0.0f, 0.0f, kHuge, kHuge, -kHuge, -kHuge, 64},
        // Far corner at world (0, 0): texels 0..32 on both axes.
        ExtremeParallelogram{"from -3e38", -kHuge, -kHuge, kHuge, 0.0f, 0.0f, kHuge, 33 * 33},
        ExtremeParallelogram{"towards +3e38", kHuge, kHuge, -kHuge, 0.0f, 0.0f, -kHuge, 32 * 32},
        ExtremeParallelogram{"denormal", 0.0f, 0.0f, 1e-45f, 0.0f, 0.0f, 1e-45f, 1},
        ExtremeParallelogram{"1e-30", 0.0f, 0.0f, 1e-30f, 0.0f, 0.0f, 1e-30f, 1},
        ExtremeParallelogram{"2^31 - 1", 0.0f, 0.0f, 2147483647.0f, 0.0f, 0.0f, 2147483647.0f, 32 * 32},
        ExtremeParallelogram{"1e30", -1e30f, -1e30f, 2e30f, 0.0f, 0.0f, 2e30f, 64 * 64},
        ExtremeParallelogram{"NaN corner", kNaN, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, -1},
        ExtremeParallelogram{"infinite edge", 0.0f, 0.0f, kInf, 0.0f, 0.0f, 1.0f, -1},
        ExtremeParallelogram{"cancelling infinities", 0.0f, 0.0f, kInf, kInf, -kInf, -kInf, -1}));

TEST_F(TerrainDetailTransformGroupTest, AGroupWhoseTerrainIsGoneRefusesEditsInWorldUnits)
{
    makeTerrain(33);
    makeMaterial();
    DensityMap* map = makeDensityMap(32, 4, [](int, int) { return uint8_t(1); });
    desc_.cellSize = 8.0f;
    desc_.densityMapShaderName = "densityMap";
    TerrainDetailTransformGroup* group = build();
    frame(group);
    terrainNode_.reset();
    ASSERT_EQ(nullptr, group->getTerrainNode());
    RecordingLogSink log;
    int count = 7;
    EXPECT_EQ(group->setDensityParallelogram(8.0f, 8.0f, 4.0f, 0.0f, 0.0f, 4.0f, 0, 1, 0, count), 0u);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(map->getChannelValue(0, 0, 0, 1), 1u) << "texel (0, 0) stays as it was";
    EXPECT_EQ(group->getDensityParallelogram(8.0f, 8.0f, 4.0f, 0.0f, 0.0f, 4.0f, 0, 1, count), 0);
    EXPECT_EQ(group->getDensityRegionWorld(0.0f, 0.0f, 8.0f, 8.0f, 0, 1), 0);
    EXPECT_TRUE(log.contains("Error: detail layer 'detail' has lost its terrain; its density map is not edited in "
                             "world units\n"))
        << log.text();
    // Texel coordinates need no terrain.
    EXPECT_EQ(group->getDensityRegion(0.0f, 0.0f, 2.0f, 2.0f, 0, 1), 4);
}

TEST_F(TerrainDetailTransformGroupTest, DistanceColoursAverageBlocksIntoASmallerColourMap)
{
    makeTerrain(33);
    makeMaterial();
    // A 16 x 16 dynamic colour map under a 32 x 32 density map: only texel
    // (0, 0) of the first block is coloured.
    terrainNode_.reset();
    {
        // Rebuild the terrain with a dynamic colour map of 16.
        TerrainDesc desc;
        desc.heightMap = file("height.png");
        TerrainLayerDesc layer;
        layer.name = "ground";
        layer.detailMap = file("detail.png");
        layer.weightMap = file("weight.png");
        desc.layers.push_back(layer);
        desc.unitsPerPixel = 1.0f;
        desc.lodTextureSize = 16;
        desc.dynamicLodTexture = true;
        terrainNode_ = std::make_unique<TerrainTransformGroup>("terrain", desc);
    }
    const BaseTerrain& terrain = terrainNode_->getTerrain();
    ASSERT_EQ(terrain.getColorMapSize(), 16u);
    ASSERT_NE(terrain.getLiveColorMap(), nullptr);
    const std::vector<uint8_t> before(terrain.getLiveColorMap(), terrain.getLiveColorMap() + 16 * 16 * 3);
    makeDensityMap(32, 4, [](int x, int y) { return uint8_t(x == 0 && y == 0 ? 1 : (x == 31 && y == 31 ? 3 : 0)); });
    desc_.cellSize = 8.0f;
    desc_.numDensityMapChannels = 2;
    desc_.numDistanceColors = 2;
    desc_.distanceColorValid[0] = 1;
    desc_.distanceColors[0][0] = 200;
    desc_.distanceColorValid[1] = 1;
    desc_.distanceColors[1][1] = 100;
    TerrainDetailTransformGroup* group = build();
    const uint8_t* live = terrain.getLiveColorMap();
    EXPECT_EQ(live[0], uint8_t(0.75f * before[0] + 200 / 4));
    EXPECT_EQ(live[1], uint8_t(0.75f * before[1]));
    // Value 3 is past the two colours: its block stays as it was.
    const size_t last = (15 * 16 + 15) * 3;
    EXPECT_EQ(live[last], before[last]);
    EXPECT_EQ(terrain.getTexelOwners()[0], 0); // weight 0.25 does not take the texel
    (void)group;
}

TEST_F(TerrainDetailTransformGroupTest, ADensityMapThatIsNoMultipleOfTheColourMapStaysInsideIt)
{
    makeTerrain(33);
    makeMaterial();
    terrainNode_.reset();
    TerrainDesc desc;
    desc.heightMap = file("height.png");
    TerrainLayerDesc layer;
    layer.name = "ground";
    layer.detailMap = file("detail.png");
    layer.weightMap = file("weight.png");
    desc.layers.push_back(layer);
    desc.unitsPerPixel = 1.0f;
    desc.lodTextureSize = 32;
    desc.dynamicLodTexture = true;
    terrainNode_ = std::make_unique<TerrainTransformGroup>("terrain", desc);
    // 48 texels over a colour map of 32: one density texel per colour texel,
    // and the last 16 columns and rows have no colour texel at all.
    makeDensityMap(48, 4, [](int, int) { return uint8_t(1); });
    desc_.cellSize = 8.0f;
    desc_.numDistanceColors = 1;
    desc_.distanceColorValid[0] = 1;
    desc_.distanceColors[0][2] = 250;
    build();
    const BaseTerrain& terrain = terrainNode_->getTerrain();
    const int32_t* owners = terrain.getTexelOwners();
    for (int texel : {0, 31, 32 * 31, 32 * 32 - 1})
        EXPECT_NE(owners[texel], 0);
    EXPECT_EQ(terrain.getLiveColorMap()[(32 * 32 - 1) * 3 + 2], 250);
}

} // namespace
