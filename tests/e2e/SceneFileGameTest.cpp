// A test game that loads a small scene file from its script, links it below
// the renderer's root and looks through the file's camera: the screenshot
// shows the scene's quad in the middle and the clear colour around it.
#include "GameRun.h"
#include "Screenshot.h"


#include <gtest/gtest.h>

namespace {

// A 2 x 2 quad at the origin facing +z, lit head-on and by an ambient
// light, seen from 5 units away: it fills the middle of the view only.
const char* const SCENE = R"(<?xml version="1.0"?>
<oxS version="1.6" name="TestScene">
  <Materials>
    <Material name="red" diffuseColor="1 0 0" specularColor="0 0 0"/>
  </Materials>
  <Shapes>
    <IndexedTriangleSet name="quad" shapeId="1">
      <Vertices count="4" normal="true">
        <v p="-1 -1 0" n="0 0 1"/><v p="1 -1 0" n="0 0 1"/><v p="1 1 0" n="0 0 1"/><v p="-1 1 0" n="0 0 1"/>
      </Vertices>
      <Triangles count="2"><t vi="0 1 2"/><t vi="0 2 3"/></Triangles>
      <Subsets count="1"><Subset firstVertex="0" numVertices="4" firstIndex="0" numIndices="6"/></Subsets>
    </IndexedTriangleSet>
  </Shapes>
  <Scene>
    <Shape name="Quad" shapeId="1" materials="red"/>
    <Light name="Fill" type="ambient" diffuseColor="0.5 0.5 0.5"/>
    <Light name="Key" type="directional" diffuseColor="1 1 1"/>
    <Camera name="Eye" fov="55" nearClip="0.5" farClip="100" translation="0 0 5"/>
  </Scene>
</oxS>
)";

// The pixel at fractions of the width and height (y from the top).
const uint8_t* pixelAt(const Screenshot& shot, float x, float y)
{
    return shot.pixel(int(x * (shot.info.width - 1)), int(y * (shot.info.height - 1)));
}

} // namespace

TEST(SceneFileGameTest, LoadedSceneIsDrawnThroughItsCamera)
{
    GameRun game;
    game.writeGameXml(false, true);
    game.writeGameFile("scenes/test.oxs", SCENE);
    const std::string shot = game.profileRoot() + "scene.png";
    game.writeGameFile("scripts/test.lua", R"(
local frames = 0
function init()
    local scene = loadOXSFile("scenes/test.oxs")
    testLog("scene loaded: " .. tostring(scene ~= 0))
    link(getRootNode(), scene)
    setCamera(getChild(scene, "Eye"))
    testLog("camera set: " .. tostring(getCamera() == getChild(scene, "Eye")))
end
function update()
    frames = frames + 1
    if frames == 10 then saveScreenshot(")" + shot + R"("); requestExit() end
end
)");
    RunResult result = game.run({"-script", "scripts/test.lua"});
    ASSERT_EQ(0, result.exitCode) << result.output;
    const std::string log = game.readLog();
    EXPECT_NE(std::string::npos, log.find("scene loaded: true")) << log;
    EXPECT_NE(std::string::npos, log.find("camera set: true")) << log;

    Screenshot screen;
    ASSERT_TRUE(screen.load(shot)) << result.output;
    const uint8_t* centre = pixelAt(screen, 0.5f, 0.5f);
    EXPECT_GT(int(centre[0]), 100) << "the quad is red";
    EXPECT_LT(int(centre[1]), 40);
    EXPECT_LT(int(centre[2]), 40);
    for (float corner : {0.02f, 0.98f}) {
        const uint8_t* clear = pixelAt(screen, corner, corner);
        EXPECT_LT(int(clear[0]) + clear[1] + clear[2], 30) << "around the quad the clear colour shows";
    }
}
