// Games whose shader compiler misbehaves: programs that crash the compiler
// (a real compiler on inputs that fault it, and a worker that faults on
// marked programs) fail alone with a log line naming their file, and the
// game runs on to a normal exit; a worker that lies about a program's
// parameters fails that program; a compiler that stalls, stops or cannot
// start costs the game a few seconds once, and every program still compiles.
#include "GameRun.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <sys/stat.h>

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

std::string customShader(const std::string& code)
{
    return "<?xml version=\"1.0\"?>\n<CustomShader>\n  <LodLevel startDistance=\"0\">\n    <CodeInjections>\n"
           "      <CodeInjection position=\"albedo\"><![CDATA[" + code + "]]></CodeInjection>\n"
           "    </CodeInjections>\n  </LodLevel>\n</CustomShader>\n";
}

const char* const GOOD_FONT_PROGRAM = R"(uniform sampler2D glyphs : TEXUNIT0;
float4 main_fp(float4 color : COLOR0, float2 uv : TEXCOORD0) : COLOR
{
    return tex2D(glyphs, uv) * color;
}
)";

// A game of the two quads that counts its frames and ends after `frames`.
void writeGame(GameRun& game, int frames)
{
    game.writeGameXml(false, true);
    game.writeGameFile("scenes/test.oxs", SCENE);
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
    if frames == )" + std::to_string(frames) + R"( then testLog("frames drawn: )" + std::to_string(frames) +
                                                 R"("); requestExit() end
end
)");
}

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// The log lines that start with prefix and hold every one of the words.
int countLines(const std::string& log, const std::string& prefix, const std::vector<std::string>& words = {})
{
    int count = 0;
    for (const std::string& line : linesOf(log)) {
        bool match = line.rfind(prefix, 0) == 0;
        for (const std::string& word : words)
            match = match && line.find(word) != std::string::npos;
        count += match ? 1 : 0;
    }
    return count;
}

struct FaultCase {
    const char* what;
    const char* worker; // in place of the game's cgc; null: the real one
    std::string customCode;
    std::string fontProgram;
};

} // namespace

TEST(ShaderCompilerFaultGameTest, ProgramsThatCrashTheCompilerFailAloneAndTheGameRunsOn)
{
    const FaultCase cases[] = {
        // The compiler's own crashes (or, once guarded, its refusals).
        {"the real compiler", nullptr,
         "float4 tb = albedo.wzyx; bool tc = albedo.x > 0.5; return tc ? albedo : word tb;",
         "float4 main_fp(float4 color : COLOR0, float2 uv : TEXCOORD0) : COLOR\n{\n"
         "    float4 a = float4(uv, 0, 1);\n    bool c = uv.x > 0.5;\n    return c ? a : word color;\n}\n"},
        {"a worker that surely faults", ORV_FAULTY_COMPILE_WORKER,
         "float crashTheCompiler = 0.5; albedo.x = albedo.x * crashTheCompiler;",
         "uniform sampler2D glyphs : TEXUNIT0;\n"
         "float4 main_fp(float4 color : COLOR0, float2 uv : TEXCOORD0) : COLOR\n{\n"
         "    float crashTheCompiler = 1;\n    return tex2D(glyphs, uv) * color * crashTheCompiler;\n}\n"},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.what);
        GameRun game;
        writeGame(game, 40);
        game.writeGameFile("shaders/stepped.xml", customShader(c.customCode));
        game.writeGameFile("shared/shader/font.cg", c.fontProgram);
        if (c.worker)
            game.replaceGameFileWith("cgc", c.worker);
        RunResult result = game.run({"-script", "scripts/test.lua"}, GameRun::HANG_SECONDS);
        ASSERT_EQ(0, result.exitCode) << result.output;
        const std::string log = game.readLog();
        EXPECT_NE(std::string::npos, log.find("frames drawn: 40")) << log;
        // Each failed program is named on one line: the font by its file, the
        // custom shader's by its file and key.
        EXPECT_EQ(1, countLines(log, "Failed to create fragment shader, ", {": shared/shader/font.cg"})) << log;
        EXPECT_GE(countLines(log, "Failed to create fragment shader, ", {": shaders/stepped.xml, shader ",
                                                                          "shader_cache/error_fs_"}),
                  1)
            << log;
        if (c.worker) {
            // The worker died on it; the statement it died on is the error.
            EXPECT_EQ(1, countLines(log, "Listing: (4) : error: the compiler faults on this statement: "
                                         "float crashTheCompiler = 1;"))
                << log;
        }
        // Reported when they failed, not again on each of the 40 frames.
        EXPECT_LE(countLines(log, "RenderDevice Error"), 2) << log;
    }
}

TEST(ShaderCompilerFaultGameTest, AWorkerThatLiesAboutAProgramsParametersFailsThatProgram)
{
    // Every local parameter of every reply at 0x7FFFFFF0: taken as it is,
    // the font's parameter block would be grown to two billion slots.
    GameRun game;
    writeGame(game, 10);
    game.writeGameFile("shared/shader/font.cg", GOOD_FONT_PROGRAM);
    game.replaceGameFileWith("cgc", ORV_LYING_COMPILE_WORKER);
    RunResult result = game.run({"-script", "scripts/test.lua"}, GameRun::HANG_SECONDS);
    ASSERT_EQ(0, result.exitCode) << result.output;
    const std::string log = game.readLog();
    EXPECT_NE(std::string::npos, log.find("frames drawn: 10")) << log;
    EXPECT_GE(countLines(log, "Failed to create vertex shader, the shader compiler failed on this program: ",
                         {"the compiler process sent '", "' at local parameter 2147483632, past the "}),
              1)
        << log;
}

struct StallGameCase {
    const char* what;
    const char* script; // the game's cgc, a shell script; null: see folder
    bool folder;        // cgc is a folder
};

TEST(ShaderCompilerFaultGameTest, ACompilerThatStallsStopsOrCannotStartCostsTheGameSecondsAndDrawsAll)
{
    // The same 40 frames with a working compiler first: the bound below is
    // twice that run's time (a busy machine may slow the next run as much
    // again) plus what stalls may cost (two stalls of fresh workers, 2.5 s
    // for the start and 2.5 s for the program each, before every request
    // goes to forked workers) and 8 s more. The old 30 s limit and waits
    // without end are far past it.
    double baseline = 0;
    {
        GameRun game;
        writeGame(game, 40);
        const auto start = std::chrono::steady_clock::now();
        RunResult result = game.run({"-script", "scripts/test.lua"}, GameRun::HANG_SECONDS);
        baseline = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ASSERT_EQ(0, result.exitCode) << result.output;
    }
    const double bound = 2 * baseline + 2 * (2.5 + 2.5) + 8.0;
    const StallGameCase cases[] = {
        {"reads requests and never answers", "#!/bin/sh\nexec cat >/dev/null\n", false},
        {"stops", "#!/bin/sh\nkill -STOP $$\n", false},
        {"is a text file that can be run", "these are no instructions\n", false},
        {"is a folder", nullptr, true},
        {"ends as it starts, as one missing a library does", "#!/bin/sh\nexit 127\n", false},
    };
    TempDir scripts;
    for (const StallGameCase& c : cases) {
        SCOPED_TRACE(c.what);
        GameRun game;
        writeGame(game, 40);
        game.removeGameFile("cgc");
        if (c.folder) {
            game.writeGameFile("cgc/inside.txt", "");
        } else {
            scripts.writeFile("cgc", c.script);
            chmod(scripts.file("cgc").c_str(), 0755);
            game.replaceGameFileWith("cgc", scripts.file("cgc"));
        }
        const auto start = std::chrono::steady_clock::now();
        RunResult result = game.run({"-script", "scripts/test.lua"}, GameRun::HANG_SECONDS);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ASSERT_EQ(0, result.exitCode) << result.output;
        EXPECT_LT(seconds, bound) << "with a working compiler: " << baseline << " s";
        const std::string log = game.readLog();
        EXPECT_NE(std::string::npos, log.find("frames drawn: 40")) << log;
        EXPECT_EQ(0, countLines(log, "Failed to create")) << log;
        EXPECT_EQ(0, countLines(log, "Error: no shader programs")) << log;
        EXPECT_EQ(1, countLines(log, "", {"shaders are compiled in child processes of the engine"})) << log;
    }
}
