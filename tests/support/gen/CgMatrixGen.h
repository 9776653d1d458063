// RapidCheck generator of Cg programs over matrices of one row or one column
// (and full ones next to them), each with the value it must compute, worked
// out here in double: a column c and c2 (R x 1), rows r (1 x K) and q
// (1 x R), matrices M (K x R) and N (R x K), of literal elements, and four
// scalar terms read from their products, transposes, subscripts, swizzles,
// element-by-element arithmetic and comparisons. Elements are multiples of
// 1/16 in [-2, 2], so every term is exact in float.
#pragma once

#include "support/gen/CgGen.h"

#include <rapidcheck.h>

#include <array>
#include <string>
#include <vector>

namespace CgMatrixGen {

struct Term {
    std::string expression; // a scalar of the program
    double value = 0;
};

struct Program {
    int rows = 2;    // R
    int columns = 2; // K
    std::vector<double> c, c2, r, q;
    std::vector<std::vector<double>> m, n; // M: K x R, N: R x K
    std::array<Term, 4> terms;

    std::string declarations() const
    {
        const std::string R = std::to_string(rows), K = std::to_string(columns);
        return "    float" + R + "x1 c = float" + R + "x1(" + list(c) + ");\n" + "    float" + R + "x1 c2 = float" + R
            + "x1(" + list(c2) + ");\n" + "    float1x" + K + " r = float1x" + K + "(" + list(r) + ");\n"
            + "    float1x" + R + " q = float1x" + R + "(" + list(q) + ");\n" + "    float" + K + "x" + R + " M = float"
            + K + "x" + R + "(" + list(flat(m)) + ");\n" + "    float" + R + "x" + K + " N = float" + R + "x" + K
            + "(" + list(flat(n)) + ");\n";
    }

    // A fragment entry "main_fp" writing the terms as the colour, or a
    // vertex entry "main_vp" handing them on in TEXCOORD0.
    std::string source(bool vertex) const
    {
        std::string text = "float4 terms()\n{\n" + declarations() + "    return float4(" + terms[0].expression + ", "
            + terms[1].expression + ", " + terms[2].expression + ", " + terms[3].expression + ");\n}\n";
        if (vertex)
            return text + "void main_vp(float4 p : POSITION, out float4 o : POSITION, out float4 v : TEXCOORD0)\n"
                          "{\n    o = p;\n    v = terms();\n}\n";
        return text + "float4 main_fp() : COLOR\n{\n    return terms();\n}\n";
    }

    static std::vector<double> flat(const std::vector<std::vector<double>>& rows)
    {
        std::vector<double> out;
        for (const auto& row : rows)
            out.insert(out.end(), row.begin(), row.end());
        return out;
    }

    static std::string list(const std::vector<double>& values)
    {
        std::string text;
        for (size_t i = 0; i < values.size(); ++i)
            text += (i ? ", " : "") + CgGen::number(values[i]);
        return text;
    }
};

inline void showValue(const Program& p, std::ostream& os)
{
    os << p.declarations();
    for (const Term& t : p.terms)
        os << t.expression << " = " << t.value << "\n";
}

inline std::vector<double> gridValues(int count)
{
    std::vector<double> values;
    for (int i = 0; i < count; ++i)
        values.push_back(CgGen::pick(-32, 33) / 16.0);
    return values;
}

// One term of the program's values, its form drawn evenly.
inline Term term(const Program& p)
{
    const int R = p.rows, K = p.columns;
    const int i = CgGen::pick(0, R), j = CgGen::pick(0, K), i2 = CgGen::pick(0, R);
    const int k = CgGen::pick(0, K);
    const std::string I = std::to_string(i), J = std::to_string(j), I2 = std::to_string(i2), Kk = std::to_string(k);
    Term t;
    switch (CgGen::pick(0, 14)) {
    case 0: // the outer product of a column and a row
        t.expression = "mul(c, r)[" + I + "][" + J + "]";
        t.value = p.c[i] * p.r[j];
        break;
    case 1: { // a row times a column: 1 x 1
        t.expression = "mul(q, c)";
        for (int a = 0; a < R; ++a)
            t.value += p.q[a] * p.c[a];
        break;
    }
    case 2: { // a matrix times a column: a column
        t.expression = "mul(M, c)[" + Kk + "]";
        for (int a = 0; a < R; ++a)
            t.value += p.m[k][a] * p.c[a];
        break;
    }
    case 3: { // a row times a matrix: a row
        t.expression = "mul(r, M)[0][" + I + "]";
        for (int a = 0; a < K; ++a)
            t.value += p.r[a] * p.m[a][i];
        break;
    }
    case 4:
        t.expression = "transpose(c)[0][" + I + "]";
        t.value = p.c[i];
        break;
    case 5:
        t.expression = "transpose(r)[" + J + "]";
        t.value = p.r[j];
        break;
    case 6:
        t.expression = "(c._m" + I + "0 + r._1" + std::to_string(j + 1) + ")";
        t.value = p.c[i] + p.r[j];
        break;
    case 7:
        t.expression = "(c * c2 + c)[" + I + "][0]";
        t.value = p.c[i] * p.c2[i] + p.c[i];
        break;
    case 8: { // a transposed column times a matrix
        t.expression = "mul(transpose(c), N)[0][" + J + "]";
        for (int a = 0; a < R; ++a)
            t.value += p.c[a] * p.n[a][j];
        break;
    }
    case 9:
        t.expression = "mul(c, q)[" + I + "][" + I2 + "]";
        t.value = p.c[i] * p.q[i2];
        break;
    case 10:
        t.expression = "((c > c2)[" + I + "] ? 1 : 0)";
        t.value = p.c[i] > p.c2[i] ? 1 : 0;
        break;
    case 11:
        t.expression = "(N * N)[" + I + "][" + J + "]";
        t.value = p.n[i][j] * p.n[i][j];
        break;
    case 12:
        t.expression = "((M >= 0.53125)[" + Kk + "][" + I + "] ? 1 : 0)";
        t.value = p.m[k][i] >= 0.53125 ? 1 : 0;
        break;
    default: { // the column of a product, through the row it transposes to
        t.expression = "transpose(mul(N, transpose(r)))[0][" + I + "]";
        for (int a = 0; a < K; ++a)
            t.value += p.n[i][a] * p.r[a];
        break;
    }
    }
    return t;
}

inline rc::Gen<Program> program()
{
    return rc::gen::exec([]() {
        Program p;
        p.rows = CgGen::pick(2, 5);
        p.columns = CgGen::pick(2, 5);
        p.c = gridValues(p.rows);
        p.c2 = gridValues(p.rows);
        p.r = gridValues(p.columns);
        p.q = gridValues(p.rows);
        for (int a = 0; a < p.columns; ++a)
            p.m.push_back(gridValues(p.rows));
        for (int a = 0; a < p.rows; ++a)
            p.n.push_back(gridValues(p.columns));
        for (Term& t : p.terms)
            t = term(p);
        return p;
    });
}

} // namespace CgMatrixGen
