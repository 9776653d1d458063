// Vertex bindings against the ARB vertex profile's own rules: a generic
// attribute and the conventional attribute it aliases (position 0, normal 2,
// the colours 3 and 4, fog 5, texture-coordinate set n at 8 + n) cannot
// both be read, and the back-face colours are outputs of their own.
#include "CgValueProbe.h"

#include "platform/cg/CgContext.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

class CgVertexBindingsTest : public ::testing::Test {
public:
    static void SetUpTestSuite() { CgValueProbe::open(); }
    static void TearDownTestSuite() { CgValueProbe::close(); }
};

// The generic attribute each conventional input semantic shares its slot
// with, written out from the profile's aliasing table; -1 for the inputs
// that are generic attributes themselves (TANGENT 14, BINORMAL 15,
// BLENDWEIGHT 1, BLENDINDICES 7), which alias nothing.
const std::map<std::string, int> kAliased = {{"POSITION", 0}, {"NORMAL", 2}, {"COLOR0", 3}, {"COLOR1", 4},
    {"FOG", 5}, {"TEXCOORD0", 8}, {"TEXCOORD1", 9}, {"TEXCOORD2", 10}, {"TEXCOORD3", 11}, {"TEXCOORD4", 12},
    {"TEXCOORD5", 13}, {"TEXCOORD6", 14}, {"TEXCOORD7", 15}, {"TANGENT", -1}, {"BINORMAL", -1},
    {"BLENDWEIGHT", -1}, {"BLENDINDICES", -1}};

const std::map<std::string, int> kGenericOf = {{"TANGENT", 14}, {"BINORMAL", 15}, {"BLENDWEIGHT", 1},
    {"BLENDINDICES", 7}};

// Every conventional input read with every generic one (ATTR0-15 and the
// named generics): refused, naming both inputs at the generic one's line,
// exactly where the table aliases them; every other program loads into the
// driver, which refuses any aliased pair it is given.
TEST_F(CgVertexBindingsTest, AGenericAttributeReadWithTheConventionalOneItAliasesIsRefusedNamingBoth)
{
    std::map<std::string, int> generics;
    for (int n = 0; n < 16; ++n)
        generics["ATTR" + std::to_string(n)] = n;
    generics.insert(kGenericOf.begin(), kGenericOf.end());
    int refused = 0;
    for (const auto& conventional : kAliased) {
        if (conventional.second < 0)
            continue;
        for (const auto& generic : generics) {
            const std::string source = "void main(float4 conv : " + conventional.first + ",\n    float4 gen : "
                + generic.first + ",\n    out float4 o : POSITION)\n{\n    o = conv + gen;\n}\n";
            CgContext context;
            CgProgram* program = context.createProgram(source.c_str(), CG_PROFILE_ARBVP1, "main", nullptr);
            const bool aliased = conventional.second == generic.second;
            if (!aliased) {
                ASSERT_NE(program, nullptr) << source << context.getLastListing();
                const GLuint id = CgValueProbe::loadArb(GL_VERTEX_PROGRAM_ARB, program->getProgramString());
                CgValueProbe::gl().deletePrograms(1, &id);
                continue;
            }
            ++refused;
            EXPECT_EQ(program, nullptr) << source << program->getProgramString();
            const std::string listing = context.getLastListing();
            EXPECT_EQ(listing.find("(2) : error: input 'gen' (" + generic.first), 0u) << source << listing;
            EXPECT_NE(listing.find("input 'conv' (" + conventional.first), std::string::npos) << listing;
        }
    }
    EXPECT_EQ(refused, 13 + 2); // ATTR0, 2-5, 8-15, and TANGENT and BINORMAL with sets 6 and 7
}

// An input the program does not read binds nothing, so it clashes with
// nothing.
TEST_F(CgVertexBindingsTest, AnAliasedInputThatIsNotReadIsNoClash)
{
    const char* source = "void main(float4 p : POSITION, float4 t : TANGENT, float4 uv : TEXCOORD6,\n"
                         "    out float4 o : POSITION, out float4 c : TEXCOORD0)\n{\n    o = p;\n    c = t;\n}\n";
    CgContext context;
    CgProgram* program = context.createProgram(source, CG_PROFILE_ARBVP1, "main", nullptr);
    ASSERT_NE(program, nullptr) << context.getLastListing();
    const GLuint id = CgValueProbe::loadArb(GL_VERTEX_PROGRAM_ARB, program->getProgramString());
    CgValueProbe::gl().deletePrograms(1, &id);
}

struct FaceCase {
    const char* label;
    const char* outputs; // the vertex program's colour outputs and what they hold
    const char* fragment; // the fragment program's colour
    bool back;            // draw the quad facing away
    CgValueProbe::Value expected;
};

void PrintTo(const FaceCase& c, std::ostream* os)
{
    *os << c.label;
}

class CgBackColourTest : public ::testing::TestWithParam<FaceCase> {
public:
    static void SetUpTestSuite() { CgValueProbe::open(); }
    static void TearDownTestSuite() { CgValueProbe::close(); }
};

const char* const kPrimary = "!!ARBfp1.0\nMOV result.color, fragment.color;\nEND\n";
const char* const kSecondary = "!!ARBfp1.0\nMOV result.color, fragment.color.secondary;\nEND\n";

// With two-sided colour on, a face seen from behind takes the back colours
// (BCOL0, BCOL1) and one seen from the front the front ones (COLOR0,
// COLOR1).
const FaceCase kFaceCases[] = {
    {"BCOL0 on a back face", "c0 = float4(0.25, 0.5, 0.75, 1); b0 = float4(0.5, 0.125, 0.375, 0.625);", kPrimary,
        true, {0.5f, 0.125f, 0.375f, 0.625f}},
    {"COLOR0 on a front face beside BCOL0", "c0 = float4(0.25, 0.5, 0.75, 1); b0 = float4(0.5, 0.125, 0.375, 0.625);",
        kPrimary, false, {0.25f, 0.5f, 0.75f, 1}},
    {"BCOL1 on a back face", "c1 = float4(0.75, 0.25, 0.5, 1); b1 = float4(0.125, 0.875, 0.25, 1);", kSecondary,
        true, {0.125f, 0.875f, 0.25f}},
    {"COLOR1 on a front face beside BCOL1", "c1 = float4(0.75, 0.25, 0.5, 1); b1 = float4(0.125, 0.875, 0.25, 1);",
        kSecondary, false, {0.75f, 0.25f, 0.5f}},
};

TEST_P(CgBackColourTest, TheFaceTakesItsOwnColours)
{
    const FaceCase& c = GetParam();
    const std::string source = std::string("void main(float4 p : POSITION, out float4 o : POSITION,\n"
                                           "    out float4 c0 : COLOR0, out float4 c1 : COLOR1,\n"
                                           "    out float4 b0 : BCOL0, out float4 b1 : BCOL1)\n{\n"
                                           "    o = p;\n    c0 = 0;\n    c1 = 0;\n    b0 = 0;\n    b1 = 0;\n    ")
        + c.outputs + "\n}\n";
    CgContext context;
    CgProgram* program = context.createProgram(source.c_str(), CG_PROFILE_ARBVP1, "main", nullptr);
    ASSERT_NE(program, nullptr) << context.getLastListing();
    const GLuint vp = CgValueProbe::loadArb(GL_VERTEX_PROGRAM_ARB, program->getProgramString());
    const GLuint fp = CgValueProbe::loadArb(GL_FRAGMENT_PROGRAM_ARB, c.fragment);
    ASSERT_FALSE(HasFailure()) << program->getProgramString();
    CgValueProbe::gl().bindProgram(GL_VERTEX_PROGRAM_ARB, vp);
    CgValueProbe::gl().bindProgram(GL_FRAGMENT_PROGRAM_ARB, fp);
    glEnable(GL_VERTEX_PROGRAM_ARB);
    glEnable(GL_FRAGMENT_PROGRAM_ARB);
    glEnable(GL_VERTEX_PROGRAM_TWO_SIDE_ARB);
    glFrontFace(c.back ? GL_CW : GL_CCW); // the quad is drawn counter-clockwise
    CgValueProbe::drawQuad(false);
    glFrontFace(GL_CCW);
    glDisable(GL_VERTEX_PROGRAM_TWO_SIDE_ARB);
    glDisable(GL_VERTEX_PROGRAM_ARB);
    glDisable(GL_FRAGMENT_PROGRAM_ARB);
    const CgValueProbe::Value out = CgValueProbe::readBack();
    // The secondary colour has no alpha of its own.
    const int components = c.fragment == kSecondary ? 3 : 4;
    for (int k = 0; k < components; ++k)
        EXPECT_NEAR(out[k], c.expected[k], 1e-6) << "component " << k << "\n" << program->getProgramString();
    CgValueProbe::gl().deletePrograms(1, &vp);
    CgValueProbe::gl().deletePrograms(1, &fp);
}

INSTANTIATE_TEST_SUITE_P(Faces, CgBackColourTest, ::testing::ValuesIn(kFaceCases));

} // namespace
