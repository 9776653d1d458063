// Arrays that are copies of a uniform array: a helper's parameter is the
// caller's argument copied in, and once inlined the copy of a uniform array
// is a local filled from the uniform element by element.
#pragma once

#include <vector>

class CgUniformCopies {
public:
    // Reads every element of a local array that holds an unchanged copy of
    // a uniform array from the uniform itself, so that a computed index
    // addresses the uniform (relative addressing in a vertex program, a
    // choice among its registers in a fragment program) as it does when
    // the entry indexes the uniform. Returns whether anything changed; the
    // copies are then dead code for the caller to remove. A module it
    // cannot parse is left unchanged.
    static bool redirect(std::vector<unsigned int>* spirv);
};
