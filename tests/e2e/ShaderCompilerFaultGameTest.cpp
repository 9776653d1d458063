// A game whose custom shader and font program crash the shader compiler:
// each fails its own program with a log line naming its file, and the game
// runs on to a normal exit. The game's cgc is a worker that faults on every
// program naming `crashTheCompiler` (the compiler's known crashes are all
// guarded against, so a real one cannot be counted on).
#include "GameRun.h"

#include <gtest/gtest.h>

namespace {

const char* const SCENE = R"(<?xml version="1.0"?>
<oxS version="1.6" name="TestScene">
  <Files>
    <File fileId="1" filename="shaders/stepped.xml" relativePath="false"/>
  </Files>
  <Materials>
    <Material name="red" diffuseColor="1 0 0" specularColor="0 0 0"/>
    <Material name="odd" diffuseColor="0 1 0" specularColor="0 0 0" customShaderId="1"/>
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
    <Shape name="Left" shapeId="1" materials="red" translation="-1.5 0 0"/>
    <Shape name="Right" shapeId="1" materials="odd" translation="1.5 0 0"/>
    <Light name="Fill" type="ambient" diffuseColor="0.5 0.5 0.5"/>
    <Light name="Key" type="directional" diffuseColor="1 1 1"/>
    <Camera name="Eye" fov="55" nearClip="0.5" farClip="100" translation="0 0 6"/>
  </Scene>
</oxS>
)";

const char* const CUSTOM_SHADER = R"(<?xml version="1.0"?>
<CustomShader>
  <LodLevel startDistance="0">
    <CodeInjections>
      <CodeInjection position="albedo"><![CDATA[float crashTheCompiler = 0.5; albedo.x = albedo.x * crashTheCompiler;]]></CodeInjection>
    </CodeInjections>
  </LodLevel>
</CustomShader>
)";

const char* const FONT_PROGRAM = R"(uniform sampler2D glyphs : TEXUNIT0;
float4 main_fp(float4 color : COLOR0, float2 uv : TEXCOORD0) : COLOR
{
    float crashTheCompiler = 1;
    return tex2D(glyphs, uv) * color * crashTheCompiler;
}
)";

} // namespace

TEST(ShaderCompilerFaultGameTest, ProgramsThatCrashTheCompilerFailAloneAndTheGameRunsOn)
{
    GameRun game;
    game.writeGameXml(false, true);
    game.writeGameFile("scenes/test.oxs", SCENE);
    game.writeGameFile("shaders/stepped.xml", CUSTOM_SHADER);
    game.writeGameFile("shared/shader/font.cg", FONT_PROGRAM);
    game.replaceGameFileWith("cgc", ORV_FAULTY_COMPILE_WORKER);
    game.writeGameFile("scripts/test.lua", R"(
local frames = 0
function init()
    local scene = loadOXSFile("scenes/test.oxs")
    link(getRootNode(), scene)
    setCamera(getChild(scene, "Eye"))
end
function update()
    frames = frames + 1
    renderText(0.1, 0.5, 0.05, false, "text")
    if frames == 10 then testLog("frames drawn: 10"); requestExit() end
end
)");
    RunResult result = game.run({"-script", "scripts/test.lua"}, 60.0);
    ASSERT_EQ(0, result.exitCode) << result.output;
    const std::string log = game.readLog();
    EXPECT_NE(std::string::npos, log.find("frames drawn: 10")) << log;
    EXPECT_NE(std::string::npos,
              log.find("Failed to create fragment shader, the shader compiler failed on this program: "
                       "shared/shader/font.cg ("))
        << log;
    // The custom shader's program is named by the report that holds its
    // preprocessed source.
    const size_t custom = log.find("the shader compiler failed on this program: " + game.profileFolder() +
                                   "shader_cache/error_fs_");
    EXPECT_NE(std::string::npos, custom) << log;
}
