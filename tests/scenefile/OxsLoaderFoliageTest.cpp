// The terrain's detail and foliage layer elements: the groups built below
// the terrain node from their attributes, the skipped layers, the
// multi-layer's shared density map and pool.
#include "OxsLoaderFixture.h"

#include "support/RecordingLogSink.h"
#include "terrain/DensityMap.h"
#include "terrain/TerrainTransformGroup.h"
#include "terrain/detail/TerrainDetailTransformGroup.h"
#include "terrain/foliage/FoliageCellGeometry.h"
#include "terrain/foliage/FoliageTransformGroup.h"
#include "terrain/foliage/VertexBufferPool.h"

#include <ostream>

namespace {

// Loads short scene documents that hold one flat terrain and checks the groups the loader builds
// below it from the layer elements. The file and material lists below supply the ids that the
// layers refer to, and SetUp has to write the matching images before any document is loaded.
// loadTerrain wraps the layer text of a test in a full document, and child then fetches a built
// group by name. The parameterised suite runs the same path with one numeric attribute changed per
// case. Groups belong to the loaded tree, which the fixture deletes.
const char* const kFiles =
    "<Files><File fileId=\"1\" filename=\"height.png\"/><File fileId=\"2\" filename=\"detail.png\"/>"
    "<File fileId=\"3\" filename=\"weight.png\"/><File fileId=\"5\" filename=\"density.png\"/>"
    "<File name=\"grass\" filename=\"maps/grass.png\"/></Files>\n"
    "<Materials><Material name=\"leaf\" diffuseColor=\"0 1 0\"/></Materials>\n";

class OxsLoaderFoliageTest : public OxsLoaderFixture {
protected:
    // The base SetUp runs first because it puts the recording device and the texture loader in
    // place. The images after it are written from one pixel repeated over the whole picture, so
    // their size and channel count matter here, not their pattern.
    void SetUp() override
    {
        OxsLoaderFixture::SetUp();
        const uint8_t height[1] = {0};
        ASSERT_TRUE(materialtest::writePng(data_.file("height.png"), 33, 33, 1, height));
        const uint8_t full[1] = {255};
        ASSERT_TRUE(materialtest::writePng(data_.file("weight.png"), 8, 8, 1, full));
        // A stored value of 1 sets just the lowest bit of every density texel, so the map is
        // uniform and no test depends on where a plant would stand.
        const uint8_t one[1] = {1};
        ASSERT_TRUE(materialtest::writePng(data_.file("density.png"), 32, 32, 1, one));
        png("detail.png");
        // Density maps are a resource type of their own. The layers fetch them through the
        // resource manager, so this loader must be registered before the first document is read.
        ResourceManager::getInstance().registerLoader(
            DensityMap::RESOURCE_TYPE,
            new GenericResourceDescLoader<DensityMap, DensityMapDesc>(DensityMap::RESOURCE_TYPE));
    }

    // Puts a plain Layer with detail and weight map ahead of the layers under test, so the terrain
    // has a base layer in every document. The result is null when the document does not load or
    // holds no terrain named land. It points into root_ and is gone after the next load or
    // TearDown.
    TerrainTransformGroup* loadTerrain(const std::string& layers, const std::string& attributes = "unitsPerPixel=\"1\"")
    {
        TransformGroup* root = loadText(doc(std::string(kFiles) +
                                            scene("<TerrainTransformGroup name=\"land\" heightMapId=\"1\" " +
                                                  attributes + "><Layers><Layer detailMapId=\"2\" weightMapId=\"3\" "
                                                               "unitSize=\"1\"/>" +
                                                  layers + "</Layers></TerrainTransformGroup>")));
        return root ? find<TerrainTransformGroup>(root, "land") : nullptr;
    }
    // Null means either that no child has the name or that the child is of another class, because
    // dynamic_cast passes a null pointer through. A test that expects null therefore covers both.
    template <class T>
    static T* child(TerrainTransformGroup* terrain, const char* name)
    {
        return dynamic_cast<T*>(terrain->findChild(name));
    }
};

TEST_F(OxsLoaderFoliageTest, LayersBecomeGroupsBelowTheTerrainWithTheirAttributes)
{
    // The sink is created before the load because the warning checked further down is written
    // while the document is being read.
    RecordingLogSink log;
    TerrainTransformGroup* land = loadTerrain(
        "<FoliageLayer name=\"grass\" material=\"leaf\" densityMapId=\"5\" cellSize=\"8\" viewDistance=\"30\" "
        "objectMask=\"0x20\" numDensityMapChannels=\"3\" growthNumStates=\"1\" separateAvailabilityChannel=\"TRUE\" "
        "numBlocksPerUnit=\"1\" distanceColors=\"1 0 0;0 1 0;bad\"/>"
        "<DetailLayer name=\"moss\" material=\"leaf\" densityMapId=\"5\" cellSize=\"4\" densityMapShaderName=\"dm\" "
        "terrainOffset=\"0.5\"/>",
        "unitsPerPixel=\"2\"");
    ASSERT_NE(land, nullptr);
    auto* grass = child<FoliageTransformGroup>(land, "grass");
    auto* moss = child<TerrainDetailTransformGroup>(land, "moss");
    ASSERT_NE(grass, nullptr);
    ASSERT_NE(moss, nullptr);
    // A cast to TerrainDetailTransformGroup would also accept a class derived from it, so this
    // makes sure that a DetailLayer did not become a foliage group.
    EXPECT_EQ(dynamic_cast<FoliageTransformGroup*>(moss), nullptr);
    // Cell sizes in heightmap texels: 8 texels of 2 units.
    EXPECT_FLOAT_EQ(grass->getCellWorldSize(), 16.0f);
    // The moss layer asks for 4 texels, and at 2 units per pixel that is 8 units.
    EXPECT_FLOAT_EQ(moss->getCellWorldSize(), 8.0f);
    EXPECT_FLOAT_EQ(grass->getViewDistance(), 30.0f);
    // The DetailLayer has no viewDistance attribute, so 50 is what a group keeps when none is
    // given.
    EXPECT_FLOAT_EQ(moss->getViewDistance(), 50.0f);
    EXPECT_EQ(grass->getObjectMask(), 0x20u);
    EXPECT_EQ(grass->getNumDensityMapChannels(), 3);
    // A single growth state counts as no growth at all: the value 1 is stored as 0, and the
    // warning tells the user so.
    EXPECT_EQ(grass->getGrowthNumStates(), 0);
    EXPECT_TRUE(log.contains("Warning: growthNumStates 1 is equal to 0\n"));
    // The block count uses the world size of the cell, not its texel count: 16 units times 1 block
    // per unit gives 16, where 8 texels would give 8.
    EXPECT_EQ(grass->getBlocksPerCell(), 16);
    // An unreadable entry still takes its place in the list. The text "1 0 0;0 1 0;bad" gives
    // three colours, and the red of the third is 0. Components from 0 to 1 are stored as bytes, so
    // 1 becomes 255.
    ASSERT_EQ(grass->getNumDistanceColors(), 3);
    EXPECT_EQ(grass->getDistanceColor(0)[0], 0xFF);
    EXPECT_EQ(grass->getDistanceColor(0)[1], 255);
    EXPECT_EQ(grass->getDistanceColor(1)[2], 255);
    EXPECT_EQ(grass->getDistanceColor(2)[0], 0);
    EXPECT_EQ(grass->getDensityMapFileName(), "density.png");
    // Both layers read the one map the resource manager holds for the name.
    EXPECT_EQ(grass->getDensityMap(), moss->getDensityMap());
    EXPECT_EQ(grass->getDensityMap()->getBitsPerTexel(), 3) << "the first layer's channel count made the map";
}

// Numbers of a layer that are no finite float, or that overflow the plant
// spot count or the cell grid, are refused with a line naming them; none
// reaches a float-to-int conversion out of range (the sanitizer build
// checks). The layer: 8 m cells of 2 plant spots a metre, 3 growth states.
struct LayerNumberCase {
    // The complete attribute with its value, pasted unchanged into the layer element. The test
    // also looks at how it begins to decide whether to add a cell size of its own.
    const char* attribute;
    // An accepted layer without a density of its own gives 8 times 2, so 16. A refused layer
    // reports 0.
    int blocksPerCell;
    bool hasCells;
    float growthStateTime;
    const char* line;  // null: no error line
};

// GoogleTest finds this overload through the namespace of the type, so it must stay beside
// LayerNumberCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const LayerNumberCase& c, std::ostream* os) { *os << c.attribute; }

class OxsLoaderFoliageNumberTest : public OxsLoaderFoliageTest,
                                   public ::testing::WithParamInterface<LayerNumberCase> {};

TEST_P(OxsLoaderFoliageNumberTest, OutOfRangeNumbersAreRefusedWithTheirName)
{
    const LayerNumberCase& c = GetParam();
    RecordingLogSink log;
    // True when the case itself sets cellSize. The default is then left out, since XML does not
    // allow the same attribute twice in one element.
    const bool ownCellSize = std::string(c.attribute).rfind("cellSize", 0) == 0;
    TerrainTransformGroup* land =
        loadTerrain(std::string("<FoliageLayer name=\"grass\" material=\"leaf\" densityMapId=\"5\" ") +
                    (ownCellSize ? "" : "cellSize=\"8\" ") +
                    "numDensityMapChannels=\"3\" growthNumStates=\"3\" " + c.attribute + "/>");
    ASSERT_NE(land, nullptr) << log.text();
    auto* grass = child<FoliageTransformGroup>(land, "grass");
    // A refused number costs the layer its cells but not its node, so the group must exist in
    // every case.
    ASSERT_NE(grass, nullptr);
    EXPECT_EQ(grass->getBlocksPerCell(), c.blocksPerCell) << c.attribute;
    EXPECT_EQ(!grass->getLevels().empty(), c.hasCells) << c.attribute;
    // The comparison is exact on purpose. A nan that slipped through would fail it, because nan is
    // not equal to itself.
    EXPECT_EQ(grass->getGrowthStateTime(), c.growthStateTime) << c.attribute;
    if (c.line != nullptr) {
        EXPECT_TRUE(log.contains(c.line)) << log.text();
    } else {
        // An accepted number must be silent, so the log is searched for the start of each kind of
        // refusal and not for one particular line.
        for (const char* refusal : {"Error: layer attribute", "Error: foliage", "Error: terrain detail"})
            EXPECT_FALSE(log.contains(refusal)) << log.text();
    }
}

// The limit of 73 is tested from both sides: 8 times 9.2 is 73.6, cut to 73 and accepted, while 8
// times 9.25 is 74 and refused. A growth time of 3e38 still fits a float, but 1e39 becomes
// infinite. A value that is not finite leaves the earlier one in force, so a density of nan keeps
// 2 and its 16 spots.
INSTANTIATE_TEST_SUITE_P(
    Extremes, OxsLoaderFoliageNumberTest,
    ::testing::Values(
        LayerNumberCase{"growthStateTime=\"500\"", 16, true, 500.0f, nullptr},
        LayerNumberCase{"growthStateTime=\"3e38\"", 16, true, 3e38f, nullptr},
        LayerNumberCase{"growthStateTime=\"nan\"", 16, true, 0.0f,
                        "Error: layer attribute growthStateTime=\"nan\" is not a finite number, 0 is kept\n"},
        LayerNumberCase{"growthStateTime=\"inf\"", 16, true, 0.0f,
                        "Error: layer attribute growthStateTime=\"inf\" is not a finite number, 0 is kept\n"},
        LayerNumberCase{"growthStateTime=\"1e39\"", 16, true, 0.0f,
                        "Error: layer attribute growthStateTime=\"1e39\" is not a finite number, 0 is kept\n"},
        LayerNumberCase{"numBlocksPerUnit=\"nan\"", 16, true, 0.0f,
                        "Error: layer attribute numBlocksPerUnit=\"nan\" is not a finite number, 2 is kept\n"},
        LayerNumberCase{"numBlocksPerUnit=\"1e30\"", 0, false, 0.0f,
                        "Error: foliage grass: numBlocksPerUnit 1e+30 gives 8e+30 plant spots per cell side, 1 to 73 "
                        "are possible\n"},
        LayerNumberCase{"numBlocksPerUnit=\"2147483647\"", 0, false, 0.0f,
                        "Error: foliage grass: numBlocksPerUnit 2.14748e+09 gives 1.71799e+10 plant spots per cell "
                        "side, 1 to 73 are possible\n"},
        LayerNumberCase{"numBlocksPerUnit=\"1e-30\"", 0, false, 0.0f,
                        "Error: foliage grass: numBlocksPerUnit 1e-30 gives 8e-30 plant spots per cell side, 1 to 73 "
                        "are possible\n"},
        LayerNumberCase{"numBlocksPerUnit=\"9.2\"", 73, true, 0.0f, nullptr},
        LayerNumberCase{"numBlocksPerUnit=\"9.25\"", 0, false, 0.0f,
                        "Error: foliage grass: numBlocksPerUnit 9.25 gives 74 plant spots per cell side, 1 to 73 are "
                        "possible\n"},
        LayerNumberCase{"cellSize=\"2147483647\"", 0, false, 0.0f,
                        "Error: terrain detail grass: a cell size of 2.14748e+09 gives 0 cells a side, at least 2 are "
                        "needed\n"},
        // Beyond the int range the number saturates rather than wrapping.
        LayerNumberCase{"cellSize=\"99999999999\"", 0, false, 0.0f,
                        "Error: terrain detail grass: a cell size of 2.14748e+09 gives 0 cells a side, at least 2 are "
                        "needed\n"}));

// The first four layers each lack one thing: a name, a material, a density map, and a material
// that exists in the list. The last one is complete and shows that the skipped layers do not stop
// the ones after them.
TEST_F(OxsLoaderFoliageTest, LayersWithoutNameMaterialOrDensityMapAreSkipped)
{
    TerrainTransformGroup* land = loadTerrain("<FoliageLayer material=\"leaf\" densityMapId=\"5\"/>"
                                              "<FoliageLayer name=\"a\" densityMapId=\"5\"/>"
                                              "<FoliageLayer name=\"b\" material=\"leaf\"/>"
                                              "<DetailLayer name=\"c\" material=\"missing\" densityMapId=\"5\"/>"
                                              "<DetailLayer name=\"d\" material=\"leaf\" densityMapId=\"5\"/>");
    ASSERT_NE(land, nullptr);
    // The layer without a name cannot be looked up by name, so the groups are counted by their
    // kind bit. The plain base Layer adds nothing to this count.
    int layers = 0;
    for (Node* node : land->getChildren())
        layers += (node->getKindBits() & EntityKind::TERRAIN_DETAIL_TRANSFORM_GROUP) ? 1 : 0;
    EXPECT_EQ(layers, 1);
    EXPECT_NE(child<TerrainDetailTransformGroup>(land, "d"), nullptr);
}

TEST_F(OxsLoaderFoliageTest, SubLayersShareTheMultiLayersMapAndPool)
{
    // The second multi-layer leaves out numTypeIndexChannels, and its sub-layer must not be built
    // even though the sub-layer itself names a material.
    TerrainTransformGroup* land = loadTerrain(
        "<FoliageMultiLayer densityMapId=\"5\" numChannels=\"4\" numTypeIndexChannels=\"1\" useVertexBufferPool=\"true\">"
        "<FoliageSubLayer name=\"small\" material=\"leaf\" cellSize=\"8\" numBlocksPerUnit=\"1\" "
        "densityMapChannelOffset=\"1\" densityMapTypeIndex=\"1\"/>"
        "<FoliageSubLayer name=\"large\" material=\"leaf\" cellSize=\"8\" numBlocksPerUnit=\"2\" "
        "densityMapChannelOffset=\"2\"/>"
        "</FoliageMultiLayer>"
        "<FoliageMultiLayer densityMapId=\"5\" numChannels=\"4\">"
        "<FoliageSubLayer name=\"orphan\" material=\"leaf\"/></FoliageMultiLayer>");
    ASSERT_NE(land, nullptr);
    auto* small = child<FoliageTransformGroup>(land, "small");
    auto* large = child<FoliageTransformGroup>(land, "large");
    ASSERT_NE(small, nullptr);
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(child<FoliageTransformGroup>(land, "orphan"), nullptr) << "numTypeIndexChannels is required";
    ASSERT_NE(small->getDensityMap(), nullptr);
    EXPECT_EQ(small->getDensityMap(), large->getDensityMap());
    EXPECT_EQ(small->getDensityMap()->getTypeIndexBits(), 1);
    EXPECT_EQ(small->getDensityMapTypeIndex(), 1);
    ASSERT_NE(small->getVertexBufferPool(), nullptr);
    EXPECT_EQ(small->getVertexBufferPool(), large->getVertexBufferPool());
    // The shared buffer has to hold the densest cell of any sub-layer. At 1 unit per pixel the
    // small layer needs 8 by 8 spots and the large one 8 times 2, so 16 by 16.
    EXPECT_EQ(small->getVertexBufferPool()->getBufferSize(), 16u * 16u * FoliageCellGeometry::BYTES_PER_SPOT);
    // The loader let go of its map: the two groups hold it.
    EXPECT_EQ(small->getDensityMap()->getRefCount(), 2);
}

} // namespace
