// The peephole pass on small ARB programs: the text it gives for each, and,
// on the real driver, the same pixels from the program before and after.
#include "platform/cg/ArbPeephole.h"

#include <gtest/gtest.h>

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// One row of the table that drives both suites below: the text suite compares the pass's output
// with the expected program, and the driver suite draws the body before and after the pass.
struct PeepholeCase {
    // Becomes the last part of the test's name, so it must be unique in the table and hold nothing
    // but letters, digits and underscores, or GoogleTest rejects it.
    const char* label;
    // Chooses the header line in program() and the GL target in draw(), so the two agree for a
    // case.
    bool vertex;
    // Has to end in a newline, because program() appends END directly after it.
    const char* body;     // the program between its header and END
    // Null means the pass must hand the program back exactly as it was. These rows pin down the
    // rewrites that must not happen, such as dropping a copy whose source is read again later.
    const char* expected; // the same after the pass
};

// Fragment programs start from a texture lookup and the interpolated colour
// and texture coordinate; vertex programs from the position, colour and
// texture coordinate. Every temporary is written before it is read, so the
// driver can compare the two programs' pixels.
const PeepholeCase kCases[] = {
    // Multiplies by one and adds of zero.
    {"MultiplyByOneOnEveryLaneIsWrittenInPlace", false,
        "TEMP R0, R1;\n"
        "TEX R0, fragment.texcoord[0], texture[0], 2D;\n"
        "MUL R1, R0, {1, 1, 1, 1};\n"
        "MUL result.color, R1, fragment.color;\n",
        "TEMP R1;\n"
        "TEX R1, fragment.texcoord[0], texture[0], 2D;\n"
        "MUL result.color, R1, fragment.color;\n"},
    {"MultiplyByALiteralThatIsOneOnTheWrittenLanesIsACopy", false,
        "TEMP R0, R1;\n"
        "TEX R0, fragment.texcoord[0], texture[0], 2D;\n"
        "MUL R1.xy, {1, 1, 0.5, 0.5}, R0.yxzw;\n"
        "MOV R1.zw, fragment.color;\n"
        "MUL result.color, R1, R0;\n",
        "TEMP R0, R1;\n"
        "TEX R0, fragment.texcoord[0], texture[0], 2D;\n"
        "MOV R1.xy, R0.yxzw;\n"
        "MOV R1.zw, fragment.color;\n"
        "MUL result.color, R1, R0;\n"},
    {"MultiplyByALiteralThatIsOneOffTheWrittenLanesIsKept", false,
        "TEMP R0, R1;\n"
        "TEX R0, fragment.texcoord[0], texture[0], 2D;\n"
        "MUL R1.xy, R0, {1, 0.5, 1, 1};\n"
        "MOV R1.zw, fragment.color;\n"
        "MUL result.color, R1, R0;\n",
        nullptr},
    {"SaturatedMultiplyByOneStaysSaturated", false,
        "TEMP R0, R1;\n"
        "ADD R0, fragment.texcoord[0], fragment.texcoord[0];\n"
        "MUL_SAT R1, R0, {1, 1, 1, 1};\n"
        "MUL result.color, R1, R0;\n",
        "TEMP R0, R1;\n"
        "ADD R0, fragment.texcoord[0], fragment.texcoord[0];\n"
        "MOV_SAT R1, R0;\n"
        "MUL result.color, R1, R0;\n"},
    {"AddAndSubtractOfZeroAreCopies", false,
        "TEMP R0, R1;\n"
        "TEX R0, fragment.texcoord[0], texture[0], 2D;\n"
        "ADD R1.xy, {0, 0, 0, 0}, R0;\n"
        "SUB R1.zw, R0, {0, 0, 0, 0};\n"
        "MUL result.color, R1, R0.wzyx;\n",
        "TEMP R0, R1;\n"
        "TEX R0, fragment.texcoord[0], texture[0], 2D;\n"
        "MOV R1.xy, R0;\n"
        "MOV R1.zw, R0;\n"
        "MUL result.color, R1, R0.wzyx;\n"},
    {"ZeroMinusAValueIsKept", false,
        "TEMP R0, R1;\n"
        "TEX R0, fragment.texcoord[0], texture[0], 2D;\n"
        "SUB R1, {0, 0, 0, 0}, R0;\n"
        "ADD result.color, R1, fragment.color;\n",
        nullptr},
    {"MultiplyAddByOneOrOfZeroLosesItsMultiplyOrAdd", false,
        "TEMP R0, R1, R2;\n"
        "TEX R0, fragment.texcoord[0], texture[0], 2D;\n"
        "MAD R1, R0, {1, 1, 1, 1}, fragment.color;\n"
        "MAD R2, R0, fragment.color, {0, 0, 0, 0};\n"
        "MUL result.color, R1, R2;\n",
        "TEMP R0, R1, R2;\n"
        "TEX R0, fragment.texcoord[0], texture[0], 2D;\n"
        "ADD R1, R0, fragment.color;\n"
        "MUL R2, R0, fragment.color;\n"
        "MUL result.color, R1, R2;\n"},
    {"ALiteralOfOneValueWithoutALaneIsNotTakenAsKnown", false,
        "TEMP R0, R1;\n"
        "TEX R0, fragment.texcoord[0], texture[0], 2D;\n"
        "MUL R1, R0, {1};\n"
        "ADD result.color, R1, fragment.color;\n",
        nullptr},
    // Copies onto themselves.
    {"SelfCopyVanishesUnlessSwizzledNegatedOrSaturated", false,
        "TEMP R0;\n"
        "TEX R0, fragment.texcoord[0], texture[0], 2D;\n"
        "MOV R0.xy, R0;\n"
        "MOV R0.z, R0.zzzz;\n"
        "MOV R0.y, R0.xxxx;\n"
        "MOV R0.x, -R0;\n"
        "MOV_SAT R0.w, R0;\n"
        "ADD result.color, R0, fragment.color;\n",
        "TEMP R0;\n"
        "TEX R0, fragment.texcoord[0], texture[0], 2D;\n"
        "MOV R0.y, R0.xxxx;\n"
        "MOV R0.x, -R0;\n"
        "MOV_SAT R0.w, R0;\n"
        "ADD result.color, R0, fragment.color;\n"},
    // Copies whose value is written in place.
    {"CopyIntoTheResultIsWrittenByItsSource", false,
        "TEMP R0, R1;\n"
        "TEX R0, fragment.texcoord[0], texture[0], 2D;\n"
        "ADD R1, R0, fragment.color;\n"
        "MOV result.color, R1;\n",
        "TEMP R0;\n"
        "TEX R0, fragment.texcoord[0], texture[0], 2D;\n"
        "ADD result.color, R0, fragment.color;\n"},
    {"GatheredLanesAreWrittenStraightIntoTheResult", false,
        "TEMP R0, R1;\n"
        "TEX R0, fragment.texcoord[0], texture[0], 2D;\n"
        "MOV R1.xyz, R0.xyzx;\n"
        "MOV R1.w, {0, 0, 0, 1};\n"
        "MOV result.color, R1;\n",
        "TEX result.color.xyz, fragment.texcoord[0], texture[0], 2D;\n"
        "MOV result.color.w, {0, 0, 0, 1};\n"},
    {"SaturatedCopySaturatesItsSource", false,
        "TEMP R0, R1, R2;\n"
        "ADD R0, fragment.texcoord[0], fragment.texcoord[0];\n"
        "DP3 R1.x, R0, R0;\n"
        "MOV_SAT R2.x, R1.xxxx;\n"
        "MUL result.color, R0, R2.xxxx;\n",
        "TEMP R0, R2;\n"
        "ADD R0, fragment.texcoord[0], fragment.texcoord[0];\n"
        "DP3_SAT R2.x, R0, R0;\n"
        "MUL result.color, R0, R2.xxxx;\n"},
    {"LaneMovedByTheCopyMovesTheSwizzlesOfItsSource", false,
        "TEMP R0, R1;\n"
        "TEX R0, fragment.texcoord[0], texture[0], 2D;\n"
        "MUL R1.x, R0.yyyy, fragment.color;\n"
        "MOV result.color.xyz, R0;\n"
        "MOV result.color.w, R1.xxxx;\n",
        "TEMP R0;\n"
        "TEX R0, fragment.texcoord[0], texture[0], 2D;\n"
        "MUL result.color.w, R0.yyyy, fragment.color.xxxx;\n"
        "MOV result.color.xyz, R0;\n"},
    {"LaneMovedByTheCopyMovesALiteralsValues", false,
        "TEMP R0, R1;\n"
        "TEX R0, fragment.texcoord[0], texture[0], 2D;\n"
        "MAD R1.xy, R0, {2, 3, 4, 5}, {0.5, -0.25, 0, 0};\n"
        "MOV result.color.zw, R1.xxxy;\n"
        "MOV result.color.xy, fragment.color;\n",
        "TEMP R0;\n"
        "TEX R0, fragment.texcoord[0], texture[0], 2D;\n"
        "MAD result.color.zw, R0.xxxy, {2, 2, 2, 3}, {0.5, 0.5, 0.5, -0.25};\n"
        "MOV result.color.xy, fragment.color;\n"},
    {"LaneMovedByTheCopyOfADotProductOnlyChangesItsMask", false,
        "TEMP R0, R1;\n"
        "TEX R0, fragment.texcoord[0], texture[0], 2D;\n"
        "DP3 R1.x, R0, fragment.color;\n"
        "MOV result.color, R1.xxxx;\n",
        "TEMP R0;\n"
        "TEX R0, fragment.texcoord[0], texture[0], 2D;\n"
        "DP3 result.color, R0, fragment.color;\n"},
    {"SwizzledCopyOfATextureLookupIsKept", false,
        "TEMP R0;\n"
        "TEX R0, fragment.texcoord[0], texture[0], 2D;\n"
        "MOV result.color, R0.wzyx;\n",
        nullptr},
    {"NegatedCopyIsKept", false,
        "TEMP R0;\n"
        "SUB R0, fragment.texcoord[0], fragment.color;\n"
        "MOV result.color, -R0;\n",
        nullptr},
    {"CopyIsKeptWhenItsSourceIsReadAfterIt", false,
        "TEMP R0, R1, R2;\n"
        "TEX R0, fragment.texcoord[0], texture[0], 2D;\n"
        "ADD R1, R0, fragment.color;\n"
        "MOV R2.xy, R1;\n"
        "ADD R0, R2.xyxy, R1;\n"
        "MUL result.color, R0, R2.xyxy;\n",
        nullptr},
    {"CopyIsKeptWhenItsSourceIsReadBetweenTheWriteAndTheCopy", false,
        "TEMP R0, R1;\n"
        "TEX R0, fragment.texcoord[0], texture[0], 2D;\n"
        "ADD R1, R0, fragment.color;\n"
        "MUL R0, R1, R0;\n"
        "MOV result.color.xyz, R1;\n"
        "MOV result.color.w, R0;\n",
        "TEMP R0, R1;\n"
        "TEX R0, fragment.texcoord[0], texture[0], 2D;\n"
        "ADD R1, R0, fragment.color;\n"
        "MUL result.color.w, R1, R0;\n"
        "MOV result.color.xyz, R1;\n"},
    {"CopyIsKeptWhenTheCopiedLanesAreWrittenBetween", false,
        "TEMP R0, R1, R2;\n"
        "TEX R0, fragment.texcoord[0], texture[0], 2D;\n"
        "ADD R1, R0, fragment.color;\n"
        "MUL R2.xy, R0, fragment.color;\n"
        "MOV R2.yz, R1;\n"
        "MUL result.color, R2.xyzz, R0;\n",
        nullptr},
    {"TheFirstWriterMayReadWhatItOverwrites", false,
        "TEMP R0, R1;\n"
        "TEX R0, fragment.texcoord[0], texture[0], 2D;\n"
        "ADD R1, R0, R0.wzyx;\n"
        "MOV R0, R1;\n"
        "MUL result.color, R0, fragment.color;\n",
        "TEMP R0;\n"
        "TEX R0, fragment.texcoord[0], texture[0], 2D;\n"
        "ADD R0, R0, R0.wzyx;\n"
        "MUL result.color, R0, fragment.color;\n"},
    {"WriterOfLanesWrittenAgainBeforeTheCopyKeepsItsTemporary", false,
        "TEMP R0, R1, R2;\n"
        "TEX R0, fragment.texcoord[0], texture[0], 2D;\n"
        "DP3 R1.z, R0, {0.3, 0.3, 0.3, 0.3};\n"
        "ADD R1.xy, R0, fragment.color;\n"
        "MUL R2, R1.xyxy, R0;\n"
        "DP4 R1.w, R0, fragment.color;\n"
        "MOV R1.xy, R2;\n"
        "MOV result.color, R1;\n",
        "TEMP R0, R1;\n"
        "TEX R0, fragment.texcoord[0], texture[0], 2D;\n"
        "DP3 result.color.z, R0, {0.3, 0.3, 0.3, 0.3};\n"
        "ADD R1.xy, R0, fragment.color;\n"
        "MUL result.color.xy, R1.xyxy, R0;\n"
        "DP4 result.color.w, R0, fragment.color;\n"},
    {"OtherLanesOfTheDestinationMayBeReadBeforeTheCopy", false,
        "TEMP R0, R1, R2;\n"
        "TEX R0, fragment.texcoord[0], texture[0], 2D;\n"
        "MUL R1, R0, fragment.color;\n"
        "MAD R2.xyz, R0, fragment.color, R1;\n"
        "MUL R1.w, R1.wwww, R0.xxxx;\n"
        "MOV R1.xyz, R2.xyzx;\n"
        "ADD result.color, R1, R0;\n",
        "TEMP R0, R1;\n"
        "TEX R0, fragment.texcoord[0], texture[0], 2D;\n"
        "MUL R1, R0, fragment.color;\n"
        "MAD R1.xyz, R0, fragment.color, R1;\n"
        "MUL R1.w, R1.wwww, R0.xxxx;\n"
        "ADD result.color, R1, R0;\n"},
    // Copies made again.
    {"CopyMadeAgainFromAnUnchangedSourceVanishes", false,
        "TEMP R0, R1, R2;\n"
        "TEX R0, fragment.texcoord[0], texture[0], 2D;\n"
        "MOV R1.zw, fragment.color;\n"
        "ADD R1.xy, R0, fragment.color;\n"
        "TEX R2, R1, texture[0], 2D;\n"
        "ADD R1.xy, R0.yxzw, fragment.color;\n"
        "MOV R1.zw, fragment.color;\n"
        "MUL R1, R1, R2;\n"
        "ADD result.color, R1, R0;\n",
        "TEMP R0, R1, R2;\n"
        "TEX R0, fragment.texcoord[0], texture[0], 2D;\n"
        "MOV R1.zw, fragment.color;\n"
        "ADD R1.xy, R0, fragment.color;\n"
        "TEX R2, R1, texture[0], 2D;\n"
        "ADD R1.xy, R0.yxzw, fragment.color;\n"
        "MUL R1, R1, R2;\n"
        "ADD result.color, R1, R0;\n"},
    {"CopyMadeAgainAfterItsSourceChangedIsKept", false,
        "TEMP R0, R1;\n"
        "TEX R0, fragment.texcoord[0], texture[0], 2D;\n"
        "MOV R1.zw, R0;\n"
        "ADD R1.xy, R0, fragment.color;\n"
        "TEX R0, R1, texture[0], 2D;\n"
        "ADD R1.xy, R0.yxzw, fragment.color;\n"
        "MOV R1.zw, R0;\n"
        "MUL result.color, R1, R0;\n",
        nullptr},
    // Copies read once, by a later instruction.
    {"CopyReadOnceIsReadFromItsSource", false,
        "TEMP R0, R1, R2;\n"
        "TEX R0, fragment.texcoord[0], texture[0], 2D;\n"
        "ADD R1, R0, fragment.color;\n"
        "MUL R0, R1, R0;\n"
        "MOV R2.xyz, R1.zyxw;\n"
        "MUL R0.xyz, R0, R0;\n"
        "ADD result.color, R0, -R2.yzxx;\n",
        "TEMP R0, R1;\n"
        "TEX R0, fragment.texcoord[0], texture[0], 2D;\n"
        "ADD R1, R0, fragment.color;\n"
        "MUL R0, R1, R0;\n"
        "MUL R0.xyz, R0, R0;\n"
        "ADD result.color, R0, -R1.yxzz;\n"},
    {"CopiedLiteralIsReadInPlace", false,
        "TEMP R0, R1;\n"
        "TEX R0, fragment.texcoord[0], texture[0], 2D;\n"
        "MOV R1.x, {0.25, 0.25, 0.25, 0.25};\n"
        "POW R0.w, R0.x, R1.x;\n"
        "MUL result.color, R0, R0.wwww;\n",
        "TEMP R0;\n"
        "TEX R0, fragment.texcoord[0], texture[0], 2D;\n"
        "POW R0.w, R0.x, {0.25}.x;\n"
        "MUL result.color, R0, R0.wwww;\n"},
    {"CopiedParameterIsReadInPlaceOnlyBesideTemporaries", false,
        "TEMP R0, R1, R2;\n"
        "TEX R0, fragment.texcoord[0], texture[0], 2D;\n"
        "MOV R1, program.local[0];\n"
        "MUL R2, R1, R0;\n"
        "MOV R1, program.local[1];\n"
        "MAD result.color, R1, fragment.color, R2;\n",
        "TEMP R0, R1, R2;\n"
        "TEX R0, fragment.texcoord[0], texture[0], 2D;\n"
        "MUL R2, program.local[0], R0;\n"
        "MOV R1, program.local[1];\n"
        "MAD result.color, R1, fragment.color, R2;\n"},
    {"CopyReadTwiceIsKept", false,
        "TEMP R0, R1, R2;\n"
        "TEX R0, fragment.texcoord[0], texture[0], 2D;\n"
        "MOV R1, R0.wzyx;\n"
        "MUL R2, R1, R0;\n"
        "MAD result.color, R1, fragment.color, R2;\n",
        nullptr},
    // Vertex programs.
    {"RowsOfATransformAreWrittenStraightIntoThePosition", true,
        "TEMP R0;\n"
        "DP4 R0.x, vertex.position, program.local[0];\n"
        "DP4 R0.y, vertex.position, program.local[1];\n"
        "DP4 R0.z, vertex.position, program.local[2];\n"
        "DP4 R0.w, vertex.position, program.local[3];\n"
        "MOV result.color, vertex.color;\n"
        "MOV result.position, R0;\n",
        "DP4 result.position.x, vertex.position, program.local[0];\n"
        "DP4 result.position.y, vertex.position, program.local[1];\n"
        "DP4 result.position.z, vertex.position, program.local[2];\n"
        "DP4 result.position.w, vertex.position, program.local[3];\n"
        "MOV result.color, vertex.color;\n"},
    {"ARelativeParameterIsNotReadPastAnAddressLoad", true,
        "TEMP R0, R1;\n"
        "ADDRESS A0;\n"
        "PARAM P0[4] = { program.local[0..3] };\n"
        "ADD R0, vertex.texcoord[0], {0.5, 0.5, 0.5, 0.5};\n"
        "ARL A0.x, R0.x;\n"
        "MOV R1, P0[A0.x + 0];\n"
        "ARL A0.x, R0.y;\n"
        "MAD R1, R1, R0, P0[A0.x + 1];\n"
        "MOV result.position, vertex.position;\n"
        "MUL result.color, R1, vertex.color;\n",
        nullptr},
};

// GoogleTest finds this overload by the argument's type and uses it to show the parameter of a
// failing test. Without it the struct would be printed as raw bytes, mostly pointer values.
void PrintTo(const PeepholeCase& c, std::ostream* os)
{
    *os << c.label;
}

// Builds the full program text for a body. It serves the input, the expected output and the driver
// test alike, so a comparison never fails on a differing header or ending.
std::string program(const PeepholeCase& c, const char* body)
{
    // The first operand is made a std::string because two character pointers cannot be joined with
    // +.
    return std::string(c.vertex ? "!!ARBvp1.0\n" : "!!ARBfp1.0\n") + body + "END\n";
}

// Carries no state: these tests compare strings only and run without a window or a GL context.
class ArbPeepholeText : public ::testing::TestWithParam<PeepholeCase> {};

// The comparison is on exact text, so register numbers, swizzles and the TEMP line all count. In
// CopyReadOnceIsReadFromItsSource, R2.xyz is a copy of R1.zyxw, so R2.x is R1.z, R2.y is R1.y and
// R2.z is R1.x. The operand -R2.yzxx therefore has to become -R1.yxzz, and R2, now unused, has to
// leave the declaration.
TEST_P(ArbPeepholeText, RewritesOnlyWhatChangesNothing)
{
    const PeepholeCase& c = GetParam();
    const std::string before = program(c, c.body);
    const std::string after = ArbPeephole::run(before);
    // Rows with no expected text fall back to their own body, which turns the check into "nothing
    // changed".
    EXPECT_EQ(after, program(c, c.expected ? c.expected : c.body));
    // One rewrite can open the way for another, as when a removed copy leaves a register unused.
    // Running the pass on its own output shows that a single call already follows such chains to
    // the end.
    EXPECT_EQ(ArbPeephole::run(after), after) << "a second pass finds nothing more";
}

// The label replaces the default numeric suffix, giving names such as
// Cases/ArbPeepholeText.RewritesOnlyWhatChangesNothing/NegatedCopyIsKept, so one case can be
// picked with a test filter.
INSTANTIATE_TEST_SUITE_P(Cases, ArbPeepholeText, ::testing::ValuesIn(kCases),
    [](const ::testing::TestParamInfo<PeepholeCase>& info) { return std::string(info.param.label); });

// Input outside what the pass handles must come back whole, not partly rewritten: an instruction
// or declaration it does not take, a missing END, a comment line, another header, or no text at
// all.
TEST(ArbPeephole, ProgramsItCannotReadComeBackUnchanged)
{
    // Three of these hold a multiply by {1, 1, 1, 1}, which the pass would rewrite in a program it
    // can read. Their unchanged text shows that it gives up on the whole program and does not
    // merely skip the line it cannot read. EXPECT_EQ lets the loop go on, so one failure does not
    // hide the others.
    for (const char* text : {
             "!!ARBfp1.0\nTEMP R0;\nSWZ R0, fragment.color, 1, 0, x, y;\nMOV result.color, R0;\nEND\n",
             "!!ARBfp1.0\nTEMP R0;\nMUL R0, fragment.color, {1, 1, 1, 1};\nMOV result.color, R0;\n",
             "!!ARBfp1.0\nALIAS R1 = R0;\nTEMP R0;\nMUL R0, fragment.color, {1, 1, 1, 1};\nEND\n",
             "!!ARBfp1.0\nTEMP R0;\n# a comment\nMUL R0, fragment.color, {1, 1, 1, 1};\nEND\n",
             "!!VP1.0\nMUL R0, v[0], c[0];\nEND\n",
             "",
         })
        EXPECT_EQ(ArbPeephole::run(text), text);
}

// ---------------------------------------------------------------- the driver

struct ArbEntryPoints {
    // These stay null until SetUpTestSuite has created a context and looked them up, so draw()
    // must not be called before that.
    PFNGLGENPROGRAMSARBPROC genPrograms = nullptr;
    PFNGLBINDPROGRAMARBPROC bindProgram = nullptr;
    PFNGLPROGRAMSTRINGARBPROC programString = nullptr;
    PFNGLPROGRAMLOCALPARAMETER4FVARBPROC programLocalParameter4fv = nullptr;
    PFNGLDELETEPROGRAMSARBPROC deletePrograms = nullptr;
};

// Side of the square window in pixels. The viewport and the read-back use it too, so a picture is
// 32 * 32 * 4 = 4096 bytes.
const int kSize = 32;

// Checks the meaning of each rewrite where the text suite checks its wording. The context, the
// entry points and the texture are shared by every case, so draw() has to switch off what it
// switches on, or one case would alter the next.
class ArbPeepholeOnTheDriver : public ::testing::TestWithParam<PeepholeCase> {
public:
    // Runs once, before the first case. The order is fixed: the video mode creates the GL context,
    // and the entry points, the texture and the first drawing all need that context. The ASSERT
    // macros return from the function on failure, which is allowed here because it returns void.
    static void SetUpTestSuite()
    {
        // Without the parachute SDL does not install its own handlers for fatal signals, so a
        // crash in the driver reaches the process and its tools directly.
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_NOPARACHUTE), 0) << SDL_GetError();
        // Alpha bits of its own, so that a lane moved to w shows too.
        SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
        // Creates the window and makes its GL context current. The alpha size has to be requested
        // before this call, since attributes are read when the context is made.
        ASSERT_NE(SDL_SetVideoMode(kSize, kSize, 32, SDL_OPENGL), nullptr) << SDL_GetError();
        // The attribute above is only a request, so the context is asked what it really has. With
        // no alpha plane every pixel would read back with alpha 255, and a mistake in the w lane
        // would go unseen.
        GLint alphaBits = 0;
        glGetIntegerv(GL_ALPHA_BITS, &alphaBits);
        ASSERT_GE(alphaBits, 8);
        gl_.genPrograms = reinterpret_cast<PFNGLGENPROGRAMSARBPROC>(SDL_GL_GetProcAddress("glGenProgramsARB"));
        gl_.bindProgram = reinterpret_cast<PFNGLBINDPROGRAMARBPROC>(SDL_GL_GetProcAddress("glBindProgramARB"));
        gl_.programString = reinterpret_cast<PFNGLPROGRAMSTRINGARBPROC>(SDL_GL_GetProcAddress("glProgramStringARB"));
        gl_.programLocalParameter4fv = reinterpret_cast<PFNGLPROGRAMLOCALPARAMETER4FVARBPROC>(
            SDL_GL_GetProcAddress("glProgramLocalParameter4fvARB"));
        gl_.deletePrograms = reinterpret_cast<PFNGLDELETEPROGRAMSARBPROC>(SDL_GL_GetProcAddress("glDeleteProgramsARB"));

        // Texels above and below one half on every channel, so that a lost
        // saturate or a moved lane shows.
        unsigned char texels[4 * 4 * 4];
        // The step of 67 is odd, so the 64 bytes are all different. The first texel is 31, 98,
        // 165, 232 and the second 43, 110, 177, 244: neighbouring channels lie far apart, and a
        // swapped lane changes the pixel by much more than the tolerance of the comparison.
        for (int i = 0; i < 4 * 4 * 4; ++i)
            texels[i] = static_cast<unsigned char>((i * 67 + 31) % 256);
        glGenTextures(1, &texture_);
        glBindTexture(GL_TEXTURE_2D, texture_);
        // Only level 0 is given. A row is 4 * 4 = 16 bytes, which suits GL's default unpack
        // alignment of 4.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
        // The default minifying filter expects mipmaps, and with level 0 alone the texture would
        // count as incomplete. Nearest filtering also returns exact texels with no blending
        // between them.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

        // One plain fragment program drawn first: in the sanitizer build,
        // when CopyIsKeptWhenItsSourceIsReadAfterIt's program is the first
        // the process draws, llvmpipe reads an address it never allocated
        // (a fault of the driver's; drawn after any other program, the same
        // program draws right).
        draw(false, "!!ARBfp1.0\nMOV result.color, fragment.color;\nEND\n");
    }
    // Runs once after the last case. The texture has to go first, because SDL_Quit takes the
    // context away with the window.
    static void TearDownTestSuite()
    {
        glDeleteTextures(1, &texture_);
        SDL_Quit();
    }

protected:
    // The program's pixels over a quad whose colour and texture coordinate
    // run from below 0 to above 1; empty when the driver refuses it.
    static std::vector<unsigned char> draw(bool vertex, const std::string& text)
    {
        // The same target is used to bind, load, set parameters and enable, so one function serves
        // both kinds of program.
        const GLenum target = vertex ? GL_VERTEX_PROGRAM_ARB : GL_FRAGMENT_PROGRAM_ARB;
        GLuint id = 0;
        gl_.genPrograms(1, &id);
        // Loading and local parameters act on whichever program is bound to the target, so this
        // must come before both.
        gl_.bindProgram(target, id);
        // GL may hold several error flags and each call returns one, hence the loop. Whether the
        // load worked is judged by the error position below, not by these flags.
        while (glGetError() != GL_NO_ERROR) {
        }
        // The length is passed explicitly, so the driver does not depend on the terminating null.
        gl_.programString(target, GL_PROGRAM_FORMAT_ASCII_ARB, static_cast<GLsizei>(text.size()), text.c_str());
        GLint position = 0;
        // GL reports -1 when the program was accepted, otherwise the offset in the text where the
        // error was found.
        glGetIntegerv(GL_PROGRAM_ERROR_POSITION_ARB, &position);
        // EXPECT and not ASSERT, because the ASSERT macros need a function that returns void. The
        // early return below does the stopping instead.
        EXPECT_EQ(position, -1) << glGetString(GL_PROGRAM_ERROR_STRING_ARB) << "\n" << text;
        if (position != -1) {
            gl_.deletePrograms(1, &id);
            // The caller treats an empty picture as a failure before it indexes any pixel.
            return {};
        }
        // Local parameters belong to the program object, so each new program needs them again. As
        // the rows of the transform case they send the corner (1, 1, 0, 1) to x = 0.5 - 0.25 +
        // 0.75 = 1, y = -1 + 2 + 1 = 2, z = 1 + 1 = 2 and w = 1. The last row keeps w at 1 for
        // every corner.
        const float locals[4][4] = {{0.5f, -0.25f, 1.5f, 0.75f}, {-1, 2, 0.25f, 1}, {1, 1, -1, 0}, {0, 0, 0, 1}};
        for (int i = 0; i < 4; ++i)
            gl_.programLocalParameter4fv(target, i, locals[i]);

        glViewport(0, 0, kSize, kSize);
        // Clearing before each draw keeps the previous picture out of this one. Where a
        // transformed quad leaves pixels uncovered, both pictures show this same colour.
        glClearColor(0.1f, 0.2f, 0.3f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        // A vertex program's pixels come from fixed-function fragments,
        // which would sample texture coordinates it never wrote.
        if (!vertex)
            glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, texture_);
        glEnable(target);
        // The matrices are never set, so they are the identity and these corners fill the viewport
        // exactly.
        const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        glBegin(GL_QUADS);
        for (int k = 0; k < 4; ++k) {
            float u = corners[k][0];
            float v = corners[k][1];
            // At u = 1, v = 1 this gives 1.2, -0.2, 0.8, -0.1 and at u = -1, v = -1 it gives -0.2,
            // 1.2, 0.8, 1.1, so the channels change in different directions and can be told apart.
            glColor4f(0.5f + 0.7f * u, 0.5f - 0.7f * v, 0.5f + 0.3f * u * v, 0.5f - 0.6f * u);
            // The first two coordinates run from -0.3 to 1.3. Doubled by the saturating cases they
            // span -0.6 to 2.6, so a lost _SAT is visible. In the relative parameter case 0.5 is
            // added, giving 0.2 or 1.8 at a corner, which ARL floors to 0 or 1. Where u and v
            // differ, its two address loads differ as well, and reading P0 after the wrong one
            // picks another row.
            glTexCoord4f(0.5f + 0.8f * u, 0.5f + 0.8f * v, 0.25f - 0.5f * u, 0.5f + 0.5f * v);
            // Must come last, since glVertex emits the vertex with the colour and texture
            // coordinate current at that moment.
            glVertex4f(u, v, 0, 1);
        }
        glEnd();
        // A vertex program left enabled would also run under the next fragment program, and the
        // reverse.
        glDisable(target);
        glDisable(GL_TEXTURE_2D);
        std::vector<unsigned char> pixels(kSize * kSize * 4);
        glFinish();
        // Rows are stored without padding, matching the size given to the vector.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        // The buffers are not swapped, so this reads the one just drawn into.
        glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        gl_.deletePrograms(1, &id);
        return pixels;
    }

    // Static because the static SetUpTestSuite fills it once, while GoogleTest builds a new
    // fixture object for each case.
    static ArbEntryPoints gl_;
    static GLuint texture_;
};

ArbEntryPoints ArbPeepholeOnTheDriver::gl_;
GLuint ArbPeepholeOnTheDriver::texture_ = 0;

// The expected text of the case is not consulted here, so a mistaken entry in the table that
// matches a mistaken rewrite still fails if it changes the picture.
TEST_P(ArbPeepholeOnTheDriver, DrawsTheSamePixelsAsTheProgramBeforeIt)
{
    const PeepholeCase& c = GetParam();
    const std::string before = program(c, c.body);
    const std::vector<unsigned char> expected = draw(c.vertex, before);
    const std::vector<unsigned char> got = draw(c.vertex, ArbPeephole::run(before));
    // A refused program gives an empty picture, and two empty pictures would otherwise compare as
    // equal.
    ASSERT_FALSE(expected.empty());
    // The loop below indexes both pictures by the size of one, so it relies on this check.
    ASSERT_EQ(got.size(), expected.size());
    // Counts the distinct RGBA values of the original program's picture, each packed into one
    // integer.
    std::set<unsigned> colours;
    int worst = 0;
    for (size_t i = 0; i < got.size(); i += 4) {
        colours.insert(expected[i] | expected[i + 1] << 8 | expected[i + 2] << 16 | expected[i + 3] << 24);
        // The bytes are promoted to int before the subtraction, so a difference may be negative: 3
        // against 5 gives -2, counted as 2.
        for (size_t k = i; k < i + 4; ++k)
            worst = std::max(worst, std::abs(got[k] - expected[k]));
    }
    // One step out of 255 is allowed for rounding that may differ between two equal ways of
    // computing a value: 127 against 128 passes, 127 against 129 fails.
    EXPECT_LE(worst, 1) << "pixels differ by up to " << worst;
    // A blank or single-coloured picture would match almost any rewrite, so the original has to
    // show at least eight colours before its match counts.
    EXPECT_GE(colours.size(), 8u) << "the picture is too plain to tell the programs apart";
}

// Uses the same table and labels as the text suite, so a row added to kCases is tested both ways
// and must therefore be a program the driver accepts, with a picture varied enough for the colour
// count.
INSTANTIATE_TEST_SUITE_P(Cases, ArbPeepholeOnTheDriver, ::testing::ValuesIn(kCases),
    [](const ::testing::TestParamInfo<PeepholeCase>& info) { return std::string(info.param.label); });

} // namespace
