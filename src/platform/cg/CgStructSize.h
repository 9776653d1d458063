// The registers a struct type takes once flattened (a register per scalar
// or vector, one per matrix row, each array element counted), read from the
// source: the front end names every member of every nested struct, and a
// type of structs of structs (four of four, twelve deep) keeps it busy for
// seconds where a program could never hold the values anyway.
#pragma once

#include "platform/cg/CgTextUtil.h"

#include <cstdint>
#include <string>

class CgStructSize : private CgTextUtil {
public:
    // The most registers one struct type may take: no ARB program holds
    // more parameter registers than this, nor anything near as many
    // temporaries (the bound the parameter table sets on all uniforms).
    static const uint64_t kMaxRegisters = 4096;

    // False with "(line) : error: ..." in `error`, at the definition of the
    // first struct type of the preprocessed `text` that takes more than
    // kMaxRegisters registers.
    static bool check(const std::string& text, std::string* error);
};
