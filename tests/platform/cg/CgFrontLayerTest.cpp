// Cg as game authors write it, through the layer in front of the HLSL parser:
// names HLSL reserves, Cg library types and initialiser rules, bindings the
// profiles have and lines for every refusal. Programs that compile run on the
// device and are judged against values computed by hand; the others must be
// refused at the line that is wrong.
#include "platform/cg/CgContext.h"

#include "CgValueProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace {

using CgValueProbe::Texcoords;
using CgValueProbe::Uniforms;
using CgValueProbe::Value;

// A fragment program and what it reads: uniforms by the names the program
// table gives them, texture-coordinate sets, and one texel on unit 0.
struct ValueCase {
    const char* label;
    const char* source;
    Uniforms uniforms;
    Texcoords texcoords;
    Value expected;
    Value texel = {{0, 0, 0, 0}};
};

void PrintTo(const ValueCase& c, std::ostream* os)
{
    *os << c.label;
}

const ValueCase kValueCases[] = {
    // The HLSL-only keywords as Cg names: a member, locals and a uniform.
    // point = (1, -1, 0.5, 2), texture = (1.5, 2, 3, 4): triangle = 3,
    // line = point * 3 = (3, -3, 1.5, 6), plus texture.
    {"a member named texture and names point, line, triangle, linear, precise",
        "struct V2F { float4 texture : TEXCOORD0; };\n"
        "uniform float4 point;\n"
        "float4 main(V2F IN) : COLOR\n{\n"
        "    float linear = IN.texture.x;\n    float precise = 2.0;\n"
        "    float triangle = linear * precise;\n    float4 line = point * triangle;\n"
        "    return line + IN.texture;\n}\n",
        {{"point", {{1, -1, 0.5f, 2}}}}, {{0, {{1.5f, 2, 3, 4}}}}, {{4.5f, -1, 4.5f, 10}}},
    // The same names as struct members of a uniform and as a sampler:
    // sample = (0.25, 0.5, 0.75, 1) * centroid.x (2).
    {"a uniform struct with members named sample and centroid",
        "struct Light { float4 sample; float4 centroid; };\n"
        "uniform Light lights;\n"
        "float4 main() : COLOR\n{\n    return lights.sample * lights.centroid.x;\n}\n",
        {{"lights.sample", {{0.25f, 0.5f, 0.75f, 1}}}, {"lights.centroid", {{2, 0, 0, 0}}}}, {}, {{0.5f, 1, 1.5f, 2}}},
    // bool3x3 from a constructor, rows (1,0,1) (0,1,0) (1,1,0).
    {"a bool3x3 built and subscripted",
        "float4 main(float4 c : TEXCOORD0) : COLOR\n{\n"
        "    bool3x3 b = bool3x3(true, false, true, false, true, false, true, true, false);\n"
        "    return float4(b[0][0] ? c.x : 0, b[0][1] ? 5 : c.y, b[2][1] ? c.z : 7, b[2][2] ? 9 : c.w);\n}\n",
        {}, {{0, {{2, 3, 4, 5}}}}, {{2, 3, 4, 5}}},
    // A static const bool3x3 with an identity pattern.
    {"a static const bool3x3 initialised from a flat list",
        "static const bool3x3 mask = {true, false, false, false, true, false, false, false, true};\n"
        "float4 main(float4 c : TEXCOORD0) : COLOR\n{\n"
        "    return float4(mask[1][1] ? c.x : c.y, mask[0][1] ? 2 : 3, mask[2][2] ? c.z : 0, 1);\n}\n",
        {}, {{0, {{6, 7, 8, 9}}}}, {{6, 3, 8, 1}}},
    // A varying struct with a bool member nobody reads.
    {"an unused bool member of a varying struct",
        "struct V { float4 c : TEXCOORD0; bool flag : TEXCOORD2; };\n"
        "float4 main(V i) : COLOR\n{\n    return i.c;\n}\n",
        {}, {{0, {{0.5f, -2, 3, 1}}}}, {{0.5f, -2, 3, 1}}},
    // A bool varying read: set 1 holds 1 (true), so c is returned as is.
    {"a bool varying read as a condition",
        "struct V { float4 c : TEXCOORD0; bool flag : TEXCOORD1; };\n"
        "float4 main(V i) : COLOR\n{\n    return i.flag ? i.c : -i.c;\n}\n",
        {}, {{0, {{0.5f, -2, 3, 1}}}, {1, {{1, 0, 0, 0}}}}, {{0.5f, -2, 3, 1}}},
    // The texel (0.25, 0.5, 0.75, 1) times tint (2, 2, 2, 0.5).
    {"a sampler as a member of a struct parameter of the entry",
        "struct Maps { sampler2D diffuse; float4 tint; };\n"
        "float4 main(float2 uv : TEXCOORD0, Maps maps) : COLOR\n{\n"
        "    return tex2D(maps.diffuse, uv) * maps.tint;\n}\n",
        {{"maps.tint", {{2, 2, 2, 0.5f}}}}, {{0, {{0.5f, 0.5f, 0, 1}}}}, {{0.5f, 1, 1.5f, 0.5f}},
        {{0.25f, 0.5f, 0.75f, 1}}},
    // C's rest keeps the dividend's sign: -9.5 % 4 = -1.5, 7 % -3 = 1,
    // (2 * -7.5) % 2 = -1.
    {"% of literals in default arguments and a global constant",
        "static const float k = -9.5 % 4.0;\n"
        "float4 f(float r = -9.5 % 4.0, float s = 7 % -3.0, float t = 2.0 * -7.5 % 2.0)\n"
        "{\n    return float4(r, s, t, k);\n}\n"
        "float4 main() : COLOR\n{\n    return f();\n}\n",
        {}, {}, {{-1.5f, 1, -1, -1.5f}}},
    // Flat lists fill aggregates element by element: a[1] is rows (5, 6)
    // (7, 8), a[0] rows (1, 2) (3, 4).
    {"a flat list initialising an array of matrices",
        "float4 main(float4 c : TEXCOORD0) : COLOR\n{\n"
        "    float2x2 a[2] = {1, 2, 3, 4,\n                     5, 6, 7, 8};\n"
        "    return float4(a[1][0], a[0][1]) * c.x;\n}\n",
        {}, {{0, {{2, 0, 0, 0}}}}, {{10, 12, 6, 8}}},
    // t[0] = {m (1 2; 3 4), v (5 6 7 8), k 9}, t[1] = {(10 11; 12 13),
    // (14 15 16 17), 18}; the vector member of s takes an expression whole.
    {"a flat list initialising an array of nested structs",
        "struct S { float2x2 m; float4 v; };\nstruct T { S s; float k; };\n"
        "float4 main(float4 c : TEXCOORD0) : COLOR\n{\n"
        "    T t[2] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};\n"
        "    S s = {1, 2, 3, 4, c};\n"
        "    return float4(t[1].s.m[1][0], t[0].k, t[1].s.v.w, t[1].k) + s.v * s.m[1][1];\n}\n",
        {}, {{0, {{1, 0, -1, 0.5f}}}}, {{16, 9, 13, 20}}},
    // A cast binds before the rest: (int)8.7 % 4.5 = 8 % 4.5 = 3.5, and
    // (int)-8.7 % 4.5 = -8 % 4.5 = -3.5; 2 * (float)-1.25 % 2.0 = -0.5; in
    // a body and in default arguments alike.
    {"% of literals after a cast",
        "float4 f(float a = (int)8.7 % 4.5, float b = (int)-8.7 % 4.5, float c = 2 * (float)-1.25 % 2.0)\n"
        "{\n    return float4(a, b, c, 1);\n}\n"
        "float4 main() : COLOR\n{\n    return f() + float4((int)8.7 % 4.5, (int)-8.7 % 4.5, 2 * (float)-1.25 % 2.0, 0);"
        "\n}\n",
        {}, {}, {{7, -7, -1, 1}}},
    // Bool members without a semantic take the next free sets (1 and 2)
    // as floats: flag (1) true, mask (0, 0, 0) false in y, so 2 c.
    {"bool members without a semantic read as conditions",
        "struct V { float4 c : TEXCOORD0; bool flag; bool3 mask; };\n"
        "float4 main(V i) : COLOR\n{\n    return i.flag ? (i.mask.y ? i.c : 2 * i.c) : -i.c;\n}\n",
        {}, {{0, {{0.5f, -2, 3, 1}}}, {1, {{1, 0, 0, 0}}}, {2, {{0, 0, 0, 0}}}}, {{1, -4, 6, 2}}},
    {"a bool member without a semantic that the entry never reads",
        "struct V2F { float4 pos : POSITION; float4 c : TEXCOORD0; bool lit; };\n"
        "float4 main(V2F i) : COLOR\n{\n    return i.c;\n}\n",
        {}, {{0, {{0.5f, -2, 3, 1}}}}, {{0.5f, -2, 3, 1}}},
    // A written uniform parameter is the entry's copy: dir (0, 3, 4)
    // normalised is (0, 0.6, 0.8), dotted with (1, 1, 1) 1.4; the table
    // still names the uniform 'dir'.
    {"a uniform parameter normalised in place",
        "float4 main(float3 n : TEXCOORD0, uniform float3 dir) : COLOR\n{\n"
        "    dir = normalize(dir);\n    return float4(dot(n, dir).xxx, 1);\n}\n",
        {{"dir", {{0, 3, 4, 0}}}}, {{0, {{1, 1, 1, 0}}}}, {{1.4f, 1.4f, 1.4f, 1}}},
    // k (1, 2, 3, 4) -> (1, 0, 3, 4) * 2 = (2, 0, 6, 8); arr[1] (5, 6, 7, 8)
    // -> (6, 6, 7, 8); a member named k is not the parameter.
    {"uniform parameters written through members, subscripts and compound assignments",
        "struct S { float k; };\n"
        "float4 main(float4 n : TEXCOORD0, uniform float4 k, uniform float4 arr[2]) : COLOR\n{\n"
        "    S s;\n    s.k = n.x;\n    k.y = 0;\n    k *= 2;\n    arr[1].x += 1;\n"
        "    return k + arr[1] + s.k;\n}\n",
        {{"k", {{1, 2, 3, 4}}}, {"arr[0]", {{0, 0, 0, 0}}}, {"arr[1]", {{5, 6, 7, 8}}}}, {{0, {{10, 0, 0, 0}}}},
        {{18, 16, 23, 26}}},
    // The step applies to the entry's copy: w = uv - 3, then k.x is 2.
    {"a postfix step of a uniform parameter's component",
        "float4 main(float2 uv : TEXCOORD0, uniform float4 k) : COLOR\n{\n"
        "    float2 w = uv - k[0]--;\n    return float4(w, k.x, 1);\n}\n",
        {{"k", {{3, 0, 0, 0}}}}, {{0, {{1, 2, 0, 0}}}}, {{-2, -1, 2, 1}}},
    // A uniform array handed to a helper is indexed as the uniform:
    // (int)2.7 and (int)-0.5 pick vals[2] and vals[0].
    {"a uniform array indexed by a computed value in a helper",
        "float4 pick(float4 v[4], int i) { return v[i]; }\n"
        "float4 main(float4 t : TEXCOORD0, uniform float4 vals[4]) : COLOR\n{\n"
        "    return pick(vals, (int)t.x) + 10 * pick(vals, (int)t.y);\n}\n",
        {{"vals[0]", {{1, 2, 3, 4}}}, {"vals[1]", {{5, 6, 7, 8}}}, {"vals[2]", {{9, 10, 11, 12}}},
            {"vals[3]", {{13, 14, 15, 16}}}},
        {{0, {{2.7f, -0.5f, 0, 0}}}}, {{19, 30, 41, 52}}},
    // The list's '{' on the next line, indented: offsets[1] = (0.3, -0.4),
    // offsets[3] = (-0.1, -0.2).
    {"a flat list whose brace opens on the next line",
        "float4 main(float4 c : TEXCOORD0) : COLOR\n{\n    const float2 offsets[4] =\n        {\n"
        "            -0.3, 0.4, 0.3, -0.4,\n            0.1, 0.2, -0.1, -0.2\n        };\n"
        "    return float4(offsets[1], offsets[3]) * c.x;\n}\n",
        {}, {{0, {{2, 0, 0, 0}}}}, {{0.6f, -0.8f, -0.2f, -0.4f}}},
    {"a flat list of a global struct after a tab and a blank line",
        "struct P { float2 a; float b; };\nstatic const P p[2] =\t\n\n{ 1, 2, 3, 4, 5, 6 };\n"
        "float4 main() : COLOR\n{\n    return float4(p[1].a, p[0].b, p[1].b);\n}\n",
        {}, {}, {{4, 5, 3, 6}}},
    // Eight iterations t = 4i + 2j + k, each adding (i, j, k, 1) (t + 1):
    // x sums 5..8 = 26, y 3 + 4 + 7 + 8 = 22, z 2 + 4 + 6 + 8 = 20, w 36;
    // times 0.5.
    {"three nested loops of two iterations each",
        "float4 main(float2 uv : TEXCOORD0) : COLOR\n{\n    float4 c = 0;\n"
        "    for (int i = 0; i < 2; i++)\n        for (int j = 0; j < 2; j++)\n"
        "            for (int k = 0; k < 2; k++)\n"
        "                c += float4(i, j, k, 1) * (1 + i * 4 + j * 2 + k);\n    return c * uv.x;\n}\n",
        {}, {{0, {{0.5f, 0, 0, 0}}}}, {{13, 11, 10, 18}}},
    // The first t = 4i + 2j + k (in loop order) whose i + j + k is above
    // x: 3 for 1.5, 0 for -1, none (-1) for 5, 1 for 0.5.
    {"three nested bounded loops in a helper that returns from inside them",
        "float f(float x)\n{\n    for (int i = 0; i < 2; i++)\n        for (int j = 0; j < 2; j++)\n"
        "            for (int k = 0; k < 2; k++)\n                if (x < i + j + k)\n"
        "                    return i * 4 + j * 2 + k;\n    return -1;\n}\n"
        "float4 main(float4 t : TEXCOORD0) : COLOR\n{\n    return float4(f(t.x), f(t.y), f(t.z), f(t.w));\n}\n",
        {}, {{0, {{1.5f, -1, 5, 0.5f}}}}, {{3, 0, -1, 1}}},
    // For arbfp1 the arbfp1 overload of f replaces the unqualified one of
    // the same parameter types (named otherwise), and the ps_3_0 g is left
    // out: (0.25, 0.5, 1, 1) + 3.
    {"functions qualified with a profile name beside unqualified overloads",
        "float4 f(float2 uv) { return float4(uv, 0, 1); }\n"
        "arbfp1 float4 f(float2 texcoord) { return float4(texcoord, 1, 1); }\n"
        "ps_3_0 float4 g(float2 uv)\n{\n    return 7;\n}\nfloat4 g(float2 uv) { return 3; }\n"
        "float4 main(float2 uv : TEXCOORD0) : COLOR\n{\n    return f(uv) + g(uv);\n}\n",
        {}, {{0, {{0.25f, 0.5f, 0, 0}}}}, {{3.25f, 3.5f, 4, 4}}},
    // The elements of an array member take sets 1, 2 and 3:
    // t0 + 2 t1 + 4 t2 with unit vectors in each.
    {"an array member of a varying struct binds consecutive sets",
        "struct V { float4 t[3] : TEXCOORD1; };\n"
        "float4 main(V i) : COLOR\n{\n    return i.t[0] + i.t[1] * 2 + i.t[2] * 4;\n}\n",
        {}, {{1, {{1, 0, 0, 0}}}, {2, {{0, 1, 0, 0}}}, {3, {{0, 0, 1, 0}}}}, {{1, 2, 4, 0}}},
};

class CgFrontLayerValueTest : public ::testing::TestWithParam<ValueCase> {
public:
    static void SetUpTestSuite() { CgValueProbe::open(); }
    static void TearDownTestSuite() { CgValueProbe::close(); }

protected:
    // Draws the program over the one pixel and reads its four values back.
    void run(const ValueCase& c, Value* out)
    {
        CgContext context;
        CgProgram* program = context.createProgram(c.source, CG_PROFILE_ARBFP1, "main", nullptr);
        ASSERT_NE(program, nullptr) << c.source << context.getLastListing();
        const std::string& text = program->getProgramString();
        const GLuint id = CgValueProbe::loadArb(GL_FRAGMENT_PROGRAM_ARB, text);
        ASSERT_FALSE(HasFailure());
        // Every uniform the case sets must be in the table under its name.
        for (const auto& uniform : c.uniforms) {
            const CgParameter* p = program->findLeafParameter(uniform.first);
            ASSERT_NE(p, nullptr) << "no parameter '" << uniform.first << "'\n" << text;
            if (p->resource == CG_RESOURCE_LOCAL)
                CgValueProbe::gl().programLocalParameter4fv(
                    GL_FRAGMENT_PROGRAM_ARB, p->resourceIndex, uniform.second.data());
        }
        GLuint texture = 0;
        glGenTextures(1, &texture);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, 1, 1, 0, GL_RGBA, GL_FLOAT, c.texel.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glEnable(GL_FRAGMENT_PROGRAM_ARB);
        CgValueProbe::drawQuad(c.texcoords);
        glDisable(GL_FRAGMENT_PROGRAM_ARB);
        *out = CgValueProbe::readBack();
        glBindTexture(GL_TEXTURE_2D, 0);
        glDeleteTextures(1, &texture);
        CgValueProbe::gl().deletePrograms(1, &id);
    }
};

TEST_P(CgFrontLayerValueTest, DrawsTheHandComputedValue)
{
    const ValueCase& c = GetParam();
    Value out = {0, 0, 0, 0};
    run(c, &out);
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(out[k], c.expected[k], 1e-5) << "component " << k << " of " << c.label;
}

INSTANTIATE_TEST_SUITE_P(FrontLayer, CgFrontLayerValueTest, ::testing::ValuesIn(kValueCases));

// A vertex program and its uniforms; what it writes to set 0 is drawn.
struct VertexValueCase {
    const char* label;
    const char* source;
    Uniforms uniforms;
    Value expected;
};

void PrintTo(const VertexValueCase& c, std::ostream* os)
{
    *os << c.label;
}

const VertexValueCase kVertexValueCases[] = {
    // Bool outputs are written as 1 and 0: k (1, -1, -1, 0) gives
    // (true, false, true, true) in set 0, which has no semantic.
    {"bool outputs without a semantic",
        "struct V { float4 pos : POSITION; bool4 flags; };\n"
        "V main(float4 p : POSITION, uniform float4 k)\n{\n    V o;\n    o.pos = p;\n"
        "    o.flags = bool4(k.x > 0, k.y > 0, k.z < 0, true);\n    return o;\n}\n",
        {{"k", {{1, -1, -1, 0}}}}, {{1, 0, 1, 1}}},
    // scale (2, 2, 2, 2) halved in place, then added to itself.
    {"a uniform parameter of a vertex entry written",
        "void main(float4 p : POSITION, uniform float4 scale,\n    out float4 o : POSITION, out float4 t : TEXCOORD0)\n"
        "{\n    o = p;\n    scale /= 4;\n    t = scale + scale;\n}\n",
        {{"scale", {{2, 4, -8, 1}}}}, {{1, 2, -4, 0.5f}}},
    // Of three definitions the arbvp1 one is taken: 5 p.
    {"a function qualified with the vertex profile",
        "vs_2_0 float4 scaled(float4 p) { return p * 2; }\narbvp1 float4 scaled(float4 p) { return p * 5; }\n"
        "float4 scaled(float4 p) { return p; }\n"
        "void main(float4 p : POSITION, uniform float4 k,\n    out float4 o : POSITION, out float4 t : TEXCOORD0)\n"
        "{\n    o = p;\n    t = scaled(k);\n}\n",
        {{"k", {{1, -2, 0.5f, 0}}}}, {{5, -10, 2.5f, 0}}},
    // A skinning palette handed to a helper: the index (int)2.5 takes
    // palette[2], whose first row (1, 10, 100, 0) dots sel to 12.5; the
    // rows the test does not set are zero.
    {"a palette of float3x4 indexed by a computed value in a helper",
        "float3 skin(float3x4 bones[3], float4 p, float idx) { return mul(bones[(int)idx], p); }\n"
        "void main(float4 p : POSITION, uniform float3x4 palette[3], uniform float4 sel,\n"
        "    out float4 o : POSITION, out float4 t : TEXCOORD0)\n{\n"
        "    o = p;\n    t = float4(skin(palette, sel, sel.x), 1);\n}\n",
        {{"palette[0]", {{7, 0, 0, 0}}}, {"palette[1]", {{0, 3, 0, 0}}}, {"palette[2]", {{1, 10, 100, 0}}},
            {"sel", {{2.5f, 1, 0, 1}}}},
        {{12.5f, 0, 0, 1}}},
};

class CgFrontLayerVertexValueTest : public ::testing::TestWithParam<VertexValueCase> {
public:
    static void SetUpTestSuite() { CgValueProbe::open(); }
    static void TearDownTestSuite() { CgValueProbe::close(); }
};

TEST_P(CgFrontLayerVertexValueTest, DrawsTheHandComputedValue)
{
    const VertexValueCase& c = GetParam();
    CgContext context;
    CgProgram* program = context.createProgram(c.source, CG_PROFILE_ARBVP1, "main", nullptr);
    ASSERT_NE(program, nullptr) << c.source << context.getLastListing();
    const Value out = CgValueProbe::runArb(*program, c.uniforms);
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(out[k], c.expected[k], 1e-5) << "component " << k << " of " << c.label << "\n"
                                                 << program->getProgramString();
}

INSTANTIATE_TEST_SUITE_P(FrontLayer, CgFrontLayerVertexValueTest, ::testing::ValuesIn(kVertexValueCases));

class CgFrontLayerCompareTest : public ::testing::Test {
public:
    static void SetUpTestSuite() { CgValueProbe::open(); }
    static void TearDownTestSuite() { CgValueProbe::close(); }
};

// tex1D(sampler1D, float2(s, r)) is Cg's compare lookup: 1 where r is at
// most the depth stored at s (the unit's GL_LEQUAL), else 0. The depth
// texture holds 0.25 and 0.75 in its two texels; the program passes the
// coordinate on through a helper, as shaders do.
TEST_F(CgFrontLayerCompareTest, Tex1DOfAFloat2ComparesTheSecondCoordinateWithTheStoredDepth)
{
    const char* source = "float4 shadowed(sampler1D map, float2 c) { return tex1D(map, c); }\n"
                         "float4 main(float2 c : TEXCOORD0, uniform sampler1D depthMap) : COLOR\n{\n"
                         "    return shadowed(depthMap, c);\n}\n";
    CgContext context;
    CgProgram* program = context.createProgram(source, CG_PROFILE_ARBFP1, "main", nullptr);
    ASSERT_NE(program, nullptr) << context.getLastListing();
    const CgParameter* sampler = program->findLeafParameter("depthMap");
    ASSERT_NE(sampler, nullptr);
    EXPECT_EQ(sampler->type, CG_TYPE_SAMPLER1D);
    const GLuint id = CgValueProbe::loadArb(GL_FRAGMENT_PROGRAM_ARB, program->getProgramString());
    ASSERT_FALSE(HasFailure());

    GLuint depth = 0;
    glGenTextures(1, &depth);
    glActiveTexture(GL_TEXTURE0 + sampler->resourceIndex);
    glBindTexture(GL_TEXTURE_1D, depth);
    const float depths[2] = {0.25f, 0.75f};
    glTexImage1D(GL_TEXTURE_1D, 0, GL_DEPTH_COMPONENT32F, 2, 0, GL_DEPTH_COMPONENT, GL_FLOAT, depths);
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_R_TO_TEXTURE);
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    glActiveTexture(GL_TEXTURE0);

    struct Probe {
        float s, r, lit;
    };
    const Probe probes[] = {{0.25f, 0.5f, 0}, {0.75f, 0.5f, 1}, {0.25f, 0.2f, 1}, {0.75f, 0.9f, 0}};
    for (const Probe& probe : probes) {
        glEnable(GL_FRAGMENT_PROGRAM_ARB);
        CgValueProbe::drawQuad(Texcoords{{0, {probe.s, probe.r, 0, 1}}});
        glDisable(GL_FRAGMENT_PROGRAM_ARB);
        const Value out = CgValueProbe::readBack();
        EXPECT_NEAR(out[0], probe.lit, 1e-6) << "s " << probe.s << ", r " << probe.r;
    }
    glDeleteTextures(1, &depth);
    CgValueProbe::gl().deletePrograms(1, &id);
}

struct RefusedCase {
    const char* label;
    CgProfile profile;
    const char* source;
    const char* listing; // the start of the listing's error line
};

void PrintTo(const RefusedCase& c, std::ostream* os)
{
    *os << c.label;
}

std::string deepStructs(int count)
{
    std::string s = "struct S0 { float4 v; };\n";
    for (int i = 1; i < count; ++i)
        s += "struct S" + std::to_string(i) + " { S" + std::to_string(i - 1) + " m; };\n";
    s += "uniform S" + std::to_string(count - 1) + " deep;\nfloat4 main() : COLOR\n{\n    return deep";
    for (int i = 1; i < count; ++i)
        s += ".m";
    return s + ".v;\n}\n";
}

const std::string kDeepStructs = deepStructs(300);

const RefusedCase kRefusedCases[] = {
    {"a ninth texture-coordinate set, written", CG_PROFILE_ARBFP1,
        "struct V2F {\n    float4 a : TEXCOORD0;\n    float4 b : TEXCOORD8;\n};\n"
        "float4 main(V2F IN) : COLOR\n{\n    return IN.a + IN.b;\n}\n",
        "(3) : error: varying 'IN.b' needs texture-coordinate set 8, past the profile's 8 (TEXCOORD0-7)\n"},
    {"an array that runs past the eighth set", CG_PROFILE_ARBVP1,
        "void main(float4 p : POSITION,\n    out float4 o : POSITION,\n    out float4 t[3] : TEXCOORD6)\n"
        "{\n    o = p;\n    t[0] = p;\n    t[1] = p;\n    t[2] = p;\n}\n",
        "(3) : error: varying 't' needs texture-coordinate set 8, past the profile's 8 (TEXCOORD0-7)\n"},
    {"a varying without a semantic after TEXCOORD0-7", CG_PROFILE_ARBVP1,
        "struct V2F {\n    float4 pos : POSITION;\n    float4 t[8] : TEXCOORD0;\n    float4 extra;\n};\n"
        "V2F main(float4 p : POSITION)\n{\n    V2F o;\n    o.pos = p;\n"
        "    for (int i = 0; i < 8; i++)\n        o.t[i] = p * i;\n    o.extra = p;\n    return o;\n}\n",
        "(4) : error: varying 'extra' has no semantic and no texture-coordinate set is left for it"},
    {"a sampler1D looked up with and without a compare value", CG_PROFILE_ARBFP1,
        "float4 main(float2 uv : TEXCOORD0, uniform sampler1D s) : COLOR\n{\n    float4 a = tex1D(s, uv);\n"
        "    float4 b = tex1D(s, uv.x);\n    return a + b;\n}\n",
        "(4) : error: the sampler1D 's' is looked up without a compare value here and with one"},
    {"an integer matrix", CG_PROFILE_ARBFP1,
        "float4 main() : COLOR\n{\n    int3x3 im = int3x3(1, 2, 3, 4, 5, 6, 7, 8, 9);\n"
        "    return float4(im[0][0], im[1][1], 0, 1);\n}\n",
        "(3) : error: integer matrices are not supported by the profiles ('int3x3'); use a float matrix\n"},
    {"a fifth colour output", CG_PROFILE_ARBFP1,
        "void main(float4 c : TEXCOORD0,\n    out float4 a : COLOR0,\n    out float4 b : COLOR4)\n{\n"
        "    a = c;\n    b = c;\n}\n",
        "(3) : error: unknown fragment output semantic 'COLOR4'\n"},
    {"a vertex input without a semantic", CG_PROFILE_ARBVP1,
        "float4 main(float4 p : POSITION,\n    float angle) : POSITION\n{\n    return p * angle;\n}\n",
        "(2) : error: input 'angle' has no semantic\n"},
    {"a vertex attribute past the sixteenth", CG_PROFILE_ARBVP1,
        "void main(float4 p : POSITION,\n    float4 w : ATTR16,\n    out float4 o : POSITION)\n{\n    o = p + w;\n}\n",
        "(2) : error: varying 'w' needs vertex attribute 16, past the profile's 16 (ATTR0-15)\n"},
    {"a texture unit past the sixteenth", CG_PROFILE_ARBFP1,
        "uniform sampler2D far : TEXUNIT16;\nfloat4 main(float2 uv : TEXCOORD0) : COLOR\n{\n"
        "    return tex2D(far, uv);\n}\n",
        "(4) : error: a sampler on texture unit 16 is looked up, past the profile's 16 (TEXUNIT0-15)\n"},
    {"structs nested past what the profiles take", CG_PROFILE_ARBFP1, kDeepStructs.c_str(),
        "(255) : error: struct 'S254' nests structs 255 deep"},
    {"a reserved name in a message is the author's", CG_PROFILE_ARBFP1,
        "struct V2F { float2 texture : TEXCOORD0; };\nfloat4 main(V2F IN) : COLOR\n{\n"
        "    float4 point = IN.texture.xyxy;\n    return point + line;\n}\n",
        "(5) : error: undefined variable 'line'\n"},
};

// The front end's refusals in the layer's words: the whole listing, one
// line per error, with Cg's type names and none of the front end's own
// summaries or internal names.
const RefusedCase kFrontEndMessageCases[] = {
    {"a missing ';'", CG_PROFILE_ARBFP1,
        "float4 main(float2 uv : TEXCOORD0) : COLOR\n{\n    float4 c = float4(uv, 0, 1)\n    return c;\n}\n",
        "(4) : error: syntax error: ';' expected\n"},
    {"a global uniform assigned to", CG_PROFILE_ARBFP1,
        "uniform float3 dir;\nfloat4 main(float3 n : TEXCOORD0) : COLOR\n{\n    dir = normalize(dir);\n"
        "    return float4(dot(n, dir).xxx, 1);\n}\n",
        "(4) : error: a uniform cannot be assigned to (only a parameter of the entry is a copy the program may "
        "change)\n"},
    {"a matrix of two rows and three columns where a float3 is wanted", CG_PROFILE_ARBFP1,
        "float4 main(float2 uv : TEXCOORD0) : COLOR\n{\n    float2x3 m = 0;\n    float3 k = m;\n"
        "    return k.xyzz;\n}\n",
        "(4) : error: cannot convert from 'float2x3' to 'float3'\n"},
    {"a function nobody defines", CG_PROFILE_ARBVP1,
        "float4 main(float4 p : POSITION) : POSITION\n{\n    return warp(p);\n}\n",
        "(3) : error: no overload of 'warp' takes these arguments\n"},
    {"an undefined name in an expression", CG_PROFILE_ARBFP1,
        "float4 main(float4 c : COLOR0) : COLOR\n{\n    return c * missing;\n}\n",
        "(3) : error: undefined variable 'missing'\n"},
    // The preprocessor names the end of the text; the layer names the
    // directive left open, past comments that hold directives.
    {"an #if never closed", CG_PROFILE_ARBFP1,
        "float4 main(float2 uv : TEXCOORD0) : COLOR\n{\n#if 1\n    float4 c = float4(uv, 0, 1);\n    return c;\n}\n",
        "(3) : error: '#if' at line 3 is never closed\n"},
    {"an #ifndef never closed after commented directives", CG_PROFILE_ARBFP1,
        "// #if in a comment\n#ifdef A\n#endif\n/* #endif\n#endif */\n#ifndef B\n"
        "float4 main(float2 uv : TEXCOORD0) : COLOR\n{\n    return uv.xyxy;\n}\n",
        "(6) : error: '#ifndef' at line 6 is never closed\n"},
};

class CgFrontEndMessageTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(CgFrontEndMessageTest, IsTheWholeListing)
{
    const RefusedCase& c = GetParam();
    CgContext context;
    EXPECT_EQ(context.createProgram(c.source, c.profile, "main", nullptr), nullptr);
    EXPECT_EQ(context.getLastError(), CG_COMPILER_ERROR);
    EXPECT_EQ(context.getLastListing(), c.listing);
}

INSTANTIATE_TEST_SUITE_P(FrontLayer, CgFrontEndMessageTest, ::testing::ValuesIn(kFrontEndMessageCases));

class CgFrontLayerRefusalTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(CgFrontLayerRefusalTest, IsRefusedAtItsLine)
{
    const RefusedCase& c = GetParam();
    CgContext context;
    CgProgram* program = context.createProgram(c.source, c.profile, "main", nullptr);
    EXPECT_EQ(program, nullptr) << program->getProgramString();
    EXPECT_EQ(context.getLastError(), CG_COMPILER_ERROR);
    const std::string listing = context.getLastListing();
    EXPECT_EQ(listing.find(c.listing), 0u) << listing;
}

INSTANTIATE_TEST_SUITE_P(FrontLayer, CgFrontLayerRefusalTest, ::testing::ValuesIn(kRefusedCases));

// A renamed word never shows: not in the listing of a refused program, not
// in the names of the table of a compiled one.
TEST(CgFrontLayer, RenamedNamesNeverLeaveTheCompiler)
{
    const char* source =
        "struct Surface { float4 texture; float4 line; };\n"
        "uniform Surface point;\n"
        "uniform sampler2D linear;\n"
        "float4 main(float2 uv : TEXCOORD0) : COLOR\n{\n"
        "    return tex2D(linear, uv) * point.texture + point.line;\n}\n";
    CgContext context;
    CgProgram* program = context.createProgram(source, CG_PROFILE_ARBFP1, "main", nullptr);
    ASSERT_NE(program, nullptr) << context.getLastListing();
    std::vector<std::string> names;
    for (int i = 0; i < program->getLeafParameterCount(); ++i)
        if (program->getLeafParameter(i).variability == CG_VARIABILITY_UNIFORM)
            names.push_back(program->getLeafParameter(i).name);
    EXPECT_EQ(names, (std::vector<std::string>{"point.texture", "point.line", "linear"}));
    const CgParameter* sampler = program->findLeafParameter("linear");
    ASSERT_NE(sampler, nullptr);
    EXPECT_EQ(sampler->type, CG_TYPE_SAMPLER2D);
}

} // namespace

// An entry function may itself have a name HLSL reserves.
TEST(CgFrontLayer, AnEntryFunctionNamedAsHlslReservesCompiles)
{
    const char* source = "float4 sample(float4 c : TEXCOORD0) : COLOR\n{\n    return c * 2;\n}\n";
    CgContext context;
    CgProgram* program = context.createProgram(source, CG_PROFILE_ARBFP1, "sample", nullptr);
    ASSERT_NE(program, nullptr) << context.getLastListing();
    EXPECT_NE(program->getProgramString().find("fragment.texcoord[0]"), std::string::npos)
        << program->getProgramString();
}
