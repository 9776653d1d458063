// Our own flattening pass: turns what is left of branches after the
// optimiser into selects and every kill into one condition, so that the entry
// function becomes one basic block (plus a final kill branch when it
// discards).
#pragma once

#include <string>
#include <vector>

class CgPredication {
public:
    // Returns false with "error: ..." lines in `listing` for control flow
    // the profiles cannot express (loops left after unrolling, calls).
    static bool run(std::vector<unsigned int>* spirv, std::string* listing);
};
