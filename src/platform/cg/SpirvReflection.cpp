// Module-wide lookups of names, decorations, types and constants.
#include "platform/cg/SpirvReflection.h"

#include <glslang/SPIRV/spirv.hpp>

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
            if (inst.operands.size() >= 2)
                decorations_[{inst.operands[0], inst.operands[1]}].assign(inst.operands.begin() + 2, inst.operands.end());
            break;
        case spv::OpDecorateString:
            if (inst.operands.size() >= 2 && inst.operands[1] == spv::DecorationUserSemantic)
                semantics_[inst.operands[0]] = inst.stringOperand(2);
            break;
        case spv::OpMemberDecorate:
            if (inst.operands.size() >= 3) {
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

std::string SpirvReflection::semantic(uint32_t id) const
{
    auto it = semantics_.find(id);
    return it == semantics_.end() ? std::string() : it->second;
}

uint32_t SpirvReflection::opcodeOf(uint32_t type) const
{
    const SpirvInstruction* inst = definition(type);
    return inst ? inst->opcode : 0;
}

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
    const SpirvInstruction* length = definition(inst->operands[1]);
    return length && !length->operands.empty() ? length->operands[0] : 0;
}

uint32_t SpirvReflection::pointee(uint32_t pointerType) const
{
    const SpirvInstruction* inst = definition(pointerType);
    return inst && inst->opcode == spv::OpTypePointer ? inst->operands[1] : 0;
}

uint32_t SpirvReflection::storageClassOf(uint32_t pointerType) const
{
    const SpirvInstruction* inst = definition(pointerType);
    return inst && inst->opcode == spv::OpTypePointer ? inst->operands[0] : 0;
}

bool SpirvReflection::isOpaque(uint32_t type) const
{
    uint32_t op = opcodeOf(type);
    return op == spv::OpTypeImage || op == spv::OpTypeSampledImage || op == spv::OpTypeSampler;
}
