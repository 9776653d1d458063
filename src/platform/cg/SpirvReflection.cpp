// Module-wide lookups of names, decorations, types and constants.
#include "platform/cg/SpirvReflection.h"

#include <glslang/SPIRV/spirv.hpp>

// One pass fills the tables that the lookups read. The definitions point into the module's own
// instruction list, so the module must outlive this object, and adding or removing instructions
// there can leave the pointers dangling.
SpirvReflection::SpirvReflection(const SpirvModule& module)
{
    for (const SpirvInstruction& inst : module.instructions()) {
        if (inst.result)
            definitions_[inst.result] = &inst;
        switch (inst.opcode) {
        case spv::OpName:
            names_[inst.operands[0]] = inst.stringOperand(1);
            break;
        case spv::OpMemberName:
            memberNames_[{inst.operands[0], inst.operands[1]}] = inst.stringOperand(2);
            break;
        case spv::OpDecorate:
            // A decoration without literals still gets an entry, an empty one, which is what
            // hasDecoration finds. A repeated decoration replaces the earlier literals.
            if (inst.operands.size() >= 2)
                decorations_[{inst.operands[0], inst.operands[1]}].assign(inst.operands.begin() + 2, inst.operands.end());
            break;
        case spv::OpDecorateString:
            if (inst.operands.size() >= 2 && inst.operands[1] == spv::DecorationUserSemantic)
                semantics_[inst.operands[0]] = inst.stringOperand(2);
            break;
        case spv::OpMemberDecorate:
            if (inst.operands.size() >= 3) {
                // Member and decoration share one key, member in the high half: member 2 with
                // decoration 35 gives 0x200000023. memberDecoration must build it the same way.
                uint64_t key = (static_cast<uint64_t>(inst.operands[1]) << 32) | inst.operands[2];
                memberDecorations_[{inst.operands[0], key}].assign(inst.operands.begin() + 3, inst.operands.end());
            }
            break;
        case spv::OpExtInstImport:
            if (inst.stringOperand(0) == "GLSL.std.450")
                glslStd450_ = inst.result;
            break;
        default:
            break;
        }
    }
}

// Gives null for an id that no instruction defines; the other type lookups rely on this to answer
// 0 for it.
const SpirvInstruction* SpirvReflection::definition(uint32_t id) const
{
    auto it = definitions_.find(id);
    return it == definitions_.end() ? nullptr : it->second;
}

std::string SpirvReflection::name(uint32_t id) const
{
    auto it = names_.find(id);
    return it == names_.end() ? std::string() : it->second;
}

std::string SpirvReflection::memberName(uint32_t type, uint32_t member) const
{
    auto it = memberNames_.find({type, member});
    return it == memberNames_.end() ? std::string() : it->second;
}

// Gives the first literal only. The fallback also stands for a decoration that is present but
// carries no literal, so ask hasDecoration about those.
uint32_t SpirvReflection::decoration(uint32_t id, uint32_t decoration, uint32_t fallback) const
{
    auto it = decorations_.find({id, decoration});
    if (it == decorations_.end() || it->second.empty())
        return fallback;
    return it->second[0];
}

bool SpirvReflection::hasDecoration(uint32_t id, uint32_t decoration) const
{
    return decorations_.count({id, decoration}) != 0;
}

uint32_t SpirvReflection::memberDecoration(uint32_t type, uint32_t member, uint32_t decoration, uint32_t fallback) const
{
    uint64_t key = (static_cast<uint64_t>(member) << 32) | decoration;
    auto it = memberDecorations_.find({type, key});
    if (it == memberDecorations_.end() || it->second.empty())
        return fallback;
    return it->second[0];
}

// Gives the semantic as written unless the variable's name ends in an element index above 0, which
// is then added to the semantic's number. "In.t[2]" with "TEXCOORD3" gives "TEXCOORD5".
std::string SpirvReflection::semantic(uint32_t id) const
{
    auto it = semantics_.find(id);
    if (it == semantics_.end())
        return std::string();
    // The front end splits an array member of a varying struct into one
    // variable a element ("In.t[2]"), each carrying the member's semantic:
    // element k takes the k-th binding from it on, as it does in an array
    // that stays whole.
    const std::string name = this->name(id);
    const size_t open = name.rfind('[');
    // An index needs at least one digit between the brackets: for "t[]" open is 1 and the size 3,
    // so the semantic is returned unchanged.
    if (name.empty() || name.back() != ']' || open == std::string::npos || open + 2 >= name.size())
        return it->second;
    const std::string digits = name.substr(open + 1, name.size() - open - 2);
    // Six digits at most keep std::stol from throwing on a value out of range.
    if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 6)
        return it->second;
    const long element = std::stol(digits);
    // Element 0 keeps the exact spelling, so "COLOR" does not turn into "COLOR0".
    if (element == 0)
        return it->second;
    const std::string& written = it->second;
    size_t numberStart = written.size();
    // Walks back over the trailing digits; "TEXCOORD3" stops at 8, leaving "TEXCOORD" and "3".
    while (numberStart > 0 && written[numberStart - 1] >= '0' && written[numberStart - 1] <= '9')
        --numberStart;
    const std::string number = written.substr(numberStart);
    if (number.size() > 6)
        return written;
    // A semantic without a number counts from 0, so element 1 of "COLOR" becomes "COLOR1".
    const long first = number.empty() ? 0 : std::stol(number);
    return written.substr(0, numberStart) + std::to_string(first + element);
}

uint32_t SpirvReflection::opcodeOf(uint32_t type) const
{
    const SpirvInstruction* inst = definition(type);
    return inst ? inst->opcode : 0;
}

// Counts one level only: components of a vector, columns of a matrix, members of a struct,
// elements of an array. Other known types count as 1, unknown ids as 0.
uint32_t SpirvReflection::componentCount(uint32_t type) const
{
    const SpirvInstruction* inst = definition(type);
    if (!inst)
        return 0;
    switch (inst->opcode) {
    case spv::OpTypeVector:
    case spv::OpTypeMatrix:
        return inst->operands[1];
    case spv::OpTypeStruct:
        return static_cast<uint32_t>(inst->operands.size());
    case spv::OpTypeArray:
        return arrayLength(type);
    default:
        return 1;
    }
}

uint32_t SpirvReflection::arrayLength(uint32_t type) const
{
    const SpirvInstruction* inst = definition(type);
    if (!inst || inst->opcode != spv::OpTypeArray)
        return 0;
    // The array type names its length by the id of a constant, not by value, so a second lookup is
    // needed; for a length of 3 that constant's first operand is 3.
    const SpirvInstruction* length = definition(inst->operands[1]);
    return length && !length->operands.empty() ? length->operands[0] : 0;
}

uint32_t SpirvReflection::pointee(uint32_t pointerType) const
{
    const SpirvInstruction* inst = definition(pointerType);
    return inst && inst->opcode == spv::OpTypePointer ? inst->operands[1] : 0;
}

// 0 is also the value of the UniformConstant storage class, so the result means something only for
// an id known to be a pointer type.
uint32_t SpirvReflection::storageClassOf(uint32_t pointerType) const
{
    const SpirvInstruction* inst = definition(pointerType);
    return inst && inst->opcode == spv::OpTypePointer ? inst->operands[0] : 0;
}

// Looks at the type itself: an array of samplers or a pointer to one gives false, so callers strip
// those first with pointee or the array's element type.
bool SpirvReflection::isOpaque(uint32_t type) const
{
    uint32_t op = opcodeOf(type);
    return op == spv::OpTypeImage || op == spv::OpTypeSampledImage || op == spv::OpTypeSampler;
}
