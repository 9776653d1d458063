// SPIR-V word stream to instruction list and back.
#include "platform/cg/SpirvModule.h"

#define SPV_ENABLE_UTILITY_CODE
#include <glslang/SPIRV/spirv.hpp>

// Bytes are unpacked lowest first, so the word 0x6e69616d reads "main". Reading stops at the first
// zero byte, or after the last operand if there is none.
std::string SpirvInstruction::stringOperand(size_t first) const
{
    std::string text;
    for (size_t i = first; i < operands.size(); ++i) {
        uint32_t word = operands[i];
        for (int b = 0; b < 4; ++b) {
            char c = static_cast<char>((word >> (8 * b)) & 0xff);
            if (c == 0)
                return text;
            text += c;
        }
    }
    return text;
}

// Each instruction starts with a word holding its length in the high half and its opcode in the
// low half. On a truncated instruction the ones read before it stay in the list.
bool SpirvModule::parse(const std::vector<uint32_t>& words, std::string* error)
{
    instructions_.clear();
    if (words.size() < 5 || words[0] != spv::MagicNumber) {
        *error = "not a SPIR-V module";
        return false;
    }
    header_[0] = words[0];
    header_[1] = words[1];
    header_[2] = words[2];
    // The bound is word 3 and lives in bound_ so that newId can raise it; the schema, word 4,
    // takes the last header slot.
    header_[3] = words[4];
    bound_ = words[3];
    size_t pos = 5;
    while (pos < words.size()) {
        uint32_t count = words[pos] >> 16;
        uint32_t opcode = words[pos] & 0xffff;
        if (count == 0 || pos + count > words.size()) {
            *error = "truncated SPIR-V instruction";
            return false;
        }
        SpirvInstruction inst;
        inst.opcode = opcode;
        bool hasResult = false;
        bool hasType = false;
        // Whether a type or result id follows depends on the opcode alone. For 0x00030016
        // (OpTypeFloat, three words) there is only a result, so the width is operand 0.
        spv::HasResultAndType(static_cast<spv::Op>(opcode), &hasResult, &hasType);
        size_t at = pos + 1;
        if (hasType)
            inst.type = words[at++];
        if (hasResult)
            inst.result = words[at++];
        inst.operands.assign(words.begin() + at, words.begin() + pos + count);
        instructions_.push_back(std::move(inst));
        pos += count;
    }
    return true;
}

std::vector<uint32_t> SpirvModule::serialize() const
{
    std::vector<uint32_t> words = {header_[0], header_[1], header_[2], bound_, header_[3]};
    for (const SpirvInstruction& inst : instructions_) {
        // The length is recomputed, so operands may be added or removed after parsing. An id of 0
        // counts as absent and is not written.
        uint32_t count = 1 + (inst.type ? 1 : 0) + (inst.result ? 1 : 0) + static_cast<uint32_t>(inst.operands.size());
        words.push_back((count << 16) | inst.opcode);
        if (inst.type)
            words.push_back(inst.type);
        if (inst.result)
            words.push_back(inst.result);
        words.insert(words.end(), inst.operands.begin(), inst.operands.end());
    }
    return words;
}

void SpirvModule::appendString(const std::string& text, std::vector<uint32_t>* words)
{
    // The extra word guarantees a terminator: "abc" takes one word, "main" two, the second all
    // zero.
    size_t count = text.size() / 4 + 1;
    size_t start = words->size();
    words->resize(start + count, 0);
    for (size_t i = 0; i < text.size(); ++i)
        (*words)[start + i / 4] |= static_cast<uint32_t>(static_cast<unsigned char>(text[i])) << (8 * (i % 4));
}
