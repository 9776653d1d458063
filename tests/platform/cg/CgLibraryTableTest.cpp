// Every row of the library table, called once in a program of its own:
// a row that lowers compiles in each profile it is for, and the driver
// loads the program; a refused row is refused at the line of the call (a
// sampler type the profiles lack, at its declaration) with the row's
// reason, which no refused row may lack.
#include "CgLibraryCallProgram.h"
#include "CgValueProbe.h"

#include "platform/cg/CgContext.h"
#include "platform/cg/CgLibrary.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

class CgLibraryTableTest : public ::testing::Test {
public:
    static void SetUpTestSuite() { CgValueProbe::open(); }
    static void TearDownTestSuite() { CgValueProbe::close(); }
};

bool lowers(const CgLibraryRow& row)
{
    return row.lowering == CgLowering::FrontEnd || row.lowering == CgLowering::Preamble
        || row.lowering == CgLowering::Prepass;
}

bool refusesItsSamplerType(const CgLibraryRow& row)
{
    for (const std::string& p : row.parameters)
        if (p.find("ARRAY") != std::string::npos || p == "samplerBUF")
            return true;
    return false;
}

TEST_F(CgLibraryTableTest, EveryRowLowersOrIsRefusedAtItsCallWithItsReason)
{
    int lowered = 0;
    int refused = 0;
    for (const CgLibraryRow& row : CgLibrary::rows()) {
        for (const bool vertex : {false, true}) {
            if (vertex && row.fragmentOnly)
                continue;
            const CgLibraryCallProgram::Program call = CgLibraryCallProgram::make(row, vertex);
            CgContext context;
            CgProgram* program = context.createProgram(call.source.c_str(),
                vertex ? CG_PROFILE_ARBVP1 : CG_PROFILE_ARBFP1, call.entry.c_str(), nullptr);
            const std::string where = row.signature() + (vertex ? " (vertex)" : " (fragment)") + "\n" + call.source;
            if (lowers(row)) {
                ++lowered;
                if (!program) {
                    ADD_FAILURE() << where << context.getLastListing();
                    continue;
                }
                const GLenum target = vertex ? GL_VERTEX_PROGRAM_ARB : GL_FRAGMENT_PROGRAM_ARB;
                const GLuint id = CgValueProbe::loadArb(target, program->getProgramString());
                CgValueProbe::gl().deletePrograms(1, &id);
                continue;
            }
            ++refused;
            EXPECT_FALSE(row.note.empty()) << where << "a refused row without a reason";
            if (program) {
                ADD_FAILURE() << where << "compiled:\n" << program->getProgramString();
                continue;
            }
            const int line = refusesItsSamplerType(row) ? 1 : call.callLine;
            const std::string listing = context.getLastListing();
            EXPECT_NE(listing.find("(" + std::to_string(line) + ") : error: "), std::string::npos) << where << listing;
            EXPECT_NE(listing.find(row.note), std::string::npos) << where << listing;
        }
    }
    // The table holds Cg's whole library: its lookups in every typed form.
    EXPECT_GT(lowered, 300);
    EXPECT_GT(refused, 40);
}

// The table lists every form once, and every name the preamble wraps has
// its own front-end name.
TEST(CgLibraryTable, ListsEachFormOnce)
{
    std::set<std::string> seen;
    for (const CgLibraryRow& row : CgLibrary::rows())
        EXPECT_TRUE(seen.insert(row.signature()).second) << row.signature();
    for (const char* form : {"float4 tex1Dproj(sampler1D, float3)", "float4 tex2D(sampler2D, float3)",
             "float4 tex2Dproj(sampler2D, float4)", "float4 tex1D(sampler1D, float2)",
             "float4 texRECT(samplerRECT, float2)", "float4 texRECTproj(samplerRECT, float3)",
             "float4 texCUBEproj(samplerCUBE, float4)", "float f1tex2D(sampler2D, float2)",
             "half3 h3texCUBE(samplerCUBE, float3)", "fixed2 x2tex1Dproj(sampler1D, float3)"})
        EXPECT_TRUE(seen.count(form)) << form;
}

} // namespace
