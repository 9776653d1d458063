// A test game on a terrain scene file with a density map, a detail layer and
// a foliage layer: the real engine draws plants near the camera and none
// past the layer's view distance, and a density edit from the script clears
// the edited ground in the next frames, uncovering the detail layer (moss)
// where its own channel is set. No light shines but a green ambient colour
// and the terrain's own texture is black, so plant pixels are the bright
// green ones and moss pixels (a darker material) the dim green ones.
// The moss lies a little above the ground, as detail layers are laid out in
// the demo: a layer in the terrain's own plane would tie with it in the
// depth test, and opaque draws are ordered by their shaders' addresses, so
// the black terrain would hide the moss in some runs and not in others.
#include "GameRun.h"
#include "Screenshot.h"

#include "support/TestImageUtil.h"

#include <gtest/gtest.h>


namespace {

const char* const SCENE = R"(<?xml version="1.0"?>
<oxS version="1.6" name="FoliageScene">
  <Files>
    <File fileId="1" filename="height.png"/>
    <File fileId="2" filename="black.png"/>
    <File fileId="3" filename="weight.png"/>
    <File fileId="4" filename="density.png"/>
    <File fileId="5" filename="shared/materials/detailLayer.xml" relativePath="false"/>
  </Files>
  <Materials>
    <Material name="plant" diffuseColor="1 1 1" specularColor="0 0 0"/>
    <Material name="moss" diffuseColor="0.4 0.4 0.4" specularColor="0 0 0" customShaderId="5"/>
  </Materials>
  <Scene>
    <TerrainTransformGroup name="land" heightMapId="1" unitsPerPixel="1" heightScale="10" lodTextureSize="32">
      <Layers>
        <Layer name="ground" detailMapId="2" weightMapId="3" unitSize="4"/>
        <FoliageLayer name="grass" material="plant" densityMapId="4" numDensityMapChannels="2" cellSize="8"
                      viewDistance="20" numBlocksPerUnit="0.5"/>
        <DetailLayer name="moss" material="moss" densityMapId="4" densityMapChannelOffset="1" cellSize="8"
                     densityMapShaderName="densityMap" viewDistance="30" terrainOffset="0.02"/>
      </Layers>
    </TerrainTransformGroup>
    <Camera name="Eye" fov="55" nearClip="0.25" farClip="500" translation="0 6 0" rotation="-30 0 0"/>
  </Scene>
</oxS>
)";

// Pixels of pure green in [low, high] in a rectangle of view fractions.
int greens(const Screenshot& shot, float x0, float y0, float x1, float y1, int low, int high)
{
    return shot.count(x0, y0, x1, y1, [&](const uint8_t* p) {
        return p[1] >= low && p[1] <= high && p[0] < 60 && p[2] < 60;
    });
}
// Plants: the full ambient green.
int green(const Screenshot& shot, float x0, float y0, float x1, float y1)
{
    return greens(shot, x0, y0, x1, y1, 200, 255);
}
// Moss: 0.4 of it.
int moss(const Screenshot& shot, float x0, float y0, float x1, float y1)
{
    return greens(shot, x0, y0, x1, y1, 70, 140);
}

} // namespace

TEST(FoliageGameTest, PlantsGrowNearTheCameraAndAScriptEditClearsThem)
{
    GameRun game;
    game.writeGameXml(false, true);
    game.writeGameFile("scenes/foliage.oxs", SCENE);
    const std::string scenes = game.gameFolder() + "scenes/";
    // 129 x 129 flat heights: the ground reaches 64 units on every side.
    ASSERT_TRUE(TestImageUtil::writeSquarePng(scenes + "height.png", 129, 1, [](int, int) { return uint8_t(0); }));
    ASSERT_TRUE(TestImageUtil::writeSquarePng(scenes + "black.png", 2, 3, [](int, int) { return uint8_t(0); }));
    ASSERT_TRUE(TestImageUtil::writeSquarePng(scenes + "weight.png", 8, 1, [](int, int) { return uint8_t(255); }));
    // Bit 0 everywhere (plants); bit 1, the detail layer's, left of x = 0
    // from near to far.
    ASSERT_TRUE(TestImageUtil::writeSquarePng(scenes + "density.png", 128, 1,
                                              [](int x, int) { return uint8_t(x < 64 ? 3 : 1); }));
    const std::string before = game.profileRoot() + "before.png";
    const std::string after = game.profileRoot() + "after.png";
    game.writeGameFile("scripts/test.lua", R"(
local frames = 0
local grass = 0
function init()
    local scene = loadOXSFile("scenes/foliage.oxs")
    link(getRootNode(), scene)
    setCamera(getChild(scene, "Eye"))
    setAmbientColor(0, 1, 0)
    local land = getChild(scene, "land")
    grass = getChild(land, "grass")
    testLog("grass: " .. getClassName(grass) .. " " .. getFoliageViewDistance(grass))
    testLog("moss: " .. getClassName(getChild(land, "moss")))
end
function update()
    frames = frames + 1
    if frames == 10 then
        saveScreenshot(")" + before + R"(")
        -- The ground left of and in front of the camera: 31 x 31 texels.
        local sum, count = setDensityParallelogram(grass, -30, -30, 30, 0, 0, 30, 0, 1, 0)
        testLog("cleared: " .. sum .. " " .. count)
    end
    if frames == 13 then saveScreenshot(")" + after + R"("); requestExit() end
end
)");
    RunResult result = game.run({"-script", "scripts/test.lua"}, GameRun::HANG_SECONDS);
    ASSERT_EQ(0, result.exitCode) << result.output;
    const std::string log = game.readLog();
    EXPECT_NE(std::string::npos, log.find("grass: FoliageTransformGroup 20")) << log;
    EXPECT_NE(std::string::npos, log.find("moss: TerrainDetailTransformGroup")) << log;
    EXPECT_NE(std::string::npos, log.find("cleared: 961 961")) << log;

    Screenshot first, second;
    ASSERT_TRUE(first.load(before)) << result.output;
    ASSERT_TRUE(second.load(after)) << result.output;
    const int pixels = first.info.width * first.info.height;
    EXPECT_GT(green(first, 0.0f, 0.5f, 1.0f, 1.0f), pixels / 8) << "plants fill the near half of the view";
    EXPECT_EQ(green(first, 0.0f, 0.0f, 1.0f, 0.08f), 0) << "nothing grows past the view distance";
    EXPECT_GT(green(first, 0.0f, 0.7f, 0.25f, 1.0f), 200);
    EXPECT_EQ(green(second, 0.0f, 0.7f, 0.2f, 1.0f), 0) << "the edited ground is bare";
    EXPECT_GT(green(second, 0.7f, 0.7f, 1.0f, 1.0f), 200) << "the rest keeps its plants";
    EXPECT_GT(moss(second, 0.0f, 0.7f, 0.2f, 1.0f), 200) << "the bare ground on the left shows the moss";
    EXPECT_EQ(moss(second, 0.8f, 0.7f, 1.0f, 1.0f), 0) << "no moss right of x = 0";
    // The top rows see the ground from about 40 units on, past the moss's
    // 30 units and the half diagonal of its cells.
    EXPECT_EQ(moss(first, 0.0f, 0.0f, 1.0f, 0.1f), 0) << "no moss past its view distance";
    EXPECT_EQ(moss(second, 0.0f, 0.0f, 1.0f, 0.1f), 0);
}
