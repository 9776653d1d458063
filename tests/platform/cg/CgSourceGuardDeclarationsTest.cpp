// Valid programs whose names the source guards must read as the front end
// does: variables declared right after a struct's body, and a local struct
// variable that shadows a uniform. Each compiles and draws the value worked
// out by hand for each setting.
#include "CgValueProbe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using CgValueProbe::Uniforms;
using CgValueProbe::Value;

struct DeclarationCase {
    const char* label;
    const char* source; // a fragment entry main_fp
    // The program is compiled once and drawn once for each entry here, with these uniforms set by
    // name.
    std::vector<Uniforms> settings;
    // Must be at least as long as settings: the test indexes it by setting number without a bounds
    // check.
    std::vector<Value> expected; // one per setting
};

void PrintTo(const DeclarationCase& c, std::ostream* os)
{
    *os << c.label;
}

// Where a case has two settings, u.x picks the arm of the choice, so both arms get drawn. With
// lights[1].c at (5, 6, 7, 8), the second arm doubles it to (10, 12, 14, 16). In the shadowing
// case the uniform acc holds nines while the local one gets u and is stepped, (1, 2, 3, 4) to (2,
// 3, 4, 5), so a mix-up of the two would show in the result.
const DeclarationCase kCases[] = {
    {"GlobalVariablesAfterAStructBody",
        "uniform float4 u;\n"
        "struct Light { float4 c; float4 d; } sun, moon;\n"
        "float4 main_fp() : COLOR\n{\n    return u.x > 0.5 ? sun.c : moon.d;\n}\n",
        {{{"u", {1, 0, 0, 0}}, {"sun.c", {0.25f, 0.5f, 0.75f, 1}}, {"moon.d", {2, 3, 4, 5}}},
            {{"u", {0, 0, 0, 0}}, {"sun.c", {0.25f, 0.5f, 0.75f, 1}}, {"moon.d", {2, 3, 4, 5}}}},
        {{0.25f, 0.5f, 0.75f, 1}, {2, 3, 4, 5}}},
    {"ArrayAfterAStructBody",
        "uniform float4 u;\n"
        "struct Light { float4 c; } lights[2];\n"
        "float4 main_fp() : COLOR\n{\n    return u.x > 0.5 ? lights[0].c : lights[1].c * 2;\n}\n",
        {{{"u", {1, 0, 0, 0}}, {"lights[0].c", {1, 2, 3, 4}}, {"lights[1].c", {5, 6, 7, 8}}},
            {{"u", {0, 0, 0, 0}}, {"lights[0].c", {1, 2, 3, 4}}, {"lights[1].c", {5, 6, 7, 8}}}},
        {{1, 2, 3, 4}, {10, 12, 14, 16}}},
    {"LocalVariableAfterAStructBody",
        "uniform float4 u;\n"
        "float4 main_fp() : COLOR\n{\n    struct P { float4 v; } p;\n    p.v = u * 2;\n"
        "    return u.x > 0.5 ? p.v : u - 1;\n}\n",
        {{{"u", {1, 2, 3, 4}}}, {{"u", {0, 2, 3, 4}}}},
        {{2, 4, 6, 8}, {-1, 1, 2, 3}}},
    {"LocalStructVariableShadowsAUniform",
        "uniform float4 u;\nuniform float4 acc;\n"
        "float4 main_fp() : COLOR\n{\n    struct S { float4 v; } acc;\n    acc.v = u;\n    acc.v++;\n"
        "    return acc.v;\n}\n",
        {{{"u", {1, 2, 3, 4}}, {"acc", {9, 9, 9, 9}}}},
        {{2, 3, 4, 5}}},
};

class CgSourceGuardDeclarationsTest : public ::testing::TestWithParam<DeclarationCase> {
public:
    // The probe is opened once for the whole suite and shared by its cases, not reopened for each.
    static void SetUpTestSuite() { CgValueProbe::open(); }
    static void TearDownTestSuite() { CgValueProbe::close(); }
};

TEST_P(CgSourceGuardDeclarationsTest, CompilesAndDrawsTheValueWorkedOutByHand)
{
    const DeclarationCase& c = GetParam();
    CgContext context;
    CgProgram* program = context.createProgram(c.source, CG_PROFILE_ARBFP1, "main_fp", nullptr);
    // Has to stop the test here, because the loop below dereferences the program.
    ASSERT_NE(program, nullptr) << c.source << context.getLastListing();
    for (size_t s = 0; s < c.settings.size(); ++s) {
        const Value got = CgValueProbe::runArb(*program, c.settings[s]);
        // Expected values run from -1 to 16, so the comparison holds only if the drawn result is
        // read back without clamping to 0 to 1.
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(got[k], c.expected[s][k], 1e-5) << "setting " << s << " component " << k;
    }
}

// The label becomes part of the test's name, so labels must be unique and hold only letters,
// digits and underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Names, CgSourceGuardDeclarationsTest, ::testing::ValuesIn(kCases),
    [](const ::testing::TestParamInfo<DeclarationCase>& info) { return std::string(info.param.label); });

} // namespace
