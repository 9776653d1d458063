// A SPIR-V module as a flat list of instructions, small enough for the
// predication pass and the ARB back end to read and rewrite.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SpirvInstruction {
    uint32_t opcode = 0;
    uint32_t type = 0;   // result type id, 0 when the opcode has none
    uint32_t result = 0; // result id, 0 when the opcode has none
    std::vector<uint32_t> operands; // every word after type and result

    // The literal string that starts at operand `first`.
    std::string stringOperand(size_t first) const;
};

class SpirvModule {
public:
    bool parse(const std::vector<uint32_t>& words, std::string* error);
    std::vector<uint32_t> serialize() const;

    uint32_t newId() { return bound_++; }
    uint32_t getBound() const { return bound_; }

    std::vector<SpirvInstruction>& instructions() { return instructions_; }
    const std::vector<SpirvInstruction>& instructions() const { return instructions_; }

    // Encodes a literal string as SPIR-V words (nul-terminated, padded).
    static void appendString(const std::string& text, std::vector<uint32_t>* words);

private:
    uint32_t header_[4] = {0, 0, 0, 0}; // magic, version, generator, schema
    uint32_t bound_ = 1;
    std::vector<SpirvInstruction> instructions_;
};
