// The detail and foliage group methods and the foliage constructor from
// Lua: density reads and edits with their modes and results, refused
// arguments, growth state and view distance, and the builder's checks.
#include "WindowBindingFixture.h"

#include "base/io/ResourceLoader.h"
#include "base/io/ResourceManager.h"
#include "render/Material.h"
#include "render/MaterialDesc.h"
#include "render/MaterialManager.h"
#include "script/bindings/FoliageConstructor.h"
#include "support/RecordingLogSink.h"
#include "support/TestImageUtil.h"
#include "terrain/DensityMap.h"
#include "terrain/TerrainDesc.h"
#include "scenegraph/TransformGroup.h"
#include "terrain/TerrainTransformGroup.h"
#include "terrain/detail/TerrainDetailTransformGroup.h"
#include "terrain/foliage/FoliageTransformGroup.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

namespace {

// Builds a flat terrain with two groups that use the same density image: a foliage group, grass,
// that starts at bit 0 and a detail group, moss, that starts at bit 1. The tests paste the group
// ids into Lua calls, read the results from Lua globals and compare them with the known pattern of
// the image or with the native groups.
class FoliageScriptFunctionsTest : public WindowBindingFixture {
protected:
    void SetUp() override
    {
        WindowBindingFixture::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so this one has to
        // stop by itself.
        if (HasFatalFailure())
            return;
        // The loader has to be known before the groups below are built from field.png.
        ResourceManager::getInstance().registerLoader(
            DensityMap::RESOURCE_TYPE,
            new GenericResourceDescLoader<DensityMap, DensityMapDesc>(DensityMap::RESOURCE_TYPE));

        TerrainDesc desc;
        desc.heightMap = data_.file("h.png");
        // 33 height samples at 1 unit per pixel span 32 units, so the terrain reaches from -16 to
        // 16. The density image has 32 texels a side, which makes one texel one unit, with world x
        // = -16 at texel 0.
        ASSERT_TRUE(TestImageUtil::writeSquarePng(desc.heightMap, 33, 1, [](int, int) { return uint8_t(0); }));
        ASSERT_TRUE(TestImageUtil::writeSquarePng(data_.file("t.png"), 2, 3, [](int, int) { return uint8_t(90); }));
        ASSERT_TRUE(TestImageUtil::writeSquarePng(data_.file("w.png"), 8, 1, [](int, int) { return uint8_t(255); }));
        // Bit 0 set on the left half, bit 1 everywhere.
        data_.writeFile("maps/.keep", "");
        // A texel holds 3 where x < 16 and 2 elsewhere.
        ASSERT_TRUE(TestImageUtil::writeSquarePng(data_.file("maps/field.png"), 32, 1, [](int x, int) { return uint8_t(2 | (x < 16)); }));
        TerrainLayerDesc layer;
        layer.name = "ground";
        layer.detailMap = data_.file("t.png");
        layer.weightMap = data_.file("w.png");
        desc.layers.push_back(layer);
        desc.unitsPerPixel = 1.0f;
        desc.lodTextureSize = 16;
        terrain_ = std::make_unique<TerrainTransformGroup>("Island", desc);
        ASSERT_GT(terrain_->getNumOfChildren(), 0u);

        MaterialDesc materialDesc;
        material_ = MaterialManager::getInstance().getMaterial(materialDesc);
        layerDesc_.setMaterial(material_);
        layerDesc_.setDensityMapFileName(data_.file("maps/field.png"));
        layerDesc_.cellSize = 8.0f;
        layerDesc_.numDensityMapChannels = 3; // availability, then a 2-bit state
        layerDesc_.growthNumStates = 2;
        layerDesc_.growthStateTime = 1000.0f;
        layerDesc_.separateAvailabilityChannel = true;
        // The terrain takes both groups as children, so foliage_ and detail_ are valid only as
        // long as it lives.
        foliage_ = new FoliageTransformGroup("grass", terrain_.get(), layerDesc_);
        terrain_->addChild(foliage_);
        // The record is changed and used again, so the foliage group has to be built before this
        // point. With an offset of 1, channel 0 of the detail group is bit 1 of the image.
        layerDesc_.growthNumStates = 0;
        layerDesc_.densityMapChannelOffset = 1;
        layerDesc_.numDensityMapChannels = 1;
        detail_ = new TerrainDetailTransformGroup("moss", terrain_.get(), layerDesc_, true);
        terrain_->addChild(detail_);
    }
    void TearDown() override
    {
        // The groups go with the terrain before the material they were built with is released.
        terrain_.reset();
        layerDesc_.setDefaults();
        MaterialManager::getInstance().releaseMaterial(material_);
        WindowBindingFixture::TearDown();
    }
    std::string id(const TransformGroup* node) const { return std::to_string(node->getId()); }

    std::unique_ptr<TerrainTransformGroup> terrain_;
    Material* material_ = nullptr;
    FoliageLayerDesc layerDesc_;
    FoliageTransformGroup* foliage_ = nullptr;     // below the terrain
    TerrainDetailTransformGroup* detail_ = nullptr; // below the terrain
};

TEST_F(FoliageScriptFunctionsTest, DensityReadsAndEditsInWorldUnits)
{
    const std::string g = id(foliage_);
    // World [-16, 0) x [-16, -8): texels 0..15 x 0..7, all with bit 0 set.
    runOk("sum, count = getDensityParallelogram(" + g + ", -16, -16, 15.4, 0, 0, 7.4, 0, 1)\n"
          "region = getDensityRegion(" + g + ", 0, 0, 32, 32, 0, 2)\n"
          "world = getDensityRegionWorld(" + g + ", -16, -16, 16, 32, 1, 1)\n"
          "old, written = setDensityParallelogram(" + g + ", -16, -16, 3.4, 0, 0, 3.4, 0, 1, 0)\n"
          "after = getDensityRegion(" + g + ", 0, 0, 4, 4, 0, 1)\n"
          "name = getDensityMapFileName(" + g + ")\n");
    // Both sides end inside a texel: -16 + 15.4 = -0.6 lies in texel 15 and -16 + 7.4 = -8.6 in
    // texel 7. That covers 16 * 8 = 128 texels, and since bit 0 is set in each, the sum equals the
    // count.
    EXPECT_EQ(number("sum"), 128.0);
    EXPECT_EQ(number("count"), 128.0);
    // This call takes texel coordinates and reads two channels, so the left half adds 3 per texel
    // and the right half 2: 1536 + 1024 = 2560.
    EXPECT_EQ(number("region"), 16 * 32 * 3 + 16 * 32 * 2.0);
    EXPECT_EQ(number("world"), 16 * 32.0);
    // The edit returns the sum from before it and the number of texels covered, here 4 * 4. The
    // read that follows finds 0.
    EXPECT_EQ(number("old"), 16.0);
    EXPECT_EQ(typeOf("old"), "number");
    EXPECT_EQ(number("written"), 16.0);
    EXPECT_EQ(number("after"), 0.0);
    // Only the file name comes back, without the folder that the group was given.
    EXPECT_EQ(text("name"), "field.png");

    // The detail group reads bit 1 only (its offset); its shift is its own.
    runOk("setDensityReturnValueShift(" + id(detail_) + ", 1)\n"
          "shifted = getDensityRegion(" + id(detail_) + ", 20, 0, 2, 1, 0, 1)\n");
    // Texels 20 and 21 both have bit 1 set, a sum of 2, and the shift by 1 doubles it to 4.
    EXPECT_EQ(number("shifted"), 4.0);
}

// A delete listener of a terrain asks the groups that were linked out from
// under it: they answer as they do once the terrain is gone (no world-space
// reads, a refused edit with its line), never from the dying terrain.
TEST_F(FoliageScriptFunctionsTest, AListenerOfTheDyingTerrainSeesItsGroupsWithoutIt)
{
    // Moves both groups out of the terrain, so they outlive its deletion. They go when keep does,
    // at the end of the test.
    TransformGroup keep("keep");
    keep.addChild(foliage_);
    keep.addChild(detail_);
    RecordingLogSink log;
    // The script deletes the terrain, so the unique_ptr has to give it up first, or it would be
    // deleted twice. The reset in TearDown then finds nothing to do.
    const std::string terrain = id(terrain_.release());
    // The edit in ask() clears 16 texels of bit 1 before the region is read, so the first call
    // sees 16 * 32 - 16 = 496. The order of the calls matters for these numbers.
    runOk("g, d, terrain = " + id(foliage_) + ", " + id(detail_) + ", " + terrain + "\n"
          "function ask()\n"
          "  local s, c = getDensityParallelogram(g, -16, -16, 15.4, 0, 0, 7.4, 0, 1)\n"
          "  local o, w = setDensityParallelogram(d, -16, -16, 3.4, 0, 0, 3.4, 0, 1, 0)\n"
          "  local r = getDensityRegionWorld(d, -16, -16, 16, 32, 0, 1)\n"
          "  local t = getDensityRegion(d, 20, 0, 2, 1, 0, 1)\n"
          "  return table.concat({s, c, o, w, r, t}, ' ')\n"
          "end\n"
          "before = ask()\n"
          "function terrainGone() heard = ask() end\n"
          "addDeleteListener(terrain, 'terrainGone')\n"
          "delete(terrain)\n"
          "after = ask()");
    // The texel read needs no terrain: the map still answers it.
    EXPECT_EQ(text("before"), "128 128 16 16 496 2");
    EXPECT_EQ(text("after"), "0 0 0 0 0 2");
    // What the listener hears equals what a call after the delete gives, so the link to the
    // terrain is already cut while the listener runs.
    EXPECT_EQ(text("heard"), text("after"));
    EXPECT_TRUE(log.contains("Error: detail layer 'moss' has lost its terrain; its density map is not edited in "
                             "world units\n"));
    EXPECT_EQ(foliage_->getTerrainNode(), nullptr);
}

TEST_F(FoliageScriptFunctionsTest, MaskedEditsNeedAMaskGroupAndBadNumbersAreRefused)
{
    const std::string g = id(foliage_);
    RecordingLogSink log;
    // Three refusals: a mask id that names no group, a NaN (0/0) and an infinity (1/0). Each gives
    // 0 for both results and lets the snippet go on.
    runOk("s1, c1 = setDensityMaskedParallelogram(" + g + ", -16, -16, 31, 0, 0, 31, 0, 1, 999999, 0, 1, 1)\n"
          "s2, c2 = setDensityParallelogram(" + g + ", 0/0, 0, 4, 0, 0, 4, 0, 1, 1)\n"
          "s3, c3 = getDensityParallelogram(" + g + ", 0, 1/0, 4, 0, 0, 4, 0, 1)\n");
    for (const char* name : {"s1", "c1", "s2", "c2", "s3", "c3"})
        EXPECT_EQ(number(name), 0.0) << name;
    // The message counts the arguments after the group id, so the first coordinate is argument 1.
    EXPECT_TRUE(log.contains("Lua: setDensityParallelogram: argument 1 is not a finite number"));
    EXPECT_TRUE(log.contains("Lua: getDensityParallelogram: argument 2 is not a finite number"));
    // The masked edit with the unknown mask spanned the whole map, so any write by it would show
    // here.
    EXPECT_EQ(foliage_->getDensityRegion(16, 0, 16, 32, 0, 1), 0) << "the right half is still without bit 0";

    // Mask: the detail group's bit 1, compared for equality with 1.
    runOk("setDensityMaskParams(" + g + ", \"equal\", 1)\n"
          "s4, c4 = setDensityMaskedParallelogram(" + g + ", 0, -16, 15.4, 0, 0, 31.4, 0, 1, " + id(detail_) +
          ", 0, 1, 1)\n");
    // The area covers texels 16 to 31 by 0 to 31. Bit 1 is set everywhere, so the mask lets all
    // 512 through, and bit 0 is now set on the right half too.
    EXPECT_EQ(number("c4"), 16 * 32.0);
    EXPECT_EQ(foliage_->getDensityRegion(16, 0, 16, 32, 0, 1), 16 * 32);
    // A mode that compares greater than 1 lets nothing through.
    runOk("setDensityMaskParams(" + g + ", \"greater\", 1)\n"
          "s5, c5 = setDensityMaskedParallelogram(" + g + ", 0, -16, 15.4, 0, 0, 31.4, 0, 1, " + id(detail_) +
          ", 0, 1, 0)\n");
    // A mask of one channel holds at most 1, so no texel is greater than 1.
    EXPECT_EQ(number("c5"), 0.0);

    // The mode numbers from the script are not the indices stored: new-type mode 2 gives index 0
    // and mode 3 gives -1, while compare mode 1 gives -1.
    runOk("setDensityNewTypeIndexMode(" + g + ", 2)\nsetDensityTypeIndexCompareMode(" + g + ", 1)\n");
    EXPECT_EQ(foliage_->getNewTypeIndex(), 0);
    EXPECT_EQ(foliage_->getCompareTypeIndex(), -1);
    runOk("setDensityNewTypeIndexMode(" + g + ", 3)\nsetDensityTypeIndexCompareMode(" + g + ", 0)\n");
    EXPECT_EQ(foliage_->getNewTypeIndex(), -1);
}

TEST_F(FoliageScriptFunctionsTest, SavedMapsAndGrowthStateFromLua)
{
    const std::string g = id(foliage_);
    const std::string map = data_.file("saved.png");
    const std::string state = data_.file("growth.xml");
    runOk("saveDensityMapToFile(" + g + ", \"" + map + "\")\n"
          "setGrowthStateTime(" + g + ", 250)\n"
          "t = getGrowthStateTime(" + g + ")\n"
          "d = getFoliageViewDistance(" + g + ")\n"
          "setEnableGrowth(" + g + ", false)\n"
          "saved = saveGrowthStateToFile(" + g + ", \"" + state + "\")\n"
          "loaded = loadGrowthStateFromFile(" + g + ", \"" + state + "\")\n"
          "missing = loadGrowthStateFromFile(" + g + ", \"" + data_.file("none.xml") + "\")\n");
    // The script asked for saved.png, but the map is written with the extension vkdm in its place.
    EXPECT_TRUE(std::ifstream(data_.file("saved.vkdm")).good());
    EXPECT_EQ(number("t"), 250.0);
    EXPECT_EQ(number("d"), 50.0);
    EXPECT_FALSE(foliage_->isGrowthEnabled());
    EXPECT_TRUE(boolean("saved"));
    EXPECT_TRUE(boolean("loaded"));
    // A file that does not exist gives false and does not stop the snippet.
    EXPECT_FALSE(boolean("missing"));
    // Methods of the foliage class are not the detail group's.
    run("x = getGrowthStateTime(" + id(detail_) + ")\n");
    EXPECT_EQ(typeOf("x"), "nil");
}

TEST_F(FoliageScriptFunctionsTest, TheFoliageConstructorChecksItsValues)
{
    RecordingLogSink log;
    // No material is set from the script, so finalize builds nothing and returns 0.
    runOk("f = FoliageConstructor.new()\n"
          "ok = f:setDensityMap(\"" + std::string(300, 'a') + "\")\n"
          "f:setPlantThreshold(0.25)\n"
          "f:setFoliageSize(1, 3, 0.5)\n"
          "f:setCellSize(48, 2)\n"
          "f:setCellSize(0, 2)\n"
          "f:setCellSize(-8, 2)\n"
          "id = f:finalize(\"grass2\", " + id(terrain_.get()) + ")\n");
    EXPECT_TRUE(boolean("ok"));
    EXPECT_EQ(number("id"), 0.0);
    size_t errors = 0;
    // The messages are counted one by one, since 48, 0 and -8 must each log the same line.
    for (const std::string& piece : log.pieces())
        errors += piece == "Error: Foliage::setCellSize: cell size must be power of 2\n";
    EXPECT_EQ(errors, 3u);
    EXPECT_TRUE(log.contains("foliage::finalize: not all parameters set!\n"));

    // The record a script fills, with a material given natively.
    FoliageConstructor builder;
    builder.setDensityMap(std::string(300, 'b'));
    // A name that is too long is cut to 255 characters. The call still reported success for the
    // 300 characters given from Lua above.
    EXPECT_EQ(builder.desc_.densityMapFileName.size(), 255u);
    // A refused size still changes the record: 48 is replaced by 64, the next power of 2. A caller
    // that ignores the false goes on with 64.
    EXPECT_FALSE(builder.setCellSize(48, 2.0f));
    EXPECT_FLOAT_EQ(builder.desc_.cellSize, 64.0f);
    EXPECT_TRUE(builder.setCellSize(8, 0.5f));
    builder.setDensityMap(data_.file("maps/field.png"));
    builder.desc_.setMaterial(material_);
    // The id belongs to a living group, but finalize needs a terrain and returns 0.
    EXPECT_EQ(builder.finalize("planted", foliage_->getId()), 0) << "not a terrain";
    const int planted = builder.finalize("planted", terrain_->getId());
    ASSERT_NE(planted, 0);
    // The new group is hung below the terrain by finalize, so it is found there by name and goes
    // with the terrain.
    Node* group = terrain_->findChild("planted");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->getId(), planted);
    EXPECT_FLOAT_EQ(static_cast<FoliageTransformGroup*>(group)->getCellWorldSize(), 8.0f);
    EXPECT_FLOAT_EQ(builder.desc_.cellSize, 8.0f) << "restored after the build";
    // The builder lives until the end of the test, so it lets go of the material that TearDown
    // releases.
    builder.desc_.setMaterial(nullptr);
}

} // namespace
