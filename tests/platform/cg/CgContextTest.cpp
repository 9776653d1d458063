// The Cg layer's API: parameter tables as the device reads them, profiles,
// compiler arguments and the errors and listings of refused programs.
#include "platform/cg/CgContext.h"
#include "platform/cg/CgFrontEndChild.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ostream>
#include <string>

namespace {

// The shared shader of the parameter-table test. `In` nests a struct of arrays and a struct of
// samplers, so one compile yields plain, array-element and sampler leaves. The body reads
// `viewMatrix`, `shininess`, `diffuseColors` and both samplers but leaves `cameraPosition` and
// `dirLightDirections` unread, which gives the test parameters with `referenced` both true and
// false. Making the body read either of those two would break the rows that expect them
// unreferenced. Only `baseMap` names a texture unit; `glossMap` has to be given one.
const char* kStructSource = R"(
struct Samplers { sampler2D baseMap : TEXUNIT2; sampler2D glossMap; };
struct Lights { float4 dirLightDirections[2]; float4 diffuseColors[2]; };
struct Inputs { float4x4 viewMatrix; float shininess; float3 cameraPosition; Lights lights; Samplers samplers; };
float4 main_fp(float2 uv : TEXCOORD0, uniform Inputs In, uniform float4 extra) : COLOR
{
    float4 c = tex2D(In.samplers.baseMap, uv) + tex2D(In.samplers.glossMap, uv);
    for (int i = 0; i < 2; ++i)
        c += In.lights.diffuseColors[i] * In.shininess;
    return c * extra + In.viewMatrix[1];
}
)";

// Compiles `kStructSource` once and checks the leaf table in three parts: the uniforms against a
// table of names and register counts, then the two samplers and their texture units, and last the
// varying input. Two checks also search the program text, so the table and the registers the text
// reads have to agree and neither can change alone.
TEST(CgContext, LeafParametersAreNamedAsCgNamesThemWithOneRegisterRunEach)
{
    CgContext context;
    // The last argument is the list of compiler arguments, null here for none. The entry function
    // has to suit the profile: `main_fp` goes with the fragment profiles and `main_vp` with the
    // vertex ones throughout these tests.
    CgProgram* program = context.createProgram(kStructSource, CG_PROFILE_ARBFP1, "main_fp", nullptr);
    // ASSERT stops the test here, because the lines below dereference `program`. The listing goes
    // into the failure message, since it holds the text of the errors that explain a null result.
    ASSERT_NE(program, nullptr) << context.getLastListing();

    // One expected row of the leaf table. The rows cover uniforms other than samplers; the
    // samplers live in texture units instead of registers and are checked separately further down.
    struct Expect {
        // The full path of the leaf as a caller looks it up: the entry parameter's name, then the
        // members joined by dots, with an index for an array element, as in
        // `In.lights.diffuseColors[1]`.
        const char* name;
        // Whether the shader body reads the leaf. It also selects the resource expected below: a
        // local register when true, an undefined resource when false.
        bool referenced;
        // Registers the leaf takes by its type, and expected for unread leaves too: a `float4x4`
        // counts 4, one for each row, while a `float`, a `float3` and a `float4` count 1 each.
        int registers;
    };
    // Arrays show up as one leaf per element, so `diffuseColors` has two rows of one register each
    // and no row for the array as a whole. Elements and members nobody reads are still expected in
    // the table, as `dirLightDirections[0]` and `cameraPosition` are, so a lookup by name finds
    // them and `referenced` tells them apart.
    const Expect expected[] = {{"In.viewMatrix", true, 4}, {"In.shininess", true, 1},
        {"In.lights.diffuseColors[0]", true, 1}, {"In.lights.diffuseColors[1]", true, 1},
        {"In.lights.dirLightDirections[0]", false, 1}, {"In.cameraPosition", false, 1}, {"extra", true, 1}};
    // Pairs of first register and register count, gathered from the referenced leaves alone. With
    // the table above that makes five runs of 4, 1, 1, 1 and 1 registers, eight in all.
    std::vector<std::pair<int, int>> runs;
    for (const Expect& e : expected) {
        // The lookup goes by the full path. The pointer is checked with ASSERT before its fields
        // are read, and the name is streamed into each message because the loop would otherwise
        // not show which row failed.
        const CgParameter* p = program->findLeafParameter(e.name);
        ASSERT_NE(p, nullptr) << e.name;
        EXPECT_EQ(p->variability, CG_VARIABILITY_UNIFORM) << e.name;
        EXPECT_EQ(p->referenced, e.referenced) << e.name;
        EXPECT_EQ(p->registerCount, e.registers) << e.name;
        // An unread leaf is expected to have the undefined resource, so its `resourceIndex` is
        // left out of `runs`; counted in, it could look like an overlap with a register really in
        // use.
        if (e.referenced) {
            EXPECT_EQ(p->resource, CG_RESOURCE_LOCAL) << e.name;
            runs.push_back({p->resourceIndex, p->registerCount});
        } else {
            EXPECT_EQ(p->resource, CG_RESOURCE_UNDEFINED) << e.name;
        }
    }
    // The types are those declared in the source. The matrix stays one leaf of type
    // `CG_TYPE_FLOAT4X4` with four registers instead of being split into four row vectors, which
    // is what lets the row check below add 1 to its first index.
    EXPECT_EQ(program->findLeafParameter("In.viewMatrix")->type, CG_TYPE_FLOAT4X4);
    EXPECT_EQ(program->findLeafParameter("In.shininess")->type, CG_TYPE_FLOAT);
    // Runs never overlap: a scalar gets a register of its own even where the
    // HLSL packing would share one.
    std::sort(runs.begin(), runs.end());
    // Sorting orders the pairs by first register, so comparing neighbours is enough to rule out
    // any overlap. If the matrix holds registers 0 to 3, its pair is (0, 4) and the next run has
    // to start at 4 or later. Starting at 1 keeps `i - 1` inside the vector. Gaps between runs are
    // allowed.
    for (size_t i = 1; i < runs.size(); ++i)
        EXPECT_GE(runs[i].first, runs[i - 1].first + runs[i - 1].second);
    // The matrix's second row is the register the program reads for it.
    int row1 = program->findLeafParameter("In.viewMatrix")->resourceIndex + 1;
    // The shader reads `In.viewMatrix[1]`, so the text has to name the matrix's first register
    // plus one. With the matrix at 0 that is `program.local[1]`; with it at 3 it would be
    // `program.local[4]`. This ties the index in the table to the one the program really uses.
    EXPECT_NE(program->getProgramString().find("program.local[" + std::to_string(row1) + "]"), std::string::npos)
        << program->getProgramString();

    // Samplers inside a nested struct are looked up by the same dotted paths as the other leaves.
    // Both pointers are asserted before use.
    const CgParameter* base = program->findLeafParameter("In.samplers.baseMap");
    const CgParameter* gloss = program->findLeafParameter("In.samplers.glossMap");
    ASSERT_NE(base, nullptr);
    ASSERT_NE(gloss, nullptr);
    EXPECT_EQ(base->type, CG_TYPE_SAMPLER2D);
    EXPECT_EQ(base->resource, CG_RESOURCE_TEXUNIT);
    // `baseMap` asks for `TEXUNIT2` in the source, and the explicit request is expected to hold
    // although units 0 and 1 are free.
    EXPECT_EQ(base->resourceIndex, 2);
    EXPECT_EQ(gloss->resourceIndex, 0); // the lowest unit TEXUNITn left free
    // In ARB program text a texture instruction names its unit and then its target, so this string
    // shows that the lookup samples unit 2 as a 2D texture, in step with the `resourceIndex`
    // checked above.
    EXPECT_NE(program->getProgramString().find("texture[2], 2D"), std::string::npos);

    // The input is searched for by semantic through the indexed access, which also exercises
    // `getLeafParameterCount` and `getLeafParameter`. The pointer stays null when no leaf has the
    // semantic, and the ASSERT after the loop catches that.
    const CgParameter* uv = nullptr;
    for (int i = 0; i < program->getLeafParameterCount(); ++i)
        if (program->getLeafParameter(i).semantic == "TEXCOORD0")
            uv = &program->getLeafParameter(i);
    ASSERT_NE(uv, nullptr);
    // `uv` carries a semantic and is not declared `uniform`, so it is a varying input, in contrast
    // to the uniforms above.
    EXPECT_EQ(uv->variability, CG_VARIABILITY_VARYING);
    EXPECT_EQ(uv->direction, CG_DIRECTION_IN);
}

// Runs one source through two vertex and three fragment profiles and expects the same plain ARB
// header from all the profiles of a stage. It ends with the lookup from a profile's name back to
// its value.
TEST(CgContext, EveryProfileEmitsPlainArbText)
{
    // Both entry functions stand in one source, so each compile also has to cope with the entry of
    // the other stage lying unused beside it. The `x` after `0.5` is Cg's suffix for a literal of
    // type `fixed`, which the front end has to accept.
    const char* source = "float4 main_vp(float4 p : POSITION, uniform float4x4 m) : POSITION { return mul(m, p); }\n"
                         "float4 main_fp(float4 c : COLOR0) : COLOR { return c * 0.5x; }\n";
    // A profile, the entry function of its stage and the first line its program text has to start
    // with. The header includes its newline, so a longer version string on that line would not
    // match.
    struct Case {
        CgProfile profile;
        const char* entry;
        const char* header;
    };
    // The `VP40`, `FP30` and `FP40` rows expect the same headers as `ARBVP1` and `ARBFP1`. A
    // profile that began to emit a text format of its own would fail here.
    const Case cases[] = {{CG_PROFILE_ARBVP1, "main_vp", "!!ARBvp1.0\n"}, {CG_PROFILE_VP40, "main_vp", "!!ARBvp1.0\n"},
        {CG_PROFILE_ARBFP1, "main_fp", "!!ARBfp1.0\n"}, {CG_PROFILE_FP30, "main_fp", "!!ARBfp1.0\n"},
        {CG_PROFILE_FP40, "main_fp", "!!ARBfp1.0\n"}};
    // One context serves all five compiles, so the loop also shows that a context can be used
    // again after a program of it was destroyed.
    CgContext context;
    for (const Case& c : cases) {
        CgProgram* program = context.createProgram(source, c.profile, c.entry, nullptr);
        ASSERT_NE(program, nullptr) << CgContext::getProfileName(c.profile) << context.getLastListing();
        // `rfind` with position 0 can match only at the very start of the text, so a result of 0
        // means the text begins with the header. Anything else gives `npos`, without a search
        // through the whole program.
        EXPECT_EQ(program->getProgramString().rfind(c.header, 0), 0u) << program->getProgramString();
        // ARB programs ask for extensions through OPTION lines. These two shaders need none, so
        // none may appear, whatever the profile. The shadow sampler test further down is the case
        // where such a line is expected.
        EXPECT_EQ(program->getProgramString().find("OPTION"), std::string::npos);
        EXPECT_EQ(context.getLastError(), CG_NO_ERROR);
        // Destroyed before the next pass compiles into the same context. `program` must not be
        // used past this call.
        context.destroyProgram(program);
    }
    // The lookup takes the short Cg name of a profile. A Direct3D name such as `ps_2_0` gives
    // `CG_PROFILE_UNKNOWN`, so a caller has to compare with that value before compiling with the
    // result.
    EXPECT_EQ(CgContext::getProfileByName("fp40"), CG_PROFILE_FP40);
    EXPECT_EQ(CgContext::getProfileByName("ps_2_0"), CG_PROFILE_UNKNOWN);
}

// Programs the front end or the text checks once refused or tripped over.
struct AcceptedCase {
    // Becomes the last part of the test's name, so it has to be unique within the table and made
    // of letters, digits and underscores, as GoogleTest requires of parameter names.
    const char* label;
    // The whole shader text. It has to define `main_vp` when the profile is a vertex one and
    // `main_fp` otherwise, because the test derives the entry name from the profile and the row
    // has no field for it.
    const char* source;
    CgProfile profile;
};

// GoogleTest finds this overload by argument-dependent lookup, which works because it stands in
// the same namespace as the struct. Without it a failing case would be printed as the raw bytes of
// the struct instead of its label.
void PrintTo(const AcceptedCase& c, std::ostream* os) { *os << c.label; }

// Carries the table row and nothing else: it has no set-up, so unlike the fixture of the refused
// programs it does not switch `CgFrontEndChild`.
class CgAcceptedProgramTest : public ::testing::TestWithParam<AcceptedCase> {};

// Compiles one row in a fresh context and expects a program, the header of its stage and no error.
// The instructions are not looked at, so a row here proves that a source is accepted and not that
// its result is right; that needs a test of its own, like the ones on register use and dot
// products below.
TEST_P(CgAcceptedProgramTest, CompilesToArbText)
{
    const AcceptedCase& c = GetParam();
    // Decides both the entry name and the header, so the two cannot drift apart within a row.
    const bool vertex = cgIsVertexProfile(c.profile);
    CgContext context;
    CgProgram* program = context.createProgram(c.source, c.profile, vertex ? "main_vp" : "main_fp", nullptr);
    ASSERT_NE(program, nullptr) << context.getLastListing();
    EXPECT_EQ(program->getProgramString().rfind(vertex ? "!!ARBvp1.0\n" : "!!ARBfp1.0\n", 0), 0u)
        << program->getProgramString();
    // A program alone is not enough: the error state has to be clear as well, since callers may
    // test either one.
    EXPECT_EQ(context.getLastError(), CG_NO_ERROR);
    context.destroyProgram(program);
}

// To add a case, append a row with a new label; nothing else needs changing. Some rows sit exactly
// on a limit and lose their point if their sizes change. In
// `StructsOfAsManyValuesAsAProgramHolds`, `Pose` takes 64 * 4 + 1 = 257 registers, so `Set` takes
// 15 * 257 + 80 * 3 + 1 = 4096. `S5` reaches the same sum by nesting, as 4 to the power of 6. The
// bound is 4096, so both still have to compile; one more register would put them over.
const AcceptedCase kAccepted[] = {
    // The entry function declared before its definition, as Cg allows.
    {"EntryPrototype",
        "float4 main_fp(float4 c : COLOR0) : COLOR;\n"
        "float4 helper(float4 x) { return x * 2; }\n"
        "float4 main_fp(float4 c : COLOR0) : COLOR { return helper(c); }",
        CG_PROFILE_ARBFP1},
    {"VertexEntryPrototypeWithoutSemantic",
        "void main_vp(float4 p : POSITION, out float4 o : POSITION);\n"
        "void main_vp(float4 p : POSITION, out float4 o : POSITION) { o = p * 0.5; }",
        CG_PROFILE_ARBVP1},
    // One-component vectors reach the front end as scalars; where the text
    // takes them apart or uses them outside mul() they compile as before.
    {"OneComponentVectorsOutsideMul",
        "float1 halve(float1 v) { return v * 0.5; }\n"
        "float4 main_vp(float4 p : POSITION, uniform float4x4 m, uniform float1 k) : POSITION\n"
        "{ float1 s = halve(k) + 1; return mul(m, p) * s.x + mul(m, float4(k.xxx, s.x)); }",
        CG_PROFILE_ARBVP1},
    {"EntryWithAVoidParameterList",
        "#define SQUARE(x) ((x) * (x))\n"
        "float4 main_fp(void) : COLOR { return SQUARE(0.5); }",
        CG_PROFILE_ARBFP1},
    // A global declared twice alike, an entry parameter named like a global
    // of the same type, and struct members and locals named like globals.
    {"GlobalsDeclaredAgainAlike",
        "uniform float4 k;\nstruct S { float4 k; };\nfloat4 k;\nstatic const float g[2] = { 1, 2 };\n"
        "float4 f(float4 k) { S s; s.k = k; return s.k; }\n"
        "float4 main_vp(float4 p : POSITION, uniform float4 k) : POSITION { return f(p * k) * g[1]; }",
        CG_PROFILE_ARBVP1},
    // Parameters of prototypes are no globals (overloads name theirs alike
    // with other types), nor are the types of functions returning a struct.
    {"FunctionHeadsDeclareNoGlobals",
        "struct S { float4 v; };\nfloat f(float a);\nfloat2 f(float2 a);\n"
        "inline S make(float4 v) { S s; s.v = v; return s; }\n"
        "float f(float a) { return a; }\nfloat2 f(float2 a) { return a; }\n"
        "float4 main_vp(float4 p : POSITION) : POSITION { return make(p).v * f(1.0) * f(float2(1, 2)).y; }",
        CG_PROFILE_ARBVP1},
    // Choices whose arms are declared names, members, calls, macros and
    // the two truth values.
    {"ChoicesOfDeclaredNames",
        "#define HALF 0.5\nuniform float4 k;\nstatic const float one = 1;\n"
        "float4 main_fp(float2 uv : TEXCOORD0, float4 c : COLOR0) : COLOR\n{\n"
        "    bool lit = uv.x > k.x ? true : false;\n"
        "    float w = 1 + (uv.y <= k.y ? one : HALF) + (lit ? c.w : k.z) * (uv.x > 0 ? uv.y : sin(uv.x));\n"
        "    return c * (lit ? w : (uv.x > 0.5 ? one : HALF));\n}",
        CG_PROFILE_ARBFP1},
    // Matrix swizzles written from vectors, expressions and single elements.
    {"MatrixSwizzleAssignments",
        "float4 main_fp(float2 uv : TEXCOORD0, uniform float4 k) : COLOR\n{\n"
        "    float p = uv.x;\n    float4x4 m = float4x4(k, k, k, k);\n"
        "    m._m00_m11 = float2(p, p);\n    m._m22 = p;\n    m._m01_m10 = p * 2;\n    m._33_44 = uv;\n"
        "    return m[0] + m[3];\n}",
        CG_PROFILE_ARBFP1},
    // Postfix steps of locals, members of locals, static globals and loop
    // counters beside uniforms that are only read.
    {"PostfixStepsOfWritableNames",
        "uniform float4 k;\nfloat4 g;\nstatic float s = 1;\n"
        "float4 main_fp(float2 uv : TEXCOORD0) : COLOR\n{\n"
        "    float x = uv.x;\n    float2 v = uv;\n    float2 w = uv - x++ - (x)-- - v.y++ + s++;\n"
        "    for (int i = 0; i < 2; i++)\n        w += k.xy * g.zw;\n"
        "    return float4(w, x, s);\n}",
        CG_PROFILE_ARBFP1},
    // The lowest int divided by -1 overflows; folded, it wraps as in C.
    {"LowestIntDividedByMinusOne",
        "float4 main_fp(float4 c : COLOR0) : COLOR { int a = -2147483647 - 1; int m = -1;"
        " return float4(a / -1, a % -1, a / m, a % m); }",
        CG_PROFILE_ARBFP1},
    {"LowestIntVectorDividedByMinusOne",
        "float4 main_fp(float4 c : COLOR0) : COLOR { int2 a = int2(-2147483647 - 1, 5); int2 m = int2(-1, -1);"
        " return float4(a / m, a % m); }",
        CG_PROFILE_ARBFP1},
    // Loops bounded by their counter that leave early.
    {"LoopWithBreakOnAComputedValue",
        "float4 main_fp(float4 c : COLOR0) : COLOR { float4 s = 0; for (int i = 0; i < 8; i++) {"
        " s += c; if (s.x > 2.0) break; } return s; }",
        CG_PROFILE_ARBFP1},
    {"VertexLoopWithBreaksInANest",
        "float4 main_vp(float4 p : POSITION) : POSITION { float4 s = 0; for (int i = 0; i < 4; i++) {"
        " for (int j = 0; j < 4; j++) { if (s.y > 2) break; s += p; } if (s.x > 3) break; } return s; }",
        CG_PROFILE_ARBVP1},
    // A float counter far past the int range, converted.
    {"FloatCounterPastTheIntRange",
        "float4 main_fp(float4 c : COLOR0) : COLOR { float4 r = 0;"
        " for (float g = 1e30; g < 2e30; g += 1e29) r += (int)g * 0 + c; return r; }",
        CG_PROFILE_ARBFP1},
    // A typedef's name as the type of globals and uniform parameters.
    {"TypedefNamesAsTypes",
        "typedef float2 pair;\nuniform pair offset;\n"
        "float4 main_vp(float4 p : POSITION, uniform pair scale) : POSITION { return p + float4(offset * scale, 0, 0); }",
        CG_PROFILE_ARBVP1},
    // A local may shadow a global with another type; a uniform declared in
    // a body is a global of its own name.
    {"LocalsShadowingGlobalsAndUniformsInABody",
        "float e;\nuniform float2 bias;\n"
        "float4 main_fp(float2 uv : TEXCOORD0) : COLOR\n{\n"
        "    float2 e = uv;\n    uniform float2 scale;\n    uniform float2 bias;\n"
        "    return float4(e * scale + bias, 0, 1);\n}",
        CG_PROFILE_ARBFP1},
    // Arrays declared beside plain names, in nested scopes and after a
    // plain name of the same scope was declared again as plain.
    {"ArraysBesidePlainNames",
        "float4 main_fp(float2 uv : TEXCOORD0, float k[2] : TEXCOORD1) : COLOR\n{\n"
        "    float a = uv.x, b[2] = {1, 2};\n    float k2[2];\n    k2[0] = k[0]; k2[1] = k[1];\n"
        "    { float a[2] = {3, 4}; b[0] += a[1]; }\n"
        "    for (int i = 0; i < 2; i++) { float uv[2]; uv[0] = b[i]; a += uv[0]; }\n"
        "    float4 v = float4(uv, uv);\n    float c = (float)v[1] + v[0] * (a)*v[2];\n"
        "    return float4(a, b[0] + c, k2[0], k2[1]);\n}",
        CG_PROFILE_ARBFP1},
    // A call's arguments declare nothing, but loop heads and macros do.
    {"PostfixStepsOfNamesDeclaredInLoopHeadsAndMacros",
        "#define STEP(a, n) (a + n++)\n"
        "float4 main_fp(float2 uv : TEXCOORD0) : COLOR\n{\n"
        "    float s = 0;\n    for (int i = 0, j = 0; i < 2; i++) s += max(uv.x, j++);\n"
        "    float n = 1;\n    s = STEP(s, n);\n    return float4(s, s, s, 1);\n}",
        CG_PROFILE_ARBFP1},
    // Steps of struct members that are numbers, of array elements, and of
    // a name that is a struct in one function and a number in another.
    {"PostfixStepsOfNumbersInStructsAndArrays",
        "#define AT(i) a[i]\n"
        "struct S { float4 p; int k; };\n"
        "float f(float o) { return o++ + o; }\n"
        "float4 main_vp(float4 n : POSITION) : POSITION\n{\n"
        "    S o;\n    o.p = n;\n    o.k = 1;\n    float a[2] = {1, 2};\n"
        "    float4 r = n + o.p++ + a[1]-- + o.k++ + AT(0)++;\n    return r * f(a[0]);\n}",
        CG_PROFILE_ARBVP1},
    {"ParameterArraySizesOfConstantExpressions",
        "#define COUNT 2\n"
        "float4 sum(float4 k[COUNT * 2 - (1 + 1)]) { return k[0] + k[1]; }\n"
        "float4 main_vp(float4 p : POSITION, uniform float4 k[2]) : POSITION { return p * sum(k); }",
        CG_PROFILE_ARBVP1},
    {"PostfixIncrementsOfDeclaredNames",
        "struct S { float n; };\n"
        "float4 main_fp(float4 c : COLOR0) : COLOR\n"
        "{ float a = 1, b = 2; S s; s.n = 0; float4 v = c; b--; s.n++; v.x++; a++;"
        " for (int i = 0; i < 2; i++) v += c; return v * a * b * s.n; }",
        CG_PROFILE_ARBFP1},
    // Globals whose values name other globals, through casts, members,
    // calls and arrays, declare no new names.
    {"GlobalValuesThatNameOtherGlobals",
        "static const float one = 1;\nstatic const float2 pair = float2(1, 2);\n"
        "static const float4 k = (float4)one, w = float4(pair.x, pair.yx, one) * (one) - k;\n"
        "uniform float4 g[2] : register(c0), h : COLOR1 < string name = \"h\"; float one = 2; >;\n"
        "vector<float, 4> v = vector<float, 4>(one, 1 < 2, one > 1, 0);\n"
        "float4 main_fp(float4 c : COLOR0) : COLOR { return c * k + w + g[1] + v; }",
        CG_PROFILE_ARBFP1},
    // Remainders where the language needs a constant integer.
    {"RemaindersInArraySizesCaseLabelsAndIntegerConstants",
        "float4 main_fp(float4 c : COLOR0) : COLOR\n{\n    const int n = 7 % 3 + 1;\n    const float j = -7.25 % 3;\n"
        "    float a[7 % 3 + 1];\n    float b[n];\n    a[0] = c.x; a[1] = c.y; b[0] = c.z; b[1] = c.w;\n"
        "    int q = (int)c.x;\n    switch (q) { case 5 % 3: q = 7; break; default: q = 1; break; }\n"
        "    return float4(j + a[1], b[7 % 3], q, a[0] % 0.5);\n}",
        CG_PROFILE_ARBFP1},
    // A name that is a sampler of another kind elsewhere, and lookups
    // through parameters declared in one list with other types.
    {"OneNameAsSamplersOfTwoKinds",
        "float4 flat(sampler2D map, float2 uv) { return tex2D(map, uv); }\n"
        "float4 cube(samplerCUBE map, float3 uv, sampler2D other) { return texCUBE(map, uv) * tex2D(other, uv.xy); }\n"
        "float4 main_fp(float3 uv : TEXCOORD0, uniform sampler2D a, uniform samplerCUBE b, uniform sampler2D c)"
        " : COLOR\n{\n    return flat(a, uv.xy) + cube(b, uv, c);\n}",
        CG_PROFILE_ARBFP1},
    // Struct types right at the bound of the registers a program holds.
    {"StructsOfAsManyValuesAsAProgramHolds",
        "struct Pose { float4x4 bones[64]; float4 tint; };\nstruct Set { Pose poses[15]; float3x2 pad[80]; float c; };\n"
        "struct S0 { float4 a, b, c, d; };\nstruct S1 { S0 a, b, c, d; };\nstruct S2 { S1 a, b, c, d; };\n"
        "struct S3 { S2 a, b, c, d; };\nstruct S4 { S3 a, b, c, d; };\nstruct S5 { S4 a, b, c, d; };\n"
        "float4 f(S5 s) { return s.a.a.a.a.a.a; }\n"
        "float4 main_vp(float4 p : POSITION, uniform Pose pose) : POSITION { return mul(pose.bones[3], p); }",
        CG_PROFILE_ARBVP1},
    // Characters of no token are fine in comments and strings.
    {"StrayCharactersInCommentsAndStrings",
        "// Caf\xc3\xa9 `tint` @ $1\n"
        "/* \x01 */ uniform float4 tint < string UIName = \"`@$\"; >;\n"
        "float4 main_fp(float4 c : COLOR0) : COLOR\n"
        "{\n"
        "    return c * tint; // `c` \xe2\x80\x94 as given\n"
        "}\n",
        CG_PROFILE_ARBFP1},
    // A program's own lit, of the library's signature, is the one it calls.
    {"AProgramsOwnLit",
        "float4 lit(float l, float h, float m) { return float4(l, h, m, 0); }\n"
        "float4 main_fp(float4 c : COLOR0) : COLOR { return lit(c.x, c.y, c.z); }",
        CG_PROFILE_ARBFP1},
};

// Makes one test per row, named after its label, such as
// `Accepted/CgAcceptedProgramTest.CompilesToArbText/EntryPrototype`. The lambda supplies that last
// part in place of the running index GoogleTest would use, so a single case can be picked with a
// filter and keeps its name when rows are inserted before it.
INSTANTIATE_TEST_SUITE_P(Accepted, CgAcceptedProgramTest, ::testing::ValuesIn(kAccepted),
    [](const ::testing::TestParamInfo<AcceptedCase>& info) { return std::string(info.param.label); });

// A uniform declared in a function body is a parameter of the program like
// a global one: listed, given a register and read there, also beside a
// local of its name in another function and repeated in another body.
TEST(CgContext, UniformDeclaredInABodyIsAProgramParameter)
{
    CgContext context;
    // `tint` is a plain local in `scaled` and a uniform in `main_fp`, while `gain` is declared
    // uniform in both bodies with the same type. The result has to be one parameter for each of
    // the two names. The local must neither become a parameter nor hide the uniform of the other
    // function.
    CgProgram* program = context.createProgram(
        "float4 scaled(float4 c) { float4 tint = c * 2; uniform float4 gain; return tint * gain; }\n"
        "float4 main_fp(float4 c : COLOR0) : COLOR\n"
        "{\n"
        "    uniform float4 tint;\n"
        "    uniform float4 gain;\n"
        "    return scaled(c) + tint;\n"
        "}\n",
        CG_PROFILE_ARBFP1, "main_fp", nullptr);
    ASSERT_NE(program, nullptr) << context.getLastListing();
    for (const char* name : {"tint", "gain"}) {
        // A uniform from a body is looked up by its bare name, just as a global would be, with no
        // function name in front.
        const CgParameter* p = program->findLeafParameter(name);
        ASSERT_NE(p, nullptr) << name;
        EXPECT_EQ(p->variability, CG_VARIABILITY_UNIFORM) << name;
        EXPECT_EQ(p->resource, CG_RESOURCE_LOCAL) << name;
        // Being listed does not show that the parameter is used, so its register has to occur in
        // the text too. For an index of 1 the search is for `program.local[1]`.
        EXPECT_NE(program->getProgramString().find("program.local[" + std::to_string(p->resourceIndex) + "]"),
            std::string::npos)
            << name << "\n" << program->getProgramString();
    }
    context.destroyProgram(program);
}

// Pins down the exact instructions for `mul(m, p)`: one DP4 per row of the matrix, each writing
// one component of the position. The strings fix the operand order as well, so a change that swaps
// the operands fails here even though the dot product would be equal.
TEST(CgContext, MatrixTimesVectorIsFourDotProductsOverTheRows)
{
    CgContext context;
    // The matrix is the only uniform, so the test can expect its rows at locals 0 to 3. Another
    // uniform in this source could move them and break the strings below.
    CgProgram* program = context.createProgram(
        "float4 main_vp(float4 p : POSITION, uniform float4x4 m) : POSITION { return mul(m, p); }",
        CG_PROFILE_ARBVP1, "main_vp", nullptr);
    ASSERT_NE(program, nullptr) << context.getLastListing();
    // The loop builds one string per row by picking the component with `"xyzw"[row]`. For row 2 it
    // looks for `DP4 result.position.z, vertex.position, program.local[2]`.
    const std::string& text = program->getProgramString();
    // The rows' products are written straight into the result, with no copy.
    for (int row = 0; row < 4; ++row)
        EXPECT_NE(text.find(std::string("DP4 result.position.") + "xyzw"[row] + ", vertex.position, program.local["
                      + std::to_string(row) + "]"),
            std::string::npos)
            << text;
    // A MOV would mean that the products went into a temporary first and were copied to the result
    // afterwards. With the four DP4 writing the result directly there is nothing left to move.
    EXPECT_EQ(text.find("MOV"), std::string::npos) << text;
}

// One source that must not compile, with the error code and a piece of the listing it has to
// produce. As in the accepted table, the profile decides which entry function is compiled.
struct RefusedCase {
    // Last part of the test's name, under the same rules as the label of an accepted case: unique
    // in its table, with letters, digits and underscores only.
    const char* label;
    // Adjacent literals are joined without a line break, so a new source line begins only where
    // `\n` is written. Rows whose `listingPart` starts with a number in brackets depend on that:
    // adding or dropping a `\n` before the offending line shifts the number the row has to expect.
    const char* source;
    CgProfile profile;
    // A single compiler argument, or null for none. `TooManyLocals` passes `MaxLocalParams=4` with
    // a `float4x4` and a `float4`, which need 4 + 1 = 5 registers.
    // `TooManyLocalsNamesTheEntrysLine` adds the global `k`, so 6 are needed against a limit of 5,
    // and its listing has to give both numbers.
    const char* argument;
    // The code expected from `getLastError`. Nearly all rows are sources the compile refuses and
    // expect `CG_COMPILER_ERROR`. `UnknownArgument` has a well-formed source, and there the
    // argument is what is turned down, hence `CG_INVALID_ARGUMENT_ERROR`.
    CgError error;
    // Text that has to occur somewhere in the listing; it need not be the whole message. Many rows
    // begin it with the source line, counted from 1: in `BraceNeverClosed` the open brace stands
    // on the second line, so the part starts with `(2) : error:`. Keep it specific, since a short
    // word may also match an unrelated message.
    const char* listingPart;
};

// Prints a failing case as its label, found by GoogleTest in the same way as the overload for
// accepted cases.
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.label; }

// Turns compiling in a child process on around each refused case. The switch lies outside the
// fixture object, so it would stay on for later tests if `TearDown` did not reset it. Tests
// written with plain `TEST` do not pass through here and leave the switch alone.
class CgRefusedProgramTest : public ::testing::TestWithParam<RefusedCase> {
protected:
    // What the front end dies on is compiled with it in a child, as the
    // engine's workers compile.
    void SetUp() override { CgFrontEndChild::setEnabled(true); }
    // GoogleTest runs this even when an ASSERT ended the test body early, so a failing case does
    // not leave the child switched on for the tests after it.
    void TearDown() override { CgFrontEndChild::setEnabled(false); }
};

// Checks everything a caller can see of a refusal: a null program, the error code, an error string
// other than the one for success, and a listing that holds the expected text. The checks are
// EXPECTs because none of them dereferences the program, so one run reports all that differs.
TEST_P(CgRefusedProgramTest, GivesNullAnErrorAndAListing)
{
    const RefusedCase& c = GetParam();
    // The argument list ends with a null pointer, which is how its length is known. It is handed
    // over only when the row has an argument; otherwise the call below gets a null list instead of
    // one that is empty from the start.
    const char* arguments[] = {c.argument, nullptr};
    CgContext context;
    CgProgram* program = context.createProgram(
        c.source, c.profile, cgIsVertexProfile(c.profile) ? "main_vp" : "main_fp", c.argument ? arguments : nullptr);
    EXPECT_EQ(program, nullptr);
    EXPECT_EQ(context.getLastError(), c.error);
    EXPECT_STRNE(context.getLastErrorString(), "no error");
    // Separate from the search below so that a refusal without any explanation shows up as just
    // that, and not merely as a text that was not found.
    EXPECT_FALSE(context.getLastListing().empty());
    EXPECT_NE(context.getLastListing().find(c.listingPart), std::string::npos) << context.getLastListing();
}

const RefusedCase kRefused[] = {
    {"SyntaxError", "float4 main_fp(float4 c : COLOR0) : COLOR { return c * ; }", CG_PROFILE_ARBFP1, nullptr,
        CG_COMPILER_ERROR, "(1) : error: syntax error: expression expected\n"},
    {"UndeclaredName", "float4 main_fp(float4 c : COLOR0) : COLOR { return c * missing; }", CG_PROFILE_ARBFP1,
        nullptr, CG_COMPILER_ERROR, "missing"},
    {"LoopWithUniformBound",
        "float4 main_fp(float4 c : COLOR0, uniform float n) : COLOR { float4 s = 0;"
        " for (int i = 0; i < n; i++) s += c; return s; }",
        CG_PROFILE_ARBFP1, nullptr, CG_COMPILER_ERROR, "loop"},
    {"TextureInVertexProgram",
        "float4 main_vp(float4 p : POSITION, uniform sampler2D s) : POSITION { return tex2Dlod(s, p); }",
        CG_PROFILE_ARBVP1, nullptr, CG_COMPILER_ERROR, "texture"},
    // ARBfp1.0 has no lookup with an explicit level of detail.
    {"ExplicitLodInFragmentProgram",
        "float4 main_fp(float4 t : TEXCOORD0, uniform sampler2D s) : COLOR\n"
        "{\n"
        "    return tex2Dlod(s, t);\n"
        "}\n",
        CG_PROFILE_ARBFP1, nullptr, CG_COMPILER_ERROR, "(3) : error: explicit level-of-detail"},
    {"DiscardInVertexProgram", "float4 main_vp(float4 p : POSITION) : POSITION { clip(p.x); return p; }",
        CG_PROFILE_ARBVP1, nullptr, CG_COMPILER_ERROR, "discard"},
    {"LocalArrayDynamicIndex",
        "float4 main_fp(float4 c : COLOR0) : COLOR { float4 a[3] = { c, c.yzxw, c.zxyw };"
        " return a[(int)(c.w * 2)]; }",
        CG_PROFILE_ARBFP1, nullptr, CG_COMPILER_ERROR, "dynamic indexing"},
    {"MissingEntry", "float4 other(float4 c : COLOR0) : COLOR { return c; }", CG_PROFILE_ARBFP1, nullptr,
        CG_COMPILER_ERROR, "main_fp"},
    {"TooManyLocals",
        "float4 main_vp(float4 p : POSITION, uniform float4x4 a, uniform float4 b) : POSITION"
        " { return mul(a, p) + b; }",
        CG_PROFILE_ARBVP1, "MaxLocalParams=4", CG_COMPILER_ERROR, "local parameters"},
    // The front end would crash on it.
    {"SamplerStructWithArrayAsArgument",
        "struct S { sampler2D map : TEXUNIT0; };\n"
        "struct E { float4x4 m; float4 k[2]; S s; };\n"
        "float f(E In) { return In.k[1].x; }\n"
        "float4 main_vp(float4 p : POSITION, uniform E In) : POSITION { return mul(In.m, p) * f(In); }",
        CG_PROFILE_ARBVP1, nullptr, CG_COMPILER_ERROR, "struct 'E' holds samplers and an array member"},
    {"SamplerStructReachedThroughSharedMembersAsArgument",
        "struct S { sampler2D map : TEXUNIT0; };\n"
        "struct A { S x; S y; };\nstruct B { A x; A y; };\nstruct C { B x; B y; };\n"
        "struct E { C c; C d; float4 k[2]; };\n"
        "float f(E In) { return In.k[1].x; }\n"
        "float4 main_vp(float4 p : POSITION, uniform E In) : POSITION { return p * f(In); }",
        CG_PROFILE_ARBVP1, nullptr, CG_COMPILER_ERROR, "(6) : error: struct 'E' holds samplers and an array member"},
    // The front end would dereference a null node on these: a matrix and a
    // one-component vector in mul().
    {"MulOfMatrixAndFloat1",
        "float4 main_vp(float4 p : POSITION, uniform float4x4 m, uniform float1 n) : POSITION\n"
        "{\n"
        "    float3 r = mul((float3x3)m, n);\n"
        "    return float4(r, 1);\n"
        "}\n",
        CG_PROFILE_ARBVP1, nullptr, CG_COMPILER_ERROR, "(3) : error: cannot convert from 'float3x3' to 'float3'\n"},
    {"MulOfFloat1ConstructorAndMatrix",
        "float4 main_vp(float4 p : POSITION, uniform float3x3 m) : POSITION\n"
        "{ return float4(mul(float1(p.x), m), 1); }",
        CG_PROFILE_ARBVP1, nullptr, CG_COMPILER_ERROR, "(2) : error: 'constructor': too many arguments\n"},
    {"MulOfOneColumnMatrixRow",
        "struct S { float3x1 c; };\n"
        "float4 main_vp(float4 p : POSITION, uniform float3x3 m, uniform S s) : POSITION\n"
        "{ return float4(mul(m, s.c[1]), 1); }",
        CG_PROFILE_ARBVP1, nullptr, CG_COMPILER_ERROR, "(3) : error: 'constructor': too many arguments\n"},
    // Hidden behind a typedef the text check cannot see it; the vector is a
    // scalar by then, and mul() of a matrix and a scalar is a matrix.
    {"MulOfMatrixAndTypedefFloat1",
        "typedef float1 one;\n"
        "float4 main_vp(float4 p : POSITION, uniform float3x3 m, uniform one n) : POSITION\n"
        "{ float3 r = mul(m, n); return float4(r, 1); }",
        CG_PROFILE_ARBVP1, nullptr, CG_COMPILER_ERROR, "(3) : error: cannot convert from 'float3x3' to 'float3'\n"},
    // ... and when it sized a matrix of one row or one column down to the
    // other argument; as vectors they would meet in a shorter dot product.
    {"MulOfOneRowMatrixAndShorterVector",
        "float4 main_vp(float4 p : POSITION, uniform float1x3 m) : POSITION\n{ return mul(m, p.xy).xxxx; }",
        CG_PROFILE_ARBVP1, nullptr, CG_COMPILER_ERROR,
        "(2) : error: mul() of 'm', a 1x3 matrix, and 'p.xy', a vector of 2: the sizes do not meet"},
    {"MulOfOneRowMatrixAndAMatrixRow",
        "struct S { float3x2 c; };\nfloat4 main_vp(float1x3 m, S s) : POSITION { return mul(m, s.c[1]).xxxx; }",
        CG_PROFILE_ARBVP1, nullptr, CG_COMPILER_ERROR, "(2) : error: input 'm' has no semantic"},
    {"MulOfTypedefOneColumnMatrix",
        "typedef float3x1 column;\ntypedef column T;\n"
        "float4 main_vp(float4 p : POSITION, uniform T m) : POSITION { return mul(p.xy, m).xxxx; }",
        CG_PROFILE_ARBVP1, nullptr, CG_COMPILER_ERROR, "(3) : error: mul() of 'p.xy', a vector of 2, and 'm', a 3x1 matrix"},
    {"MulOfMacroOneRowMatrix",
        "#define ROW float1x4\nfloat4 main_vp(float4 p : POSITION, uniform ROW m) : POSITION { return mul(m, p.xy).xxxx; }",
        CG_PROFILE_ARBVP1, nullptr, CG_COMPILER_ERROR, "(2) : error: mul() of 'm', a 1x4 matrix, and 'p.xy'"},
    {"MulOfCastToOneRowMatrix",
        "float4 main_vp(float4 p : POSITION, uniform float2x3 k) : POSITION { return mul((float1x3)k, p.xy).xxxx; }",
        CG_PROFILE_ARBVP1, nullptr, CG_COMPILER_ERROR, "(1) : error: mul() of '(float1x3)k', a 1x3 matrix, and 'p.xy'"},
    {"ArraySizeLeftOpenInParameters",
        "float4 main_vp(float4 p : POSITION) : POSITION { return p; }\n"
        "float4 g(float2 d[x, float b) { return 0; }",
        CG_PROFILE_ARBVP1, nullptr, CG_COMPILER_ERROR, "(2) : error: ')' closes the '[' of line 2"},
    {"BraceNeverClosed", "float4 main_fp(float4 c : COLOR0) : COLOR\n{\n return c;\n", CG_PROFILE_ARBFP1, nullptr,
        CG_COMPILER_ERROR, "(2) : error: '{' is never closed"},
    {"EntryParameterWithoutName",
        "struct S { float a; };\nfloat4 main_vp(float4 p : POSITION,\n S) : POSITION { return p; }",
        CG_PROFILE_ARBVP1, nullptr, CG_COMPILER_ERROR,
        "(2) : error: a parameter of the entry function 'main_vp' has no name: 'S'"},
    {"EntryHeadFollowedByAnotherHead",
        "float4 main_vp(float4 p : POSITION)\nx main_vp(float) { return 0; }", CG_PROFILE_ARBVP1, nullptr,
        CG_COMPILER_ERROR,
        "(1) : error: 'x main_vp(float)' stands between the parameters and the body of the entry function 'main_vp'"},
    {"EntryDefinedTwice",
        "float4 main_vp(float4 p : POSITION) : POSITION { return p; }\n"
        "float4 main_vp(float2 t : TEXCOORD0, uniform sampler2D : TEXUNIT2) : POSITION { return 0; }",
        CG_PROFILE_ARBVP1, nullptr, CG_COMPILER_ERROR,
        "(2) : error: the entry function 'main_vp' is defined again (first on line 1)"},
    {"EntryOutParameterWithoutName", "float4 main_vp(out float : TEXCOORD0) : POSITION { return 0; }",
        CG_PROFILE_ARBVP1, nullptr, CG_COMPILER_ERROR, "has no name: 'out float : TEXCOORD0'"},
    {"UniformParameterRetypesAGlobal",
        "float e;\nfloat4 main_vp(float4 p : POSITION, uniform float4 e) : POSITION { return p * e; }",
        CG_PROFILE_ARBVP1, nullptr, CG_COMPILER_ERROR,
        "(2) : error: global 'e' is declared again as another type (first on line 1)"},
    {"GlobalNamedAfterAStruct",
        "struct e { float a; };\n\nuniform float4 e;\nfloat4 main_vp(float4 p : POSITION) : POSITION { return p; }",
        CG_PROFILE_ARBVP1, nullptr, CG_COMPILER_ERROR,
        "(3) : error: global 'e' is declared again as another type (first on line 1)"},
    // The front end declares every word after the type as a name of it, with
    // or without commas between them.
    {"GlobalNamedAfterAStructWithAWordAfterIt",
        "struct V { float a; };\nfloat V x;\nfloat4 main_fp() : COLOR { return 0; }", CG_PROFILE_ARBFP1, nullptr,
        CG_COMPILER_ERROR, "(2) : error: global 'V' is declared again as another type (first on line 1)"},
    {"GlobalNamedAfterAStructBeforeAFunctionName",
        "struct V { float a; };\nfloat V main_fp() : COLOR { return 0; }", CG_PROFILE_ARBFP1, nullptr,
        CG_COMPILER_ERROR, "(2) : error: global 'V' is declared again as another type (first on line 1)"},
    // ... and declares the names of a statement cut short by a brace.
    {"GlobalNamedAfterAStructBeforeABrace",
        "struct V { float a; };\nfloat\nV {}\nfloat4 main_fp() : COLOR { return 0; }", CG_PROFILE_ARBFP1, nullptr,
        CG_COMPILER_ERROR, "(2) : error: global 'V' is declared again as another type (first on line 1)"},
    // A global, or a uniform parameter of the entry, named after the entry
    // function faults the front end when the entry returns a struct.
    {"UniformParameterNamedAfterTheEntry",
        "struct V { float4 p : POSITION; };\nV main_vp(float4 p : POSITION,\n    uniform float main_vp)\n"
        "{ V o; o.p = p; return o; }",
        CG_PROFILE_ARBVP1, nullptr, CG_COMPILER_ERROR, "error: 'main_vp' names both a function and a global"},
    {"GlobalNamedAfterTheEntry",
        "struct V { float4 p : POSITION; };\nfloat main_vp;\nV main_vp(float4 p : POSITION) { V o; o.p = p; return o; }",
        CG_PROFILE_ARBVP1, nullptr, CG_COMPILER_ERROR,
        "(3) : error: 'main_vp' names both a function and a global (first on line 2)"},
    // ... after an array size, a semantic or a value as well, and in a last
    // statement without its semicolon.
    {"GlobalRetypedAfterAnArraySize", "float e;\nfloat4 k[2] e;\nfloat4 main_fp() : COLOR { return 0; }",
        CG_PROFILE_ARBFP1, nullptr, CG_COMPILER_ERROR,
        "(2) : error: global 'e' is declared again as another type (first on line 1)"},
    {"GlobalRetypedAfterASemantic", "float e;\nfloat4 k : register(c0) e;\nfloat4 main_fp() : COLOR { return 0; }",
        CG_PROFILE_ARBFP1, nullptr, CG_COMPILER_ERROR,
        "(2) : error: global 'e' is declared again as another type (first on line 1)"},
    {"GlobalRetypedAfterAValue", "float e;\nfloat4 k = 1 e;\nfloat4 main_fp() : COLOR { return 0; }",
        CG_PROFILE_ARBFP1, nullptr, CG_COMPILER_ERROR,
        "(2) : error: global 'e' is declared again as another type (first on line 1)"},
    {"GlobalRetypedAfterAnAnnotation",
        "float e;\nfloat4 k < string a = \"x\"; > e;\nfloat4 main_fp() : COLOR { return 0; }", CG_PROFILE_ARBFP1,
        nullptr, CG_COMPILER_ERROR, "error: global 'e' is declared again as another type"},
    // A character of no token is refused first, at the same line.
    {"GlobalRetypedAcrossABadCharacter", "float e;\nfloat4 e /\x01 main_vp() {}", CG_PROFILE_ARBVP1, nullptr,
        CG_COMPILER_ERROR, "(2) : error: the byte 0x01 that starts no token of the language stands in the code"},
    {"UniformParameterRetypedByALastStatement",
        "struct V { float4 p : POSITION; };\nV main_vp(uniform float m) { V o; o.p = m; return o; }\nfloat4 m",
        CG_PROFILE_ARBVP1, nullptr, CG_COMPILER_ERROR, "error: global 'm' is declared again as another type"},
    {"GlobalRetypedAsTheSecondNameWithoutAComma",
        "float e;\nfloat4 h\ne main_fp() : COLOR { return 0; }", CG_PROFILE_ARBFP1, nullptr, CG_COMPILER_ERROR,
        "(2) : error: global 'e' is declared again as another type (first on line 1)"},
    {"GlobalRetypedWithAWordAfterIt", "float4 e;\nfloat e x = 1;\nfloat4 main_fp() : COLOR { return e; }",
        CG_PROFILE_ARBFP1, nullptr, CG_COMPILER_ERROR,
        "(2) : error: global 'e' is declared again as another type (first on line 1)"},
    {"ParameterArraySizeOfTwoNames",
        "float4 main_vp(float4 p : POSITION) : POSITION { return p; }\n"
        "float4 g(float a[N M]) { return 0; }",
        CG_PROFILE_ARBVP1, nullptr, CG_COMPILER_ERROR, "(2) : error: the array size [N M] of a parameter"},
    {"ParameterArraySizeWithASemicolon",
        "float4 g(float a[1;]) { return 0; }\nfloat4 main_vp(float4 p : POSITION) : POSITION { return p; }",
        CG_PROFILE_ARBVP1, nullptr, CG_COMPILER_ERROR, "(1) : error: the array size [1;] of a parameter"},
    {"ParameterArraySizeOfTwoGroups",
        "float4 g(float a[(1)(2)]) { return 0; }\nfloat4 main_vp(float4 p : POSITION) : POSITION { return p; }",
        CG_PROFILE_ARBVP1, nullptr, CG_COMPILER_ERROR, "of a parameter is not one constant expression"},
    {"PostfixIncrementOfAnUndeclaredName",
        "float4 main_fp(float4 c : COLOR0) : COLOR\n{\n    return c + h++;\n}", CG_PROFILE_ARBFP1, nullptr,
        CG_COMPILER_ERROR, "(3) : error: the compiler faults on this statement: return c + h++;"},
    {"ChoiceOfAnUndeclaredName",
        "float4 main_fp(float2 uv : TEXCOORD0, uniform float4 k) : COLOR\n{\n"
        "    float w = 1 + (uv.y <= k.y ? 0 : nothere);\n    return float4(w, w, w, w);\n}",
        CG_PROFILE_ARBFP1, nullptr, CG_COMPILER_ERROR, "(3) : error: the compiler faults on this statement: float w = 1 + (uv.y <= k.y ? 0 : nothere);"},
    {"ChoiceArmOfAnUndeclaredNameBeforeAWord",
        "float4 main_fp(float4 c : COLOR0) : COLOR\n{\n    return c.x > 0 ? c : word b;\n}",
        CG_PROFILE_ARBFP1, nullptr, CG_COMPILER_ERROR, "(3) : error: the compiler faults on this statement: return c.x > 0 ? c : word b;"},
    {"VectorSwizzleOfAMatrix",
        "float4 main_fp(float2 uv : TEXCOORD0, uniform float4 k) : COLOR\n{\n"
        "    float4x4 m = float4x4(k, k, k, k);\n    m.xy = uv;\n    return m[0];\n}",
        CG_PROFILE_ARBFP1, nullptr, CG_COMPILER_ERROR, "(4) : error: 'xy' is no swizzle of the matrix 'm'"},
    {"VectorSwizzleOfAMatrixInACompoundAssignment",
        "float4 main_fp(float2 uv : TEXCOORD0, uniform float4 k, uniform float p) : COLOR\n{\n"
        "    float4x4 m = float4x4(k, k, k, k);\n    m.n %= p;\n    m.x <<= p;\n    return m[0];\n}",
        CG_PROFILE_ARBFP1, nullptr, CG_COMPILER_ERROR, "(4) : error: 'n' is no swizzle of the matrix 'm'"},
    {"ScalarVariableIntoAMatrixSwizzle",
        "float4 main_fp(float2 uv : TEXCOORD0, uniform float4 k) : COLOR\n{\n"
        "    float p = uv.x;\n    float4x4 m = float4x4(k, k, k, k);\n    m._m00_m11 = (p);\n    return m[0];\n}",
        CG_PROFILE_ARBFP1, nullptr, CG_COMPILER_ERROR,
        "(5) : error: cannot assign the scalar 'p' to the matrix swizzle 'm._m00_m11'"},
    {"UniformParameterNamedAfterATypedef",
        "typedef float o;\nfloat4 main_vp(float4 p : POSITION, uniform int o) : POSITION { return p; }",
        CG_PROFILE_ARBVP1, nullptr, CG_COMPILER_ERROR, "(2) : error: 'o' names both a type and a global (first on line 1)"},
    {"UniformInABodyRetypingAGlobal",
        "float e;\nfloat4 main_fp(float2 uv : TEXCOORD0) : COLOR\n{\n    uniform float2 e;\n    return float4(uv, e);\n}",
        CG_PROFILE_ARBFP1, nullptr, CG_COMPILER_ERROR,
        "(4) : error: global 'e' is declared again as another type (first on line 1)"},
    {"ArrayRedeclaringALocal",
        "float4 main_fp(float2 uv : TEXCOORD0) : COLOR\n{\n    float o = uv.x;\n    float o[2];\n    return float4(o, o, o, o);\n}",
        CG_PROFILE_ARBFP1, nullptr, CG_COMPILER_ERROR, "(4) : error: the compiler faults on this statement: float o[2];"},
    {"ArrayRedeclaringANameOfTheSameStatement",
        "float4 main_fp(float2 uv : TEXCOORD0) : COLOR\n{\n    float1 o  o[];\n    return float4(uv, uv);\n}",
        CG_PROFILE_ARBFP1, nullptr, CG_COMPILER_ERROR, "(3) : error: the compiler faults on this statement: float1 o o[];"},
    {"ArrayRedeclaringAParameter",
        "float4 main_fp(float2 uv : TEXCOORD0,\n    float o : TEXCOORD1) : COLOR\n{\n    float o[2];\n    return float4(uv, uv);\n}",
        CG_PROFILE_ARBFP1, nullptr, CG_COMPILER_ERROR, "(4) : error: the compiler faults on this statement: float o[2];"},
    {"InitialiserFollowedByAnArrayOfALocal",
        "float4 main_fp(float2 uv : TEXCOORD0) : COLOR\n{\n    float x = uv.x;\n    float o = (uv.y) x[2];\n    return float4(uv, uv);\n}",
        CG_PROFILE_ARBFP1, nullptr, CG_COMPILER_ERROR, "(4) : error: the compiler faults on this statement: float o = (uv.y) x[2];"},
    // A uniform declared in a body is a global of the program: with the
    // name of a parameter, a local or a global constant in view the front
    // end faulted (types differing) or read the other name (the same type).
    {"UniformInABodyNamedAfterALocalWithoutAComma", "struct S{}; S main_vp(){ S o; uniform float i o; }",
        CG_PROFILE_ARBVP1, nullptr, CG_COMPILER_ERROR,
        "(1) : error: the uniform 'o' declared in a function takes the name of the local 'o' (line 1)"},
    {"UniformInABodyNamedAfterAnEarlierLocal",
        "float4 main_vp(float4 p : POSITION) : POSITION\n{\n    float4 o = p;\n    uniform float o;\n    return o;\n}",
        CG_PROFILE_ARBVP1, nullptr, CG_COMPILER_ERROR,
        "(4) : error: the uniform 'o' declared in a function takes the name of the local 'o' (line 3)"},
    {"UniformInABodyNamedAfterAParameter",
        "float4 main_fp(float4 c : COLOR0,\n    float2 uv : TEXCOORD0) : COLOR\n{\n    uniform float uv;\n"
        "    return c * uv;\n}",
        CG_PROFILE_ARBFP1, nullptr, CG_COMPILER_ERROR,
        "(4) : error: the uniform 'uv' declared in a function takes the name of the parameter 'uv' (line 2)"},
    {"UniformInAnInnerBlockHidingALocalOfItsType",
        "float4 main_fp(float4 c : COLOR0) : COLOR\n{\n    float k = 2;\n    if (c.x > 0.5) {\n"
        "        uniform float k;\n        c *= k;\n    }\n    return c;\n}",
        CG_PROFILE_ARBFP1, nullptr, CG_COMPILER_ERROR,
        "(5) : error: the uniform 'k' declared in a function takes the name of the local 'k' (line 3)"},
    {"UniformInALoopNamedAfterItsCounter",
        "float4 main_fp(float4 c : COLOR0) : COLOR\n{\n    for (int i = 0; i < 2; i++) {\n"
        "        uniform float i;\n        c += i;\n    }\n    return c;\n}",
        CG_PROFILE_ARBFP1, nullptr, CG_COMPILER_ERROR,
        "(4) : error: the uniform 'i' declared in a function takes the name of the loop counter 'i' (line 3)"},
    {"UniformInABodyNamedAfterALocalBeforeAnOperator",
        "float4 main_vp(float4 p : POSITION) : POSITION\n{\n    float4 o = p;\n    uniform float i o!;\n    return p;\n}",
        CG_PROFILE_ARBVP1, nullptr, CG_COMPILER_ERROR,
        "(4) : error: the uniform 'o' declared in a function takes the name of the local 'o' (line 3)"},
    {"UniformInABodyAfterAnArraySizeAndAStrayName",
        "float4 main_vp(float4 p : POSITION) : POSITION\n{\n    float3x3 o = (float3x3)0;\n"
        "    uniform float i[2] o;\n    return p;\n}",
        CG_PROFILE_ARBVP1, nullptr, CG_COMPILER_ERROR,
        "(4) : error: the uniform 'o' declared in a function takes the name of the local 'o' (line 3)"},
    {"UniformInABodyAfterAValueAndAStrayName",
        "float4 main_vp(float4 p : POSITION) : POSITION\n{\n    int o = 1;\n    uniform float i = (1) o;\n"
        "    return p;\n}",
        CG_PROFILE_ARBVP1, nullptr, CG_COMPILER_ERROR,
        "(4) : error: the uniform 'o' declared in a function takes the name of the local 'o' (line 3)"},
    {"UniformInABodyNamedAfterAStaticGlobal",
        "static float g = 3;\nfloat4 main_fp(float4 c : COLOR0) : COLOR\n{\n    uniform float g;\n    return c * g;\n}",
        CG_PROFILE_ARBFP1, nullptr, CG_COMPILER_ERROR,
        "(4) : error: the uniform 'g' declared in a function takes the name of the global constant 'g' (line 1)"},
    // A declaration left without its ';' before a struct is declared all
    // the same: a struct's name as a float made the front end fault.
    {"StructNameRetypedByADeclarationCutShortByAStruct",
        "struct V {};\nfloat\nV x\nstruct Out { float4 p : POSITION; };\n"
        "Out main_vp(float4 p : POSITION) { Out o; o.p = p; return o; }",
        CG_PROFILE_ARBVP1, nullptr, CG_COMPILER_ERROR,
        "(2) : error: global 'V' is declared again as another type (first on line 1)"},
    // The front end declares the names after a prototype's parameters as
    // globals of its return type; another type for one of them made it
    // fault.
    {"NameAfterAPrototypeRetypingASampler",
        "sampler2D t;\nfloat4 blur(float2 uv) x t;\n"
        "float4 main_fp(float2 uv : TEXCOORD0) : COLOR { return tex2D(t, uv); }",
        CG_PROFILE_ARBFP1, nullptr, CG_COMPILER_ERROR,
        "(2) : error: global 't' is declared again as another type (first on line 1)"},
    {"NameAfterAPrototypeAndACommaRetypingAGlobal",
        "float4 t;\nfloat blur(float2 uv),\n    t;\nfloat4 main_fp(float2 uv : TEXCOORD0) : COLOR { return t; }",
        CG_PROFILE_ARBFP1, nullptr, CG_COMPILER_ERROR,
        "(2) : error: global 't' is declared again as another type (first on line 1)"},
    // The entry's uniform parameters become globals; the lines of a
    // parameter list over several lines stay where they were.
    {"UndeclaredNameBelowAParameterListWithAUniformOverLines",
        "float4 main_fp(float4 c : COLOR0,\n    uniform float4 k,\n    float2 uv : TEXCOORD0) : COLOR\n{\n"
        "    return c * k * missing;\n}",
        CG_PROFILE_ARBFP1, nullptr, CG_COMPILER_ERROR, "(5) : error: undefined variable 'missing'\n"},
    // Uniforms whose registers no program could hold: the line of the one
    // that passes the bound, however it is declared.
    {"UniformArrayPastTheRegisterLimit",
        "uniform float4 a[100000000];\nfloat4 main_fp() : COLOR { return a[0]; }",
        CG_PROFILE_ARBFP1, nullptr, CG_COMPILER_ERROR, "(1) : error: the uniform parameters need more than 4096 registers"},
    {"UniformArrayPastTheRegisterLimitAfterOtherUniforms",
        "uniform float4 tint;\n// a names the lights\nuniform float4 a[5000];\n"
        "float4 main_fp() : COLOR { return a[0] * tint; }",
        CG_PROFILE_ARBFP1, nullptr, CG_COMPILER_ERROR, "(3) : error: the uniform parameters need more than 4096 registers"},
    {"SecondUniformArrayPassingTheRegisterLimit",
        "uniform float4 a[3000];\n\nuniform float4x4 b[300];\nfloat4 main_fp() : COLOR { return a[0] + b[0][1]; }",
        CG_PROFILE_ARBFP1, nullptr, CG_COMPILER_ERROR, "(3) : error: the uniform parameters need more than 4096 registers"},
    {"UniformArraySizedByAMacroPastTheRegisterLimit",
        "#define COUNT 5000\n\nuniform float4 a[COUNT];\nfloat4 main_fp() : COLOR { return a[0]; }",
        CG_PROFILE_ARBFP1, nullptr, CG_COMPILER_ERROR, "(3) : error: the uniform parameters need more than 4096 registers"},
    {"UniformParameterArrayPastTheRegisterLimit",
        "float4 main_vp(float4 p : POSITION,\n    uniform float4x4 m,\n    uniform float4 a[5000]) : POSITION\n"
        "{\n    return mul(m, p) + a[0];\n}",
        CG_PROFILE_ARBVP1, nullptr, CG_COMPILER_ERROR, "(3) : error: the uniform parameters need more than 4096 registers"},
    {"UniformArrayInABodyPastTheRegisterLimit",
        "float4 main_fp(float4 c : COLOR0) : COLOR\n{\n    uniform float4 a[5000];\n    return c * a[0];\n}",
        CG_PROFILE_ARBFP1, nullptr, CG_COMPILER_ERROR, "(3) : error: the uniform parameters need more than 4096 registers"},
    {"UniformArrayOfSmallStructsPastTheRegisterLimit",
        "struct Light { float4 colour; float4 direction; };\n\nuniform Light lights[3000];\n"
        "float4 main_fp() : COLOR { return lights[0].colour; }",
        CG_PROFILE_ARBFP1, nullptr, CG_COMPILER_ERROR, "(3) : error: the uniform parameters need more than 4096 registers"},
    // Samplers past the 32 texture units: the line of the first one that
    // finds no unit free, a sampler array, a struct member or a global.
    {"SamplerArrayPastTheTextureUnits",
        "float4 main_fp(float2 uv : TEXCOORD0,\n    uniform sampler2D s[33]) : COLOR\n{\n    return tex2D(s[0], uv);\n}",
        CG_PROFILE_ARBFP1, nullptr, CG_COMPILER_ERROR,
        "(2) : error: the samplers need more than 32 texture units (\"s\" finds none free)"},
    {"SamplerInAStructPastTheTextureUnits",
        "struct P { sampler2D t; float4 k; };\nuniform sampler2D many[32];\n\nuniform P p;\n"
        "float4 main_fp(float2 uv : TEXCOORD0) : COLOR { return tex2D(many[0], uv) + tex2D(p.t, uv) * p.k; }",
        CG_PROFILE_ARBFP1, nullptr, CG_COMPILER_ERROR,
        "(4) : error: the samplers need more than 32 texture units (\"p\" finds none free)"},
    {"UnusedSamplerPastTheTextureUnits",
        "uniform sampler2D many[32];\nfloat4 main_fp(float2 uv : TEXCOORD0) : COLOR { return tex2D(many[0], uv); }\n"
        "uniform samplerCUBE late;",
        CG_PROFILE_ARBFP1, nullptr, CG_COMPILER_ERROR,
        "(3) : error: the samplers need more than 32 texture units (\"late\" finds none free)"},
    {"PostfixStepOfAStructMember",
        "struct S { float4 p; };\nstruct T { S s; };\nfloat4 main_vp(float4 n : POSITION) : POSITION\n{\n"
        "    T t;\n    t.s.p = n;\n    return n + t.s++.p;\n}",
        CG_PROFILE_ARBVP1, nullptr, CG_COMPILER_ERROR, "(7) : error: the compiler faults on this statement: return n + t.s++.p;"},
    {"PostfixStepOfAWholeArray",
        "float4 main_vp(float4 n : POSITION) : POSITION\n{\n    float a[2] = {1, 2};\n    return n + a--;\n}",
        CG_PROFILE_ARBVP1, nullptr, CG_COMPILER_ERROR, "(4) : error: the compiler faults on this statement: return n + a--;"},
    {"PostfixStepOfABool",
        "float4 main_vp(float4 n : POSITION) : POSITION\n{\n    bool b = true;\n    return n + b++;\n}",
        CG_PROFILE_ARBVP1, nullptr, CG_COMPILER_ERROR, "(4) : error: the compiler faults on this statement: return n + b++;"},
    {"PostfixStepOfACallsResult",
        "float b() { return 1; }\nfloat4 main_fp() : COLOR\n{\n    return float4(1, 1, 1, 1) * sin(b()--);\n}",
        CG_PROFILE_ARBFP1, nullptr, CG_COMPILER_ERROR,
        "(4) : error: the compiler faults on this statement: return float4(1, 1, 1, 1) * sin(b()--);"},
    {"PostfixStepOfAnUndeclaredArgument",
        "float4 main_vp(float4 p : POSITION) : POSITION\n{\n    return mul(p, q++ r);\n}",
        CG_PROFILE_ARBVP1, nullptr, CG_COMPILER_ERROR, "(3) : error: the compiler faults on this statement: return mul(p, q++ r);"},
    {"PostfixStepOfALiteral",
        "float4 main_fp(float2 uv : TEXCOORD0) : COLOR\n{\n    float2 w = uv - (0.5)++;\n    return float4(w, w);\n}",
        CG_PROFILE_ARBFP1, nullptr, CG_COMPILER_ERROR, "(3) : error: the compiler faults on this statement: float2 w = uv - (0.5)++;"},
    {"PostfixStepOfAGlobal",
        "float4 g;\nfloat4 main_fp(float2 uv : TEXCOORD0) : COLOR\n{\n"
        "    float2 w = uv - g.x++;\n    return float4(w, w);\n}",
        CG_PROFILE_ARBFP1, nullptr, CG_COMPILER_ERROR, "(4) : error: the compiler faults on this statement: float2 w = uv - g.x++;"},
    {"EntryParameterThatIsNoDeclaration",
        "float1 one;\nfloat4 main_vp(float4 p : POSITION, uniform float3*one n) : POSITION { return p; }",
        CG_PROFILE_ARBVP1, nullptr, CG_COMPILER_ERROR,
        "(2) : error: cannot read the parameter 'uniform float3 * one n' of the entry function 'main_vp'"},
    // Loops are unrolled only when the copies fit the profile's instruction
    // limit; the length is worked out before anything is copied, so a
    // million iterations fail at once with bounded memory.
    {"LoopTooLongToUnroll",
        "float4 main_fp(float4 c : COLOR0) : COLOR\n{\n    float4 s = 0;\n    for (int i = 0; i < 100000; i++)\n"
        "        s += c * 0.00001;\n    return s;\n}",
        CG_PROFILE_ARBFP1, nullptr, CG_COMPILER_ERROR, "(4) : error: loop of more than 16384 iterations is too long to unroll"},
    {"DoWhileOfAMillionIterations",
        "float4 main_vp(float4 p : POSITION) : POSITION\n{\n    float4 s = 0;\n    int i = 0;\n    do {\n"
        "        s += p;\n    } while (++i < 1000000);\n    return s;\n}",
        CG_PROFILE_ARBVP1, nullptr, CG_COMPILER_ERROR, "(5) : error: loop of more than 16384 iterations is too long to unroll"},
    {"LoopThatNeverEnds",
        "float4 main_fp(float4 c : COLOR0) : COLOR\n{\n    float4 s = 0;\n    for (float t = 0; t < 1; t += 0)\n"
        "        s += c;\n    return s;\n}",
        CG_PROFILE_ARBFP1, nullptr, CG_COMPILER_ERROR, "(4) : error: loop of more than 16384 iterations is too long"},
    {"LoopWithUniformBoundNamesItsLine",
        "float4 main_fp(float4 c : COLOR0, uniform float n) : COLOR\n{\n    float4 s = 0;\n\n"
        "    for (float t = 0; t < n; t += 1)\n        s += c;\n    return s;\n}",
        CG_PROFILE_ARBFP1, nullptr, CG_COMPILER_ERROR, "(5) : error: loop could not be unrolled"},
    // What the profile has no instruction for is refused at its line.
    {"DerivativeNamesItsLine",
        "float4 main_fp(float2 uv : TEXCOORD0) : COLOR\n{\n    float2 w = uv * 2;\n    float d = ddx(w.x);\n"
        "    return float4(w, d, 1);\n}",
        CG_PROFILE_ARBFP1, nullptr, CG_COMPILER_ERROR, "(4) : error: derivatives (ddx, ddy, fwidth) are not supported"},
    {"DerivativeInVertexProgramNamesItsLine",
        "float4 main_vp(float4 p : POSITION) : POSITION\n{\n    float d = ddx(p.x);\n    return p * d;\n}",
        CG_PROFILE_ARBVP1, nullptr, CG_COMPILER_ERROR,
        "(3) : error: derivatives (ddx, ddy, fwidth) are not supported by a vertex profile"},
    {"DiscardInVertexProgramNamesItsLine",
        "float4 main_vp(float4 p : POSITION) : POSITION\n{\n    float4 q = p * 2;\n    clip(q.x);\n    return q;\n}",
        CG_PROFILE_ARBVP1, nullptr, CG_COMPILER_ERROR, "(4) : error: discard is not supported by a vertex profile"},
    {"PlanarLookupOfACubeSamplerNamesItsLine",
        "samplerCUBE s;\nfloat4 main_fp(float4 c : COLOR0) : COLOR\n{\n    return tex2D(s, c.xy);\n}",
        CG_PROFILE_ARBFP1, nullptr, CG_COMPILER_ERROR,
        "(4) : error: the texture lookup does not match its sampler's type"},
    {"CubeLookupOfAPlanarSamplerNamesItsLine",
        "uniform sampler2D s;\nfloat4 main_fp(float3 uv : TEXCOORD0) : COLOR\n{\n    return texCUBE(s, uv);\n}",
        CG_PROFILE_ARBFP1, nullptr, CG_COMPILER_ERROR,
        "(4) : error: the texture lookup does not match its sampler's type (texCUBE of 's', a sampler2D)"},
    {"PlanarLookupOfAVolumeMemberNamesItsLine",
        "struct Maps { sampler2D base; sampler3D noise; };\n"
        "float4 main_fp(float3 uv : TEXCOORD0, uniform Maps maps) : COLOR\n{\n"
        "    float4 b = tex2D(maps.base, uv.xy);\n    return b * tex2Dproj(maps.noise, uv);\n}",
        CG_PROFILE_ARBFP1, nullptr, CG_COMPILER_ERROR,
        "(5) : error: the texture lookup does not match its sampler's type (tex2Dproj of 'noise', a sampler3D)"},
    // Varyings the profile has no register for, at the line declaring them.
    {"FacingInputNamesItsLine",
        "// : FACE in a comment is no declaration\nfloat4 main_fp(float2 uv : TEXCOORD0,\n    float f : FACE) : COLOR\n"
        "{\n    return f > 0 ? float4(uv, 0, 1) : 0;\n}",
        CG_PROFILE_ARBFP1, nullptr, CG_COMPILER_ERROR, "(3) : error: unknown fragment input semantic 'FACE'"},
    {"FacingMemberNamesItsLine",
        "struct In {\n    float2 uv : TEXCOORD0;\n    float face : vface;\n};\n"
        "float4 main_fp(In i) : COLOR { return i.face * i.uv.xyxy; }",
        CG_PROFILE_ARBFP1, nullptr, CG_COMPILER_ERROR, "(3) : error: unknown fragment input semantic 'VFACE'"},
    {"UnknownOutputNamesItsLine",
        "void main_vp(float4 p : POSITION, out float4 o : POSITION,\n    out float4 c : BOGUS)\n{\n    o = p;\n"
        "    c = p;\n}",
        CG_PROFILE_ARBVP1, nullptr, CG_COMPILER_ERROR, "(2) : error: unknown vertex output semantic 'BOGUS'"},
    {"RecursionNamesItsLine",
        "float4 helper(float4 x) { return x; }\nfloat f(float x)\n{\n    return x > 0 ? f(x - 1) : 0;\n}\n"
        "float4 main_fp(float4 c : COLOR0) : COLOR\n{\n    return f(c.x) * helper(c);\n}",
        CG_PROFILE_ARBFP1, nullptr, CG_COMPILER_ERROR,
        "(2) : error: function 'f' calls itself, and the profiles have no recursion"},
    {"TooManyLocalsNamesTheEntrysLine",
        "float4 k;\n\nfloat4 main_vp(float4 p : POSITION, uniform float4x4 a, uniform float4 b) : POSITION {\n"
        "    return mul(a, p) + b + k;\n}",
        CG_PROFILE_ARBVP1, "MaxLocalParams=5", CG_COMPILER_ERROR,
        "(3) : error: the program needs 6 local parameters, the profile allows 5"},
    {"StoreAtAComputedIndexNamesItsLine",
        "float4 main_vp(float4 p : POSITION) : POSITION\n{\n    float4 t[3];\n    t[0] = p; t[1] = p; t[2] = p;\n"
        "    t[(int)p.x] = 0;\n    return t[1];\n}",
        CG_PROFILE_ARBVP1, nullptr, CG_COMPILER_ERROR, "(5) : error: a store at a computed index"},
    {"SamplerArrayAtAComputedIndexNamesItsLine",
        "uniform sampler2D layers[3];\nfloat4 main_fp(float2 uv : TEXCOORD0, float4 w : COLOR0) : COLOR\n{\n"
        "    int k = (int)w.x;\n    return tex2D(layers[k], uv);\n}",
        CG_PROFILE_ARBFP1, nullptr, CG_COMPILER_ERROR,
        "(5) : error: a sampler array indexed by a computed value is not supported by the profile"},
    // Loops with no way out, which once drew zeros.
    {"LoopWithoutConditionOrBreakNamesItsLine",
        "float4 main_fp(float2 uv : TEXCOORD0) : COLOR\n{\n    float4 c = float4(uv, 0, 1);\n    for (;;) {\n"
        "        c += 0.1;\n    }\n    return c;\n}",
        CG_PROFILE_ARBFP1, nullptr, CG_COMPILER_ERROR, "(4) : error: the loop never ends"},
    {"CountingLoopWithoutConditionNamesItsLine",
        "void main_vp(float4 p : POSITION, out float4 o : POSITION, out float4 c : COLOR0)\n{\n    o = p;\n"
        "    c = p;\n    for (int i = 0; ; i++)\n        for (int j = 0; j < 2; j++) {\n            if (c.x > 1)\n"
        "                break;\n            c += 0.1;\n        }\n}",
        CG_PROFILE_ARBVP1, nullptr, CG_COMPILER_ERROR, "(5) : error: the loop never ends"},
    // Struct types whose flattened registers no program could hold, at the
    // definition that passes the bound: nesting, arrays, both.
    {"NestedStructsNameTheLineOfTheOneTooLarge",
        "struct S0 { float4 a, b, c, d; };\nstruct S1 { S0 a, b, c, d; };\nstruct S2 { S1 a, b, c, d; };\n"
        "struct S3 { S2 a, b, c, d; };\nstruct S4 { S3 a, b, c, d; };\nstruct S5 { S4 a, b, c, d; };\n"
        "struct S6 { S5 a, b, c, d; };\nstruct S7 { S6 a, b, c, d; };\n"
        "float4 f(S7 s) { return s.a.a.a.a.a.a.a.a; }\nfloat4 main_fp(float4 c : COLOR0) : COLOR { return c; }",
        CG_PROFILE_ARBFP1, nullptr, CG_COMPILER_ERROR,
        "(7) : error: struct 'S6' needs 16384 registers once its members are flattened, more than the 4096"},
    {"StructOfLargeArraysNamesItsLine",
        "struct Frame { float4x4 bones[64]; };\n\nstruct Clip\n{\n    Frame frames[30];\n    float4 t;\n};\n"
        "float4 main_vp(float4 p : POSITION, uniform Clip clip) : POSITION { return mul(clip.frames[0].bones[0], p); }",
        CG_PROFILE_ARBVP1, nullptr, CG_COMPILER_ERROR, "(3) : error: struct 'Clip' needs 7681 registers"},
    {"LitInAGlobalInitialiserNamesItsLine",
        "static const float k = 2;\nstatic const float4 light =\n    lit(0.8, 0.5, 4) * k;\n"
        "float4 main_fp(float4 c : COLOR0) : COLOR { return c * light; }",
        CG_PROFILE_ARBFP1, nullptr, CG_COMPILER_ERROR, "(3) : error: lit in the initialiser of a global is not supported"},
    {"UnknownArgument", "float4 main_fp(float4 c : COLOR0) : COLOR { return c; }", CG_PROFILE_ARBFP1,
        "Unroll=all", CG_INVALID_ARGUMENT_ERROR, "Unroll=all"},
};

INSTANTIATE_TEST_SUITE_P(Refused, CgRefusedProgramTest, ::testing::ValuesIn(kRefused),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.label); });

// The source guards read each struct type once: a struct of members of its
// own type, which once kept the guards busy for minutes, is refused at once;
// so are loops that never end, however many.
TEST(CgContext, PathologicalProgramsAreRefusedInBoundedTime)
{
    // In the first source `j` runs 1, 3, 9 and so on. A product of odd numbers is odd and stays
    // odd when it wraps at 32 bits, so `j != 0` holds for good and six such loops follow one
    // another. The next two define a struct through itself, which has no finite size. In the last
    // one each level holds four of the level below: `S0` has 4 registers and `S11` would have 4 to
    // the power of 12, or 16,777,216.
    const char* sources[] = {
        "float4 main_fp(float4 c : COLOR0) : COLOR\n{\n    float4 r = c;\n"
        "    for (int j = 1; j != 0; j *= 3) r += 1;\n    for (int j = 1; j != 0; j *= 3) r += 1;\n"
        "    for (int j = 1; j != 0; j *= 3) r += 1;\n    for (int j = 1; j != 0; j *= 3) r += 1;\n"
        "    for (int j = 1; j != 0; j *= 3) r += 1;\n    for (int j = 1; j != 0; j *= 3) r += 1;\n"
        "    return r;\n}",
        "struct S { S a; S b; S c; S d; float4 v[2]; };\nfloat4 main_fp(float4 c : COLOR0) : COLOR { return c; }",
        "struct S { S a; S b; S c; S d; S e; S f; float4 v[2]; };\n"
        "float4 g(S s) { return s.v[0]; }\nfloat4 main_fp(float4 c : COLOR0) : COLOR { return c; }",
        // Twelve levels of four structs each took the front end seconds.
        "struct S0 { float4 a; float4 b; float4 c; float4 d; };\nstruct S1 { S0 a; S0 b; S0 c; S0 d; };\n"
        "struct S2 { S1 a; S1 b; S1 c; S1 d; };\nstruct S3 { S2 a; S2 b; S2 c; S2 d; };\n"
        "struct S4 { S3 a; S3 b; S3 c; S3 d; };\nstruct S5 { S4 a; S4 b; S4 c; S4 d; };\n"
        "struct S6 { S5 a; S5 b; S5 c; S5 d; };\nstruct S7 { S6 a; S6 b; S6 c; S6 d; };\n"
        "struct S8 { S7 a; S7 b; S7 c; S7 d; };\nstruct S9 { S8 a; S8 b; S8 c; S8 d; };\n"
        "struct S10 { S9 a; S9 b; S9 c; S9 d; };\nstruct S11 { S10 a; S10 b; S10 c; S10 d; };\n"
        "float4 f(S11 s) { return s.a.a.a.a.a.a.a.a.a.a.a.a; }\n"
        "float4 main_fp(float4 c : COLOR0) : COLOR { return c; }",
    };
    // Shared by the unmeasured first compile and the measured ones. The result of that first call
    // is ignored on purpose, since it is made for its side effect on the timing.
    CgContext context;
    // The first compile of a process pays the front end's set-up.
    context.createProgram("float4 main_fp() : COLOR { return 1; }", CG_PROFILE_ARBFP1, "main_fp", nullptr);
    for (const char* source : sources) {
        // `steady_clock` never runs backwards, so an adjustment of the system time during the test
        // cannot distort the measured span.
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(context.createProgram(source, CG_PROFILE_ARBFP1, "main_fp", nullptr), nullptr);
        // Taken right after the compile and before the other checks, so the span covers
        // `createProgram` and the EXPECT around it. Converting to `duration<double>` gives
        // fractions of a second, where a whole-second type would round a short compile down to 0.
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Being quick is not enough: the source has to be refused as a compile error.
        EXPECT_EQ(context.getLastError(), CG_COMPILER_ERROR);
        // A compile takes milliseconds; the bound only tells a hang apart
        // (under the address sanitizer everything runs many times slower).
#if defined(__SANITIZE_ADDRESS__)
        const double bound = 5.0;
#else
        // The bound for builds that do not define `__SANITIZE_ADDRESS__`. It applies to each
        // source on its own and not to the four together.
        const double bound = 1.0;
#endif
        // Source and listing are printed on failure because the loop has no labels to tell which
        // of the programs took too long. The bound can only report a compile that finishes in the
        // end; one that never returns keeps the test from reaching this line.
        EXPECT_LT(seconds, bound) << source << context.getLastListing();
    }
}

// A depth texture's comparison is the texture unit's: the shadow target, and
// r / q of the coordinate as the compare value.
TEST(CgContext, ShadowSamplerLookupsCompareInTheTextureUnit)
{
    // The two lookups differ in what they pass. The shadow sampler gets all four components, as it
    // needs the compare value in r beside the divisor in q. The plain sampler gets `c.xyw`, whose
    // last component is the divisor alone. The units are requested explicitly, so the strings
    // below can name units 1 and 0.
    const char* source = "struct S { sampler2DShadow depthMap : TEXUNIT1; sampler2D baseMap : TEXUNIT0; };\n"
                         "float4 main_fp(float4 c : TEXCOORD0, uniform S In) : COLOR\n"
                         "{ return tex2Dproj(In.depthMap, c) + tex2Dproj(In.baseMap, c.xyw); }";
    CgContext context;
    CgProgram* program = context.createProgram(source, CG_PROFILE_ARBFP1, "main_fp", nullptr);
    ASSERT_NE(program, nullptr) << context.getLastListing();
    const std::string& text = program->getProgramString();
    // The OPTION line has to follow the header directly, because the ARB grammar places options
    // before all other statements. The prefix test therefore checks its position and not merely
    // that it occurs.
    EXPECT_EQ(text.rfind("!!ARBfp1.0\nOPTION ARB_fragment_program_shadow;\n", 0), 0u) << text;
    // The whole coordinate goes to TXP: r carries the compare value.
    EXPECT_NE(text.find(", fragment.texcoord[0], texture[1], SHADOW2D;"), std::string::npos) << text;
    // A looser form of the check above it, without the coordinate. If only the coordinate operand
    // changes, this one still passes, which shows that the target itself is right.
    EXPECT_NE(text.find("texture[1], SHADOW2D;"), std::string::npos) << text;
    // The ordinary sampler in the same program keeps the plain 2D target: the comparison belongs
    // to a single lookup and does not spread to the others.
    EXPECT_NE(text.find("texture[0], 2D;"), std::string::npos) << text;
    const CgParameter* depthMap = program->findLeafParameter("In.depthMap");
    ASSERT_NE(depthMap, nullptr);
    // A `sampler2DShadow` is reported with the type `CG_TYPE_SAMPLER2D`. Code that has to tell the
    // two kinds apart must read the `shadow` flag, as the type alone does not show it.
    EXPECT_EQ(depthMap->type, CG_TYPE_SAMPLER2D);
    EXPECT_TRUE(depthMap->shadow);
}

// The same struct with its array one level down is passed as usual.
TEST(CgContext, SamplerStructWithItsArrayInAMemberStructCompiles)
{
    // The counterpart of the refused row `SamplerStructWithArrayAsArgument`. There `E` holds the
    // sampler struct and `float4 k[2]` directly; here the array sits inside `K`, and `E` has no
    // array member of its own. `E` is passed by value to `f` in both, so the place of the array is
    // the difference that decides.
    const char* source = "struct S { sampler2D map : TEXUNIT0; };\n"
                         "struct K { float4 k[2]; };\n"
                         "struct E { float4x4 m; K k; S s; };\n"
                         "float f(E In) { return In.k.k[1].x; }\n"
                         "float4 main_vp(float4 p : POSITION, uniform E In) : POSITION { return mul(In.m, p) * f(In); }";
    // This test is not part of the refused fixture, so it does not switch the child process on:
    // the source is expected to get through the front end in the ordinary way.
    CgContext context;
    CgProgram* program = context.createProgram(source, CG_PROFILE_ARBVP1, "main_vp", nullptr);
    ASSERT_NE(program, nullptr) << context.getLastListing();
    // The path reads as parameter `In`, its member `k` of type `K`, and element 1 of the array
    // that is also called `k`.
    const CgParameter* k = program->findLeafParameter("In.k.k[1]");
    ASSERT_NE(k, nullptr);
    // The element is read in `f` and not in `main_vp` itself. Being referenced therefore has to
    // take in what the called functions read through their own parameters.
    EXPECT_TRUE(k->referenced);
}

// One struct carries the interpolated values of both stages. Its members
// without a semantic take the texture coordinates the semantic members
// leave free, in declaration order, an array one set per element; a
// fragment program that reads only some of them still finds each where the
// vertex program wrote it. A struct member may say `uniform`, as in Cg.
const char* kVaryingsSource = R"(
struct Varyings {
    float4 pairs[2];
    float4 fixedOne : TEXCOORD1;
    float4 first;
    float single;
    float4 color : COLOR0;
};
struct Inputs { float4x4 mvp; uniform float4 tint; };
Varyings main_vp(float4 position : POSITION, uniform Inputs In, out float4 hpos : POSITION)
{
    Varyings Out;
    hpos = mul(In.mvp, position);
    Out.pairs[0] = position;
    Out.pairs[1] = position * 2;
    Out.fixedOne = position * 3;
    Out.first = position * 4;
    Out.single = position.x;
    Out.color = In.tint;
    return Out;
}
float4 main_fp(Varyings vs) : COLOR
{
    return vs.pairs[1] + vs.single;
}
)";

// Compiles both stages from the same source and compares the texture coordinate sets they use. The
// stages are compiled separately, so they agree only if the numbering follows from the struct's
// declaration and not from what a stage happens to read.
TEST(CgContext, VaryingsWithoutASemanticTakeTheFreeTexcoordsInDeclarationOrder)
{
    CgContext context;
    CgProgram* vertex = context.createProgram(kVaryingsSource, CG_PROFILE_ARBVP1, "main_vp", nullptr);
    ASSERT_NE(vertex, nullptr) << context.getLastListing();
    // The leading space and the closing comma in the searched strings make each of them match a
    // destination operand. `single` is a scalar, so only the x component of its set is written and
    // its string ends in `.x,`.
    const std::string vp = vertex->getProgramString();
    // pairs: sets 0 and 2 (1 is taken), first: 3, single: 4.
    for (const char* line : {" result.texcoord[0],", " result.texcoord[2],", " result.texcoord[1],",
                             " result.texcoord[3],", " result.texcoord[4].x,", " result.color,"})
        EXPECT_NE(std::string::npos, vp.find(line)) << line << "\n" << vp;
    // `tint` is declared `uniform` inside a struct that is itself a uniform parameter. It has to
    // be found under the same kind of path as a member without the keyword.
    ASSERT_NE(vertex->findLeafParameter("In.tint"), nullptr) << "the member's uniform keyword is accepted";

    // The first program is still alive in the context at this point, so the two stages exist side
    // by side, as they do when they are used together.
    CgProgram* fragment = context.createProgram(kVaryingsSource, CG_PROFILE_ARBFP1, "main_fp", nullptr);
    ASSERT_NE(fragment, nullptr) << context.getLastListing();
    const std::string fp = fragment->getProgramString();
    // `main_fp` reads `pairs[1]` and `single`. These have to be sets 2 and 4, the ones the vertex
    // program wrote. Numbering only the members that are read would give 0 and 2 instead and join
    // the stages wrongly.
    EXPECT_NE(std::string::npos, fp.find("fragment.texcoord[2]")) << fp;
    EXPECT_NE(std::string::npos, fp.find("fragment.texcoord[4]")) << fp;
    // Sets 0 and 3 belong to `pairs[0]` and `first`, which the fragment program does not read.
    // Their sets stay reserved in the numbering but must not turn up in the text.
    EXPECT_EQ(std::string::npos, fp.find("fragment.texcoord[0]")) << fp;
    EXPECT_EQ(std::string::npos, fp.find("fragment.texcoord[3]")) << fp;
}

// Four thousand iterations fit the instruction limit: the unrolled chain
// of blocks is walked without recursion (a recursive walk overflowed the
// stack from about 3,800 iterations on).
TEST(CgContext, LongUnrolledLoopCompilesToOneStraightProgram)
{
    // The sum of 4000 copies of `c` is scaled by 0.00025, which is 1 / 4000, so the program
    // amounts to returning `c`. The count lies below the 16384 iterations at which the refused
    // table expects a loop to be turned down, and above the length at which walking the blocks by
    // recursion failed.
    const char* source = "float4 main_fp(float4 c : COLOR0) : COLOR\n{\n    float4 s = 0;\n"
                         "    for (int i = 0; i < 4000; i++)\n        s += c;\n    return s * 0.00025;\n}";
    CgContext context;
    CgProgram* program = context.createProgram(source, CG_PROFILE_ARBFP1, "main_fp", nullptr);
    // Reaching this line at all is part of the test, since a stack overflow in the compile would
    // end the process instead of returning null.
    ASSERT_NE(program, nullptr) << context.getLastListing();
    const std::string& text = program->getProgramString();
    // Counts the ADD instructions by searching for the name with its trailing space. Moving on by
    // one character after each hit is enough, because `ADD ` cannot overlap with itself.
    size_t adds = 0;
    for (size_t at = text.find("ADD "); at != std::string::npos; at = text.find("ADD ", at + 1))
        ++adds;
    // One less than the 4000 iterations, because the first addition is to the constant 0 and may
    // be folded away. The lower bound shows that the loop was really unrolled, while leaving room
    // for further additions.
    EXPECT_GE(adds, 3999u);
}

// Walks one context through a failure, a success and a failure of another kind. The error has to
// describe the latest call each time, so the three compiles must share the context and keep their
// order.
TEST(CgContext, ASuccessfulCompileClearsTheLastError)
{
    CgContext context;
    // The parameter list is never closed, so the source fails in the front end. This puts an error
    // into the context that the next compile has to clear.
    EXPECT_EQ(context.createProgram("float4 main_fp( : COLOR { }", CG_PROFILE_ARBFP1, "main_fp", nullptr), nullptr);
    EXPECT_EQ(context.getLastError(), CG_COMPILER_ERROR);
    // The list ends with a null pointer. The shader has no uniforms and so stays within the 24
    // local parameters allowed, which also shows that a known argument is accepted; compare the
    // `Unroll=all` row of the refused table.
    const char* arguments[] = {"MaxLocalParams=24", nullptr};
    CgProgram* program = context.createProgram(
        "float4 main_fp(float4 c : COLOR0) : COLOR { return c; }", CG_PROFILE_ARBFP1, "main_fp", arguments);
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(context.getLastError(), CG_NO_ERROR);
    // A null source is reported by a null result and an error code of its own, so a caller can
    // tell it from a source that was read and refused.
    EXPECT_EQ(context.createProgram(nullptr, CG_PROFILE_ARBFP1, "main_fp", nullptr), nullptr);
    EXPECT_EQ(context.getLastError(), CG_NULL_SOURCE_ERROR);
}

} // namespace
