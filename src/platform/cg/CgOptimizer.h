// Second compiler stage: SPIRV-Tools' optimiser and the predication pass
// flatten a module into the single basic block ARB programs need.
#pragma once

#include <string>
#include <vector>

class CgOptimizer {
public:
    // Rewrites `spirv` in place. Returns false with "error: ..." lines in
    // `listing` when the program cannot be flattened (a loop that does not
    // unroll, for instance) or the result does not validate.
    static bool run(std::vector<unsigned int>* spirv, std::string* listing);

private:
    static bool runPasses(const std::vector<const char*>& passes, std::vector<unsigned int>* spirv, std::string* listing);
    static void markLoopsForUnrolling(std::vector<unsigned int>* spirv);
    static void lowerLibraryCalls(std::vector<unsigned int>* spirv);
    static void guardIntegerDivision(std::vector<unsigned int>* spirv);
};
