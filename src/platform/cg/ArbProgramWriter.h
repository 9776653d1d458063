// Third compiler stage: a flattened SPIR-V module to !!ARBvp1.0 or
// !!ARBfp1.0 text. Parameters get program.local registers (one run per leaf,
// a matrix one register a row), samplers their texture units, varyings the
// fixed-function vertex.*, fragment.* and result.* bindings.
#pragma once

#include <string>
#include <vector>

class CgParameterTable;

class ArbProgramWriter {
public:
    // Fills `text` with the program, its no-op instructions already removed
    // by ArbPeephole, and the table's referenced flags and resources. Returns false with "error: ..." lines in `listing` for what
    // the profile cannot do.
    static bool write(const std::vector<unsigned int>& spirv, bool vertexProgram, int maxLocalParameters,
        CgParameterTable* table, std::string* text, std::string* listing);

    // Tests only: with false, write() leaves the peephole out, so that a test
    // can run a real program before and after it. The engine never calls it.
    static void setPeepholeForTesting(bool enabled);
};
