// Cg's shadow-map forms of a plain sampler compare in the texture unit:
// tex2D(sampler2D, float3(s, t, r)), tex2Dproj(sampler2D, float4(s, t, r, q)),
// tex1Dproj(sampler1D, float3(s, r, q)) and the RECT ones give 1 where r (or
// r / q) is at most the stored depth of a depth texture in compare mode,
// else 0; with a colour texture they give its texel. The oracle is the
// depth or texel the test stored (CgLibraryTextures).
#include "CgLibraryTextures.h"
#include "CgValueProbe.h"

#include "platform/cg/CgContext.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using CgLibraryTextures::Target;

struct ShadowCase {
    const char* label;
    const char* source; // "map" is the sampler, the coordinate comes in TEXCOORD0
    Target target;
    bool depth;
    CgValueProbe::Value coordinate;
    CgLibraryTextures::Texel expected;
};

void PrintTo(const ShadowCase& c, std::ostream* os)
{
    *os << c.label;
}

class CgShadowFormsTest : public ::testing::TestWithParam<ShadowCase> {
public:
    static void SetUpTestSuite() { CgValueProbe::open(); }
    static void TearDownTestSuite() { CgValueProbe::close(); }
};

// Depth texel (1, 2) of the 4 x 4 map is 0.15 + 0.05 * 11 = 0.7; texel (1,
// 0) of the 4-texel 1D map 0.4; texel (2, 1) of the 4 x 3 RECT map 0.8.
const ShadowCase kCases[] = {
    {"tex2D of a float3, compare value below the depth", "return tex2D(map, c.xyz);", Target::T2D, true,
        {0.375f, 0.625f, 0.65f, 0}, {1, 1, 1, 1}},
    {"tex2D of a float3, compare value above the depth", "return tex2D(map, c.xyz);", Target::T2D, true,
        {0.375f, 0.625f, 0.75f, 0}, {0, 0, 0, 1}},
    {"tex2Dproj of a float4, r / q below the depth", "return tex2Dproj(map, c);", Target::T2D, true,
        {0.75f, 1.25f, 1.3f, 2}, {1, 1, 1, 1}},
    {"tex2Dproj of a float4, r / q above the depth", "return tex2Dproj(map, c);", Target::T2D, true,
        {0.75f, 1.25f, 1.5f, 2}, {0, 0, 0, 1}},
    {"tex2D of a float3 through a helper", "return shade(map, c.xyz);", Target::T2D, true,
        {0.375f, 0.625f, 0.75f, 0}, {0, 0, 0, 1}},
    {"f1tex2D of a float3", "return f1tex2D(map, c.xyz);", Target::T2D, true, {0.375f, 0.625f, 0.65f, 0},
        {1, 1, 1, 1}},
    {"tex1Dproj of a float3, r / q below the depth", "return tex1Dproj(map, c.xyz);", Target::T1D, true,
        {0.75f, 0.7f, 2, 0}, {1, 1, 1, 1}},
    {"tex1Dproj of a float3, r / q above the depth", "return tex1Dproj(map, c.xyz);", Target::T1D, true,
        {0.75f, 0.9f, 2, 0}, {0, 0, 0, 1}},
    {"texRECT of a float3", "return texRECT(map, c.xyz);", Target::RECT, true, {2.5f, 1.5f, 0.75f, 0},
        {1, 1, 1, 1}},
    {"texRECTproj of a float4", "return texRECTproj(map, c);", Target::RECT, true, {5, 3, 1.7f, 2},
        {0, 0, 0, 1}},
    {"tex2Dproj of a float4 on a colour texture gives the texel", "return tex2Dproj(map, c);", Target::T2D,
        false, {0.75f, 1.25f, 1.5f, 2}, CgLibraryTextures::colour(1, 2, 0, 0)},
    {"tex2D of a float3 on a colour texture gives the texel", "return tex2D(map, c.xyz);", Target::T2D, false,
        {0.375f, 0.625f, 0.75f, 0}, CgLibraryTextures::colour(1, 2, 0, 0)},
};

const char* samplerType(Target t)
{
    return t == Target::T1D ? "sampler1D" : t == Target::RECT ? "samplerRECT" : "sampler2D";
}

TEST_P(CgShadowFormsTest, ComparesInTheUnitOrGivesTheTexel)
{
    const ShadowCase& c = GetParam();
    const std::string type = samplerType(c.target);
    const std::string helper = c.target == Target::T2D ? "float4 shade(sampler2D m, float3 c) { return tex2D(m, c); }\n" : "\n";
    const std::string source = helper + "float4 main(float4 c : TEXCOORD0, uniform " + type + " map) : COLOR\n{\n    " + c.source + "\n}\n";
    CgContext context;
    CgProgram* program = context.createProgram(source.c_str(), CG_PROFILE_ARBFP1, "main", nullptr);
    ASSERT_NE(program, nullptr) << source << context.getLastListing();
    const CgParameter* sampler = program->findLeafParameter("map");
    ASSERT_NE(sampler, nullptr);
    EXPECT_EQ(sampler->type, c.target == Target::T1D ? CG_TYPE_SAMPLER1D
            : c.target == Target::RECT             ? CG_TYPE_SAMPLERRECT
                                                   : CG_TYPE_SAMPLER2D);
    const GLuint id = CgValueProbe::loadArb(GL_FRAGMENT_PROGRAM_ARB, program->getProgramString());
    ASSERT_FALSE(HasFailure());
    const GLuint texture = CgLibraryTextures::make(c.target, c.depth, sampler->resourceIndex);
    glEnable(GL_FRAGMENT_PROGRAM_ARB);
    CgValueProbe::drawQuad(CgValueProbe::Texcoords{{0, c.coordinate}});
    glDisable(GL_FRAGMENT_PROGRAM_ARB);
    const CgValueProbe::Value out = CgValueProbe::readBack();
    const int components = std::string(c.source).find("f1tex2D") != std::string::npos ? 1 : 4;
    for (int k = 0; k < components; ++k)
        EXPECT_NEAR(out[k], c.expected[k], 1e-6) << "component " << k << "\n" << program->getProgramString();
    glDeleteTextures(1, &texture);
    CgValueProbe::gl().deletePrograms(1, &id);
}

INSTANTIATE_TEST_SUITE_P(Forms, CgShadowFormsTest, ::testing::ValuesIn(kCases));

// A texture unit compares in every lookup or in none: a sampler2D looked up
// both ways is refused at the plain lookup, naming the compare one's line.
TEST(CgShadowForms, ASamplerLookedUpWithAndWithoutACompareValueIsRefused)
{
    const char* source = "float4 main(float4 c : TEXCOORD0, uniform sampler2D map) : COLOR\n{\n"
                         "    float4 a = tex2Dproj(map, c);\n    return a + tex2D(map, c.xy);\n}\n";
    CgContext context;
    EXPECT_EQ(context.createProgram(source, CG_PROFILE_ARBFP1, "main", nullptr), nullptr);
    const std::string listing = context.getLastListing();
    EXPECT_EQ(listing.find("(4) : error: the sampler2D 'map' is looked up without a compare value here and with one"),
        0u) << listing;
    EXPECT_NE(listing.find("on line 3; its texture unit compares in every lookup or in none"), std::string::npos)
        << listing;
}

// The unit that compares is the sampler's own: an element of a sampler
// array (which the lookups below cannot tell apart at compile time) is
// refused at the compare lookup, not looked up as a plain one.
TEST(CgShadowForms, ACompareLookupOfASamplerArrayElementIsRefusedAtItsLine)
{
    const char* source = "float4 main(float4 c : TEXCOORD0, uniform sampler2D maps[2]) : COLOR\n{\n"
                         "    float4 a = tex2D(maps[0], c.xy);\n    return a + tex2D(maps[1], c.xyz);\n}\n";
    CgContext context;
    EXPECT_EQ(context.createProgram(source, CG_PROFILE_ARBFP1, "main", nullptr), nullptr);
    const std::string listing = context.getLastListing();
    EXPECT_EQ(listing.find("(4) : error: a compare lookup (the shadow-map forms of tex1D, tex2D and texRECT) takes "
                           "a sampler of its own"),
        0u) << listing;
}

} // namespace
