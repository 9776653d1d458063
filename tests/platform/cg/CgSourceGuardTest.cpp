// The source guards and what became of the programs they once refused:
// programs the front end faults on, macros and preprocessor lines included,
// are compile errors that name the line, with the front end in a child as
// the engine's workers run it; valid programs pass (they are drawn by the
// corpus test).
#include "platform/cg/CgContext.h"
#include "platform/cg/CgFrontEndChild.h"
#include "platform/cg/CgSourceGuard.h"
#include "platform/cg/CgSourcePrepass.h"

#include <gtest/gtest.h>

#include <ctime>
#include <ostream>
#include <string>

namespace {

struct FaultCase {
    const char* label;
    const char* source;
    const char* listingPart;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.label; }

class CgSourceGuardFaultTest : public ::testing::TestWithParam<FaultCase> {
protected:
    // What the front end dies on is compiled with it in a child, as the
    // engine's workers compile.
    void SetUp() override { CgFrontEndChild::setEnabled(true); }
    void TearDown() override { CgFrontEndChild::setEnabled(false); }
};

// Each of these made the front end fault: the process would have died.
TEST_P(CgSourceGuardFaultTest, IsACompileErrorWithItsLine)
{
    const FaultCase& c = GetParam();
    CgContext context;
    EXPECT_EQ(context.createProgram(c.source, CG_PROFILE_ARBFP1, "main_fp", nullptr), nullptr);
    EXPECT_EQ(context.getLastError(), CG_COMPILER_ERROR);
    EXPECT_NE(context.getLastListing().find(c.listingPart), std::string::npos) << context.getLastListing();
}

const FaultCase kFaults[] = {
    {"MacroNamingAUniformStepped",
        "#define K k\n"
        "uniform float4 k;\n"
        "float4 main_fp(float2 uv : TEXCOORD0) : COLOR\n"
        "{\n"
        "    return float4(uv, 0, 1) + K++;\n"
        "}\n",
        "(5) : error: the compiler faults on this statement: return float4(uv, 0, 1) + K++;"},
    {"MacroWithAnArgumentSteppingAUniform",
        "#define BUMP(v) v++\n"
        "uniform float4 k;\n"
        "float4 main_fp(float2 uv : TEXCOORD0) : COLOR\n"
        "{\n"
        "    return float4(uv, 0, 1) + BUMP(k);\n"
        "}\n",
        "(5) : error: the compiler faults on this statement: return float4(uv, 0, 1) + BUMP(k);"},
    {"MacroWithAnArgumentNamingAUniformElement",
        "#define AT(i) k[i]\n"
        "uniform float4 k;\n"
        "float4 main_fp(float2 uv : TEXCOORD0) : COLOR\n"
        "{\n"
        "    return float4(uv, 0, 1) + AT(0)--;\n"
        "}\n",
        "(5) : error: the compiler faults on this statement: return float4(uv, 0, 1) + AT(0)--;"},
    {"MacroNamingAnUndeclaredNameStepped",
        "#define H h\n"
        "float4 main_fp(float4 c : COLOR0) : COLOR\n"
        "{\n"
        "    return c + H++;\n"
        "}\n",
        "(4) : error: the compiler faults on this statement: return c + H++;"},
    {"MacroNamingAnUndeclaredChoiceArm",
        "#define N nothere\n"
        "float4 main_fp(float2 uv : TEXCOORD0) : COLOR\n"
        "{\n"
        "    float w = 1 + (uv.y <= 0.5 ? 0 : N);\n"
        "    return float4(w, w, w, w);\n"
        "}\n",
        "(4) : error: the compiler faults on this statement: float w = 1 + (uv.y <= 0.5 ? 0 : N);"},
    // A choice's arm that reads an undeclared name deeper in: the front
    // end left a null node and faulted on the return that held it.
    {"ChoiceArmOfAnUndeclaredNameInParentheses",
        "float4 main_fp(float4 c : COLOR0, float f : TEXCOORD0) : COLOR\n"
        "{\n"
        "    return f > 0 ? c\n"
        "                 : (shade);\n"
        "}\n",
        "(3) : error: the compiler faults on this statement: return f > 0 ? c : (shade);"},
    {"ChoiceArmConstructorOfAnUndeclaredNameBeforeAWord",
        "float4 main_fp(float4 c : COLOR0, float f : TEXCOORD0) : COLOR\n"
        "{\n"
        "    return f > 0 ? float4(1, 0, 0, 1) : float4(c.xyz,\n"
        "        oat4 main_fp);\n"
        "}\n",
        "(3) : error: the compiler faults on this statement: return f > 0 ? float4(1, 0, 0, 1) : float4(c.xyz, oat4 main_fp);"},
    {"MacroNamingALiteralStepped",
        "#define HALF (0.5)\n"
        "float4 main_fp(float2 uv : TEXCOORD0) : COLOR\n"
        "{\n"
        "    float2 w = uv - HALF++;\n"
        "    return float4(w, w);\n"
        "}\n",
        "(4) : error: the compiler faults on this statement: float2 w = uv - HALF++;"},
    {"MacroStepsASwizzleOfALiteral",
        "#define HALF (50).fi\n"
        "float4 main_fp(float2 uv : TEXCOORD0) : COLOR\n"
        "{\n"
        "    float2 w = uv - HALF++;\n"
        "    return float4(w, w);\n"
        "}\n",
        "(4) : error: the compiler faults on this statement: float2 w = uv - HALF++;"},
    {"StepOfAnElementOfAProduct",
        "float4 main_fp(float2 uv : TEXCOORD0) : COLOR\n"
        "{\n"
        "    float4 r = float4(uv, 0, 1);\n"
        "    r.x = r.x + (uv * 15).y--;\n"
        "    return r;\n"
        "}\n",
        "(4) : error: the compiler faults on this statement: r.x = r.x + (uv * 15).y--;"},
    {"StepOfAProductInParentheses",
        "float4 main_fp(float2 uv : TEXCOORD0) : COLOR\n"
        "{\n"
        "    float4 r = float4(uv, 0, 1);\n"
        "    r.x = r.x + (uv.x * 15)--;\n"
        "    return r;\n"
        "}\n",
        "(4) : error: the compiler faults on this statement: r.x = r.x + (uv.x * 15)--;"},
    {"ArraySizeOfANumberAndAWord",
        "static const float t[4 true] = {1, 2, 3, 4};\n"
        "float4 main_fp(float2 uv : TEXCOORD0) : COLOR\n"
        "{\n"
        "    return float4(uv, t[1], 1);\n"
        "}\n",
        "(1) : error: the array size [4 true] of 't' is not one constant expression"},
    {"StaticLocalSetFromAParameter",
        "float4 main_fp(float2 uv : TEXCOORD0) : COLOR\n"
        "{\n"
        "    static float a = uv.x;\n"
        "    return float4(a, uv, 1);\n"
        "}\n",
        "(3) : error: the static 'a' is set once, before any call: its initial value cannot read the parameter 'uv'"},
    {"LineContinuedMacroStepsAUniform",
        "#define STEP(v) \\\n"
        "    v++\n"
        "uniform float4 k;\n"
        "float4 main_fp(float2 uv : TEXCOORD0) : COLOR\n"
        "{\n"
        "    return float4(uv, 0, 1) + STEP(k);\n"
        "}\n",
        "(6) : error: the compiler faults on this statement: return float4(uv, 0, 1) + STEP(k);"},
    {"StepAfterALineDirective",
        "uniform float4 k;\n"
        "#line 40\n"
        "float4 main_fp(float2 uv : TEXCOORD0) : COLOR\n"
        "{\n"
        "    return float4(uv, 0, 1) + k.x++;\n"
        "}\n",
        "(42) : error: the compiler faults on this statement: return float4(uv, 0, 1) + k.x++;"},
    // A member assigned of a matrix, declared by the bare keyword or as the
    // second name of a declaration without a comma: the front end took the
    // member for a matrix swizzle and faulted.
    {"MemberAssignedOfABareMatrix",
        "float4 main_fp(float2 uv : TEXCOORD0) : COLOR\n"
        "{\n"
        "    matrix m;\n"
        "    m.position = uv.xyxy;\n"
        "    return float4(uv, 0, 1);\n"
        "}\n",
        "(4) : error: 'position' is no swizzle of the matrix 'm'"},
    {"MemberAssignedOfAMatrixNamedWithoutAComma",
        "struct Out { float4 position : POSITION; };\n"
        "float4 main_fp(float2 uv : TEXCOORD0) : COLOR\n"
        "{\n"
        "    float4x4 Out OUT;\n"
        "    OUT.position = uv.xyxy;\n"
        "    return float4(uv, 0, 1);\n"
        "}\n",
        "(5) : error: 'position' is no swizzle of the matrix 'OUT'"},
    // Characters that start no token: the front end made a token of each
    // and faulted on one among a constructor's arguments in a choice's arm.
    {"StrayCharacterInAChoiceArmsConstructor",
        "float4 main_fp(float2 uv : TEXCOORD0, float f : FACE) : COLOR\n"
        "{\n"
        "    return f > 0 ? float4(1,0,0,1) : float4(0,1,0`1);\n"
        "}\n",
        "(3) : error: the character '`' that starts no token of the language stands in the code"},
    {"AtSignAfterAMacro",
        "#define ONE float4(1, 1, 1, 1)\n"
        "float4 main_fp(float2 uv : TEXCOORD0) : COLOR\n"
        "{\n"
        "    return uv.x > 0 ? ONE : float4(uv, 0, 1 @);\n"
        "}\n",
        "(4) : error: the character '@' that starts no token of the language stands in the code"},
    {"StrayCharacterInAMacroUsedOnAnotherLine",
        "#define BAD float4(uv, 0, 1 $)\n"
        "float4 main_fp(float2 uv : TEXCOORD0) : COLOR\n"
        "{\n"
        "    return uv.x > 0 ? float4(uv, uv) : BAD;\n"
        "}\n",
        "(4) : error: a character that starts no token of the language stands in the code"},
    {"ByteBeyondAsciiInAName",
        "float4 main_fp(float2 uv : TEXCOORD0) : COLOR\n"
        "{\n"
        "    float caf\xc3\xa9 = uv.x;\n"
        "    return float4(uv, 0, 1);\n"
        "}\n",
        "(3) : error: the byte 0xC3 that starts no token of the language stands in the code"},
    {"ControlCharacterInAnExpression",
        "float4 main_fp(float2 uv : TEXCOORD0) : COLOR\n"
        "{\n"
        "    return uv.y > 0 ? float4(uv, 0, 1) : float4(uv, 1, \x01);\n"
        "}\n",
        "(3) : error: the byte 0x01 that starts no token of the language stands in the code"},
};

INSTANTIATE_TEST_SUITE_P(Faults, CgSourceGuardFaultTest, ::testing::ValuesIn(kFaults),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.label); });

std::string entryAround(const std::string& statement)
{
    return "float4 main_fp(float2 uv : TEXCOORD0) : COLOR\n{\n    float x = uv.x;\n" + statement
        + "\n    return float4(x, x, x, x);\n}\n";
}

// The front end parses nesting recursively: some thousands of levels
// overflow its stack, of parentheses, constructors, indices or blocks.
TEST(CgSourceGuard, NestingDeeperThanTheBoundIsAnErrorWithItsLine)
{
    const int deep = 4000;
    const std::string forms[] = {
        "    x = " + std::string(deep, '(') + "uv.x" + std::string(deep, ')') + ";",
        "    x = " + [&] { std::string s; for (int i = 0; i < deep; ++i) s += "float("; return s; }() + "x"
            + std::string(deep, ')') + ";",
        "    x = " + [&] { std::string s; for (int i = 0; i < deep; ++i) s += "float4(1, 2, 3, 4)["; return s; }()
            + "0" + std::string(deep, ']') + ";",
        "    " + std::string(deep, '{') + "x = x * 2;" + std::string(deep, '}'),
    };
    for (const std::string& form : forms) {
        CgContext context;
        EXPECT_EQ(context.createProgram(entryAround(form).c_str(), CG_PROFILE_ARBFP1, "main_fp", nullptr), nullptr);
        EXPECT_NE(context.getLastListing().find("(4) : error: brackets nest deeper than 256 levels"),
            std::string::npos) << context.getLastListing().substr(0, 200);
    }
    // As deep as the bound is fine.
    const int bound = CgSourceGuard::kMaxNesting - 2; // the entry's body and its parameters' parentheses
    CgContext context;
    CgProgram* program = context.createProgram(
        entryAround("    x = " + std::string(bound, '(') + "uv.x" + std::string(bound, ')') + ";").c_str(),
        CG_PROFILE_ARBFP1, "main_fp", nullptr);
    EXPECT_NE(program, nullptr) << context.getLastListing().substr(0, 400);
}

// Twenty macros that each double the one before expand to millions of
// tokens: refused once expanded, before any scan or the parser reads them.
TEST(CgSourceGuard, ProgramTooLongOnceExpandedIsAnError)
{
    std::string source = "#define A0 x\n";
    for (int i = 1; i <= 20; ++i)
        source += "#define A" + std::to_string(i) + " A" + std::to_string(i - 1) + " A" + std::to_string(i - 1) + "\n";
    source += entryAround("    x = A20;");
    CgContext context;
    EXPECT_EQ(context.createProgram(source.c_str(), CG_PROFILE_ARBFP1, "main_fp", nullptr), nullptr);
    EXPECT_NE(context.getLastListing().find("once its macros are expanded, more than the "
                  + std::to_string(CgSourcePrepass::kMaxExpandedSize)),
        std::string::npos) << context.getLastListing();
}

// A large valid source passes the guards in well under a second (a few in
// a sanitizer build; the bound is far above that).
void expectCheckedInTime(const std::string& source)
{
    const std::clock_t start = std::clock();
    std::string error;
    EXPECT_TRUE(CgSourceGuard::checkSource(source, &error)) << error;
    EXPECT_LT(double(std::clock() - start) / CLOCKS_PER_SEC, 10.0);
}

// The guards ask whether a name is declared for every choice's arm and
// every stepped name: 40,000 uniforms read through choices once cost a walk
// of the source each (24 s); now one pass answers them all.
TEST(CgSourceGuard, ManyChoicesOfManyNamesAreCheckedInOnePass)
{
    const int count = 40000;
    std::string source;
    for (int i = 0; i < count; ++i)
        source += "uniform float f" + std::to_string(i) + ";\n";
    source += "float4 main_fp(float2 uv : TEXCOORD0) : COLOR\n{\n    float s = 0;\n";
    for (int i = 0; i < count; ++i)
        source += "    s += uv.x > 0.5 ? f" + std::to_string(i) + " : s;\n";
    source += "    return float4(s, s, s, 1);\n}\n";
    expectCheckedInTime(source);
}

// Each '?' is paired with its ':' and the end of its second arm: 40,000
// choices chained in one statement once cost a scan to the statement's end
// for each (42 s); one pass pairs them all.
TEST(CgSourceGuard, ManyChoicesChainedInOneStatementArePairedInOnePass)
{
    std::string chain = "    s = ";
    for (int i = 0; i < 40000; ++i)
        chain += "uv.x > " + std::to_string(i) + " ? uv.y : ";
    expectCheckedInTime("float4 main_fp(float2 uv : TEXCOORD0) : COLOR\n{\n    float s = 0;\n" + chain
        + "s;\n    return float4(s, s, s, 1);\n}\n");
}

} // namespace
