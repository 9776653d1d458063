// What the front end's module says about the program's calls of the
// library's preamble functions: the refused forms it calls, found by the
// line of the call, and the line of the call through which a lookup the
// back end refuses is reached.
#pragma once

#include "platform/cg/SpirvModule.h"

#include <string>
#include <vector>

class CgLibraryCalls {
public:
    // False, with "(line) : error: ..." in `error`, when the program calls
    // a form the library table refuses (its reason is the message). Reads
    // the module before inlining.
    static bool refuseForms(const std::vector<unsigned int>& spirv, std::string* error);

    // The line of the first instruction of `opcode` in the program's own
    // functions, or of the first call of a library function that holds
    // one; 0 when none has a line.
    static int firstLineOf(const SpirvModule& module, uint32_t opcode);
};
