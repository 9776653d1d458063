// RapidCheck generator of well-typed Cg programs for the shader layer's
// generated tests: loops that leave early (for, while, do, for(;;), float
// counters, nested, a return inside), helpers that return early, a struct,
// matrices (of one row or one column too) and the library's functions, over two float4 uniforms `a` and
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
#include <map>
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

inline rc::Gen<std::string> scalarExpression(int depth);
inline rc::Gen<std::string> vectorExpression(int depth);
inline rc::Gen<std::string> condition();

// A form of an expression or statement, with holes: "$" and a letter. A
// letter in `given` stands for a value drawn before the form was chosen;
// any other is a draw of its own, made as the form is read from the left:
// "e" a scalar and "v" a vector expression of `depth`, "s" a scalar and "l"
// a vector leaf, "c" a condition.
inline std::string fill(const char* form, const std::map<char, std::string>& given, int depth)
{
    std::string text;
    for (const char* at = form; *at; ++at) {
        if (*at != '$') {
            text += *at;
            continue;
        }
        const char hole = *++at;
        const auto found = given.find(hole);
        if (found != given.end())
            text += found->second;
        else if (hole == 'e')
            text += *scalarExpression(depth);
        else if (hole == 'v')
            text += *vectorExpression(depth);
        else if (hole == 's')
            text += *scalarLeaf();
        else if (hole == 'l')
            text += *vectorLeaf();
        else
            text += *condition();
    }
    return text;
}

// An integer in [lo, hi), each equally likely whatever the size the
// generator runs at: RapidCheck's inRange narrows with the size, and the
// program's statements run at a small one, which would draw only the first
// forms of every table.
inline int pick(int lo, int hi)
{
    return *rc::gen::resize(rc::kNominalSize, rc::gen::inRange(lo, hi));
}

// One of the forms, all equally likely, filled.
template <size_t N>
std::string oneForm(const char* const (&forms)[N], const std::map<char, std::string>& given, int depth)
{
    return fill(forms[pick(0, static_cast<int>(N))], given, depth);
}

// An expression of the tests: sums, differences and products of leaves,
// min, max and abs, which the inputs' grid keeps exact.
inline rc::Gen<std::string> exactScalar(int depth)
{
    if (depth <= 0)
        return scalarLeaf();
    return rc::gen::exec([depth]() -> std::string {
        static const char* const forms[] = {
            "($x + $y)", "($x - $y)", "($x * $y)", "min($x, $y)", "max($x, $y)", "abs($x)"};
        const std::string x = *exactScalar(depth - 1);
        const std::string y = *scalarLeaf();
        return oneForm(forms, {{'x', x}, {'y', y}}, depth - 1);
    });
}

inline rc::Gen<std::string> condition()
{
    return rc::gen::exec([]() -> std::string {
        const std::string x = *exactScalar(pick(0, 3));
        return "(" + x + (*rc::gen::arbitrary<bool>() ? " > " : " < ") + *threshold() + ")";
    });
}

// A scalar value, through any of the library's functions.
inline rc::Gen<std::string> scalarExpression(int depth)
{
    if (depth <= 0)
        return scalarLeaf();
    return rc::gen::exec([depth]() -> std::string {
        static const char* const forms[] = {
            "($x + $y)",
            "($x * $y)",
            "dot($v, $l)",
            "length($v.xyz)",
            "sin($x)",
            "cos($x)",
            "sqrt(abs($x))",
            "exp2(clamp($x, -3, 3))",
            "pow(abs($x) + 0.25, 1.5)",
            "bend($x, $l)",
            "lerp($x, $y, 0.25)",
            "($c ? $x : $y)",
            "exp(clamp($x, -2, 2))",
            "log(abs($x) + 0.25)",
            "log2(abs($x) + 0.25)",
            "rsqrt(abs($x) + 0.25)",
            "asin(clamp($x, -0.875, 0.875))",
            "acos(clamp($x, -0.875, 0.875))",
            "atan($x)",
            "atan2($x, abs($y) + 0.5)",
            "(sign($x) + ceil($y))",
            "(frac($x) + radians($y) + degrees($x) * 0.01)",
            "distance($v, $l)",
            "(any($l > $l) ? $x : $y)",
            "(all($l >= $l) ? $x : $y)",
        };
        const std::string x = *scalarExpression(depth - 1);
        const std::string y = *scalarExpression(depth - 1);
        return oneForm(forms, {{'x', x}, {'y', y}}, depth - 1);
    });
}

inline rc::Gen<std::string> vectorExpression(int depth)
{
    if (depth <= 0)
        return vectorLeaf();
    return rc::gen::exec([depth]() -> std::string {
        static const char* const forms[] = {
            "($x + $y)",
            "($x - $y)",
            "($x * $y)",
            "($x * $e)",
            "saturate($x)",
            "abs($x)",
            "min($x, $y)",
            "max($x, $y)",
            "lerp($x, $y, $l)",
            "float4(cross($x.xyz, $y.xyz), $s)",
            "mul(float4x4(a, b, v1, pr.p), $x)",
            "float4(mul($x.xyz, float3x3(b.xyz, v0.yzw, a.zxy)), 1)",
            "step($x, $y)",
            "smoothstep(-1, 1, $x)",
            "scale(pr, $s)",
            "(floor($x * 2) * 0.5)",
            "normalize($x * $x + 0.1)",
            "reflect($x, normalize($y * $y + 0.1))",
            "(frac($x) + ceil($y))",
            // Matrices of one row or one column: a column, a row, their
            // products either way round, transposed.
            "((float4)mul(float4x4(a, b, v1, pr.p), float4x1($x.x, $x.y, $x.z, $x.w)))",
            "((float4)mul(float1x4($x), float4x4(b, a, pr.p, v0)))",
            "mul(float4x1($x.x, $x.y, $x.z, $x.w), float1x4($y))[2]",
            "float4(mul(float1x4($x), float4x1($y.w, $y.z, $y.y, $y.x)), transpose(float1x3($y.xyz)))",
            "float4(mul(float2x1($x.x, $x.y), float1x2($y.zw))[1], float1x2($x.zw)._m01, $s)",
            // Operators on matrices, element by element: comparisons of the
            // inputs (exact, against a threshold none equals), logic, *.
            "float4((float3x3(a.xyz, b.yzw, a.zxy) > $t)[1], 1)",
            "float4((float2x2(a.xy, b.zw) <= float2x2(b.xy, a.zw) || !(float2x2(a.zw, b.xy) > $t))[0], "
            "(float2x2(a.xy, b.xy) == float2x2(a.xy, b.yx))[1])",
            "(float4x4(a, b, v1, pr.p) * float4x4($x, $y, a, b))[2]",
            "(any(float2x2(a.xy, b.zw) > $t) ? $x : $y)",
        };
        const std::string x = *vectorExpression(depth - 1);
        const std::string y = *vectorExpression(depth - 1);
        return oneForm(forms, {{'x', x}, {'y', y}, {'t', *threshold()}}, depth - 1);
    });
}

// An assignment to one of the variables, kept in [-8, 8].
inline rc::Gen<std::string> assignment()
{
    return rc::gen::exec([]() -> std::string {
        static const char* const forms[] = {
            "v0 = clamp($v, -8, 8);",
            "v1 = clamp(v1 + $v, -8, 8);",
            "s0 = clamp($e, -8, 8);",
            "s1 = clamp(s1 + $e, -8, 8);",
            "pr.p = clamp($v, -8, 8);",
            "pr.q = clamp($e, -8, 8);",
            "v0.yw = clamp(v0.yw + $v.xz, -8, 8);",
        };
        const int depth = pick(0, 3);
        return oneForm(forms, {}, depth);
    });
}

// A loop that may leave early, its counter read after it: $n is its count,
// $b a statement of its body before the test $t, $a one after it, $f the
// value the function returns.
inline rc::Gen<std::string> loop()
{
    return rc::gen::exec([]() -> std::string {
        static const char* const forms[] = {
            "int i@; for (i@ = 0; i@ < $n; i@++) { $b if $t break; $a } s1 = clamp(s1 + i@ * 0.25, -8, 8);",
            "int i@ = 0; while (i@ < $n) { $b if $t break; i@++; } s0 += i@;",
            "int i@ = 0; do { $b if $t break; i@++; } while (i@ < $n); v1.x += i@ * 0.5;",
            "float f@; for (f@ = 0; f@ < 1.5; f@ += 0.25) { $b if $t break; } s1 = clamp(s1 + f@, -8, 8);",
            "int i@ = 0; for (;;) { if (i@ >= $n) break; $b if $t break; i@++; } s0 -= i@;",
            "for (int k@ = 0; k@ < $n; k@++) s0 = clamp(s0 + bend(s1 + k@ * 0.5, v0), -8, 8);",
            "for (int j@ = 0; j@ < 3; j@++) { for (int k@ = 0; k@ < 3; k@++) { if (k@ > j@ || $t) break; $b } }",
            "for (int i@ = 0; i@ < $n; i@++) { if $t return $f + i@; $b }",
        };
        const std::string n = std::to_string(pick(1, 7));
        const std::string body = *assignment();
        const std::string test = *condition();
        const std::string after = *assignment();
        return oneForm(
            forms, {{'n', n}, {'b', body}, {'t', test}, {'a', after}, {'f', Program::finalValue()}}, 0);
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
