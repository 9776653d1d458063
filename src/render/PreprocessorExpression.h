// The integer and text expression evaluator of "#if", "#elif" and "#eval".
// Works on plain, already expanded text.
#pragma once

#include <cstddef>
#include <cstdint>

class PreprocessorExpression {
public:
    // Binary operators split at their rightmost occurrence outside
    // parentheses, tried in the order || && | ^ & != == >= > <= < + - * / %;
    // then the unary ~ ! -, length(...), (...) and integers with automatic
    // base. Arithmetic is done in 64 bits and wrapped to 32. Comparisons of
    // operands that are not numbers compare the texts. False when the text
    // is no expression.
    static bool evaluate(const char* text, size_t length, int32_t& value);
};
