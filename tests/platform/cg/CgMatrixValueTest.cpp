// Matrices the front end takes for something else, as the ARB programs
// compute them on the device, against values worked out here by hand in
// double: those of one row or one column (float4x1, float1x4, half3x1,
// matrix<float, 1, 3>, ...) with their subscripts, element swizzles,
// constructors and casts, mul() in every pairing, transpose, and their
// uniforms' registers (one a row) in the parameter table; and comparisons
// and logic on matrices, element by element into bool matrices.
#include "platform/cg/CgContext.h"

#include "CgValueProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

namespace {

using CgValueProbe::Value;

// One case of either table: a Cg body to compile and run, and the closed form its result must
// match. The same body serves both profiles, because sourceFor() wraps it in a function that
// either entry point can call.
struct MatrixCase {
    // Ends up in the gtest name, so it must be unique within its table and hold nothing but
    // letters, digits and underscores.
    const char* label;
    // The body of a function of float4 `a` and `b` returning a float4.
    const char* body;
    // Gives the expected component k, 0 to 3 for x to w, in double, from the same a and b that the
    // program receives as uniforms.
    std::function<double(const double* a, const double* b, int k)> truth;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of MatrixCase;
// without it a parameter would print as raw bytes.
void PrintTo(const MatrixCase& c, std::ostream* os)
{
    *os << c.label;
}

// The eight numbers all differ, so reading the wrong element shows, and they are multiples of 1/4,
// so the conversion to float loses nothing. Some cases below sit exactly on 0.25, -2 or -0.5 with
// >=, <=, == or <, so a new value here can move a case off its boundary.
const double kA[4] = {1.5, -2, 0.25, 3};
const double kB[4] = {-0.5, 4, 2.5, -1.25};

// For kA and kB this is -0.75 - 8 + 0.625 - 3.75 = -11.875.
double dot4(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
}

// Row i of float4x4(a, b, a * 2, b * 3).
double rowsOf(const double* a, const double* b, int i, int j)
{
    // Even rows come from a and odd ones from b; the factor below is then 1, 1, 2, 3 down the
    // rows. Element (3, 1) is b[1] * 3 = 12.
    const double* row = i % 2 == 0 ? a : b;
    return row[j] * (i == 0 ? 1 : i == 1 ? 1 : i == 2 ? 2 : 3);
}

// A program yields a single float4, so a body whose matrix has more elements returns a sample of
// them. In the truth functions the indices 0 to 3 stand for x, y, z, w.
const MatrixCase kCases[] = {
    {"ColumnSubscriptsAndSwizzles",
        "float4x1 m = float4x1(a.x, a.y, a.z, a.w);\n"
        "return float4(m[2], m[1][0], m._m30, m._11);",
        [](const double* a, const double*, int k) {
            // _m30 counts rows and columns from zero, _11 from one, so they name a[3] and a[0].
            // Expected: 0.25, -2, 3, 1.5.
            const double v[4] = {a[2], a[1], a[3], a[0]};
            return v[k];
        }},
    {"RowSubscriptsAndSwizzles",
        "float1x4 n = float1x4(b);\n"
        "return float4(n[0][3], n[0].y, n._m02, n._14);",
        [](const double*, const double* b, int k) {
            // n[0][3] and _14 name the same element in two notations, so the first and last
            // components must both be -1.25.
            const double v[4] = {b[3], b[1], b[2], b[3]};
            return v[k];
        }},
    {"RowAsAVector", "float1x4 n = float1x4(a.x, a.y, a.z, a.w);\nreturn n[0] * 2 + b;",
        [](const double* a, const double* b, int k) { return a[k] * 2 + b[k]; }},
    {"SeveralElementSwizzles",
        "float4x1 m = float4x1(a.x, a.y, a.z, a.w);\nfloat1x4 n = float1x4(b);\n"
        "return float4(m._m00_m20, n._m03_m01);",
        [](const double* a, const double* b, int k) {
            // A swizzle of two elements gives a float2 in the order written: _m03_m01 puts b[3] =
            // -1.25 before b[1] = 4.
            const double v[4] = {a[0], a[2], b[3], b[1]};
            return v[k];
        }},
    {"ColumnTimesRowIsTheOuterProduct",
        "float4x4 o = mul(float4x1(a.x, a.y, a.z, a.w), float1x4(b));\n"
        "return float4(o[0][1], o[2][3], o[3][0], o._m11);",
        [](const double* a, const double* b, int k) {
            // Element (i, j) of a column times a row is a[i] * b[j], with nothing to sum. o[0][1]
            // is 1.5 * 4 = 6; a transposed result would give a[1] * b[0] = 1 there.
            const double v[4] = {a[0] * b[1], a[2] * b[3], a[3] * b[0], a[1] * b[1]};
            return v[k];
        }},
    {"OuterProductOfThreeByOneAndOneByTwo",
        "float3x1 c = {a.x, a.y, a.z};\nfloat1x2 r = float1x2(b.x, b.y);\nfloat3x2 o = mul(c, r);\n"
        "return float4(o[0][0], o[2][1], o._m11, c[1]);",
        [](const double* a, const double* b, int k) {
            // The shared dimension of 1 drops out and leaves three rows of two, so o[2][1] is 0.25
            // * 4 = 1. The last component reads the operand c again after the product.
            const double v[4] = {a[0] * b[0], a[2] * b[1], a[1] * b[1], a[1]};
            return v[k];
        }},
    {"RowTimesColumnIsOneByOne",
        "float1x4 r = float1x4(a);\nfloat4x1 c = float4x1(b.x, b.y, b.z, b.w);\nfloat1x1 s = mul(r, c);\n"
        "return float4(s, s[0][0], s._m00, s[0] + 1);",
        [](const double* a, const double* b, int k) { return dot4(a, b) + (k == 3 ? 1 : 0); }},
    {"MatrixTimesColumnIsAColumn",
        "float4x4 M = float4x4(a, b, a * 2, b * 3);\nfloat4x1 c = float4x1(b.w, b.z, b.y, b.x);\n"
        "float4x1 r = mul(M, c);\nreturn float4(r[0], r[1][0], r._m20, r._41);",
        [](const double* a, const double* b, int k) {
            // The column is b reversed: -1.25, 2.5, 4, -0.5. Component 0 is -1.875 - 5 + 1 - 1.5 =
            // -7.375, and component 2, whose row is a doubled, is -14.75.
            const double c[4] = {b[3], b[2], b[1], b[0]};
            double sum = 0;
            for (int j = 0; j < 4; ++j)
                sum += rowsOf(a, b, k, j) * c[j];
            return sum;
        }},
    {"RowTimesMatrixIsARow",
        "float4x4 M = float4x4(a, b, a * 2, b * 3);\nfloat1x4 q = mul(float1x4(a), M);\nreturn q[0];",
        [](const double* a, const double* b, int k) {
            // The sum runs down column k of M, where the case above ran along row k. Component 0
            // is 2.25 + 1 + 0.75 - 4.5 = -0.5.
            double sum = 0;
            for (int i = 0; i < 4; ++i)
                sum += a[i] * rowsOf(a, b, i, k);
            return sum;
        }},
    {"VectorTimesColumnAndRowTimesVector",
        "float4x1 c = float4x1(b.x, b.y, b.z, b.w);\nfloat1x4 r = float1x4(b);\n"
        "return float4(mul(a, c), mul(r, a), mul(a.xy, float2x1(b.x, b.y)), 1);",
        [](const double* a, const double* b, int k) {
            // mul() takes a plain vector as a row on its left and as a column on its right, so the
            // first two are both the dot product -11.875. The float2 pair sums x and y alone:
            // -0.75 - 8 = -8.75.
            const double v[4] = {dot4(a, b), dot4(a, b), a[0] * b[0] + a[1] * b[1], 1};
            return v[k];
        }},
    {"TransposeSwapsColumnAndRow",
        "float4x1 c = transpose(float1x4(a));\nfloat1x4 r = transpose(c) * 2;\n"
        "float4x4 o = mul(transpose(r), transpose(c));\n"
        "return float4(c[0], c[3], r[0][1], o[1][2]);",
        [](const double* a, const double*, int k) {
            // c holds a and r holds 2a; the transposes inside mul() turn r into a column and c
            // into a row. So o[1][2] is -4 * 0.25 = -1.
            const double v[4] = {a[0], a[3], 2 * a[1], 2 * a[1] * a[2]};
            return v[k];
        }},
    {"CastsKeepTheElementOrder",
        "float4x1 c = (float4x1)a;\nfloat1x4 r = (float1x4)c;\nfloat4 v = (float4)r;\n"
        "return v + float4(c[3], r[0][2], 0, 0);",
        [](const double* a, const double*, int k) {
            // After the casts v equals a again. The added terms read the intermediate c and r by
            // subscript, so their layout is tested too: component 0 is 1.5 + 3 = 4.5.
            const double add[4] = {a[3], a[2], 0, 0};
            return a[k] + add[k];
        }},
    {"HalfAndTemplateForms",
        "half4x1 h = half4x1(a.x, a.y, a.z, a.w);\nmatrix<float, 1, 3> r = matrix<float, 1, 3>(b.xyz);\n"
        "return float4(h[1], r[0][2], h._m20 + r._m01, 1);",
        [](const double* a, const double* b, int k) {
            // The third component adds a half element to a float one: 0.25 + 4 = 4.25.
            const double v[4] = {a[1], b[2], a[2] + b[1], 1};
            return v[k];
        }},
    {"ComponentwiseArithmeticAndComparison",
        "float4x1 c = float4x1(a.x, a.y, a.z, a.w);\nfloat4x1 d = float4x1(b.x, b.y, b.z, b.w);\n"
        "float4x1 e = c * d + c;\nbool4x1 g = c > d;\n"
        "return float4(e[0], e[3], g[1] ? 1 : 0, g[2][0] ? 1 : 0);",
        [](const double* a, const double* b, int k) {
            // The bool column is read both as g[1] and as g[2][0], which must each give one bool
            // that works as a condition. The arithmetic gives 0.75 and -0.75.
            const double v[4] = {a[0] * b[0] + a[0], a[3] * b[3] + a[3], a[1] > b[1] ? 1.0 : 0.0,
                a[2] > b[2] ? 1.0 : 0.0};
            return v[k];
        }},
    {"IntegerColumnDividesAsIntegers",
        "int3x1 i = int3x1(7, -9, 100);\nint3x1 j = i / int3x1(2, 2, -3);\n"
        "return float4(j[0], j[1], j[2], a.x);",
        [](const double* a, const double*, int k) {
            // Integer division drops the fraction toward zero: -9 / 2 is -4 and 100 / -3 is -33,
            // where rounding down would give -5 and -34.
            const double v[4] = {3, -4, -33, a[0]};
            return v[k];
        }},
    {"FunctionsTakingAndReturningThem",
        "float4x1 c = twice(float4x1(a.x, a.y, a.z, a.w));\nreturn float4(c[1], c._m30, row(b)[0][2], 0);",
        [](const double* a, const double* b, int k) {
            // row(b)[0][2] subscripts the result of a call directly, with no variable in between.
            // Both functions come from kHelpers.
            const double v[4] = {2 * a[1], 2 * a[3], b[2], 0};
            return v[k];
        }},
    {"ArraysOfThem",
        "float1x4 rows[2] = {float1x4(a), float1x4(b)};\nfloat2x1 cols[2] = {float2x1(a.x, a.y), float2x1(b.z, b.w)};\n"
        "return float4(rows[1][0][2], rows[0][0].w, cols[1][0], cols[0][1][0]);",
        [](const double* a, const double* b, int k) {
            // The first subscript picks the array element, the second the row and the third the
            // column. cols[1][0] stops at a row of one element, which stands as the scalar b.z.
            const double v[4] = {b[2], a[3], b[2], a[1]};
            return v[k];
        }},
};

// float3x3(a.xyz, b.xyz, a.zyx), element (i, j).
double mixed3(const double* a, const double* b, int i, int j)
{
    // With kA and kB the rows are (1.5, -2, 0.25), (-0.5, 4, 2.5) and (0.25, -2, 1.5). The third
    // mirrors the first, so 0.25 sits at both (0, 2) and (2, 0).
    const double rows[3][3] = {{a[0], a[1], a[2]}, {b[0], b[1], b[2]}, {a[2], a[1], a[0]}};
    return rows[i][j];
}

// Matches Cg's conversion of a bool to a float. In the lambdas below the name means this function
// and not the field of MatrixCase, since a lambda in an initializer is no member of it.
double truth(bool value)
{
    return value ? 1 : 0;
}

// Bodies that put bool elements straight into the float4 rely on the implicit conversion to 0 or
// 1; those with ? 1 : 0 use the element as a condition.
const MatrixCase kOperators[] = {
    // Cg's * is element by element on matrices too (mul() is the product).
    {"StarOfTwoMatricesIsElementByElement",
        "float2x2 p = float2x2(a.xy, b.xy);\nfloat2x2 q = float2x2(a.zw, b.zw);\nfloat2x2 r = p * q;\n"
        "float2x2 t = p;\nt *= q;\nreturn float4(r[0][0], r[1][1], t[0][1], t[1][0]);",
        [](const double* a, const double* b, int k) {
            // r[0][0] is 1.5 * 0.25 = 0.375; a matrix product would add a[1] * b[2] and give
            // -4.625. The two elements of t check that *= follows the same rule.
            const double v[4] = {a[0] * a[2], b[1] * b[3], a[1] * a[3], b[0] * b[2]};
            return v[k];
        }},
    {"StarOfAMatrixProductAndAMatrix",
        "float3x3 m = float3x3(a.xyz, b.xyz, a.zyx);\nfloat3x3 k = mul(m, m) * m;\nreturn float4(k[0][1], k[2][2], k._m10, 0);",
        [](const double* a, const double* b, int k) {
            // Just three elements are listed, because the fourth component is a literal 0. The
            // return for k == 3 must therefore come before at[k] is read.
            const int at[3][2] = {{0, 1}, {2, 2}, {1, 0}};
            if (k == 3)
                return 0.0;
            const int i = at[k][0], j = at[k][1];
            double product = 0;
            // Element (i, j) of mul(m, m); the * that follows is one multiplication. For (0, 1)
            // the sum is -3 - 8 - 0.5 = -11.5, and times -2 it gives 23.
            for (int n = 0; n < 3; ++n)
                product += mixed3(a, b, i, n) * mixed3(a, b, n, j);
            return product * mixed3(a, b, i, j);
        }},
    {"MatrixAgainstAScalar",
        "float3x3 m = float3x3(a.xyz, b.xyz, a.zyx);\nbool3x3 t = m > 0.5;\n"
        "return float4(t[0][0], t[1][1], t[2][0], t._m02);",
        [](const double* a, const double* b, int k) {
            // The elements are 1.5, 4, 0.25 and 0.25, so the expected result is 1, 1, 0, 0.
            const int at[4][2] = {{0, 0}, {1, 1}, {2, 0}, {0, 2}};
            return truth(mixed3(a, b, at[k][0], at[k][1]) > 0.5);
        }},
    {"ConstructedMatrixAgainstAScalar",
        "bool3x3 big = float3x3(a.xyz, b.xyz, a.zyx) <= 0.25;\n"
        "return float4(big[0][0] ? 1 : 0, big[0][2], big[2][0], big[1][0] ? 1 : 0);",
        [](const double* a, const double* b, int k) {
            // The two elements equal to 0.25 lie on the bound, so they give 1 here and would give
            // 0 under <. Expected: 0, 1, 1, 1.
            const int at[4][2] = {{0, 0}, {0, 2}, {2, 0}, {1, 0}};
            return truth(mixed3(a, b, at[k][0], at[k][1]) <= 0.25);
        }},
    {"TwoMatricesEqualAndUnequal",
        "float2x2 p = float2x2(a.xy, b.xy);\nfloat2x2 q = float2x2(a.x, b.y, a.y, b.x);\n"
        "bool2x2 e = p == q;\nbool2x2 n = p != q;\n"
        "return float4(e[0][0], e[1][1], n[0][1], n[1][0]);",
        [](const double* a, const double* b, int k) {
            // Both matrices hold the same four uniform components in a different order, and agree
            // at (0, 0) alone. Expected: 1, 0, 1, 1.
            const double p[2][2] = {{a[0], a[1]}, {b[0], b[1]}};
            const double q[2][2] = {{a[0], b[1]}, {a[1], b[0]}};
            const double v[4] = {truth(p[0][0] == q[0][0]), truth(p[1][1] == q[1][1]), truth(p[0][1] != q[0][1]),
                truth(p[1][0] != q[1][0])};
            return v[k];
        }},
    {"MatrixAgainstItsTranspose",
        "float3x3 m = float3x3(a.xyz, b.xyz, a.zyx);\nbool3x3 t = m < transpose(m);\n"
        "return float4(t[0][1], t[1][0], t[2][1], t[1][2]);",
        [](const double* a, const double* b, int k) {
            // The positions come in mirrored pairs, which swap the operands: -2 < -0.5 gives 1 at
            // (0, 1) and the reverse gives 0 at (1, 0).
            const int at[4][2] = {{0, 1}, {1, 0}, {2, 1}, {1, 2}};
            const int i = at[k][0], j = at[k][1];
            return truth(mixed3(a, b, i, j) < mixed3(a, b, j, i));
        }},
    {"LogicOfBoolMatrices",
        "bool2x2 s = float2x2(a.xy, b.xy) > 0;\nbool2x2 t = float2x2(a.zw, b.zw) < 1;\n"
        "bool2x2 u = s && t;\nbool2x2 v = s || !t;\n"
        "return float4(u[0][0], u[1][1], v[0][1], v[1][0]);",
        [](const double* a, const double* b, int k) {
            // Both s and t come out true on the diagonal and false off it. So v[0][1] is 0 || !0 =
            // 1, which it owes to the negation.
            const bool s[2][2] = {{a[0] > 0, a[1] > 0}, {b[0] > 0, b[1] > 0}};
            const bool t[2][2] = {{a[2] < 1, a[3] < 1}, {b[2] < 1, b[3] < 1}};
            const double v[4] = {truth(s[0][0] && t[0][0]), truth(s[1][1] && t[1][1]), truth(s[0][1] || !t[0][1]),
                truth(s[1][0] || !t[1][0])};
            return v[k];
        }},
    {"ComparisonsInOneExpression",
        "float3x3 m = float3x3(a.xyz, b.xyz, a.zyx);\n"
        "bool3x3 w = m > 0 && m < 2 || m == -2;\n"
        "return float4(w[0][0], w[0][1], w[1][1], w[2][2]);",
        [](const double* a, const double* b, int k) {
            // && binds tighter than ||, so the -2 at (0, 1) fails the range and still passes by
            // the equality. The 4 at (1, 1) fails both. Expected: 1, 1, 0, 1.
            const int at[4][2] = {{0, 0}, {0, 1}, {1, 1}, {2, 2}};
            const double x = mixed3(a, b, at[k][0], at[k][1]);
            return truth((x > 0 && x < 2) || x == -2);
        }},
    {"ComparisonWeightingAMatrix",
        "float3x3 m = float3x3(a.xyz, b.xyz, a.zyx);\nfloat3x3 k = (m >= 0.25) * m;\n"
        "return float4(k[0][2], k[1][0], k[2][1], k._m11);",
        [](const double* a, const double* b, int k) {
            // The bool matrix acts as a factor of 0 or 1 for each element: 0.25 is on the bound
            // and stays, -0.5 and -2 become 0, and 4 stays.
            const int at[4][2] = {{0, 2}, {1, 0}, {2, 1}, {1, 1}};
            const double x = mixed3(a, b, at[k][0], at[k][1]);
            return x >= 0.25 ? x : 0;
        }},
    {"RowsOfAComparisonAreBoolVectors",
        "float3x3 m = float3x3(a.xyz, b.xyz, a.zyx);\nbool3x3 t = m < b.x;\nreturn float4(t[1], 1);",
        [](const double* a, const double* b, int k) { return k == 3 ? 1 : truth(mixed3(a, b, 1, k) < b[0]); }},
    {"AllAndAnyOfMatrices",
        "float2x2 p = float2x2(a.xy, b.xy);\nfloat2x2 q = float2x2(a.xy, b.yx);\n"
        "return float4(all(p == p), all(p == q), any(p != q), any(p > 5));",
        [](const double* a, const double* b, int k) {
            // The first rows of p and q are equal and the second is swapped, so both comparisons
            // hang on b.x against b.y alone. No element exceeds 4, so the last component is 0.
            const double v[4] = {1, truth(b[0] == b[1]), truth(b[0] != b[1]),
                truth(a[0] > 5 || a[1] > 5 || b[0] > 5 || b[1] > 5)};
            return v[k];
        }},
    {"HalfMatrices",
        "half2x2 h = half2x2(a.xy, b.xy);\nreturn float4((h > 0)[0], (h <= -0.5)[1]);",
        [](const double* a, const double* b, int k) {
            // Subscripting a comparison in parentheses gives a row as a bool2, and two of them
            // fill the float4. b[0] is exactly -0.5, so <= holds: 1, 0, 1, 0.
            const double v[4] = {truth(a[0] > 0), truth(a[1] > 0), truth(b[0] <= -0.5), truth(b[1] <= -0.5)};
            return v[k];
        }},
};

// sourceFor() looks for these two names in the case bodies, so renaming a helper means changing
// the search there as well.
const char* const kHelpers =
    "float4x1 twice(float4x1 m) { return m * 2; }\n"
    "float1x4 row(float4 v) { return float1x4(v); }\n";

// Puts the body into value() and adds the entry point that check() names: main_fp returns the
// value as the colour, main_vp hands it on in TEXCOORD0 and copies the position through.
std::string sourceFor(const MatrixCase& c, bool vertex)
{
    // The helpers only where a case calls them, so that the others show
    // what they test alone.
    const bool helpers = std::strstr(c.body, "twice(") || std::strstr(c.body, "row(");
    // The uniform names must match the keys check() gives to runArb(). The helpers go in together
    // or not at all, ahead of value(), so that they are declared before the call.
    std::string text = std::string("uniform float4 a;\nuniform float4 b;\n") + (helpers ? kHelpers : "")
        + "float4 value()\n{\n" + c.body + "\n}\n";
    if (vertex)
        return text + "void main_vp(float4 p : POSITION, out float4 o : POSITION, out float4 v : TEXCOORD0)\n"
                      "{\n    o = p;\n    v = value();\n}\n";
    return text + "float4 main_fp() : COLOR\n{\n    return value();\n}\n";
}

class CgMatrixValueTest : public ::testing::TestWithParam<MatrixCase> {
public:
    // gtest counts each instantiation as a suite of its own, so the probe is opened and closed
    // once for ThinMatrices and again for Operators.
    static void SetUpTestSuite() { CgValueProbe::open(); }
    static void TearDownTestSuite() { CgValueProbe::close(); }

protected:
    // Compiles the case for one profile, runs it with kA and kB, and compares each component with
    // the truth function.
    void check(bool vertex)
    {
        const MatrixCase& c = GetParam();
        const std::string source = sourceFor(c, vertex);
        CgContext context;
        CgProgram* program = context.createProgram(source.c_str(), vertex ? CG_PROFILE_ARBVP1 : CG_PROFILE_ARBFP1,
            vertex ? "main_vp" : "main_fp", nullptr);
        // The assertion returns from check() on a refused program, before the pointer is
        // dereferenced below.
        ASSERT_NE(program, nullptr) << source << context.getLastListing();
        const auto asFloats = [](const double* v) {
            return Value{static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]),
                static_cast<float>(v[3])};
        };
        const Value got = CgValueProbe::runArb(*program, {{"a", asFloats(kA)}, {"b", asFloats(kB)}});
        for (int k = 0; k < 4; ++k) {
            const double want = c.truth(kA, kB, k);
            // The allowance grows with the size of the value: for 63.75 it is 1e-5 + 6.4e-5. A NaN
            // from the device makes the comparison false, so it fails the test.
            EXPECT_LE(std::fabs(got[k] - want), 1e-5 + 1e-6 * std::fabs(want))
                << c.body << "\ncomponent " << k << ": got " << got[k] << ", want " << want << "\n"
                << program->getProgramString();
        }
    }
};

TEST_P(CgMatrixValueTest, FragmentProgramComputesTheHandValue)
{
    check(false);
}

TEST_P(CgMatrixValueTest, VertexProgramComputesTheHandValue)
{
    check(true);
}

INSTANTIATE_TEST_SUITE_P(ThinMatrices, CgMatrixValueTest, ::testing::ValuesIn(kCases),
    [](const ::testing::TestParamInfo<MatrixCase>& info) { return std::string(info.param.label); });

INSTANTIATE_TEST_SUITE_P(Operators, CgMatrixValueTest, ::testing::ValuesIn(kOperators),
    [](const ::testing::TestParamInfo<MatrixCase>& info) { return std::string(info.param.label); });

// Uniforms of these types: listed as the matrices they are, a register a
// row, each row of a column in x of its own register.
class CgThinMatrixUniformTest : public ::testing::Test {
public:
    static void SetUpTestSuite() { CgValueProbe::open(); }
    static void TearDownTestSuite() { CgValueProbe::close(); }
};

// Both uniform tests depend on the order of these declarations, since registers are expected to
// follow it, with the members of s in its place. Every uniform is used in the returned value.
const char* const kUniformSource =
    "uniform float4x1 column;\n"
    "uniform float1x4 row;\n"
    "struct S { float3x1 c; float2 v; };\n"
    "uniform S s;\n"
    "uniform matrix<half, 2, 1> pair;\n"
    "float4 main_fp() : COLOR\n{\n"
    "    return float4(column[0] + column[3] * 10, row[0][1] + s.c[2], s.c._m00 + pair[1], mul(row, column) + s.v.y);\n"
    "}\n";

TEST_F(CgThinMatrixUniformTest, ParameterTableGivesEachRowARegister)
{
    CgContext context;
    CgProgram* program = context.createProgram(kUniformSource, CG_PROFILE_ARBFP1, "main_fp", nullptr);
    ASSERT_NE(program, nullptr) << context.getLastListing();
    struct Expected {
        const char* name;
        int registers;
    };
    // Register counts are the rows of each type: a float4x1 takes four, a float1x4 one, and the
    // float2 member one as a plain vector.
    const Expected expected[] = {{"column", 4}, {"row", 1}, {"s.c", 3}, {"s.v", 1}, {"pair", 2}};
    int next = 0;
    for (const Expected& e : expected) {
        const CgParameter* p = program->findLeafParameter(e.name);
        ASSERT_NE(p, nullptr) << e.name;
        // s.v is the one vector here. The one-register row and the half matrix pair are both
        // expected as CG_TYPE_FLOAT_MATRIX.
        EXPECT_EQ(p->type, std::string(e.name) == "s.v" ? CG_TYPE_FLOAT2 : CG_TYPE_FLOAT_MATRIX) << e.name;
        EXPECT_EQ(p->registerCount, e.registers) << e.name;
        EXPECT_EQ(p->resource, CG_RESOURCE_LOCAL) << e.name;
        EXPECT_EQ(p->resourceIndex, next) << e.name;
        // Each uniform must start where the one before it ended, at 0, 4, 5, 8 and 9. The total of
        // 11 is the bound of the register loop in the next test.
        next += e.registers;
    }
}

TEST_F(CgThinMatrixUniformTest, ColumnRowsAreReadFromTheFirstComponentOfTheirRegisters)
{
    CgContext context;
    CgProgram* program = context.createProgram(kUniformSource, CG_PROFILE_ARBFP1, "main_fp", nullptr);
    ASSERT_NE(program, nullptr) << context.getLastListing();
    // Every register gets (10 r + 1, 10 r + 2, 10 r + 3, 10 r + 4) for its
    // number r, so a read of the wrong register or component shows.
    const GLuint id = CgValueProbe::loadArb(GL_FRAGMENT_PROGRAM_ARB, program->getProgramString());
    // Local parameters belong to the program bound at the time, so the binding has to come before
    // the loop that sets them.
    CgValueProbe::gl().bindProgram(GL_FRAGMENT_PROGRAM_ARB, id);
    for (int r = 0; r < 11; ++r) {
        const float v[4] = {10.0f * r + 1, 10.0f * r + 2, 10.0f * r + 3, 10.0f * r + 4};
        CgValueProbe::gl().programLocalParameter4fv(GL_FRAGMENT_PROGRAM_ARB, r, v);
    }
    // Enabled just around the draw, so the mode does not stay on for later drawing in the same GL
    // context.
    glEnable(GL_FRAGMENT_PROGRAM_ARB);
    CgValueProbe::drawQuad(false);
    glDisable(GL_FRAGMENT_PROGRAM_ARB);
    const Value got = CgValueProbe::readBack();
    CgValueProbe::gl().deletePrograms(1, &id);
    // column: registers 0-3, row: 4, s.c: 5-7, s.v: 8, pair: 9-10.
    const double column[4] = {1, 11, 21, 31};
    // The bare numbers below follow the same 10 r + component rule: 71 is x of register 7
    // (s.c[2]), 51 x of register 5, 101 x of register 10 (pair[1]) and 82 y of register 8 (s.v.y).
    const double row[4] = {41, 42, 43, 44};
    // Worked out: 1 + 310 = 311, 42 + 71 = 113, 51 + 101 = 152, and 41 + 462 + 903 + 1364 + 82 =
    // 2852.
    const double want[4] = {column[0] + column[3] * 10, row[1] + 71, 51 + 101, dot4(row, column) + 82};
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(got[k], want[k], 1e-3) << "component " << k << "\n" << program->getProgramString();
}

// A varying takes a register a row; a column of several rows has no vector
// of that layout, and is refused at its declaration.
TEST(CgThinMatrixVaryingTest, ColumnVaryingIsRefusedAtItsLine)
{
    // Nothing is drawn here, so the test needs no open probe.
    CgContext context;
    const char* source = "float4 main_fp(float4 c : COLOR0,\n    float4x1 t : TEXCOORD0) : COLOR\n{\n"
                         "    return c * t[1];\n}\n";
    EXPECT_EQ(context.createProgram(source, CG_PROFILE_ARBFP1, "main_fp", nullptr), nullptr);
    // A result of 0 means the listing begins with this message, so it must be the first one
    // reported. The (2) is the source line that declares t.
    EXPECT_EQ(context.getLastListing().find("(2) : error: the varying 't' is a float4x1"), 0u)
        << context.getLastListing();
}

// What the lowering cannot write for the vectors is refused at its line,
// with the author's names and types.
struct RefusedThinCase {
    const char* label;
    const char* source;
    // The expected start of the listing, with the line number in parentheses. Lines count from one
    // through the \n in source, so adding a line there shifts the number.
    const char* listing;
};

void PrintTo(const RefusedThinCase& c, std::ostream* os)
{
    *os << c.label;
}

// _m01 asks for the second column of a matrix that has one. The other two cases pass a
// faceforward() call straight to mul() or transpose(), so no declaration at that point gives the
// shape.
const RefusedThinCase kRefusedThin[] = {
    {"SwizzlePastTheColumn",
        "float4 main_fp(uniform float4 a) : COLOR\n{\n    float4x1 m = float4x1(a.x, a.y, a.z, a.w);\n"
        "    return m._m01;\n}\n",
        "(4) : error: '_m01' reads past the float4x1 'm'"},
    {"ProductOfAShapeTheTextDoesNotShow",
        "float4 main_fp(uniform float4 a) : COLOR\n{\n    float4x1 c = float4x1(a.x, a.y, a.z, a.w);\n"
        "    float1x4 r = float1x4(a);\n    float4x4 o = mul(faceforward(c, c, c), r);\n    return o[0];\n}\n",
        "(5) : error: mul() of 'faceforward(c, c, c)', whose shape the compiler cannot tell"},
    {"TransposeOfAShapeTheTextDoesNotShow",
        "float4 main_fp(uniform float4 a) : COLOR\n{\n    float1x4 r = float1x4(a);\n"
        "    float4x1 c = transpose(faceforward(r, r, r));\n    return c[0];\n}\n",
        "(4) : error: transpose() of 'faceforward(r, r, r)'"},
};

// An empty fixture is enough, as these cases end at compilation and never reach the device.
class CgThinMatrixRefusalTest : public ::testing::TestWithParam<RefusedThinCase> {};

TEST_P(CgThinMatrixRefusalTest, IsRefusedAtItsLine)
{
    const RefusedThinCase& c = GetParam();
    CgContext context;
    EXPECT_EQ(context.createProgram(c.source, CG_PROFILE_ARBFP1, "main_fp", nullptr), nullptr);
    EXPECT_EQ(context.getLastError(), CG_COMPILER_ERROR);
    // Compares the beginning alone, so text after the expected part does not matter.
    EXPECT_EQ(context.getLastListing().find(c.listing), 0u) << context.getLastListing();
}

INSTANTIATE_TEST_SUITE_P(ThinMatrices, CgThinMatrixRefusalTest, ::testing::ValuesIn(kRefusedThin),
    [](const ::testing::TestParamInfo<RefusedThinCase>& info) { return std::string(info.param.label); });

TEST(CgThinMatrixVaryingTest, RowVaryingIsOneRegister)
{
    CgContext context;
    const char* source = "float4 main_fp(float1x4 t : TEXCOORD2) : COLOR\n{\n    return t[0] * t._m01;\n}\n";
    CgProgram* program = context.createProgram(source, CG_PROFILE_ARBFP1, "main_fp", nullptr);
    ASSERT_NE(program, nullptr) << context.getLastListing();
    // The semantic TEXCOORD2 must choose the unit, so the program text has to read texcoord[2].
    // The whole row and its element _m01 both come from that one register.
    EXPECT_NE(program->getProgramString().find("fragment.texcoord[2]"), std::string::npos)
        << program->getProgramString();
    const CgParameter* t = program->findLeafParameter("t");
    ASSERT_NE(t, nullptr);
    // The varying keeps its matrix type in the parameter table, although it fills a single
    // register as a float4 would.
    EXPECT_EQ(t->type, CG_TYPE_FLOAT_MATRIX);
}

} // namespace
