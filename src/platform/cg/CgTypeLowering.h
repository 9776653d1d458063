// Cg types and declarations the HLSL front end has no form for, written as
// the nearest form it takes with the same values in the ARB profiles, where
// every number is a float register anyway.
#pragma once

#include "platform/cg/CgTextUtil.h"
#include "platform/cg/CgThinMatrices.h"

#include <string>

class CgTypeLowering : private CgTextUtil {
public:
    // Runs every lowering below over preprocessed source, after the
    // matrices of one row or one column (CgThinMatrices, whose shapes go to
    // `thinMatrices`); false with a compile error where one cannot be lowered.
    static bool run(std::string* text, CgThinMatrices::Shapes* thinMatrices, std::string* error);

    // boolNxM (and matrix<bool, N, M>) become floatNxM: SPIR-V has no bool
    // matrices and the front end dies on one. A float element reads as true
    // where it is not zero, and true and false convert to 1 and 0, so
    // constructors, initialisers, subscripts and tests keep their values.
    static void lowerBoolMatrices(std::string* text);

    // A bool varying (a declaration `boolN name : SEMANTIC`, in a struct or
    // a parameter list) becomes a float one: SPIR-V has no bool inputs or
    // outputs, and in the profiles a varying is four floats.
    static void lowerBoolVaryings(std::string* text);

    // Whether `typeName` names a struct of `text` that holds a sampler and
    // no member with a semantic: an entry parameter of it is uniform in Cg
    // (samplers are), written `uniform` or not.
    static bool isUniformOnlyStruct(const std::string& text, const std::string& typeName);
};
