// GPU programs on the device: Cg compiled to ARB programs and stored ARB
// text loaded with its parameter table, probed by pixels that depend on the
// parameters set by name, by index and through parameter blocks.
#include "render/GLArbShader.h"

#include "support/RecordingLogSink.h"
#include "support/RenderTestSupport.h"
#include "support/SuiteWindowFixture.h"
#include "render/GLFunctionTable.h"
#include "render/GLRenderDevice.h"
#include "render/IShaderParameters.h"
#include "render/ShaderDesc.h"

#include <gtest/gtest.h>

#include <GL/glext.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace rendertest;

namespace {

// Draws with small GPU programs into a 64 x 64 window and reads pixels back, so that a colour
// tells which constant reached which slot. A test describes a program with cgDesc or arbDesc, has
// create make and own it, binds it, sets its parameters and draws a full-screen quad. In the
// parameter calls the leading bool picks the fragment stage when true and the vertex stage when
// false. Other tests check refusals through a null program, the device's last error and the log.
// The profile table at the end needs no window.
const int SIDE = 64;
const float BLACK[4] = {0, 0, 0, 1};

// Copies local parameter 2 to the pixel, so the picture shows exactly what slot 2 holds and other
// slots have no effect on it.
const char* const FLAT_FRAGMENT = "!!ARBfp1.0\nMOV result.color, program.local[2];\nEND\n";

// The matrix stands on the left of mul, so each output component is the dot product of one matrix
// row with the position.
const char* const TRANSFORM_VERTEX_CG =
    "struct VOut { float4 pos : POSITION; float4 color : COLOR0; };\n"
    "VOut main_vp(float4 pos : POSITION, uniform float4x4 modelViewProj, uniform float4 tint)\n"
    "{\n"
    "    VOut o;\n"
    "    o.pos = mul(modelViewProj, pos);\n"
    "    o.color = tint;\n"
    "    return o;\n"
    "}\n";

// The parameter unused and the sampler glyphMap are declared but never read, which lets a test
// check what the parameter table leaves out.
const char* const SUM_FRAGMENT_CG =
    "float4 main_fp(float4 color : COLOR0, uniform float4 tint, uniform float4 unused,\n"
    "               uniform float4 arr[2], uniform sampler2D glyphMap : TEXUNIT0) : COLOR\n"
    "{\n"
    "    return tint + arr[0] + arr[1];\n"
    "}\n";

// Describes a Cg program for one stage. The entry name must match the function in the source,
// main_vp or main_fp. A keep value of 1 asks the device to keep the compiled text for
// getLastProgramString.
ShaderDesc cgDesc(const char* source, bool vertex, int keep = 0)
{
    ShaderDesc desc;
    desc.source = source;
    desc.kind = ShaderDesc::KIND_CG_SOURCE;
    std::strcpy(desc.entry, vertex ? "main_vp" : "main_fp");
    // The stage follows from which of the two levels is not zero. Vertex level 1 and fragment
    // level 3 map to the plain ARB profiles, as the profile table in the last test shows.
    desc.vertexLevel = vertex ? 1 : 0;
    desc.fragmentLevel = vertex ? 0 : 3;
    desc.keepProgramString = keep;
    return desc;
}

// Describes program text that needs no compiler, so no entry name is set. Passing null is allowed
// here; the refusal comes from the device.
ShaderDesc arbDesc(const char* text, bool vertex)
{
    ShaderDesc desc;
    desc.source = text;
    desc.kind = ShaderDesc::KIND_ARB_ASSEMBLY;
    desc.vertexLevel = vertex ? 1 : 0;
    desc.fragmentLevel = vertex ? 0 : 3;
    return desc;
}

// Scale by a quarter, then move by (0.5, 0.5): the full-screen quad lands in
// the upper right quadrant's middle, (0.25, 0.25)-(0.75, 0.75) in clip space.
Matrix4 quarterUpRight()
{
    Matrix4 m;
    m[0] = m[5] = m[10] = 0.25f;
    m[15] = 1.0f;
    // The matrix is stored by columns: elements 12 and 13 are the x and y of the last column, so
    // row 0 reads 0.25, 0, 0, 0.5.
    m[12] = m[13] = 0.5f;
    return m;
}

class GLArbShaderTest : public SuiteWindowFixture<SIDE, SIDE> {
protected:

    void SetUp() override
    {
        SuiteWindowFixture<SIDE, SIDE>::SetUp();
        // A failed assertion in the base SetUp only returns from that function, so without this
        // check the test setup would go on to use a window that may not be there.
        if (HasFatalFailure())
            return;
        d = window_->device();
        d->setViewport(0, 0, SIDE, SIDE);
        // With depth test and culling off the quad reaches the pixels whatever its depth or
        // winding.
        d->disableDepthTest();
        d->setCullMode(CULL_NONE);
        d->clear(CLEAR_COLOR, BLACK, 1.0f, 0);
    }
    // Programs go after the device has let them go.
    void TearDown() override
    {
        d->unsetVertexShader();
        d->unsetFragmentShader();
        programs_.clear();
    }

    // The fixture owns what it creates.
    IShaderObject* create(const ShaderDesc& desc)
    {
        // A refused request gives null, which is passed on to the test and not stored.
        IShaderObject* program = d->createShader(desc);
        if (program)
            programs_.emplace_back(program);
        return program;
    }
    void drawFullScreen()
    {
        std::vector<float> all = quad(-1, -1, 1, 1, 0);
        // White is what the quad shows when no fragment program is bound, so it tells the fixed
        // pipeline from a program's output.
        d->setUserPrimitiveColor(1, 1, 1, 1);
        d->drawUserPrimitives(all.data(), 0, nullptr, 0, PRIM_TRIANGLE_LIST, 6);
    }
    // The clip-space point (x, y) as a window pixel.
    static Rgb at(float x, float y) { return pixelAt(int((x + 1) * SIDE / 2), int((y + 1) * SIDE / 2)); }

    // Borrowed from window_, which keeps ownership.
    GLRenderDevice* d = nullptr;
    std::vector<std::unique_ptr<IShaderObject>> programs_;
};

TEST_F(GLArbShaderTest, StoredAssemblyTakesParametersByNameAndIndex)
{
    // An error is planted first, so the check after create can tell a code left alone from one
    // reset to RDE_NONE.
    d->setLastError(RDE_INVALID_SHADER_CODE);
    auto program = create(arbDesc(FLAT_FRAGMENT, false));
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(d->getLastError(), RDE_INVALID_SHADER_CODE); // stored text leaves the code alone
    EXPECT_TRUE(static_cast<GLArbShader*>(program)->isValid());
    // Assembly text brings no names of its own here; the table ties tint to slot 2, the one the
    // text reads.
    program->setParameterNames({{"tint", 2}});
    d->setFragmentShader(program);
    EXPECT_EQ(d->getFragmentShader(), program);

    const float green[4] = {0, 1, 0, 1};
    EXPECT_EQ(d->setShaderParameterByName(true, "tint", green), 2);
    drawFullScreen();
    EXPECT_RGB_NEAR(at(0, 0), 0, 255, 0, 1);

    const float blue[4] = {0, 0, 1, 1};
    d->setShaderParameter(true, 2, blue);
    const float red[4] = {1, 0, 0, 1};
    // Names are case-sensitive. The unknown "Tint" gives -1 and writes nothing, so the next
    // picture is still blue and not red.
    EXPECT_EQ(d->setShaderParameterByName(true, "Tint", red), -1);
    drawFullScreen();
    EXPECT_RGB_NEAR(at(0, 0), 0, 0, 255, 1);

    d->unsetFragmentShader();
    EXPECT_EQ(d->getFragmentShader(), nullptr);
    drawFullScreen();
    EXPECT_RGB_NEAR(at(0, 0), 255, 255, 255, 1);
}

TEST_F(GLArbShaderTest, RefusedAssemblyIsLoggedAndStillReturned)
{
    struct Case {
        bool vertex;
        const char* text;
        const char* prefix;
    };
    // Neither text can load: FOO is no instruction, and nothing is not declared. The prefixes stop
    // before the line number, and the driver's own message is not compared because its wording
    // varies.
    const Case cases[] = {
        {false, "!!ARBfp1.0\nFOO result.color;\nEND\n", "Failed to load ARB fragment program. Line "},
        {true, "!!ARBvp1.0\nMOV result.position, nothing;\nEND\n", "Failed to load ARB vertex program. Line "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix);
        RecordingLogSink log;
        // Unlike a failed Cg compile, which gives null, refused assembly yields an object whose
        // isValid is false.
        auto program = create(arbDesc(c.text, c.vertex));
        ASSERT_NE(program, nullptr);
        EXPECT_FALSE(static_cast<GLArbShader*>(program)->isValid());
        const std::string text = log.text();
        // rfind with position 0 looks at the start alone, so a result of 0 means the log begins
        // with the prefix.
        EXPECT_EQ(text.rfind(c.prefix, 0), 0u) << text;
        EXPECT_NE(text.find(":\n "), std::string::npos) << text;
        EXPECT_EQ(text.back(), '\n');
    }
}

TEST_F(GLArbShaderTest, CompiledVertexProgramReadsMatricesByRows)
{
    auto program = create(cgDesc(TRANSFORM_VERTEX_CG, true));
    ASSERT_NE(program, nullptr) << IRenderDevice::getErrorText(d->getLastError());
    EXPECT_EQ(d->getLastError(), RDE_NONE);
    EXPECT_EQ(static_cast<GLArbShader*>(program)->getTarget(), GLenum(GL_VERTEX_PROGRAM_ARB));
    d->setVertexShader(program);

    const float yellow[4] = {1, 1, 0, 1};
    EXPECT_GE(d->setShaderMatrixByName(false, "modelViewProj", quarterUpRight()), 0);
    EXPECT_GE(d->setShaderParameterByName(false, "tint", yellow), 0);
    drawFullScreen();
    // The quad now covers 0.25 to 0.75 on both axes. The first two points lie inside it, the other
    // three outside. A matrix loaded by columns would put the 0.5 moves into w and miss the upper
    // right.
    EXPECT_RGB_NEAR(at(0.5f, 0.5f), 255, 255, 0, 1);
    EXPECT_RGB_NEAR(at(0.7f, 0.3f), 255, 255, 0, 1);
    EXPECT_RGB_NEAR(at(0, 0), 0, 0, 0, 0);
    EXPECT_RGB_NEAR(at(-0.5f, -0.5f), 0, 0, 0, 0);
    EXPECT_RGB_NEAR(at(0.9f, 0.9f), 0, 0, 0, 0);

    // The same through a parameter block, moved to the lower left.
    d->clear(CLEAR_COLOR, BLACK, 1.0f, 0);
    std::unique_ptr<IShaderParameters> block(program->createShaderParameters());
    Matrix4 lowerLeft = quarterUpRight();
    lowerLeft[12] = lowerLeft[13] = -0.5f;
    const float cyan[4] = {0, 1, 1, 1};
    EXPECT_GE(block->setMatrixByName("modelViewProj", lowerLeft), 0);
    EXPECT_GE(block->setFloat4ByName("tint", cyan), 0);
    // The colour buffer was cleared before, so black at the upper right shows that the block's
    // matrix, covering -0.75 to -0.25, took the place of the one set directly.
    d->applyShaderParameters(false, block.get());
    drawFullScreen();
    EXPECT_RGB_NEAR(at(-0.5f, -0.5f), 0, 255, 255, 1);
    EXPECT_RGB_NEAR(at(0.5f, 0.5f), 0, 0, 0, 0);
}

TEST_F(GLArbShaderTest, CompiledFragmentProgramTakesArraysAndListsOnlyWhatItReads)
{
    auto program = create(cgDesc(SUM_FRAGMENT_CG, false));
    ASSERT_NE(program, nullptr) << IRenderDevice::getErrorText(d->getLastError());
    d->setFragmentShader(program);
    // Each constant fills a channel of its own: tint 0.2 red, arr[0] 0.4 green, arr[1] 0.6 blue.
    // Times 255 that gives 51, 102 and 153, so a lost or misplaced value shows up in its channel.
    const float tint[4] = {0.2f, 0, 0, 1};
    const float arr[8] = {0, 0.4f, 0, 0, 0, 0, 0.6f, 0};
    EXPECT_GE(d->setShaderParameterByName(true, "tint", tint), 0);
    // An array is set through the name of its first element, with the count in float4 units. The
    // result is the first slot, and the next element must sit right behind it.
    int first = d->setShaderParameterArrayByName(true, "arr[0]", arr, 2);
    ASSERT_GE(first, 0);
    EXPECT_EQ(d->getShaderParameterIndex(true, "arr[1]"), first + 1);
    drawFullScreen();
    EXPECT_RGB_NEAR(at(0, 0), 51, 102, 153, 1);

    // A sampler is listed by name, not given an index; a parameter the
    // program never reads is not in the table.
    EXPECT_EQ(program->getParameterIndex("unused"), -1);
    EXPECT_EQ(program->getParameterIndex("glyphMap"), -1);
    std::unique_ptr<IShaderParameters> block(program->createShaderParameters());
    std::vector<std::string> samplers;
    block->getTextureNames(samplers);
    EXPECT_EQ(samplers, std::vector<std::string>{"glyphMap"});
    std::vector<std::pair<std::string, int>> names;
    block->getParameterNames(names);
    EXPECT_EQ(names.size(), 3u); // tint, arr[0], arr[1]
}

TEST_F(GLArbShaderTest, AppliedBlocksWriteOnlyTheSlotsThatWereSet)
{
    auto program = create(arbDesc(FLAT_FRAGMENT, false));
    ASSERT_NE(program, nullptr);
    d->setFragmentShader(program);
    // Fills the first eight slots with a value the block never holds, so a slot the block leaves
    // alone can be recognised.
    const float sentinel[4] = {9, 9, 9, 9};
    for (int i = 0; i < 8; ++i)
        d->setShaderParameter(true, i, sentinel);
    std::unique_ptr<IShaderParameters> block(program->createShaderParameters());
    const float one[4] = {1, 2, 3, 4};
    // The block now holds slot 0 and, one matrix row each, slots 4 to 7.
    block->setFloat4(0, one);
    block->setMatrix(4, quarterUpRight()); // slots 1 to 3 stay unset
    d->applyShaderParameters(true, block.get());
    float read[4];
    // Read back from OpenGL itself, since a picture would show slot 2 alone.
    glExt.glGetProgramLocalParameterfvARB(GL_FRAGMENT_PROGRAM_ARB, 0, read);
    EXPECT_EQ(read[3], 4.0f);
    glExt.glGetProgramLocalParameterfvARB(GL_FRAGMENT_PROGRAM_ARB, 2, read);
    EXPECT_EQ(read[0], 9.0f);
    // Row 0 is 0.25, 0, 0, 0.5. Had the matrix been written by columns, the last component would
    // be 0.
    glExt.glGetProgramLocalParameterfvARB(GL_FRAGMENT_PROGRAM_ARB, 4, read); // row 0
    EXPECT_EQ(read[0], 0.25f);
    EXPECT_EQ(read[3], 0.5f);
}

// What the shader cache does: keep the compiled text and the parameter
// table, then make the program again from both without the compiler.
TEST_F(GLArbShaderTest, StoredProgramWithStoredTableActsLikeTheCompiledOne)
{
    auto compiled = create(cgDesc(SUM_FRAGMENT_CG, false, 1));
    ASSERT_NE(compiled, nullptr);
    // Copied into a string of its own, because it is compared with the device's text after another
    // compile and then loaded again.
    const std::string text = d->getLastProgramString();
    EXPECT_EQ(text.rfind("!!ARBfp1.0", 0), 0u);
    std::unique_ptr<IShaderParameters> block(compiled->createShaderParameters());
    std::vector<std::pair<std::string, int>> names;
    std::vector<std::string> samplers;
    block->getParameterNames(names);
    block->getTextureNames(samplers);
    block.reset();

    // A program compiled without the keep flag must not replace the text kept earlier.
    auto unkept = create(cgDesc(TRANSFORM_VERTEX_CG, true, 0));
    ASSERT_NE(unkept, nullptr);
    EXPECT_EQ(d->getLastProgramString(), text);

    auto stored = create(arbDesc(text.c_str(), false));
    ASSERT_NE(stored, nullptr);
    // Both tables must be handed back, as the program is now made from text alone; without the
    // names the calls by name below would give -1.
    stored->setParameterNames(names);
    stored->setTextureNames(samplers);
    d->setFragmentShader(stored);
    const float tint[4] = {0, 0, 0.8f, 1};
    // The constants swap channels compared with the compiled test: arr[0] gives red 0.4 (102),
    // arr[1] green 0.2 (51) and tint blue 0.8 (204).
    const float arr[8] = {0.4f, 0, 0, 0, 0, 0.2f, 0, 0};
    EXPECT_GE(d->setShaderParameterByName(true, "tint", tint), 0);
    EXPECT_GE(d->setShaderParameterArrayByName(true, "arr[0]", arr, 2), 0);
    drawFullScreen();
    EXPECT_RGB_NEAR(at(0, 0), 102, 51, 204, 1);
    std::unique_ptr<IShaderParameters> storedBlock(stored->createShaderParameters());
    std::vector<std::string> storedSamplers;
    storedBlock->getTextureNames(storedSamplers);
    EXPECT_EQ(storedSamplers, samplers);
}

TEST_F(GLArbShaderTest, LaterDuplicateNamesReplaceEarlierOnes)
{
    auto program = create(arbDesc(FLAT_FRAGMENT, false));
    ASSERT_NE(program, nullptr);
    // The name a comes twice, with 1 and then 2; the later index wins.
    program->setParameterNames({{"a", 1}, {"b", 3}, {"a", 2}});
    EXPECT_EQ(program->getParameterIndex("a"), 2);
    // A second call replaces the whole table and does not add to it, so a is no longer known.
    program->setParameterNames({{"b", 5}});
    EXPECT_EQ(program->getParameterIndex("a"), -1);
    EXPECT_EQ(program->getParameterIndex("b"), 5);
}

TEST_F(GLArbShaderTest, CompileFailuresGiveTheirCodesAndLogLines)
{
    // The field listing tells whether compiler output must follow the first log line.
    struct Case {
        const char* source;
        bool vertex;
        int error;
        const char* log;
        bool listing;
    };
    // The first two sources reach the compiler and fail there. The null source is turned down
    // earlier, so it gets RDE_UNKNOWN and no listing.
    const Case cases[] = {
        {"float4 main_fp() : COLOR { return undefinedThing; }\n", false, RDE_INVALID_SHADER_CODE,
         "Failed to create fragment shader, the compile returned an error\nListing: ", true},
        {"float4 main_vp() : POSITION { return ; }\n", true, RDE_INVALID_SHADER_CODE,
         "Failed to create vertex shader, the compile returned an error\nListing: ", true},
        {nullptr, false, RDE_UNKNOWN, "Failed to create fragment shader, no source text\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log);
        // A new sink for each case keeps the previous case's lines out of the comparison.
        RecordingLogSink log;
        EXPECT_EQ(create(cgDesc(c.source, c.vertex)), nullptr);
        EXPECT_EQ(d->getLastError(), c.error);
        EXPECT_EQ(log.text().rfind(c.log, 0), 0u) << log.text();
        EXPECT_EQ(log.contains("Listing: "), c.listing);
    }
}

TEST_F(GLArbShaderTest, ACompileErrorNamesItsProgramInTheFirstLine)
{
    RecordingLogSink log;
    ShaderDesc desc = cgDesc("float4 main_fp() : COLOR { return undefinedThing; }\n", false);
    // With a source name set, a colon and the name go in before the line break; without one, as in
    // the test above, the line ends after "error".
    desc.sourceName = "shaders/odd.xml, shader 00000001 00000000 00000000 00000000";
    EXPECT_EQ(create(desc), nullptr);
    EXPECT_EQ(0u, log.text().rfind("Failed to create fragment shader, the compile returned an error: shaders/odd.xml, "
                                   "shader 00000001 00000000 00000000 00000000\nListing: ", 0))
        << log.text();
}

TEST_F(GLArbShaderTest, WithoutAWorkerProgramACompilerFaultFailsItsProgramAndNotThisProcess)
{
    // This device has no cgc to start: its compiler runs in forked
    // children, so an input that faulted the front end (refused by the
    // guards now) leaves this process alive whichever way it fails.
    const char* const crashes[] = {
        "float4 main_fp(float2 uv : TEXCOORD0) : COLOR\n{\n    float4 a = float4(uv, 0, 1);\n"
        "    float4 b = float4(1, 0, 0, 1);\n    bool c = uv.x > 0.5;\n    return c ? a : word b;\n}\n",
    };
    for (const char* source : crashes) {
        SCOPED_TRACE(source);
        RecordingLogSink log;
        ShaderDesc desc = cgDesc(source, false);
        desc.sourceName = "shared/shader/crash.cg";
        EXPECT_EQ(create(desc), nullptr);
        // Just the common start of the message and the source name are checked, because the way
        // the program fails may differ.
        EXPECT_EQ(0u, log.text().rfind("Failed to create fragment shader, ", 0)) << log.text();
        EXPECT_TRUE(log.contains("shared/shader/crash.cg")) << log.text();
        // A good program compiled right after the bad one shows that the compiler can still be
        // used.
        auto program = create(cgDesc(SUM_FRAGMENT_CG, false));
        ASSERT_NE(program, nullptr);
        EXPECT_TRUE(program->isValid());
    }
}

TEST_F(GLArbShaderTest, RequestsThisCardCannotServeAreRefused)
{
    // Mesa offers the ARB programs and none of the NVIDIA options.
    struct Case {
        int vertexLevel, fragmentLevel, option;
    };
    // In turn: the fragment option, fragment level 4 without and with it, vertex levels 2 and 3,
    // and the option on vertex level 1. For an ARB-only card the profile table below gives no
    // profile for any of these.
    const Case cases[] = {{0, 3, 1}, {0, 4, 0}, {0, 4, 1}, {2, 0, 0}, {3, 0, 0}, {1, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.vertexLevel << " " << c.fragmentLevel << " " << c.option);
        // The source has no main_vp, yet the vertex cases must report the unsupported version and
        // not invalid code, so the level is checked before the source is compiled.
        ShaderDesc desc = cgDesc(SUM_FRAGMENT_CG, c.vertexLevel != 0);
        desc.vertexLevel = c.vertexLevel;
        desc.fragmentLevel = c.fragmentLevel;
        desc.profileOption = c.option;
        EXPECT_EQ(create(desc), nullptr);
        EXPECT_EQ(d->getLastError(), RDE_UNSUPPORTED_SHADER_VERSION);
    }
    ShaderDesc other = arbDesc(FLAT_FRAGMENT, false);
    // Any level would do here: a kind the device does not take has an error code of its own, apart
    // from the one for levels.
    other.kind = 1;
    EXPECT_EQ(create(other), nullptr);
    EXPECT_EQ(d->getLastError(), RDE_UNSUPPORTED_SHADER_FORMAT);
}

TEST_F(GLArbShaderTest, RequestsWithNothingToLoadAreRefusedBeforeTheDriver)
{
    RecordingLogSink log;
    EXPECT_EQ(create(arbDesc(nullptr, false)), nullptr);
    EXPECT_EQ(d->getLastError(), RDE_UNKNOWN);
    EXPECT_EQ(log.text(), "Failed to create fragment shader, no program text\n");

    // A device whose window (and so its OpenGL context) never came.
    SdlGLRenderDevice unopened;
    // Emptied so that the whole log can be compared with the second message alone.
    log.clear();
    // The fragment text marked as a vertex program does no harm, since it never gets to a driver.
    // The message says vertex because the stage is taken from the levels and not from the text.
    EXPECT_EQ(unopened.createShader(arbDesc(FLAT_FRAGMENT, true)), nullptr);
    EXPECT_EQ(unopened.getLastError(), RDE_UNKNOWN);
    EXPECT_EQ(log.text(), "Failed to create vertex shader, no OpenGL context\n");
}

TEST(GLRenderDeviceProfileTest, ProfilesFollowLevelOptionAndExtensions)
{
    GLCapabilities arbOnly;
    arbOnly.hasArbVertexProgram = arbOnly.hasArbFragmentProgram = true;
    // Starts as a copy of the ARB-only card, so the two differ in the NVIDIA extensions alone. The
    // set named none keeps its defaults, and both stages are expected to find no profile with it.
    GLCapabilities nvidia = arbOnly;
    nvidia.hasNvVertexProgram2Option = nvidia.hasNvVertexProgram3 = true;
    nvidia.hasNvFragmentProgramOption = nvidia.hasNvFragmentProgram2 = true;
    GLCapabilities none;

    struct Case {
        const GLCapabilities* caps;
        int vertexLevel, fragmentLevel, option;
        CgProfile expected;
    };
    // Vertex level 2 gives the same profile as level 1 but needs the NVIDIA extensions, and level
    // 3 then gives VP40. A vertex request with an option is refused. Fragment levels 1 and 3 give
    // ARBFP1; option 1 turns level 3 into FP30 on the NVIDIA card, where level 4 gives FP40
    // without an option. Vertex level 4, fragment level 5 and option 2 have no profile even there.
    const Case cases[] = {
        {&arbOnly, 1, 0, 0, CG_PROFILE_ARBVP1},   {&arbOnly, -2, 0, 0, CG_PROFILE_ARBVP1},
        {&arbOnly, 2, 0, 0, CG_PROFILE_UNKNOWN},  {&nvidia, 2, 0, 0, CG_PROFILE_ARBVP1},
        {&nvidia, 3, 0, 0, CG_PROFILE_VP40},      {&arbOnly, 3, 0, 0, CG_PROFILE_UNKNOWN},
        {&nvidia, 4, 0, 0, CG_PROFILE_UNKNOWN},   {&nvidia, 1, 0, 1, CG_PROFILE_UNKNOWN},
        {&none, 1, 0, 0, CG_PROFILE_UNKNOWN},     {&arbOnly, 0, 1, 0, CG_PROFILE_ARBFP1},
        {&arbOnly, 0, 3, 0, CG_PROFILE_ARBFP1},   {&arbOnly, 0, 3, 1, CG_PROFILE_UNKNOWN},
        {&nvidia, 0, 3, 1, CG_PROFILE_FP30},      {&nvidia, 0, 3, 2, CG_PROFILE_UNKNOWN},
        {&nvidia, 0, 4, 0, CG_PROFILE_FP40},      {&nvidia, 0, 4, 1, CG_PROFILE_UNKNOWN},
        {&arbOnly, 0, 4, 0, CG_PROFILE_UNKNOWN},  {&nvidia, 0, 5, 0, CG_PROFILE_UNKNOWN},
        {&none, 0, 1, 0, CG_PROFILE_UNKNOWN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.vertexLevel << " " << c.fragmentLevel << " " << c.option);
        ShaderDesc desc;
        desc.vertexLevel = c.vertexLevel;
        desc.fragmentLevel = c.fragmentLevel;
        desc.profileOption = c.option;
        // Called on the class with the capabilities passed in, so cards other than the one running
        // the test can be checked.
        EXPECT_EQ(GLRenderDevice::chooseProgramProfile(desc, *c.caps), c.expected);
    }
}

} // namespace
