// The names a source declares as the source guards see them: after a word,
// a template's arguments or a declaring comma, not after a call's comma.
#include "platform/cg/CgDeclaredNames.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CgDeclaredNames, NamesAfterAWordATemplateOrADeclaringComma)
{
    const std::string source =
        "#define K 3\n"
        "#define M(p, q) p\n"
        "uniform float h;\n"
        "float a, b;\n"
        "vector<float, 4> v;\n"
        "float\n"
        "    n;\n"
        "float4 main_fp(float2 uv : TEXCOORD0) : COLOR\n"
        "{\n"
        "    float q2 = f(1, w), r;\n"
        "    g(x, y);\n"
        "    for (int i = 0, j = 1; i < 3, m; i++) { t = 1 z; }\n"
        "    return c ? a : word e;\n"
        "}\n";
    const CgDeclaredNames declared(source);
    struct Case {
        const char* name;
        bool declared;
    };
    const Case cases[] = {
        {"K", true},      // "#define K"
        {"q", true},      // a comma of a directive's parentheses
        {"h", true},      {"b", true},  // "float a, b"
        {"v", true},      // after "vector<float, 4>"
        {"n", true},      // a line break is a blank
        {"r", true},      // the call's parentheses closed before the comma
        {"w", false},     // a call's argument
        {"x", false},     {"y", false},
        {"j", true},      // a loop's head
        {"m", true},      // after the head's ';' the comma is the statement's
        {"z", false},     // after a number
        {"e", true},      // "word e": the front end sees a declaration
        {"c", true},      // any word before a name counts ("return c")
        {"uv", true},
        {"undeclared", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.declared, declared.contains(c.name)) << c.name;
}

TEST(CgDeclaredNames, NamesRightAfterAStructBody)
{
    const std::string source =
        "struct Light { float4 c; } sun, moon;\n"
        "struct Lamp { float4 c; } lights[2];\n"
        "float4 f(float4 a) { return a; } after;\n"
        "float4 main_fp() : COLOR\n"
        "{\n"
        "    struct P { float4 v; } p;\n"
        "    if (p.v.x > 0) { p.v = 1; } q = 2;\n"
        "    return p.v;\n"
        "}\n";
    const CgDeclaredNames declared(source);
    struct Case {
        const char* name;
        bool declared;
    };
    const Case cases[] = {
        {"sun", true}, {"moon", true}, {"lights", true}, {"p", true},
        {"after", false}, // a function's body is no struct's
        {"q", false},     // nor is a statement's block
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.declared, declared.contains(c.name)) << c.name;
}

}  // namespace
