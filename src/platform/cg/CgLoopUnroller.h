// Full unrolling of every loop whose trip count the compiler can work out:
// the ARB profiles have no loops, so each iteration becomes its own copy.
#pragma once

#include <string>
#include <vector>

class CgLoopUnroller {
public:
    // The unrolled program may hold at most this many instructions that
    // turn into ARB instructions: the instruction limit of the ARB programs
    // the drivers here take.
    static const int kInstructionLimit = 16384;

    // Unrolls the loops of `spirv` in place, outermost first, so that an
    // inner loop whose bound is the outer counter gets a constant bound in
    // each copy. The trip count is found by running the loop's counters at
    // compile time (integer or float counters, any constant step, for,
    // while and do-while forms, the bound tested in the loop's condition or
    // by a `break` every iteration passes). Other ways out (a break on a
    // computed value, a return, which the inlined code turns into a break)
    // stay in each copy as run-time branches out, so every value read after
    // the loop, its counter included, is the one it had where the loop was
    // left. A loop that does not end, whose trip count depends on run-time
    // values, or whose copies would pass the instruction limit is refused
    // before it is copied, with "(line) : error: ..." in `listing`.
    static bool run(std::vector<unsigned int>* spirv, std::string* listing);
};
