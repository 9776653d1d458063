// The library functions and operators as the ARB programs compute them on the
// real device, against double-precision values computed here: each case
// states the error it allows. Values are written to a float render target,
// so nothing is clamped or quantised on the way back.
#include "platform/cg/CgContext.h"

#include "CgValueProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>

namespace {

using CgValueProbe::Value;

// How the operands reach the program: as uniforms (computed at run time),
// written into the expression (folded by the front end), through locals
// (folded by the optimiser), or written into the initialiser of a global
// constant the program returns, declared "static const" or "const" alone.
enum class Operands { UNIFORM, LITERAL, LOCAL, GLOBAL, CONST_GLOBAL };

struct ValueCase {
    const char* label;
    // The result as a float4 of `a` and `b` (float4 each).
    const char* expression;
    double a[4];
    double b[4];
    std::function<double(double, double)> truth;
    // Allowed |result - truth|: absolute + relative * |truth|.
    double absolute;
    double relative;
    // For results whose component k reads other components than k.
    std::function<double(const double* a, const double* b, int k)> across;
};

void PrintTo(const ValueCase& c, std::ostream* os)
{
    *os << c.label;
}

double cFmod(double a, double b)
{
    return std::fmod(a, b);
}

// Integer division truncates, so the rest keeps the dividend's sign.
double cRemainder(double a, double b)
{
    return static_cast<double>(static_cast<long long>(a) % static_cast<long long>(b));
}

// Cg's lit, which is the ARB LIT instruction's rule: the specular term is
// pow(NdotH, m) where both cosines are positive, else 0.
double litSpecular(double nDotL, double nDotH, double m)
{
    return nDotL > 0 && nDotH > 0 ? std::pow(nDotH, m) : 0;
}

double dot3(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

void normalized3(const double* v, double* out)
{
    const double length = std::sqrt(dot3(v, v));
    for (int j = 0; j < 3; ++j)
        out[j] = v[j] / length;
}

// reflect(i, n) with n = normalize(b.xyz), i = a.xyz.
double reflected(const double* a, const double* b, int k)
{
    if (k == 3)
        return 0;
    double n[3];
    normalized3(b, n);
    return a[k] - 2 * dot3(n, a) * n[k];
}

// refract(normalize(a.xyz), normalize(b.xyz), b.w): zero past the critical
// angle.
double refracted(const double* a, const double* b, int k)
{
    if (k == 3)
        return 0;
    double i[3], n[3];
    normalized3(a, i);
    normalized3(b, n);
    const double eta = b[3];
    const double d = dot3(n, i);
    const double kk = 1 - eta * eta * (1 - d * d);
    if (kk < 0)
        return 0;
    return eta * i[k] - (eta * d + std::sqrt(kk)) * n[k];
}

double smoothStep(double edge0, double edge1, double x)
{
    double t = (x - edge0) / (edge1 - edge0);
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    return t * t * (3 - 2 * t);
}

double smoothStepOf(double a, double b)
{
    return smoothStep(b, b + 1.5, a);
}

const ValueCase kCases[] = {
    // fmod: a - b * trunc(a / b) with the quotient from RCP (an error of a
    // few units in the last place of a / b, which moves the result by that
    // much of |a|); quotients stay clear of whole numbers.
    {"FmodKeepsTheDividendsSign", "fmod(a, b)", {-1, -5.5, 1, 5.5}, {3, 2, -3, -2}, cFmod, 0, 1e-6},
    {"FmodOfFractions", "fmod(a, b)", {7.25, -7.25, 0.3, -100.7}, {2, -2, 0.25, 3}, cFmod, 2e-6, 1e-6},
    {"IntegerRemainder", "float4(int4(a) % int4(b))", {-20, 20, -20, 20}, {7, 7, -7, -7}, cRemainder, 0, 0},
    {"IntegerRemainderOfLargerValues", "float4(int4(a) % int4(b))", {-1000, 999, -12345, 7}, {9, -10, 100, -3},
        cRemainder, 0, 0},
    {"IntegerDivisionTruncates", "float4(int4(a) / int4(b))", {7, -9, 100, -45}, {-1, 2, -3, -1},
        [](double a, double b) { return static_cast<double>(static_cast<long long>(a) / static_cast<long long>(b)); },
        0, 0},
    {"IntegerRemainderByMinusOne", "float4(int4(a) % int4(b))", {7, -9, 100, -45}, {-1, -1, -3, -1}, cRemainder, 0,
        0},
    {"FloatRemainderOperator", "a % b", {-1, -5.5, 1, 5.5}, {3, 2, -3, -2}, cFmod, 0, 1e-6},
    {"FloatRemainderOfFractions", "a % b", {-5.5, 7.5, 6, -7.25}, {2, 2, -4, 3}, cFmod, 0, 1e-6},
    // Scalars by whole and fractional divisors, within a wider expression.
    {"FloatRemainderOfScalars", "float4(a.x % 2, 1 + a.y * 2 % 3.5, a.z % -4 * 2, -(a.w % 0.75))",
        {-5.5, 7.5, 6, -7.25}, {0, 0, 0, 0}, nullptr, 1e-6, 1e-6,
        [](const double* a, const double*, int k) {
            const double values[4] = {std::fmod(a[0], 2), 1 + std::fmod(a[1] * 2, 3.5), std::fmod(a[2], -4) * 2,
                -std::fmod(a[3], 0.75)};
            return values[k];
        }},
    // Exact in float.
    {"Floor", "floor(a)", {-1.25, 2.75, -0.5, 3}, {0, 0, 0, 0}, [](double a, double) { return std::floor(a); }, 0, 0},
    {"Ceil", "ceil(a)", {-1.25, 2.75, -0.5, 3}, {0, 0, 0, 0}, [](double a, double) { return std::ceil(a); }, 0, 0},
    {"FracIsTheRestAboveTheFloor", "frac(a)", {-1.25, 2.75, -0.5, 3}, {0, 0, 0, 0},
        [](double a, double) { return a - std::floor(a); }, 0, 0},
    {"AbsAndSign", "abs(a) + sign(b) * 10", {-1.25, 2.75, -0.5, 0}, {-3, 0, 2, -0.1},
        [](double a, double b) { return std::fabs(a) + (b > 0 ? 10 : b < 0 ? -10 : 0); }, 0, 0},
    // The transcendental functions: the fragment profile's instructions
    // and the vertex profile's polynomials are good to a few 1e-6.
    {"Sin", "sin(a)", {-3, -0.5, 1, 2.5}, {0, 0, 0, 0}, [](double a, double) { return std::sin(a); }, 2e-6, 0},
    {"SinOfWiderAngles", "sin(a)", {-6, 4, 5.5, 12}, {0, 0, 0, 0}, [](double a, double) { return std::sin(a); },
        4e-6, 0},
    {"Cos", "cos(a)", {-3, -0.5, 1, 2.5}, {0, 0, 0, 0}, [](double a, double) { return std::cos(a); }, 2e-6, 0},
    {"Exp2", "exp2(a)", {-3.5, -0.25, 1.5, 7.75}, {0, 0, 0, 0}, [](double a, double) { return std::exp2(a); }, 0,
        4e-6},
    {"Log2", "log2(a)", {0.1, 0.75, 3, 1000}, {0, 0, 0, 0}, [](double a, double) { return std::log2(a); }, 2e-6, 1e-6},
    {"Pow", "pow(a, b)", {0.5, 2, 3, 10}, {3, -1.5, 0.5, 2.5}, [](double a, double b) { return std::pow(a, b); }, 0,
        1e-5},
    {"Sqrt", "sqrt(a)", {0, 0.25, 2, 1e4}, {0, 0, 0, 0}, [](double a, double) { return std::sqrt(a); }, 0, 1e-6},
    {"Rsqrt", "rsqrt(a)", {0.25, 2, 9, 1e4}, {0, 0, 0, 0}, [](double a, double) { return 1 / std::sqrt(a); }, 0,
        1e-6},
    // Matrix swizzles of several elements read as vectors.
    {"MatrixSwizzleReads", "float4(float4x4(a, b, a * 2, b * 3)._m00_m11, float4x4(a, b, a * 2, b * 3)._m23_m30)",
        {1.5, -2, 3, 4.25}, {-7, 0.5, 9, 11}, nullptr, 0, 0,
        [](const double* a, const double* b, int k) {
            const double values[4] = {a[0], b[1], 2 * a[3], 3 * b[0]};
            return values[k];
        }},
    {"OneBasedMatrixSwizzleReads", "float4(float4x4(a, b, a, b)._12_21_33_44)", {1.5, -2, 3, 4.25},
        {-7, 0.5, 9, 11}, nullptr, 0, 0,
        [](const double* a, const double* b, int k) {
            const double values[4] = {a[1], b[0], a[2], b[3]};
            return values[k];
        }},
    // The lighting family. lit's two terms of two calls per case: the
    // diffuse max(NdotL, 0) and the specular pow(NdotH, m) where both
    // cosines are positive.
    {"LitSpecularIsAPower", "float4(lit(a.x, a.y, b.x).yz, lit(a.z, a.w, b.y).yz)", {0.8, 0.5, 0.6, 0.9},
        {4, 32.5, 0, 0}, nullptr, 1e-6, 2e-5,
        [](const double* a, const double* b, int k) {
            const double values[4] = {std::max(a[0], 0.0), litSpecular(a[0], a[1], b[0]), std::max(a[2], 0.0),
                litSpecular(a[2], a[3], b[1])};
            return values[k];
        }},
    {"LitWithoutLightOrHighlight", "float4(lit(a.x, a.y, b.x).yz, lit(a.z, a.w, b.y).yz)", {-0.3, 0.7, 0.4, -0.2},
        {8, 8, 0, 0}, nullptr, 1e-6, 2e-5,
        [](const double* a, const double* b, int k) {
            const double values[4] = {std::max(a[0], 0.0), litSpecular(a[0], a[1], b[0]), std::max(a[2], 0.0),
                litSpecular(a[2], a[3], b[1])};
            return values[k];
        }},
    {"LitOfAZeroPowerAndAGrazingLight", "float4(lit(a.x, a.y, b.x).yz, lit(a.z, a.w, b.y).yz)", {0.25, 0.35, 0, 0.6},
        {0, 2, 0, 0}, nullptr, 1e-6, 2e-5,
        [](const double* a, const double* b, int k) {
            const double values[4] = {std::max(a[0], 0.0), litSpecular(a[0], a[1], b[0]), std::max(a[2], 0.0),
                litSpecular(a[2], a[3], b[1])};
            return values[k];
        }},
    {"LitOuterTermsAreOne", "float4(lit(a.x, a.y, b.x).xw, lit(a.z, a.w, b.y).xw)", {0.8, 0.5, -0.5, 0.2},
        {4, 16, 0, 0}, nullptr, 0, 0, [](const double*, const double*, int) { return 1.0; }},
    {"Dst", "dst(a, b)", {3, 4.5, -2, 7}, {-1, 0.25, 9, 1.5}, nullptr, 0, 1e-7,
        [](const double* a, const double* b, int k) {
            const double values[4] = {1, a[1] * b[1], a[2], b[3]};
            return values[k];
        }},
    {"Reflect", "float4(reflect(a.xyz, normalize(b.xyz)), 0)", {0.3, -0.8, 0.5, 0}, {-0.2, 1, 0.4, 0}, nullptr, 2e-6,
        0, reflected},
    {"Refract", "float4(refract(normalize(a.xyz), normalize(b.xyz), b.w), 0)", {0.3, -0.8, 0.5, 0},
        {-0.2, 1, 0.4, 0.75}, nullptr, 4e-6, 0, refracted},
    {"RefractPastTheCriticalAngleIsZero", "float4(refract(normalize(a.xyz), normalize(b.xyz), b.w), 0)",
        {1, -0.1, 0, 0}, {0, 1, 0, 1.5}, nullptr, 1e-6, 0, refracted},
    {"FaceforwardKeepsAFacingNormal", "faceforward(a, b, float4(0.5, -1, 0.25, 0))", {0.3, -0.8, 0.5, 1},
        {0.2, 1, -0.4, 3}, nullptr, 0, 0,
        [](const double* a, const double* b, int k) {
            const double ng[4] = {0.5, -1, 0.25, 0};
            const double d = dot3(ng, b) + ng[3] * b[3];
            return d < 0 ? a[k] : -a[k];
        }},
    {"FaceforwardTurnsABackNormal", "faceforward(a, b, float4(0.5, -1, 0.25, 0))", {0.3, -0.8, 0.5, 1},
        {0.2, -1, 0.4, 3}, nullptr, 0, 0,
        [](const double* a, const double* b, int k) {
            const double ng[4] = {0.5, -1, 0.25, 0};
            const double d = dot3(ng, b) + ng[3] * b[3];
            return d < 0 ? a[k] : -a[k];
        }},
    {"Smoothstep", "smoothstep(b, b + 1.5, a)", {-2, 0.4, 1.1, 9}, {-1, 0, 0.5, 2}, smoothStepOf, 2e-6, 0},
    {"StepIsOneFromTheEdgeOn", "step(a, b)", {0.5, -1, 2, 3}, {0.25, -1, 2.5, -3},
        [](double a, double b) { return b >= a ? 1.0 : 0.0; }, 0, 0},
    {"Saturate", "saturate(a)", {-0.5, 0.3, 1.7, 1}, {0, 0, 0, 0},
        [](double a, double) { return a < 0 ? 0 : a > 1 ? 1 : a; }, 0, 0},
    {"Lerp", "lerp(a, b, 0.3)", {-2, 0.4, 1.1, 9}, {-1, 10, 0.5, 2},
        [](double a, double b) { return a + 0.3 * (b - a); }, 1e-6, 1e-6},
    {"LerpByAVectorWeight", "lerp(a, b, float4(0, 1, 0.5, 1.25))", {-2, 0.4, 1.1, 9}, {-1, 10, 0.5, 2}, nullptr,
        1e-6, 1e-6,
        [](const double* a, const double* b, int k) {
            const double w[4] = {0, 1, 0.5, 1.25};
            return a[k] + w[k] * (b[k] - a[k]);
        }},
};

std::string literal(const double v[4])
{
    std::ostringstream text;
    text.precision(17);
    text << "float4(" << v[0] << ", " << v[1] << ", " << v[2] << ", " << v[3] << ")";
    return text.str();
}

// `expression` with the operands as `mode` says, as a fragment or vertex
// entry; the vertex one hands the value on in TEXCOORD0.
std::string sourceFor(const ValueCase& c, Operands mode, bool vertex)
{
    std::string expression = c.expression;
    std::string head;
    std::string locals;
    if (mode == Operands::UNIFORM) {
        head = "uniform float4 a;\nuniform float4 b;\n";
    } else if (mode == Operands::LITERAL || mode == Operands::GLOBAL || mode == Operands::CONST_GLOBAL) {
        std::string replaced;
        for (size_t i = 0; i < expression.size(); ++i) {
            const char ch = expression[i];
            const bool alone = (i == 0 || !std::isalnum(static_cast<unsigned char>(expression[i - 1])))
                && !std::isalnum(static_cast<unsigned char>(expression[i + 1]));
            if ((ch == 'a' || ch == 'b') && alone)
                replaced += "(" + literal(ch == 'a' ? c.a : c.b) + ")";
            else
                replaced += ch;
        }
        expression = replaced;
    } else {
        locals = "    float4 a = " + literal(c.a) + ";\n    float4 b = " + literal(c.b) + ";\n";
    }
    if (mode == Operands::GLOBAL || mode == Operands::CONST_GLOBAL) {
        head = std::string(mode == Operands::GLOBAL ? "static const" : "const") + " float4 result = " + expression
            + ";\n";
        expression = "result";
    }
    if (vertex)
        return head + "void main_vp(float4 p : POSITION, out float4 o : POSITION, out float4 v : TEXCOORD0)\n{\n"
            + locals + "    o = p;\n    v = " + expression + ";\n}\n";
    return head + "float4 main_fp() : COLOR\n{\n" + locals + "    return " + expression + ";\n}\n";
}

class CgIntrinsicValueTest : public ::testing::TestWithParam<ValueCase> {
public:
    static void SetUpTestSuite() { CgValueProbe::open(); }
    static void TearDownTestSuite() { CgValueProbe::close(); }

protected:
    // Runs the program on one pixel and reads back the four values.
    void run(const ValueCase& c, Operands mode, bool vertex, Value* out)
    {
        const std::string source = sourceFor(c, mode, vertex);
        CgContext context;
        CgProgram* program =
            context.createProgram(source.c_str(), vertex ? CG_PROFILE_ARBVP1 : CG_PROFILE_ARBFP1,
                vertex ? "main_vp" : "main_fp", nullptr);
        ASSERT_NE(program, nullptr) << source << context.getLastListing();
        const auto asFloats = [](const double* v) {
            return Value{static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]),
                static_cast<float>(v[3])};
        };
        *out = CgValueProbe::runArb(*program, {{"a", asFloats(c.a)}, {"b", asFloats(c.b)}});
    }

    void check(Operands mode, bool vertex)
    {
        const ValueCase& c = GetParam();
        // lit in a global's initialiser is refused (see the refused
        // programs): the front end faults on it.
        if ((mode == Operands::GLOBAL || mode == Operands::CONST_GLOBAL) && std::strstr(c.expression, "lit(") != nullptr)
            return;
        Value got = {0, 0, 0, 0};
        run(c, mode, vertex, &got);
        // The operands as the program receives them: floats.
        for (int k = 0; k < 4; ++k) {
            double a[4], b[4];
            for (int j = 0; j < 4; ++j) {
                a[j] = static_cast<float>(c.a[j]);
                b[j] = static_cast<float>(c.b[j]);
            }
            const double want = c.across ? c.across(a, b, k) : c.truth(a[k], b[k]);
            EXPECT_LE(std::fabs(got[k] - want), c.absolute + c.relative * std::fabs(want))
                << c.expression << " of " << c.a[k] << ", " << c.b[k] << ": got " << got[k] << ", want " << want;
        }
    }
};

TEST_P(CgIntrinsicValueTest, FragmentProgramComputesTheTrueValue)
{
    check(Operands::UNIFORM, false);
}

TEST_P(CgIntrinsicValueTest, VertexProgramComputesTheTrueValue)
{
    check(Operands::UNIFORM, true);
}

TEST_P(CgIntrinsicValueTest, FoldedFromLiteralsToTheTrueValue)
{
    check(Operands::LITERAL, false);
}

TEST_P(CgIntrinsicValueTest, FoldedFromLocalsToTheTrueValue)
{
    check(Operands::LOCAL, false);
}

TEST_P(CgIntrinsicValueTest, FoldedInAGlobalConstantToTheTrueValue)
{
    check(Operands::GLOBAL, false);
}

TEST_P(CgIntrinsicValueTest, FoldedInAConstGlobalToTheTrueValue)
{
    check(Operands::CONST_GLOBAL, false);
}

INSTANTIATE_TEST_SUITE_P(Intrinsics, CgIntrinsicValueTest, ::testing::ValuesIn(kCases),
    [](const ::testing::TestParamInfo<ValueCase>& info) { return std::string(info.param.label); });

} // namespace
