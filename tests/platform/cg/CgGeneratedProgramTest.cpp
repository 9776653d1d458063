// Oracle: the glslang reference. Random well-typed Cg programs (loops that
// leave early, helpers that return early, a struct, matrices, the library's
// functions; see tests/support/gen/CgGen.h) go through our whole layer to
// ARB programs, and their front-end SPIR-V goes through SPIRV-Cross to GLSL;
// both run on the device and must write the same value, in the fragment and
// the vertex profile.
//
// CI draws a fixed seed and count (tests/support/GeneratedTestSeed.h). A
// longer run with fresh seeds, by hand:
//   RC_PARAMS="max_success=2000" ./build/tests/platform/cg/platform_cg_tests --gtest_filter='CgGeneratedProgram*'
// (add "seed=N" to repeat a run; RapidCheck prints the seed it drew).
// A failure RapidCheck finds and shrinks becomes a fixed case below.
#include "CgValueProbe.h"
#include "support/gen/CgGen.h"

#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

namespace {

using CgValueProbe::Value;

void ensureOpen()
{
    static bool opened = false;
    if (!opened) {
        CgValueProbe::open();
        opened = true;
    }
}

// Empty when both ways agree, else what differs.
std::string compare(const CgGen::Program& generated, bool vertex)
{
    const std::string source = generated.source(vertex);
    CgContext context;
    CgProgram* program = context.createProgram(
        source.c_str(), vertex ? CG_PROFILE_ARBVP1 : CG_PROFILE_ARBFP1, vertex ? "main_vp" : "main_fp", nullptr);
    if (!program)
        return "refused:\n" + context.getLastListing() + source;
    const CgValueProbe::Uniforms uniforms = {{"a", generated.a}, {"b", generated.b}};
    const Value arb = CgValueProbe::runArb(*program, uniforms);
    const Value glsl = CgValueProbe::runGlsl(*program, uniforms);
    std::ostringstream out;
    for (int k = 0; k < 4; ++k) {
        // Both ways round the library's functions their own way; a path
        // taken differently differs by far more.
        if (!(std::fabs(arb[k] - glsl[k]) <= 2e-3 + 2e-3 * std::fabs(glsl[k])))
            out << "component " << k << ": ARB " << arb[k] << ", GLSL " << glsl[k] << "\n";
    }
    if (out.str().empty())
        return "";
    out << "a = (" << generated.a[0] << ", " << generated.a[1] << ", " << generated.a[2] << ", " << generated.a[3]
        << "), b = (" << generated.b[0] << ", " << generated.b[1] << ", " << generated.b[2] << ", "
        << generated.b[3] << ")\n"
        << source << "\n" << program->getProgramString();
    return out.str();
}

RC_GTEST_PROP(CgGeneratedProgram, FragmentProgramDrawsWhatTheGlslangReferenceDraws, ())
{
    ensureOpen();
    const CgGen::Program generated = *CgGen::program();
    const std::string difference = compare(generated, false);
    if (!difference.empty())
        RC_FAIL(difference);
}

RC_GTEST_PROP(CgGeneratedProgram, VertexProgramDrawsWhatTheGlslangReferenceDraws, ())
{
    ensureOpen();
    const CgGen::Program generated = *CgGen::program();
    const std::string difference = compare(generated, true);
    if (!difference.empty())
        RC_FAIL(difference);
}

// Shrunk from a failure: a break taken the first time round must leave the
// counter at 0, not at the loop's bound.
TEST(CgGeneratedProgram, BreakTakenAtOnceLeavesTheCounterAtZero)
{
    ensureOpen();
    CgGen::Program shrunk;
    shrunk.a = {-2, -2, -2, -2};
    shrunk.b = {-2, -2, -2, -2};
    shrunk.statements = {"int i@; for (i@ = 0; i@ < 1; i@++) { v0 = clamp(a, -8, 8); if (-2.00000 < -1.46875) break; "
                         "v0 = clamp(float4(-2.00000, -2.00000, -2.00000, -2.00000), -8, 8); } "
                         "s1 = clamp(s1 + i@ * 0.25, -8, 8);"};
    EXPECT_EQ(compare(shrunk, false), "");
    EXPECT_EQ(compare(shrunk, true), "");
}

} // namespace
