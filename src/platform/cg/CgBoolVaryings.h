// Inputs and outputs of type bool: the profiles carry varyings in float
// registers, and SPIR-V allows a bool interface variable only as a built-in.
#pragma once

#include <vector>

class CgBoolVaryings {
public:
    // Gives every Input or Output variable of bool or bool-vector type the
    // float type of as many components: a load reads "not zero", a store
    // writes 1 for true and 0 for false. A member nobody reads or writes
    // keeps no code at all. Leaves a module it cannot parse unchanged.
    static void lower(std::vector<unsigned int>* spirv);
};
