// Oracle: closed forms in double, worked out as each program is drawn
// (tests/support/gen/CgMatrixGen.h). Random programs over columns, rows and
// full matrices of literal elements go through the whole layer to ARB
// programs, which run on the device in the fragment and the vertex profile
// and must write the four terms' values. The elements are multiples of 1/16,
// so every term is exact in float and the tolerance only covers none.
//
// CI draws a fixed seed and count (tests/support/GeneratedTestSeed.h); a
// longer run by hand:
//   RC_PARAMS="max_success=2000" ./build/tests/platform/cg/platform_cg_tests --gtest_filter='CgMatrixGenerated*'
#include "CgValueProbe.h"
#include "support/gen/CgMatrixGen.h"

#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

namespace {

void ensureOpen()
{
    static bool opened = false;
    if (!opened) {
        CgValueProbe::open();
        opened = true;
    }
}

// Empty when the program writes the closed forms, else what differs.
std::string difference(const CgMatrixGen::Program& generated, bool vertex)
{
    const std::string source = generated.source(vertex);
    CgContext context;
    CgProgram* program = context.createProgram(
        source.c_str(), vertex ? CG_PROFILE_ARBVP1 : CG_PROFILE_ARBFP1, vertex ? "main_vp" : "main_fp", nullptr);
    if (!program)
        return "refused:\n" + context.getLastListing() + source;
    const CgValueProbe::Value got = CgValueProbe::runArb(*program, {});
    std::ostringstream out;
    for (int k = 0; k < 4; ++k) {
        const double want = generated.terms[k].value;
        if (!(std::fabs(got[k] - want) <= 1e-5))
            out << generated.terms[k].expression << ": got " << got[k] << ", want " << want << "\n";
    }
    if (!out.str().empty())
        out << source << "\n" << program->getProgramString();
    return out.str();
}

RC_GTEST_PROP(CgMatrixGenerated, FragmentProgramComputesTheClosedForms, ())
{
    ensureOpen();
    const CgMatrixGen::Program generated = *CgMatrixGen::program();
    const std::string found = difference(generated, false);
    if (!found.empty())
        RC_FAIL(found);
}

RC_GTEST_PROP(CgMatrixGenerated, VertexProgramComputesTheClosedForms, ())
{
    ensureOpen();
    const CgMatrixGen::Program generated = *CgMatrixGen::program();
    const std::string found = difference(generated, true);
    if (!found.empty())
        RC_FAIL(found);
}

} // namespace
