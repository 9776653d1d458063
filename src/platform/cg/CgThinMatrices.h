// Matrices of one row or one column (float4x1, float1x4, half3x1, bool1x2,
// matrix<float, 4, 1>, ...): SPIR-V has no such matrix and the HLSL front end
// cannot build one, so they become the vector holding the same elements in
// the same order (float1x1 the scalar), and every read that depends on the
// shape is written for the vector: subscripts, element swizzles, transpose
// and the one mul() whose meaning the vectors lose, the outer product of a
// column and a row.
#pragma once

#include "platform/cg/CgExpressionShapes.h"

#include <map>
#include <string>

class CgThinMatrices {
public:
    typedef CgExpressionShapes::Shape Shape;
    // Declared names of such types that the parameter table may list (the
    // globals, the entry's parameters, struct members) with their shapes.
    typedef std::map<std::string, Shape> Shapes;

    // Lowers every such matrix of preprocessed `text`. False with a compile
    // error naming the line where a shape cannot be told (a mul() or
    // transpose() of an expression whose shape the text does not show) or
    // where the profiles have no register layout for it (a varying of one
    // column and several rows).
    static bool lower(std::string* text, Shapes* declared, std::string* error);

    // The shape of a one-row or one-column type written at the word start
    // `at`; the position after the type goes to `end`. Rows 0 when it is none.
    static Shape shapeAt(const std::string& text, size_t at, size_t* end);
};
