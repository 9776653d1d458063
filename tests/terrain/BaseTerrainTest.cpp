// Terrain data: heightmap loading and padding, height and normal sampling,
// layers with their refusals, the colour map and its painting.
#include "TerrainTestSupport.h"

#include "render/ITextureObject.h"
#include "support/RecordingLogSink.h"

#include <cmath>

using terraintest::TerrainFixture;
using terraintest::writeImage;

namespace {

// The single byte matches the one-channel images it is used for, where it is the whole raw height
// or layer weight of a texel.
std::vector<uint8_t> grey(uint8_t value)
{
    return {value};
}

}  // namespace

TEST_F(TerrainFixture, PowerOfTwoHeightmapIsPaddedByItsLastRowAndColumn)
{
    // 4 × 4: value 10 × x + y, so neighbours differ.
    ASSERT_TRUE(writeImage(file("h.png"), 4, 4, 1, [](int x, int y) { return grey(uint8_t(10 * x + y)); }));
    // Four is a power of two, so the grid grows by one to the 2^n + 1 sides the terrain works on.
    // The written values reach only 33 and fit a byte.
    ASSERT_TRUE(terrain_->loadHeightMap(file("h.png").c_str()));
    ASSERT_EQ(terrain_->getSize(), 5u);
    for (unsigned row = 0; row < 4; ++row)
        for (unsigned col = 0; col < 4; ++col)
            EXPECT_EQ(terrain_->getRawHeight(col, row), 10 * col + row);
    // The added row repeats row 3: (2, 4) reads 23, as (2, 3) does. The added column does the same
    // sideways, so (4, 2) reads 32.
    for (unsigned col = 0; col < 4; ++col)
        EXPECT_EQ(terrain_->getRawHeight(col, 4), terrain_->getRawHeight(col, 3)) << col;
    for (unsigned row = 0; row < 4; ++row)
        EXPECT_EQ(terrain_->getRawHeight(4, row), terrain_->getRawHeight(3, row)) << row;
    // The new corner has no written texel beside it, only two padded ones. Both are copies of
    // texel (3, 3), so it is (33 + 33) >> 1 = 33.
    EXPECT_EQ(terrain_->getRawHeight(4, 4), (terrain_->getRawHeight(3, 4) + terrain_->getRawHeight(4, 3)) >> 1);
}

TEST_F(TerrainFixture, HeightmapSidesAndChannelsDecideTheGrid)
{
    struct Case {
        int width;
        int height;
        int channels;
        bool ok;
        unsigned size;
        uint16_t firstHeight;
        const char* message;
    };
    // A side of 5 is 2^2 + 1 and stays, while 1 is 2^0 and is padded to 2. Six is neither, and 4
    // by 8 has a good width but is not square. With three or four channels the height is 7 x 256 +
    // 9 = 1801, and the third and fourth bytes do not count.
    const Case cases[] = {
        {5, 5, 1, true, 5, 7, nullptr},
        {1, 1, 1, true, 2, 7, nullptr},
        {6, 6, 1, false, 0, 0, "': width must either be n^2 or n^2+1\n"},
        {4, 8, 1, false, 0, 0, "': height must equal width\n"},
        {4, 4, 4, true, 5, (7 << 8) | 9, nullptr},   // red × 256 + green
        {4, 4, 3, true, 5, (7 << 8) | 9, nullptr},
    };
    for (const Case& c : cases) {
        // A sink and a terrain for each case: a message or a grid left from the case before could
        // otherwise satisfy the checks. It also makes the size of 0 after a refusal meaningful, as
        // nothing was loaded earlier.
        RecordingLogSink log;
        terraintest::DataOnlyTerrain terrain;
        // Four bytes are returned whatever the channel count; the count passed beside them decides
        // how many belong to the pixel.
        ASSERT_TRUE(writeImage(file("c.png"), c.width, c.height, c.channels,
                               [](int, int) { return std::vector<uint8_t>{7, 9, 11, 255}; }));
        EXPECT_EQ(terrain.loadHeightMap(file("c.png").c_str()), c.ok) << c.width;
        EXPECT_EQ(terrain.getSize(), c.size) << c.width;
        if (c.ok) {
            EXPECT_EQ(terrain.getRawHeight(0, 0), c.firstHeight) << c.width;
            // Only a one-channel map is flagged as nearly flat.
            EXPECT_EQ(log.contains("one 8-bit channel gives heights of 0-255"), c.channels == 1) << log.text();
        } else {
            // The expected texts start with the quote that closes the file name in the message, so
            // the path itself is not compared here.
            EXPECT_TRUE(log.contains(c.message)) << log.text();
        }
    }
    RecordingLogSink log;
    EXPECT_FALSE(terrain_->loadHeightMap(file("missing.png").c_str()));
    EXPECT_TRUE(log.contains("faild to load heightmap '" + file("missing.png") + "'\n"));
}

// Each depth and channel count as image editors and elevation tools write
// them; the low byte of a 16-bit sample must survive.
TEST_F(TerrainFixture, HeightmapSamplesAreReadAsTheFileStoresThem)
{
    struct Case {
        int depth;
        int channels;
        std::vector<uint16_t> pixel;
        uint16_t raw;
        bool flatWarning;
    };
    // At 16 bits the first channel alone is the height, and the other channels hold different
    // values so that mixing one in would show. At 8 bits two or more channels join as high and low
    // byte: 0x12 and 0x34 give 0x1234. A lone 8-bit channel stays 0xC8 = 200 and is the one case
    // that brings the warning.
    const Case cases[] = {
        {16, 1, {0x8000}, 0x8000, false},
        {16, 1, {0x1234}, 0x1234, false},
        {16, 2, {0xABCD, 0x0102}, 0xABCD, false},
        {16, 3, {0x0F0E, 0x1111, 0x2222}, 0x0F0E, false},
        {16, 4, {0xFEDC, 0x3333, 0x4444, 0xFFFF}, 0xFEDC, false},
        {8, 1, {0xC8}, 0xC8, true},
        {8, 2, {0x12, 0x34}, 0x1234, false},
        {8, 3, {0x56, 0x78, 0x9A}, 0x5678, false},
    };
    for (const Case& c : cases) {
        RecordingLogSink log;
        terraintest::DataOnlyTerrain terrain;
        // Each case overwrites the same file, and neighbouring cases differ in raw height, so a
        // load that gave back the pixels of an earlier case would fail.
        const std::string path = file("deep.png");
        // The two writers take pixels differently: the 16-bit one fills an array of samples, the
        // other gets bytes. Narrowing the pixel to bytes loses nothing, as the values of the 8-bit
        // cases are all below 256.
        const bool written =
            c.depth == 16 ? TestImageUtil::writePng16(path, 65, 65, c.channels,
                                                      [&](int, int, uint16_t* out) {
                                                          for (int i = 0; i < c.channels; ++i)
                                                              out[i] = c.pixel[i];
                                                      })
                          : writeImage(path, 65, 65, c.channels, [&](int, int) {
                                return std::vector<uint8_t>(c.pixel.begin(), c.pixel.end());
                            });
        ASSERT_TRUE(written);
        ASSERT_TRUE(terrain.loadHeightMap(path.c_str())) << log.text();
        ASSERT_EQ(terrain.getSize(), 65u);
        EXPECT_EQ(terrain.getRawHeight(0, 0), c.raw) << c.depth << " bits, " << c.channels << " channels";
        // A side of 65 is 2^6 + 1, so the far corner is a texel from the file and not a padded
        // one. Checking it as well as the first shows that the sample size holds to the end of the
        // image.
        EXPECT_EQ(terrain.getRawHeight(64, 64), c.raw) << c.depth << " bits, " << c.channels << " channels";
        EXPECT_EQ(log.contains("one 8-bit channel"), c.flatWarning) << log.text();
    }
    // The terrain node's scale: heightScale 100 over the 16-bit range.
    terraintest::DataOnlyTerrain terrain;
    ASSERT_TRUE(TestImageUtil::writePng16(file("half.png"), 65, 65, 1,
                                          [](int, int, uint16_t* out) { out[0] = 0x8000; }));
    ASSERT_TRUE(terrain.loadHeightMap(file("half.png").c_str()));
    // The factor is about 1 / 65535, so the full raw range spans 100 units. The raw 0x8000 is
    // 32768, and 32768 x 100 / 65535 is about 50.0008, within the tolerance below.
    terrain.setVerticalScale(100.0f * 1.5259022e-05f);
    EXPECT_NEAR(terrain.getHeightAt(32.0f, 32.0f), 50.0f, 0.01f);
}

TEST_F(TerrainFixture, BilinearHeightsAndEdges)
{
    // 5 × 5 taken as is; height = 4 × column, scaled by 0.5.
    ASSERT_TRUE(writeImage(file("h.png"), 5, 5, 1, [](int x, int) { return grey(uint8_t(4 * x)); }));
    ASSERT_TRUE(terrain_->loadHeightMap(file("h.png").c_str()));
    terrain_->setVerticalScale(0.5f);
    struct Case {
        float x, y, height;
    };
    // At (1.5, 2.5) the columns hold 4 and 8, so the blend is 6 and the height 3. At x = 4.5 there
    // is no next column and the last one carries on: 16 x 0.5 = 8. From 5 on, and below 0, the
    // point is outside the map and the height is 0.
    const Case cases[] = {{0, 0, 0},      {1, 0, 2},   {1.5f, 2.5f, 3}, {4, 0, 8},
                          {4.5f, 1, 8},   {5, 0, 0},   {-0.1f, 1, 0},   {2, 5, 0}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(terrain_->getHeightAt(c.x, c.y), c.height) << c.x << "," << c.y;
}

TEST_F(TerrainFixture, NormalsAreTheSurfacesOwnWhateverTheSampleSpacing)
{
    // Flat ground.
    ASSERT_TRUE(writeImage(file("flat.png"), 5, 5, 1, [](int, int) { return grey(40); }));
    ASSERT_TRUE(terrain_->loadHeightMap(file("flat.png").c_str()));
    float n[3];
    terrain_->getNormalAt(2.3f, 1.7f, n);
    EXPECT_FLOAT_EQ(n[0], 0.0f);
    EXPECT_FLOAT_EQ(n[1], 1.0f);
    EXPECT_FLOAT_EQ(n[2], 0.0f);
    // Column 9 is outside the 5 x 5 map, where the normal points straight up instead of being left
    // unset.
    terrain_->getNormalAt(9.0f, 1.0f, n);
    EXPECT_FLOAT_EQ(n[1], 1.0f);

    // A plane rising 2 raw steps a column and 3 a row: with a vertical
    // scale v and samples s apart it rises 2v/s along +x and 3v/s along +z,
    // so the normal (y 1) is (-2v/s, 1, -3v/s) at every vertex, the border
    // ones too, whatever s is.
    ASSERT_TRUE(writeImage(file("plane.png"), 5, 5, 1, [](int x, int y) { return grey(uint8_t(2 * x + 3 * y)); }));
    ASSERT_TRUE(terrain_->loadHeightMap(file("plane.png").c_str()));
    struct Case {
        float spacing, scale;
    };
    // The first case gives (-2 x 0.25 / 0.5, 1, -3 x 0.25 / 0.5) = (-1, 1, -1.5). The negative
    // scale turns the slopes round: x becomes 2 x 0.5 / 3, about 0.33, and z becomes 0.5.
    const Case cases[] = {{0.5f, 0.25f}, {1.0f, 0.25f}, {1.6f, 1.0f}, {2.0f, 0.25f}, {3.0f, -0.5f}};
    for (const Case& c : cases) {
        terrain_->setUnitsPerPixel(c.spacing);
        terrain_->setVerticalScale(c.scale);
        for (unsigned row = 0; row < 5; ++row) {
            for (unsigned column = 0; column < 5; ++column) {
                // The arguments are row, then column, while getNormalAt takes the column position
                // first. The plane rises differently along the two, so swapping them in the result
                // would show. The normal is left with y at 1, not brought to unit length.
                terrain_->computeVertexNormal(row, column, n);
                EXPECT_NEAR(n[0], -2.0f * c.scale / c.spacing, 1e-5f) << c.spacing << " at " << row << "," << column;
                EXPECT_FLOAT_EQ(n[1], 1.0f);
                EXPECT_NEAR(n[2], -3.0f * c.scale / c.spacing, 1e-5f) << c.spacing << " at " << row << "," << column;
            }
        }
        // All four vertices around the point have the same normal, so blending them must give it
        // back unchanged.
        terrain_->getNormalAt(1.25f, 2.5f, n);
        EXPECT_NEAR(n[0], -2.0f * c.scale / c.spacing, 1e-5f) << c.spacing;
        EXPECT_NEAR(n[2], -3.0f * c.scale / c.spacing, 1e-5f) << c.spacing;
    }

    // Half-way between two rows: the average of their vertex normals.
    ASSERT_TRUE(writeImage(file("rows.png"), 5, 5, 1, [](int, int y) { return grey(uint8_t(y * y)); }));
    // Squared rows rise by 1, 3, 5 and 7, so neighbouring vertex normals differ; on a plane their
    // average would prove nothing. The result is compared with the terrain's own vertex normals,
    // so the spacing and scale in force here do not matter.
    ASSERT_TRUE(terrain_->loadHeightMap(file("rows.png").c_str()));
    float a[3], b[3];
    // Row 1 and row 2 of column 2, the two vertices on either side of the point (2.0, 1.5) sampled
    // below.
    terrain_->computeVertexNormal(1, 2, a);
    terrain_->computeVertexNormal(2, 2, b);
    terrain_->getNormalAt(2.0f, 1.5f, n);
    EXPECT_NEAR(n[2], (a[2] + b[2]) / 2.0f, 1e-5f);
}

TEST_F(TerrainFixture, LayersAreRefusedForFormatAndSizeButLaterOnesStillLoad)
{
    RecordingLogSink log;
    ASSERT_TRUE(writeImage(file("h.png"), 4, 4, 1, [](int, int) { return grey(0); }));
    ASSERT_TRUE(terrain_->loadHeightMap(file("h.png").c_str()));
    ASSERT_TRUE(writeImage(file("grass.png"), 4, 4, 3, [](int, int) { return std::vector<uint8_t>{200, 100, 0}; }));
    ASSERT_TRUE(writeImage(file("w8.png"), 8, 8, 1, [](int, int) { return grey(255); }));
    ASSERT_TRUE(writeImage(file("w16.png"), 16, 16, 1, [](int, int) { return grey(255); }));
    ASSERT_TRUE(writeImage(file("w2c.png"), 8, 8, 2, [](int, int) { return std::vector<uint8_t>{255, 255}; }));
    const uint8_t red[3] = {255, 0, 0};

    EXPECT_FALSE(terrain_->addLayer("bad", file("grass.png").c_str(), 2.0f, file("w2c.png").c_str(), 0, true, red));
    EXPECT_TRUE(log.contains("' incorrect format. Must be 8bit single channel.\n"));
    // The first layer accepted brings an 8 x 8 weight map, and the later ones must match it. That
    // is why the 16 x 16 map is refused only after this call.
    EXPECT_TRUE(terrain_->addLayer("a", file("grass.png").c_str(), 2.0f, file("w8.png").c_str(), 0.5f, true, red));
    EXPECT_FALSE(terrain_->addLayer("b", file("grass.png").c_str(), 2.0f, file("w16.png").c_str(), 0, true, red));
    EXPECT_TRUE(log.contains("' size incorrect. Same size is needed.\n"));
    EXPECT_FALSE(terrain_->addLayer("c", file("none.png").c_str(), 2.0f, file("w8.png").c_str(), 0, true, red));
    // Without a colour: the running average of the detail texture.
    EXPECT_TRUE(terrain_->addLayer("d", file("grass.png").c_str(), 4.0f, file("w8.png").c_str(), 0, false, red));

    // Refused layers leave no entry behind, so "d" directly follows "a" at index 1.
    ASSERT_EQ(terrain_->getLayers().size(), 2u);
    const TerrainLayer& a = terrain_->getLayers()[0];
    // The 2.0 passed to addLayer is a divisor: 4 x 1.6 / 2 = 3.2.
    EXPECT_FLOAT_EQ(a.repeat_, 4.0f * 1.6f / 2.0f);
    EXPECT_FLOAT_EQ(a.plane_, 0.5f);
    const TerrainLayer& d = terrain_->getLayers()[1];
    // The flag before the colour is false, so the red passed with it is not used. Every texel is
    // (200, 100, 0), yet the running average ends at 199 in the first channel, while 100 and 0
    // come out exact.
    EXPECT_EQ(d.distanceColor_[0], 199);
    EXPECT_EQ(d.distanceColor_[1], 100);
    EXPECT_EQ(d.distanceColor_[2], 0);
    // Both layers share the one texture resource; releasing gives it back.
    EXPECT_EQ(a.detailTexture_, d.detailTexture_);
    // The references a and d point into the layer list, so they must not be read after this call.
    // The refused calls named the same texture, and they must not hold on to it either for the
    // lookup below to find nothing.
    terrain_->releaseLayers();
    EXPECT_EQ(ResourceManager::getInstance().find(file("grass.png")), nullptr);
}

// The map is optional: none says nothing, a missing file says it is
// missing, and only a loaded map of other than 3 channels is blamed on them.
TEST_F(TerrainFixture, GlobalLayerMapNeedsThreeChannelsAndIsOptional)
{
    ASSERT_TRUE(writeImage(file("g4.png"), 4, 4, 4, [](int, int) { return std::vector<uint8_t>{1, 2, 3, 4}; }));
    struct Case {
        std::string path;
        const char* line;  // null: nothing logged
    };
    // Each text follows the path in the message and begins with the quote that closes it. The
    // empty path stands for a terrain without such a map.
    const Case cases[] = {{"", nullptr},
                          {file("g4.png"), "' does not have 3 channels\n"},
                          {file("none.png"), "' could not be loaded\n"}};
    for (const Case& c : cases) {
        RecordingLogSink log;
        EXPECT_FALSE(terrain_->loadGlobalLayerMap(c.path.c_str())) << c.path;
        if (c.line == nullptr) {
            EXPECT_FALSE(log.contains("global layer map")) << log.text();
        } else {
            EXPECT_TRUE(log.contains("Error: global layer map '" + c.path + c.line)) << log.text();
            // Holds for the other paths whatever they log; for the missing file it forbids a
            // second complaint about channels.
            EXPECT_FALSE(c.path == file("none.png") && log.contains("3 channels")) << log.text();
        }
        // The same terrain serves all cases, so this also shows that no refusal leaves a map
        // behind for the next one. The good map is loaded last for that reason.
        EXPECT_EQ(terrain_->getGlobalLayerMap(), nullptr);
    }
    ASSERT_TRUE(writeImage(file("g3.png"), 4, 4, 3, [](int, int) { return std::vector<uint8_t>{1, 2, 3}; }));
    EXPECT_TRUE(terrain_->loadGlobalLayerMap(file("g3.png").c_str()));
    EXPECT_NE(terrain_->getGlobalLayerMap(), nullptr);
}

TEST_F(TerrainFixture, ColorMapBlendsLayerColoursWithTheGlobalMap)
{
    ASSERT_TRUE(writeImage(file("h.png"), 4, 4, 1, [](int, int) { return grey(0); }));
    ASSERT_TRUE(terrain_->loadHeightMap(file("h.png").c_str()));
    ASSERT_TRUE(writeImage(file("t.png"), 4, 4, 3, [](int, int) { return std::vector<uint8_t>{9, 9, 9}; }));
    // Left half layer a, right half layer b (weights already normalised).
    ASSERT_TRUE(writeImage(file("wa.png"), 8, 8, 1, [](int x, int) { return grey(x < 4 ? 255 : 0); }));
    ASSERT_TRUE(writeImage(file("wb.png"), 8, 8, 1, [](int x, int) { return grey(x < 4 ? 0 : 255); }));
    ASSERT_TRUE(writeImage(file("g.png"), 8, 8, 3, [](int, int) { return std::vector<uint8_t>{0, 0, 200}; }));
    const uint8_t red[3] = {200, 0, 0};
    const uint8_t green[3] = {0, 200, 0};
    ASSERT_TRUE(terrain_->addLayer("a", file("t.png").c_str(), 1.0f, file("wa.png").c_str(), 0, true, red));
    ASSERT_TRUE(terrain_->addLayer("b", file("t.png").c_str(), 1.0f, file("wb.png").c_str(), 0, true, green));
    ASSERT_TRUE(terrain_->loadGlobalLayerMap(file("g.png").c_str()));
    // The same side as the weight maps and the global map, so texels correspond one to one and the
    // expected colours need no filtering.
    terrain_->setColorMapSize(8);
    terrain_->setGlobalLayerWeight(0.25f);
    // Set before the texture is created, which is when the live copy read below is made. With the
    // setting left off, as in StaticColorMapIgnoresPainting, there is none.
    terrain_->setDynamicColorMap(true);
    terrain_->createColorTexture();

    Texture* texture = terrain_->getColorTexture();
    ASSERT_NE(texture, nullptr);
    // A search from position 0 that must match at 0 is a test for the prefix; what follows it in
    // the name is left open.
    EXPECT_EQ(std::string(texture->getName()).rfind("BaseTerrainColorTexture", 0), 0u);
    EXPECT_EQ(ResourceManager::getInstance().find(texture->getName()), texture);
    const uint8_t* live = terrain_->getLiveColorMap();
    ASSERT_NE(live, nullptr);
    // Texel (0, 0): red × 0.75 + blue × 0.25; texel (7, 0): green × 0.75 + blue × 0.25.
    EXPECT_EQ(live[0], 150);
    EXPECT_EQ(live[1], 0);
    EXPECT_EQ(live[2], 50);
    EXPECT_EQ(live[7 * 3 + 1], 150);

    std::vector<uint8_t> uploaded(8 * 8 * 3);
    // The live copy could be right while the texture is not, so the texels are read back too. The
    // buffer holds 8 x 8 texels of three bytes.
    texture->getTextureObject()->readBack(uploaded.data(), 0);
    EXPECT_EQ(uploaded[0], 150);
    EXPECT_EQ(uploaded[2], 50);
}

TEST_F(TerrainFixture, PaintingRespectsTexelOwnersAndUploadsWhenDirty)
{
    ASSERT_TRUE(writeImage(file("h.png"), 4, 4, 1, [](int, int) { return grey(0); }));
    ASSERT_TRUE(terrain_->loadHeightMap(file("h.png").c_str()));
    terrain_->setColorMapSize(4);
    terrain_->setDynamicColorMap(true);
    terrain_->createColorTexture();  // no layers, no global map: black
    const uint8_t blue[3] = {0, 0, 255};
    const uint8_t white[3] = {255, 255, 255};
    // Kept for the whole test: the later checks read through this pointer, so painting, restoring
    // and uploading must change the buffer in place and not replace it.
    const uint8_t* live = terrain_->getLiveColorMap();
    ASSERT_NE(live, nullptr);

    terrain_->paintColorMap(blue, 5, 1, 1, 1.0f);
    // Byte offset 15 of texel (1, 1). The owner list has one entry a texel, so its index is 1 + 4
    // = 5, which is not the painter's id 5 used here.
    const size_t texel = (1 + 1 * 4) * 3;
    EXPECT_EQ(terrain_->getTexelOwners()[1 + 4], 5);
    terrain_->paintColorMap(white, 7, 1, 1, 0.4f);  // owned by 5: refused
    EXPECT_EQ(live[texel + 2], 255);
    EXPECT_EQ(live[texel + 0], 0);
    // The last argument decides whether an owned texel may be taken, not how much colour is mixed
    // in: red becomes 255, where a blend over blue would give 153.
    terrain_->paintColorMap(white, 7, 1, 1, 0.6f);  // overwrites and takes it
    EXPECT_EQ(terrain_->getTexelOwners()[1 + 4], 7);
    EXPECT_EQ(live[texel + 0], 255);
    // Only the present owner can restore a texel, so an earlier painter that cleans up late does
    // not wipe out its successor's colour.
    terrain_->restoreColorMapTexel(5, 1, 1);  // not 5's any more
    EXPECT_EQ(live[texel + 0], 255);
    EXPECT_TRUE(terrain_->isColorMapDirty());
    // Painting changes the live copy and marks it dirty; this call brings the texture up to date
    // and clears the mark.
    terrain_->updateColorTexture();
    EXPECT_FALSE(terrain_->isColorMapDirty());
    std::vector<uint8_t> uploaded(4 * 4 * 3);
    terrain_->getColorTexture()->getTextureObject()->readBack(uploaded.data(), 0);
    EXPECT_EQ(uploaded[texel + 0], 255);

    // The owner gives the texel back: it returns to the black it was created with, and its owner
    // entry to 0, the value for nobody.
    terrain_->restoreColorMapTexel(7, 1, 1);
    EXPECT_EQ(live[texel + 0], 0);
    EXPECT_EQ(terrain_->getTexelOwners()[1 + 4], 0);
}

TEST_F(TerrainFixture, StaticColorMapIgnoresPainting)
{
    ASSERT_TRUE(writeImage(file("h.png"), 4, 4, 1, [](int, int) { return grey(0); }));
    ASSERT_TRUE(terrain_->loadHeightMap(file("h.png").c_str()));
    terrain_->setColorMapSize(4);
    // The dynamic setting is left off, so the texture is made without a live copy, and the paint
    // call below must do nothing, even at full weight on a texel nobody owns.
    terrain_->createColorTexture();
    const uint8_t blue[3] = {0, 0, 255};
    terrain_->paintColorMap(blue, 1, 0, 0, 1.0f);
    EXPECT_EQ(terrain_->getLiveColorMap(), nullptr);
    EXPECT_FALSE(terrain_->isColorMapDirty());
    EXPECT_NE(terrain_->getColorTexture(), nullptr);
}
