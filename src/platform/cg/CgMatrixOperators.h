// Cg's operators work on matrices element by element: comparisons (<, <=,
// >, >=, ==, !=) and logic (&&, ||, !) into a bool matrix, and * (and *=)
// as well. The HLSL front end compares two matrices whole, into one bool,
// refuses the logic on them and takes * for the matrix product; so each such
// operation on matrices is written as one per row, gathered in a matrix
// constructor; all() and any() of a matrix, which the front end cannot take
// either, become those of its rows.
#pragma once

#include "platform/cg/CgTextUtil.h"

#include <string>

class CgExpressionShapes;

class CgMatrixOperators : private CgTextUtil {
public:
    // Rewrites every such operation of preprocessed `text` whose operands
    // the text shows to be matrices (of two rows and two columns at least:
    // the others are vectors by now; * only of two matrices, as a matrix
    // times a scalar is the front end's too). An operation whose operands it
    // cannot tell is left to the front end.
    static void rewrite(std::string* text);

private:
    // One operation, the innermost of the tightest-binding kind first; false
    // when there is none left.
    static bool rewriteOne(std::string* text, const CgExpressionShapes& shapes);
    // Where the operand left of an operator at `at` of `precedence` begins,
    // and where the one right of it (from `at`) ends.
    static size_t leftOperandBegin(const std::string& text, size_t at, int precedence);
    static size_t rightOperandEnd(const std::string& text, size_t at, int precedence);
    // The binary operator at `at` and its precedence (higher binds
    // tighter), 0 for none; its length in `length`.
    static int binaryOperatorAt(const std::string& text, size_t at, size_t* length);
    // The binary operator that ends at `end`, as above, with its start in
    // `begin`.
    static int binaryOperatorBefore(const std::string& text, size_t end, size_t* begin);
};
