// The Cg-to-HLSL text pre-pass: what it rewrites and what it must leave.
#include "platform/cg/CgSourcePrepass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <string>

namespace {

// Feeds small Cg snippets to CgSourcePrepass::run and judges the text that comes back by searching
// it, without compiling it. One parameterised test serves the whole table of cases, each row
// giving a snippet, a piece of text the output needs and a piece it must lack. The plain tests
// after it check what such a pair can't express: the recorded texture units, the number of lines
// and the failure path.
struct PrepassCase {
    const char* label;
    const char* source;
    const char* mustContain;
    const char* mustNotContain;
};

// googletest finds this overload through the argument's type and prints the label when a case
// fails; without it the parameter would be dumped as raw bytes.
void PrintTo(const PrepassCase& c, std::ostream* os) { *os << c.label; }

class CgSourcePrepassTest : public ::testing::TestWithParam<PrepassCase> {};

TEST_P(CgSourcePrepassTest, Rewrites)
{
    const PrepassCase& c = GetParam();
    std::string out;
    std::string error;
    std::map<std::string, int> units;
    // A fatal check, because the searches below mean nothing if the pass failed.
    ASSERT_TRUE(CgSourcePrepass::run(c.source, "main_fp", false, &out, &units, &error)) << error;
    if (*c.mustContain) {
        EXPECT_NE(out.find(c.mustContain), std::string::npos) << out;
    }
    // The guard is needed: an empty needle is found at position 0, so a row with nothing to forbid
    // would fail here.
    if (*c.mustNotContain) {
        EXPECT_EQ(out.find(c.mustNotContain), std::string::npos) << out;
    }
}

// The expected pieces are matched to the exact space. In BoolLikeTypeNamesKept the blank after
// each semicolon is gone from the output, and in MemberUniformKeywordBlanked the seven letters of
// the keyword become seven blanks, which with the blank on either side makes nine.
const PrepassCase kCases[] = {
    {"FixedSuffixDropped", "float4 main_fp() : COLOR { return 0.5x + 2x + 1.5e2x; }", "0.5 + 2 + 1.5e2", "x +"},
    {"HexLiteralKept", "float4 main_fp() : COLOR { int m = 0x1F; return m; }", "0x1F", ""},
    {"IdentifierEndingInDigitKept", "float4 main_fp() : COLOR { float a2x = 1; return a2x; }", "a2x", ""},
    {"SamplerParameterBecomesUniformGlobal",
        "float4 main_fp(float2 uv : TEXCOORD0, sampler2D map) : COLOR { return tex2D(map, uv); }",
        "uniform sampler2D map;", ", sampler2D"},
    {"UniformStructParameterBecomesGlobal",
        "struct S { float4 a; };\nfloat4 main_fp(float4 c : COLOR0, uniform S In) : COLOR { return c * In.a; }",
        "uniform S In;", "uniform S In)"},
    {"UniformArrayParameterKeepsItsSize",
        "float4 main_fp(float4 c : COLOR0, uniform float4 k[3]) : COLOR { return c * k[1]; }",
        "uniform float4 k[3];", ""},
    {"GlobalsGoBeforeFunctionQualifiers",
        "inline float4 main_fp(float4 c : COLOR0, uniform float4 k) : COLOR { return c * k; }",
        "uniform float4 k; inline float4 main_fp", ""},
    {"WposBecomesSvPosition", "float4 main_fp(float4 p : WPOS) : COLOR { return p; }", ": SV_Position", "WPOS"},
    {"TexunitSemanticRemoved",
        "uniform sampler2D a : TEXUNIT3;\nfloat4 main_fp(float2 uv : TEXCOORD0) : COLOR { return tex2D(a, uv); }",
        "uniform sampler2D a", "TEXUNIT"},
    {"CommentsIgnored",
        "// main_fp(uniform float x) is documented here\nfloat4 main_fp(float4 c : COLOR0) : COLOR { return c; }",
        "", "uniform float x;"},
    {"BoolUniformIsFloat", "uniform bool enabled;\nfloat4 main_fp(float4 c : COLOR0) : COLOR { return enabled ? c : 0; }",
        "uniform float enabled;", "uniform bool"},
    {"BoolVectorUniformIsFloatVector",
        "uniform  bool3 flags;\nfloat4 main_fp(float4 c : COLOR0) : COLOR { return flags.x ? c : 0; }",
        "uniform float3 flags;", "bool3"},
    {"BoolLikeTypeNamesKept",
        "uniform bool5 a; uniform booleans b; nonuniform bool d;\nfloat4 main_fp(float4 c : COLOR0) : COLOR { return c; }",
        "uniform bool5 a;uniform booleans b;nonuniform bool d;", ""},
    {"MemberUniformKeywordBlanked",
        "struct L { uniform float4 c; float4 uniformish; };\nuniform L l;\n"
        "float4 main_fp(float4 c : COLOR0) : COLOR { return l.c + l.uniformish; }",
        "struct L {         float4 c;float4 uniformish;};\nuniform L l;", ""},
    {"ProjectiveLookupRenamed",
        "uniform sampler2D m;\nfloat4 main_fp(float4 p : TEXCOORD0) : COLOR { return tex2Dproj (m, p); }",
        "cg_tex2Dproj(m, p)", " tex2Dproj"},
    {"ProjectiveLookAlikeKept",
        "float4 mytex2Dproj(float4 p) { return p; }\nfloat4 main_fp(float4 p : TEXCOORD0) : COLOR { return mytex2Dproj(p); }",
        "return mytex2Dproj(p);", "cg_tex2Dproj"},
};

// The label becomes the last part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, CgSourcePrepassTest, ::testing::ValuesIn(kCases),
    [](const ::testing::TestParamInfo<PrepassCase>& info) { return std::string(info.param.label); });

// The suite name differs from the fixture's because googletest refuses TEST and TEST_P in one
// suite.
TEST(CgSourcePrepass, RecordsTextureUnitsByDeclaratorName)
{
    const char* source = "struct Samplers { sampler2D baseMap : TEXUNIT0; sampler2D normalMap :TEXUNIT12; };\n"
                         "float4 main_fp(float2 uv : TEXCOORD0, uniform sampler2D extra : TEXUNIT5) : COLOR { return 0; }\n";
    std::string out;
    std::string error;
    std::map<std::string, int> units;
    ASSERT_TRUE(CgSourcePrepass::run(source, "main_fp", false, &out, &units, &error));
    // Comparing the whole map also catches a stray entry, such as uv from its TEXCOORD0. Unit 12
    // shows that both digits are read, and that the colon needs no blank after it.
    EXPECT_EQ(units, (std::map<std::string, int>{{"baseMap", 0}, {"normalMap", 12}, {"extra", 5}}));
}

TEST(CgSourcePrepass, KeepsLineNumbers)
{
    // Four newlines: one inside the comment, one after it, one after the signature and one at the
    // end.
    const char* source = "/* two\nlines */\nfloat4 main_fp(float4 c : COLOR0, uniform float4 k) : COLOR\n{ return c * k; }\n";
    std::string out;
    std::string error;
    std::map<std::string, int> units;
    ASSERT_TRUE(CgSourcePrepass::run(source, "main_fp", false, &out, &units, &error));
    // The count holds only if the comment's inner newline survives and the global made from k adds
    // none, so a line number in the output still fits the source.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 4);
}

TEST(CgSourcePrepass, MissingEntryIsAnError)
{
    std::string out;
    std::string error;
    std::map<std::string, int> units;
    // The snippet defines main, a mere prefix of the entry asked for, which must not count as a
    // match.
    EXPECT_FALSE(CgSourcePrepass::run("float4 main(float4 c : COLOR0) : COLOR { return c; }", "main_fp", false,
        &out, &units, &error));
    // The message has to name the entry that was looked for.
    EXPECT_NE(error.find("main_fp"), std::string::npos);
}

} // namespace
