// RapidCheck generator of well-typed Cg programs for the shader layer's
// generated tests: loops that leave early (for, while, do, for(;;), float
// counters, nested, a return inside), helpers that return early, a struct,
// matrices and the library's functions, over two float4 uniforms `a` and
// `b`. Programs are a list of statements over variables declared up front,
// so dropping any statement (as shrinking does) leaves a valid program.
//
// Values stay finite and moderate: inputs are multiples of 1/16 in [-2, 2],
// no division by anything that can be small, arguments of sqrt, exp2 and
// pow kept in their domain, and each assignment clamped to [-8, 8]. Tests
// are compared against a threshold that is an odd multiple of 1/32, which
// no sum or product of the inputs that the test reads exactly can equal, so
// a test that differs only by rounding does not change the path taken.
#pragma once

#include <rapidcheck.h>

#include <array>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

namespace CgGen {

struct Program {
    // Statement templates; '@' stands for the statement's own number, which
    // keeps the names of its counters its own.
    std::vector<std::string> statements;
    std::array<float, 4> a = {0, 0, 0, 0};
    std::array<float, 4> b = {0, 0, 0, 0};

    // The program with the statements in a function of its own, called by a
    // fragment entry "main_fp" (the value is the colour) or a vertex entry
    // "main_vp" (the value goes out in TEXCOORD0).
    std::string source(bool vertex) const
    {
        std::string text =
            "uniform float4 a;\n"
            "uniform float4 b;\n"
            "struct Pair { float4 p; float q; };\n"
            "float bend(float x, float4 v)\n{\n    if (x > 0.53125)\n        return x * 0.5;\n"
            "    if (v.y < -0.40625)\n        return v.y + x;\n    return v.x - x;\n}\n"
            "float4 scale(Pair r, float t)\n{\n    return r.p * t + r.q;\n}\n"
            "float4 shape()\n{\n"
            "    float4 v0 = a;\n    float4 v1 = b;\n    float s0 = a.x;\n    float s1 = b.y;\n"
            "    Pair pr;\n    pr.p = a.wzyx;\n    pr.q = b.z;\n";
        for (size_t i = 0; i < statements.size(); ++i) {
            std::string statement = statements[i];
            for (size_t at = statement.find('@'); at != std::string::npos; at = statement.find('@'))
                statement.replace(at, 1, std::to_string(i));
            text += "    " + statement + "\n";
        }
        text += "    return " + finalValue() + ";\n}\n";
        if (vertex)
            text += "void main_vp(float4 p : POSITION, out float4 o : POSITION, out float4 v : TEXCOORD0)\n"
                    "{\n    o = p;\n    v = shape();\n}\n";
        else
            text += "float4 main_fp() : COLOR\n{\n    return shape();\n}\n";
        return text;
    }

    static std::string finalValue() { return "v0 + v1 * 0.5 + float4(s0, s1, pr.q, pr.p.x)"; }
};

// How RapidCheck shows a program: its statements and inputs.
inline void showValue(const Program& p, std::ostream& os)
{
    os << "a = (" << p.a[0] << ", " << p.a[1] << ", " << p.a[2] << ", " << p.a[3] << "), b = (" << p.b[0] << ", "
       << p.b[1] << ", " << p.b[2] << ", " << p.b[3] << ")\n";
    for (const std::string& statement : p.statements)
        os << statement << "\n";
}

inline std::string number(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.5f", v);
    return text;
}

// A multiple of 1/16 in [-2, 2].
inline rc::Gen<float> gridValue()
{
    return rc::gen::map(rc::gen::inRange(-32, 33), [](int k) { return static_cast<float>(k) / 16.0f; });
}

inline rc::Gen<std::array<float, 4>> gridVector()
{
    return rc::gen::map(rc::gen::container<std::vector<float>>(4, gridValue()), [](const std::vector<float>& v) {
        return std::array<float, 4>{v[0], v[1], v[2], v[3]};
    });
}

// A threshold no exact sum or product of the inputs equals.
inline rc::Gen<std::string> threshold()
{
    return rc::gen::map(rc::gen::inRange(-24, 24), [](int k) { return number((2 * k + 1) / 32.0); });
}

inline rc::Gen<std::string> scalarLeaf()
{
    return rc::gen::oneOf(rc::gen::element<std::string>("s0", "s1", "a.x", "a.w", "b.x", "b.z", "v0.y", "v1.w",
                              "pr.q", "pr.p.z"),
        rc::gen::map(gridValue(), [](float v) { return number(v); }));
}

inline rc::Gen<std::string> vectorLeaf()
{
    return rc::gen::oneOf(rc::gen::element<std::string>("a", "b", "v0", "v1", "pr.p", "a.yzwx", "v1.zxyw", "s0.xxxx"),
        rc::gen::map(gridVector(), [](const std::array<float, 4>& v) {
            return "float4(" + number(v[0]) + ", " + number(v[1]) + ", " + number(v[2]) + ", " + number(v[3]) + ")";
        }));
}

// An expression of the tests: sums, differences and products of leaves,
// min, max and abs, which the inputs' grid keeps exact.
inline rc::Gen<std::string> exactScalar(int depth)
{
    if (depth <= 0)
        return scalarLeaf();
    return rc::gen::exec([depth]() -> std::string {
        const std::string x = *exactScalar(depth - 1);
        const std::string y = *scalarLeaf();
        switch (*rc::gen::inRange(0, 6)) {
        case 0:
            return "(" + x + " + " + y + ")";
        case 1:
            return "(" + x + " - " + y + ")";
        case 2:
            return "(" + x + " * " + y + ")";
        case 3:
            return "min(" + x + ", " + y + ")";
        case 4:
            return "max(" + x + ", " + y + ")";
        default:
            return "abs(" + x + ")";
        }
    });
}

inline rc::Gen<std::string> condition()
{
    return rc::gen::exec([]() -> std::string {
        const std::string x = *exactScalar(*rc::gen::inRange(0, 3));
        return "(" + x + (*rc::gen::arbitrary<bool>() ? " > " : " < ") + *threshold() + ")";
    });
}

inline rc::Gen<std::string> vectorExpression(int depth);

// A scalar value, through any of the library's functions.
inline rc::Gen<std::string> scalarExpression(int depth)
{
    if (depth <= 0)
        return scalarLeaf();
    return rc::gen::exec([depth]() -> std::string {
        const std::string x = *scalarExpression(depth - 1);
        const std::string y = *scalarExpression(depth - 1);
        switch (*rc::gen::inRange(0, 25)) {
        case 12:
            return "exp(clamp(" + x + ", -2, 2))";
        case 13:
            return "log(abs(" + x + ") + 0.25)";
        case 14:
            return "log2(abs(" + x + ") + 0.25)";
        case 15:
            return "rsqrt(abs(" + x + ") + 0.25)";
        case 16:
            return "asin(clamp(" + x + ", -0.875, 0.875))";
        case 17:
            return "acos(clamp(" + x + ", -0.875, 0.875))";
        case 18:
            return "atan(" + x + ")";
        case 19:
            return "atan2(" + x + ", abs(" + y + ") + 0.5)";
        case 20:
            return "(sign(" + x + ") + ceil(" + y + "))";
        case 21:
            return "(frac(" + x + ") + radians(" + y + ") + degrees(" + x + ") * 0.01)";
        case 22:
            return "distance(" + *vectorExpression(depth - 1) + ", " + *vectorLeaf() + ")";
        case 23:
            return "(any(" + *vectorLeaf() + " > " + *vectorLeaf() + ") ? " + x + " : " + y + ")";
        case 24:
            return "(all(" + *vectorLeaf() + " >= " + *vectorLeaf() + ") ? " + x + " : " + y + ")";
        case 0:
            return "(" + x + " + " + y + ")";
        case 1:
            return "(" + x + " * " + y + ")";
        case 2:
            return "dot(" + *vectorExpression(depth - 1) + ", " + *vectorLeaf() + ")";
        case 3:
            return "length(" + *vectorExpression(depth - 1) + ".xyz)";
        case 4:
            return "sin(" + x + ")";
        case 5:
            return "cos(" + x + ")";
        case 6:
            return "sqrt(abs(" + x + "))";
        case 7:
            return "exp2(clamp(" + x + ", -3, 3))";
        case 8:
            return "pow(abs(" + x + ") + 0.25, 1.5)";
        case 9:
            return "bend(" + x + ", " + *vectorLeaf() + ")";
        case 10:
            return "lerp(" + x + ", " + y + ", 0.25)";
        default:
            return "(" + *condition() + " ? " + x + " : " + y + ")";
        }
    });
}

inline rc::Gen<std::string> vectorExpression(int depth)
{
    if (depth <= 0)
        return vectorLeaf();
    return rc::gen::exec([depth]() -> std::string {
        const std::string x = *vectorExpression(depth - 1);
        const std::string y = *vectorExpression(depth - 1);
        switch (*rc::gen::inRange(0, 19)) {
        case 16:
            return "normalize(" + x + " * " + x + " + 0.1)";
        case 17:
            return "reflect(" + x + ", normalize(" + y + " * " + y + " + 0.1))";
        case 18:
            return "(frac(" + x + ") + ceil(" + y + "))";
        case 0:
            return "(" + x + " + " + y + ")";
        case 1:
            return "(" + x + " - " + y + ")";
        case 2:
            return "(" + x + " * " + y + ")";
        case 3:
            return "(" + x + " * " + *scalarExpression(depth - 1) + ")";
        case 4:
            return "saturate(" + x + ")";
        case 5:
            return "abs(" + x + ")";
        case 6:
            return "min(" + x + ", " + y + ")";
        case 7:
            return "max(" + x + ", " + y + ")";
        case 8:
            return "lerp(" + x + ", " + y + ", " + *vectorLeaf() + ")";
        case 9:
            return "float4(cross(" + x + ".xyz, " + y + ".xyz), " + *scalarLeaf() + ")";
        case 10:
            return "mul(float4x4(a, b, v1, pr.p), " + x + ")";
        case 11:
            return "float4(mul(" + x + ".xyz, float3x3(b.xyz, v0.yzw, a.zxy)), 1)";
        case 12:
            return "step(" + x + ", " + y + ")";
        case 13:
            return "smoothstep(-1, 1, " + x + ")";
        case 14:
            return "scale(pr, " + *scalarLeaf() + ")";
        default:
            return "floor(" + x + " * 2) * 0.5";
        }
    });
}

// An assignment to one of the variables, kept in [-8, 8].
inline rc::Gen<std::string> assignment()
{
    return rc::gen::exec([]() -> std::string {
        const int depth = *rc::gen::inRange(0, 3);
        switch (*rc::gen::inRange(0, 7)) {
        case 0:
            return "v0 = clamp(" + *vectorExpression(depth) + ", -8, 8);";
        case 1:
            return "v1 = clamp(v1 + " + *vectorExpression(depth) + ", -8, 8);";
        case 2:
            return "s0 = clamp(" + *scalarExpression(depth) + ", -8, 8);";
        case 3:
            return "s1 = clamp(s1 + " + *scalarExpression(depth) + ", -8, 8);";
        case 4:
            return "pr.p = clamp(" + *vectorExpression(depth) + ", -8, 8);";
        case 5:
            return "pr.q = clamp(" + *scalarExpression(depth) + ", -8, 8);";
        default:
            return "v0.yw = clamp(v0.yw + " + *vectorExpression(depth) + ".xz, -8, 8);";
        }
    });
}

// A loop that may leave early, its counter read after it.
inline rc::Gen<std::string> loop()
{
    return rc::gen::exec([]() -> std::string {
        const std::string n = std::to_string(*rc::gen::inRange(1, 7));
        const std::string body = *assignment();
        const std::string test = *condition();
        const std::string after = *assignment();
        switch (*rc::gen::inRange(0, 8)) {
        case 0:
            return "int i@; for (i@ = 0; i@ < " + n + "; i@++) { " + body + " if " + test + " break; " + after
                + " } s1 = clamp(s1 + i@ * 0.25, -8, 8);";
        case 1:
            return "int i@ = 0; while (i@ < " + n + ") { " + body + " if " + test + " break; i@++; } s0 += i@;";
        case 2:
            return "int i@ = 0; do { " + body + " if " + test + " break; i@++; } while (i@ < " + n
                + "); v1.x += i@ * 0.5;";
        case 3:
            return "float f@; for (f@ = 0; f@ < 1.5; f@ += 0.25) { " + body + " if " + test
                + " break; } s1 = clamp(s1 + f@, -8, 8);";
        case 4:
            return "int i@ = 0; for (;;) { if (i@ >= " + n + ") break; " + body + " if " + test
                + " break; i@++; } s0 -= i@;";
        case 5:
            return "for (int k@ = 0; k@ < " + n + "; k@++) s0 = clamp(s0 + bend(s1 + k@ * 0.5, v0), -8, 8);";
        case 6:
            return "for (int j@ = 0; j@ < 3; j@++) { for (int k@ = 0; k@ < 3; k@++) { if (k@ > j@ || " + test
                + ") break; " + body + " } }";
        default:
            return "for (int i@ = 0; i@ < " + n + "; i@++) { if " + test + " return " + Program::finalValue()
                + " + i@; " + body + " }";
        }
    });
}

inline rc::Gen<std::string> statement()
{
    return rc::gen::weightedOneOf<std::string>({{3, assignment()}, {4, loop()},
        {1, rc::gen::exec([]() -> std::string {
             return "if " + *condition() + " { " + *assignment() + " } else { " + *assignment() + " }";
         })}});
}

inline rc::Gen<Program> program()
{
    return rc::gen::exec([]() {
        Program p;
        p.statements = *rc::gen::resize(8, rc::gen::container<std::vector<std::string>>(statement()));
        p.a = *gridVector();
        p.b = *gridVector();
        return p;
    });
}

} // namespace CgGen
