// Geo-mip-mapped terrain: the shared strips and their stitching, levels by
// distance, the patch grid, weight normalisation, layer choice per patch
// and a patch drawn through the real device.
#include "TerrainTestSupport.h"

#include "terrain/GeoMipMappingTerrain.h"
#include "terrain/GeoMipMappingTerrainPatch.h"

#include "base/math/BoundingSphere.h"
#include "render/ITextureObject.h"
#include "render/IVertexBuffer.h"
#include "render/TextureResource.h"
#include "scenegraph/geometry/RenderContext.h"
#include "support/RecordingLogSink.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <ostream>

using terraintest::TerrainFixture;
using terraintest::writeImage;

namespace {

class GeoMipMappingTerrainTest : public TerrainFixture {
protected:
    // A flat heightmap of the given side with `layers` layers whose weight
    // maps are `weightSide` square and full (255) for layer 0 only, or as
    // weight (layer, x, y) gives them.
    std::unique_ptr<GeoMipMappingTerrain> makeTerrain(int side, int patchSize, int layers = 1, int weightSide = 8,
                                                      const std::function<int(int, int, int)>& weight = nullptr)
    {
        auto terrain = std::make_unique<GeoMipMappingTerrain>();
        EXPECT_TRUE(writeImage(file("h.png"), side, side, 1, [](int x, int y) { return std::vector<uint8_t>{uint8_t(x + y)}; }));
        EXPECT_TRUE(terrain->loadHeightMap(file("h.png").c_str()));
        EXPECT_TRUE(writeImage(file("t.png"), 2, 2, 3, [](int, int) { return std::vector<uint8_t>{10, 20, 30}; }));
        const uint8_t color[3] = {1, 2, 3};
        for (int i = 0; i < layers; ++i) {
            const std::string weights = file(("w" + std::to_string(i) + ".png").c_str());
            EXPECT_TRUE(writeImage(weights, weightSide, weightSide, 1, [i, &weight](int x, int y) {
                return std::vector<uint8_t>{uint8_t(weight ? weight(i, x, y) : (i == 0 ? 255 : 0))};
            }));
            EXPECT_TRUE(terrain->addLayer("layer", file("t.png").c_str(), 1.0f, weights.c_str(), 0, true, color));
        }
        EXPECT_TRUE(terrain->createPatches(patchSize, 16, false, 0.0f, 160.0f));
        return terrain;
    }
};

}  // namespace

TEST(GeoMipMappingStripTest, UnstitchedStripLengthsPerLevel)
{
    const size_t expected[] = {559, 151, 43, 13};
    for (int level = 0; level < 4; ++level)
        EXPECT_EQ(GeoMipMappingTerrain::buildPatchIndices(level, 0, 17).size(), expected[level]) << level;
    const std::vector<uint16_t> three = GeoMipMappingTerrain::buildPatchIndices(0, 0, 3);
    EXPECT_EQ(three, (std::vector<uint16_t>{0, 3, 1, 4, 2, 5, 5, 5, 8, 4, 7, 3, 6}));
}

TEST(GeoMipMappingStripTest, StitchedEdgeSkipsTheInBetweenVertices)
{
    const std::vector<uint16_t> strip = GeoMipMappingTerrain::buildPatchIndices(0, GeoMipMappingTerrain::EDGE_TOP, 5);
    const std::vector<uint16_t> firstBand(strip.begin(), strip.begin() + 12);
    EXPECT_EQ(firstBand, (std::vector<uint16_t>{0, 5, 0, 6, 2, 7, 2, 8, 4, 9, 9, 9}));

    // On every stitched edge no vertex at an odd position along it is used,
    // and every index names a vertex of the patch.
    const int side = 17;
    for (uint32_t flags = 0; flags < 16; ++flags) {
        for (int level = 0; level < 3; ++level) {
            const int t = 2 << level;
            for (uint16_t index : GeoMipMappingTerrain::buildPatchIndices(level, flags, side)) {
                ASSERT_LT(index, side * side);
                const int row = index / side, column = index % side;
                if ((flags & 1) && row == 0) {
                    ASSERT_EQ(column % t, 0) << flags << " " << level;
                }
                if ((flags & 2) && row == side - 1) {
                    ASSERT_EQ(column % t, 0);
                }
                if ((flags & 4) && column == 0) {
                    ASSERT_EQ(row % t, 0);
                }
                if ((flags & 8) && column == side - 1) {
                    ASSERT_EQ(row % t, 0);
                }
            }
        }
    }
}

TEST_F(GeoMipMappingTerrainTest, GridLevelsAndRanges)
{
    auto terrain = makeTerrain(65, 17);
    EXPECT_EQ(terrain->getPatchesPerSide(), 4u);
    EXPECT_EQ(terrain->getLevelCount(), 3);
    GeoMipMappingTerrainPatch* patch = terrain->getPatch(1, 2);
    EXPECT_EQ(patch->neighbourRowMinus_, terrain->getPatch(1, 1));
    EXPECT_EQ(patch->neighbourColumnPlus_, terrain->getPatch(2, 2));
    EXPECT_EQ(terrain->getPatch(0, 0)->neighbourColumnMinus_, nullptr);

    struct Case {
        float distance;
        int level;
    };
    for (const Case& c : {Case{100, 1}, Case{200, 3}, Case{-5, 0}, Case{0, 0}}) {
        patch->setLodDistance(c.distance);
        EXPECT_EQ(patch->getLevel(), c.level) << c.distance;
    }

    int px0, py0, px1, py1;
    terrain->getPatchRange(16, 16, 20, 20, px0, py0, px1, py1);
    EXPECT_EQ(px0, 0);  // shares its border column 16 with patch 1
    EXPECT_EQ(px1, 1);
    terrain->getPatchRange(-50, 0, 500, 0, px0, py0, px1, py1);
    EXPECT_EQ(px0, 0);
    EXPECT_EQ(px1, 3);
    int ox, oy, w, h;
    terrain->getPatchWeightMapRect(40, 5, ox, oy, w, h);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(ox, 4);
    EXPECT_EQ(oy, 0);
}

// A scene's maximum LOD distance may be any positive float: the level is
// trunc(distance / maximum x 3) clamped to 0..3 even where that quotient
// passes the int range (a tiny maximum puts every patch but the one at
// distance 0 at the coarsest level).
TEST_F(GeoMipMappingTerrainTest, LevelsOfExtremeMaximumDistances)
{
    auto terrain = makeTerrain(65, 17);
    struct Case {
        float maxLODDistance;
        float distance;
        int level;
    };
    const Case cases[] = {
        {1e-30f, 0.0f, 0},        {1e-30f, 0.5e-30f, 1},   {1e-30f, 100.0f, 3},    {1e-30f, 3e38f, 3},
        {1e-45f, 1e-45f, 3},      {1e-45f, 0.0f, 0},       {3e38f, 100.0f, 0},     {3e38f, 2e38f, 1},
        {3e38f, 3e38f, 3},        {3e38f, 2.5e38f, 2},     {2147483647.0f, 1e9f, 1}, {1e30f, -3e38f, 0},    {160.0f, 2147483647.0f, 3},
        {160.0f, -3e38f, 0},      {160.0f, 1e30f, 3},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(terrain->createPatches(17, 16, false, 0.0f, c.maxLODDistance));
        GeoMipMappingTerrainPatch* patch = terrain->getPatch(1, 2);
        patch->setLodDistance(c.distance);
        EXPECT_EQ(patch->getLevel(), c.level) << c.maxLODDistance << " " << c.distance;
    }
}

TEST_F(GeoMipMappingTerrainTest, BadPatchSizesAreRefused)
{
    RecordingLogSink log;
    auto terrain = std::make_unique<GeoMipMappingTerrain>();
    ASSERT_TRUE(writeImage(file("h.png"), 17, 17, 1, [](int, int) { return std::vector<uint8_t>{0}; }));
    ASSERT_TRUE(terrain->loadHeightMap(file("h.png").c_str()));
    EXPECT_FALSE(terrain->createPatches(17, 16, false, 0.0f, 160.0f));  // no layer
    for (int size : {0, 2, 7, 33})
        EXPECT_FALSE(terrain->createPatches(size, 16, false, 0.0f, 160.0f)) << size;
    EXPECT_TRUE(log.contains("must be 2^k + 1"));
}

TEST_F(GeoMipMappingTerrainTest, ClassifyDistanceAgainstTheBlendRange)
{
    auto terrain = makeTerrain(17, 17);
    GeoMipMappingTerrainPatch* patch = terrain->getPatch(0, 0);
    const float r = patch->getBoundingSphere()->getRadius();
    terrain->setLodBlendStart(100.0f + r - 10.0f);  // so that start - r = 90
    terrain->setLodBlendEnd(220.0f - r + 10.0f);    // so that end + r = 230
    EXPECT_EQ(patch->classifyDistance(80.0f), 0);
    EXPECT_EQ(patch->classifyDistance(95.0f), 1);
    EXPECT_EQ(patch->classifyDistance(230.0f), 1);
    EXPECT_EQ(patch->classifyDistance(231.0f), 2);
}

TEST_F(GeoMipMappingTerrainTest, WeightsNormaliseAndTheHeaviestLayersAreChosen)
{
    auto terrain = makeTerrain(5, 5, 5, 10);
    std::vector<TerrainLayer>& layers = terrain->getLayers();
    // Normalisation: 100 + 100 → 127 + 127, all zero → the first layer.
    for (TerrainLayer& layer : layers)
        std::fill(layer.weightMap_->data.begin(), layer.weightMap_->data.end(), 0);
    layers[0].weightMap_->data[0] = 100;
    layers[1].weightMap_->data[0] = 100;
    terrain->normalizeWeightMaps(10, 10);
    EXPECT_EQ(layers[0].weightMap_->data[0], 127);
    EXPECT_EQ(layers[1].weightMap_->data[0], 127);
    EXPECT_EQ(layers[0].weightMap_->data[5], 255);

    // Sums over the one patch: 50, 900, 900, 0, 300.
    for (TerrainLayer& layer : layers)
        std::fill(layer.weightMap_->data.begin(), layer.weightMap_->data.end(), 0);
    layers[0].weightMap_->data[0] = 50;
    for (int i = 0; i < 4; ++i) {
        layers[1].weightMap_->data[10 + i] = 225;
        layers[2].weightMap_->data[20 + i] = 225;
    }
    layers[4].weightMap_->data[30] = 150;
    layers[4].weightMap_->data[31] = 150;
    GeoMipMappingTerrainPatch* patch = terrain->getPatch(0, 0);
    EXPECT_EQ(patch->selectDetailLayers(), 4);
    const int chosen[] = {1, 2, 4, 0};
    const float weights[] = {42, 42, 14, 3};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(patch->getChosenLayer(k), &layers[chosen[k]]) << k;
        EXPECT_FLOAT_EQ(patch->getChosenWeight(k), weights[k]) << k;
    }
    EXPECT_FALSE(patch->usesDetailLayer(3));
    EXPECT_TRUE(patch->usesDetailLayer(4));

    // Nothing above 1: the first layer alone, weight 0; free slots are usable.
    for (TerrainLayer& layer : layers)
        std::fill(layer.weightMap_->data.begin(), layer.weightMap_->data.end(), 0);
    EXPECT_EQ(patch->selectDetailLayers(), 1);
    EXPECT_EQ(patch->getChosenLayer(0), &layers[0]);
    EXPECT_FLOAT_EQ(patch->getChosenWeight(0), 0.0f);
    EXPECT_TRUE(patch->usesDetailLayer(3));
}

// 2 x 2 patches of 4 x 4 weight-map texels whose weight maps have a hard
// edge on the seam between the patch columns (x = 4). A patch's weights
// texture blends in one texel beyond the seam; a layer found only there
// takes a free slot, and the chosen layers make up every texel whole, also
// when a fifth layer is left without a slot.
struct SeamCase {
    const char* name;
    int layers;
    std::function<int(int, int, int)> weight;  // (layer, x, y)
    std::vector<int> chosen;                   // by the left patch, heaviest first
};

std::ostream& operator<<(std::ostream& out, const SeamCase& c)
{
    return out << c.name;
}

class GeoMipMappingSeamTest : public GeoMipMappingTerrainTest, public ::testing::WithParamInterface<SeamCase> {};

TEST_P(GeoMipMappingSeamTest, TheLeftPatchsWeightsAddUpToOneUpToTheSeam)
{
    const SeamCase& c = GetParam();
    auto terrain = makeTerrain(17, 9, c.layers, 8, c.weight);
    std::vector<TerrainLayer>& layers = terrain->getLayers();
    GeoMipMappingTerrainPatch* patch = terrain->getPatch(0, 0);
    for (int k = 0; k < GeoMipMappingTerrainPatch::MAX_CHOSEN_LAYERS; ++k) {
        TerrainLayer* expected = k < static_cast<int>(c.chosen.size()) ? &layers[c.chosen[k]] : nullptr;
        EXPECT_EQ(patch->getChosenLayer(k), expected) << "slot " << k;
    }
    ASSERT_NE(nullptr, patch->getWeightsTexture());
    ITextureObject* texture = patch->getWeightsTexture()->getTextureObject();
    ASSERT_EQ(4, texture->getWidth());
    std::vector<uint8_t> texels(4 * 4 * 4);
    texture->readBack(texels.data(), 0);
    for (int texel = 0; texel < 16; ++texel) {
        const uint8_t* w = &texels[texel * 4];
        EXPECT_NEAR(w[0] + w[1] + w[2] + w[3], 255, 3) << "texel " << texel % 4 << ", " << texel / 4;
    }
}

const SeamCase SEAM_CASES[] = {
    // Layer 0 left of the seam, layer 1 right of it: the left patch also
    // takes layer 1, which its own texels lack.
    {"twoLayers", 2, [](int layer, int x, int) { return (layer == 0) == (x < 4) ? 255 : 0; }, {0, 1}},
    // Layers 0 to 3 fill 8, 4, 3 and 1 of the left patch's 16 texels and
    // take its four slots; layer 4, alone right of the seam, finds none.
    {"fiveLayers", 5,
     [](int layer, int x, int y) {
         const int owner = x >= 4 ? 4 : (y < 2 ? 0 : (y == 2 ? 1 : (x < 3 ? 2 : 3)));
         return layer == owner ? 255 : 0;
     },
     {0, 1, 2, 3}},
};

INSTANTIATE_TEST_SUITE_P(HardEdges, GeoMipMappingSeamTest, ::testing::ValuesIn(SEAM_CASES),
                         [](const ::testing::TestParamInfo<SeamCase>& info) { return std::string(info.param.name); });

TEST_F(GeoMipMappingTerrainTest, VerticesCarryTerrainSpacePositionsNormalsAndWeightCoordinates)
{
    auto terrain = makeTerrain(17, 9, 1, 8);  // 2 × 2 patches of 9
    GeoMipMappingTerrainPatch* patch = terrain->getPatch(1, 0);
    std::vector<uint8_t> bytes(9 * 9 * 20);
    patch->getVertexBuffer()->getData(0, static_cast<unsigned>(bytes.size()), bytes.data());
    float first[3];
    std::memcpy(first, bytes.data(), 12);
    // Column 8, row 0 of a 17-wide terrain: x = (8 - 8) × 1.6, height 8.
    EXPECT_FLOAT_EQ(first[0], 0.0f);
    EXPECT_FLOAT_EQ(first[1], 8.0f);
    EXPECT_FLOAT_EQ(first[2], -8.0f * 1.6f);
    int16_t u, v;
    std::memcpy(&u, bytes.data() + 16, 2);
    std::memcpy(&v, bytes.data() + 18, 2);
    // Wn = 4: the first vertex samples 1/4 of the patch's weights texture.
    EXPECT_NEAR(u / 32767.0f, 0.25f, 1e-3f);
    EXPECT_NEAR(v / 32767.0f, 0.25f, 1e-3f);
    // Inside the patch (vertex 10: column 1, row 1) the ground rises by 1
    // per sample, 1.6 units apart, along +x and +z: the surface's normal is
    // (-1/1.6, 1, -1/1.6) before normalising, packed as v × 127.5 + 127.5.
    const uint8_t* inner = bytes.data() + 10 * 20;
    const float slope = 1.0f / 1.6f;
    const float length = std::sqrt(1.0f + 2.0f * slope * slope);
    EXPECT_NEAR(inner[12], -slope / length * 127.5f + 127.5f, 1.5f);
    EXPECT_NEAR(inner[13], 1.0f / length * 127.5f + 127.5f, 1.5f);
    EXPECT_EQ(inner[14], inner[12]);
    EXPECT_EQ(inner[15], 0);
}

TEST_F(GeoMipMappingTerrainTest, PatchDrawsItsSharedStrip)
{
    auto terrain = makeTerrain(17, 9);
    GeoMipMappingTerrainPatch* patch = terrain->getPatch(0, 0);
    uint32_t stats[RenderStatIndex::COUNT] = {};
    RenderContext context;
    context.device = window_.device();
    context.stats = stats;
    context.cameraDistance = 100.0f;  // 100 / 160 × 2 levels: level 1
    EXPECT_EQ(patch->prepare(context), nullptr);
    EXPECT_EQ(patch->getLevel(), 1);
    patch->draw(context);
    const size_t count = GeoMipMappingTerrain::buildPatchIndices(1, 0, 9).size();
    EXPECT_EQ(stats[RenderStatIndex::VERTICES], count);
    EXPECT_EQ(stats[RenderStatIndex::TRIANGLES], count - 2);
    // The neighbour at level 0 stitches to the coarser patch: a new key.
    GeoMipMappingTerrainPatch* right = terrain->getPatch(1, 0);
    right->draw(context);
    EXPECT_EQ(terrain->getIndexBufferCount(), 2u);
    terrain->getPatch(0, 1)->draw(context);
    EXPECT_EQ(terrain->getIndexBufferCount(), 3u);
}

namespace {

// Levels chosen over an 8 x 8 grid of patches, row by row.
struct LevelGridCase {
    const char* name;
    std::function<int(int, int)> chosen;
};

void PrintTo(const LevelGridCase& c, std::ostream* os)
{
    *os << c.name;
}

class GeoMipMappingLevelStepTest : public GeoMipMappingTerrainTest,
                                   public ::testing::WithParamInterface<LevelGridCase> {};

}  // namespace

TEST_P(GeoMipMappingLevelStepTest, NeighboursAreDrawnAtMostOneLevelApart)
{
    const LevelGridCase& c = GetParam();
    auto terrain = makeTerrain(129, 17);
    ASSERT_EQ(terrain->getPatchesPerSide(), 8u);
    ASSERT_EQ(terrain->getLevelCount(), 3);
    // Twice: the second choice must not keep anything of the first.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        for (int py = 0; py < 8; ++py)
            for (int px = 0; px < 8; ++px) {
                // The middle of a level's band of distances (160 / 3 each).
                const int level = round == 0 ? c.chosen(px, py) : c.chosen(7 - px, 7 - py);
                terrain->getPatch(px, py)->setLodDistance((level + 0.5f) * 160.0f / 3.0f);
                ASSERT_EQ(terrain->getPatch(px, py)->getChosenLevel(), level);
            }
        terrain->getPatch(0, 0)->getIndexBuffer();
        for (int py = 0; py < 8; ++py)
            for (int px = 0; px < 8; ++px) {
                // The coarsest level no farther than one level a step from
                // any patch's choice.
                int expected = 3;
                for (int qy = 0; qy < 8; ++qy)
                    for (int qx = 0; qx < 8; ++qx) {
                        const int q = round == 0 ? c.chosen(qx, qy) : c.chosen(7 - qx, 7 - qy);
                        expected = std::min(expected, q + std::abs(qx - px) + std::abs(qy - py));
                    }
                GeoMipMappingTerrainPatch* patch = terrain->getPatch(px, py);
                EXPECT_EQ(patch->getLevel(), expected) << px << ", " << py;
                if (px < 7)
                    EXPECT_LE(std::abs(patch->getLevel() - terrain->getPatch(px + 1, py)->getLevel()), 1);
                if (py < 7)
                    EXPECT_LE(std::abs(patch->getLevel() - terrain->getPatch(px, py + 1)->getLevel()), 1);
            }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Grid, GeoMipMappingLevelStepTest,
    ::testing::Values(LevelGridCase{"onePatchAtFullDetailAmongTheCoarsest",
                                    [](int x, int y) { return x == 3 && y == 4 ? 0 : 3; }},
                      LevelGridCase{"aBlockAtFullDetailInACorner", [](int x, int y) { return x < 2 && y < 3 ? 0 : 3; }},
                      LevelGridCase{"halfAtFullDetail", [](int x, int) { return x < 4 ? 0 : 3; }},
                      LevelGridCase{"stepsOfTwo", [](int x, int) { return std::min(3, 2 * (x / 2)); }},
                      LevelGridCase{"alreadySmooth", [](int x, int y) { return std::min(3, (x + y) / 3); }},
                      LevelGridCase{"everyPatchCoarsest", [](int, int) { return 3; }}),
    [](const ::testing::TestParamInfo<LevelGridCase>& info) { return std::string(info.param.name); });
