// Leaf parameters from the front end's module: uniform block members,
// split-out uniforms, samplers and varyings.
#include "platform/cg/CgParameterTable.h"

#include "platform/cg/SpirvReflection.h"

#include <glslang/SPIRV/spirv.hpp>

namespace {

// Turns a SPIR-V module into one flat parameter list. build() walks the module's variables, sends
// uniforms through the recursive addLeaves() and samplers through addSamplers(), assigns texture
// units, then appends samplers and varyings after the uniform leaves. memberOffset(),
// arrayStride() and sizeOf() call one another to supply byte offsets, falling back on 16-byte
// registers where the module carries no layout decoration. registers_ and overflowing_ carry the
// register budget and the refused name across the recursion. The find functions map a variable and
// byte offset back to a list entry, so build() has to run first.
CgParameterType leafType(const SpirvReflection& info, uint32_t type)
{
    const SpirvInstruction* inst = info.definition(type);
    if (!inst)
        return CG_TYPE_UNKNOWN;
    switch (inst->opcode) {
    case spv::OpTypeFloat:
        return CG_TYPE_FLOAT;
    case spv::OpTypeInt:
        return CG_TYPE_INT;
    case spv::OpTypeBool:
        return CG_TYPE_BOOL;
    case spv::OpTypeVector: {
        uint32_t n = inst->operands[1];
        return n == 2 ? CG_TYPE_FLOAT2 : n == 3 ? CG_TYPE_FLOAT3 : CG_TYPE_FLOAT4;
    }
    case spv::OpTypeMatrix: {
        uint32_t rows = inst->operands[1]; // one column here is one row of the source
        // A matrix type's operands are its column type and column count, so the source's column
        // count is the component count of operand 0. Three columns of four components are a 3x4
        // source matrix, which is not square and gets the general matrix type.
        uint32_t columns = info.componentCount(inst->operands[0]);
        if (rows == columns)
            return rows == 2 ? CG_TYPE_FLOAT2X2 : rows == 3 ? CG_TYPE_FLOAT3X3 : CG_TYPE_FLOAT4X4;
        return CG_TYPE_FLOAT_MATRIX;
    }
    case spv::OpTypeSampledImage:
    case spv::OpTypeImage: {
        // A sampled image wraps an image type, and the dimension is stored only on the image, as
        // its second operand.
        const SpirvInstruction* image = inst->opcode == spv::OpTypeImage ? inst : info.definition(inst->operands[0]);
        if (!image)
            return CG_TYPE_UNKNOWN;
        switch (image->operands[1]) {
        case spv::Dim1D:
            return CG_TYPE_SAMPLER1D;
        case spv::Dim3D:
            return CG_TYPE_SAMPLER3D;
        case spv::DimCube:
            return CG_TYPE_SAMPLERCUBE;
        case spv::DimRect:
            return CG_TYPE_SAMPLERRECT;
        default:
            return CG_TYPE_SAMPLER2D;
        }
    }
    default:
        return CG_TYPE_UNKNOWN;
    }
}

// Returns the text after the last dot, or the whole name if there is none: "light.map" gives
// "map".
std::string lastComponent(const std::string& name)
{
    size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? name : name.substr(dot + 1);
}

} // namespace

uint32_t CgParameterTable::memberOffset(const SpirvReflection& info, uint32_t structType, uint32_t member)
{
    // 0xffffffff stands for "no Offset decoration", since 0 is the valid offset of a first member.
    uint32_t explicitOffset = info.memberDecoration(structType, member, spv::DecorationOffset, 0xffffffffu);
    if (explicitOffset != 0xffffffffu)
        return explicitOffset;
    // Without a decoration the members are packed in order, each in whole registers: for a float,
    // a four-column matrix and a float, the third member is at 16 + 64 = 80.
    const SpirvInstruction* inst = info.definition(structType);
    uint32_t offset = 0;
    for (uint32_t i = 0; inst && i < member && i < inst->operands.size(); ++i)
        offset += sizeOf(info, inst->operands[i]);
    return offset;
}

uint32_t CgParameterTable::arrayStride(const SpirvReflection& info, uint32_t arrayType)
{
    uint32_t stride = info.decoration(arrayType, spv::DecorationArrayStride, 0);
    if (stride)
        return stride;
    // With no stride decorated, elements follow one another at their own full size. That size may
    // come from a nested array or struct, so this recurses through sizeOf().
    const SpirvInstruction* inst = info.definition(arrayType);
    return inst ? sizeOf(info, inst->operands[0]) : 16;
}

uint32_t CgParameterTable::sizeOf(const SpirvReflection& info, uint32_t type)
{
    const SpirvInstruction* inst = info.definition(type);
    if (!inst)
        return 16;
    switch (inst->opcode) {
    case spv::OpTypeMatrix:
        return 16 * inst->operands[1];
    case spv::OpTypeArray:
        return arrayStride(info, type) * info.arrayLength(type);
    case spv::OpTypeStruct: {
        uint32_t count = static_cast<uint32_t>(inst->operands.size());
        if (count == 0)
            return 0;
        // The last member's end gives the extent, rounded up to a whole register so that structs
        // in an array start on a register boundary. A last scalar at offset 16 ends at 32, which
        // stays 32.
        uint32_t last = memberOffset(info, type, count - 1) + sizeOf(info, inst->operands[count - 1]);
        return (last + 15) / 16 * 16;
    }
    case spv::OpTypeVector:
    case spv::OpTypeFloat:
    case spv::OpTypeInt:
    case spv::OpTypeBool:
    default:
        // Scalars and vectors count as a full register whatever their width; addLeaves() records
        // the narrower byte size itself.
        return 16;
    }
}

// Descends through structs and arrays, extending the name and byte offset, and appends one entry
// per scalar, vector or matrix. With an array at 32, stride 48 and a member at 16,
// "lights[2].color" is at 32 + 96 + 16 = 144. False means the register budget ran out, with
// overflowing_ naming the place; leaves already appended stay in the list.
bool CgParameterTable::addLeaves(const SpirvReflection& info, uint32_t variable, uint32_t type, const std::string& name, uint32_t offset)
{
    const SpirvInstruction* inst = info.definition(type);
    if (!inst)
        return true;
    if (inst->opcode == spv::OpTypeStruct) {
        for (uint32_t i = 0; i < inst->operands.size(); ++i) {
            std::string member = info.memberName(type, i);
            // The members of the uniform block arrive with an empty prefix, so their names get no
            // leading dot.
            if (!addLeaves(info, variable, inst->operands[i], name.empty() ? member : name + "." + member,
                    offset + memberOffset(info, type, i)))
                return false;
        }
        return true;
    }
    if (inst->opcode == spv::OpTypeArray) {
        // Every element takes a register at least: an array past the limit
        // is refused before one leaf is listed for each of its elements.
        const uint32_t length = info.arrayLength(type);
        // registers_ never exceeds kMaxRegisters, because it grows only after the check further
        // down, so this subtraction cannot wrap.
        if (length > kMaxRegisters - registers_) {
            overflowing_ = name;
            return false;
        }
        uint32_t stride = arrayStride(info, type);
        for (uint32_t k = 0; k < length; ++k)
            if (!addLeaves(info, variable, inst->operands[0], name + "[" + std::to_string(k) + "]", offset + k * stride))
                return false;
        return true;
    }
    CgParameter leaf;
    leaf.name = name;
    leaf.type = leafType(info, type);
    leaf.variability = CG_VARIABILITY_UNIFORM;
    leaf.direction = CG_DIRECTION_IN;
    leaf.registerCount = inst->opcode == spv::OpTypeMatrix ? static_cast<int>(inst->operands[1]) : 1;
    const CgThinMatrices::Shape thin = thinShape(name);
    // A source matrix with a single row or column arrives as a vector or scalar. The shape is
    // looked up by the last name component alone, so members of different structs can share an
    // entry; the component count must match before the shape is applied.
    if (thin.rows > 0 && inst->opcode != spv::OpTypeMatrix
        && info.componentCount(type) == static_cast<uint32_t>(thin.rows * thin.columns)) {
        leaf.type = CG_TYPE_FLOAT_MATRIX;
        // A 3x1 shape takes three registers and is marked as a column, though its buffer size
        // below remains the vector's 12 bytes. A 1x4 shape takes one register and is not.
        leaf.registerCount = thin.rows;
        leaf.column = thin.rows > 1;
    }
    leaf.bufferOffset = static_cast<int>(offset);
    // Sizes are in bytes actually covered, not padded: a three-column matrix has 48, a
    // three-component vector 12, a scalar 4.
    leaf.bufferSize = inst->opcode == spv::OpTypeMatrix ? 16 * leaf.registerCount
        : inst->opcode == spv::OpTypeVector              ? 4 * static_cast<int>(inst->operands[1])
                                                          : 4;
    leaf.variable = variable;
    if (static_cast<uint32_t>(leaf.registerCount) > kMaxRegisters - registers_) {
        overflowing_ = name;
        return false;
    }
    registers_ += static_cast<uint32_t>(leaf.registerCount);
    parameters_.push_back(leaf);
    return true;
}

CgThinMatrices::Shape CgParameterTable::thinShape(const std::string& name) const
{
    // Trailing subscripts are stripped first, so "rig.axis[1][2]" is looked up as "axis".
    std::string last = name;
    while (!last.empty() && last.back() == ']')
        last = last.substr(0, last.rfind('['));
    const auto found = thinMatrices_.find(lastComponent(last));
    return found == thinMatrices_.end() ? CgThinMatrices::Shape() : found->second;
}

// Rebuilds the table from scratch. On false, *error holds the message, overflowing_ the declared
// name, and the list is incomplete.
bool CgParameterTable::build(const SpirvModule& module, const std::map<std::string, int>& textureUnits, std::string* error,
    const std::set<std::string>& shadowSamplers, const CgThinMatrices::Shapes& thinMatrices,
    const std::set<std::string>& rectSamplers)
{
    parameters_.clear();
    thinMatrices_ = thinMatrices;
    registers_ = 0;
    overflowing_.clear();
    SpirvReflection info(module);
    auto tooMany = [&] {
        *error = "the uniform parameters need more than " + std::to_string(kMaxRegisters) + " registers";
        // The declared name: the leaf's path up to its first member or
        // element ("lights" of "lights[12].color").
        overflowing_ = overflowing_.substr(0, overflowing_.find_first_of(".["));
        return false;
    };
    std::vector<SamplerSlot> samplers;
    std::vector<const SpirvInstruction*> varyings;
    for (const SpirvInstruction& inst : module.instructions()) {
        if (inst.opcode != spv::OpVariable)
            continue;
        uint32_t storage = inst.operands[0];
        uint32_t type = info.pointee(inst.type);
        if (storage == spv::StorageClassUniform) {
            // The uniform block: its members are named after the source's
            // globals and uniform parameters.
            if (!addLeaves(info, inst.result, type, std::string(), 0))
                return tooMany();
        } else if (storage == spv::StorageClassUniformConstant) {
            // Samplers are tried first because addLeaves() would list them as register uniforms.
            // addSamplers() adds nothing when it returns false, so falling through is harmless.
            if (!addSamplers(info, &inst, type, info.name(inst.result), 0, 0, &samplers)
                && !addLeaves(info, inst.result, type, info.name(inst.result), 0))
                return tooMany();
        } else if (storage == spv::StorageClassInput || storage == spv::StorageClassOutput) {
            varyings.push_back(&inst);
        }
    }

    // Texture units: the source's TEXUNITn first (an array's elements take
    // the units from it on), then the lowest free unit for each other
    // sampler in declaration order.
    std::vector<bool> taken(32, false);
    std::vector<int> units(samplers.size(), -1);
    for (size_t i = 0; i < samplers.size(); ++i) {
        auto it = textureUnits.find(lastComponent(info.name(samplers[i].variable->result)));
        // An array's elements count up from the declared unit: element 2 of an array at unit 4
        // asks for 6. A unit out of range or already taken leaves -1, and the next loop finds
        // another.
        const int unit = it == textureUnits.end() ? -1 : it->second + samplers[i].element;
        if (unit >= 0 && unit < 32 && !taken[unit]) {
            units[i] = unit;
            taken[unit] = true;
        }
    }
    // Runs only after all requested units are marked, otherwise an undeclared sampler could occupy
    // a unit that a later one asks for.
    for (size_t i = 0; i < samplers.size(); ++i) {
        if (units[i] >= 0)
            continue;
        int unit = 0;
        while (unit < 32 && taken[unit])
            ++unit;
        if (unit == 32) {
            // Named by its declaration, so the refusal gets its line.
            const std::string name = info.name(samplers[i].variable->result);
            overflowing_ = name.substr(0, name.find_first_of(".["));
            *error = "the samplers need more than 32 texture units (\"" + overflowing_ + "\" finds none free)";
            return false;
        }
        taken[unit] = true;
        units[i] = unit;
    }
    for (size_t i = 0; i < samplers.size(); ++i) {
        const SamplerSlot& slot = samplers[i];
        CgParameter sampler;
        sampler.name = slot.name;
        sampler.type = leafType(info, slot.type);
        sampler.resource = CG_RESOURCE_TEXUNIT;
        sampler.resourceIndex = units[i];
        sampler.variable = slot.variable->result;
        sampler.bufferOffset = static_cast<int>(slot.offset);
        // A shadow sampler is a 2D sampler to the program's users; the front
        // end saw it as a 3D one.
        // A one-dimensional one compares through tex1D(sampler1D, float2).
        if (shadowSamplers.count(lastComponent(info.name(slot.variable->result))) != 0) {
            if (sampler.type != CG_TYPE_SAMPLER1D)
                sampler.type = CG_TYPE_SAMPLER2D;
            sampler.shadow = true;
        }
        // Comes after the shadow case, so a rectangle shadow sampler ends up with the rectangle
        // type and keeps its shadow flag.
        if (rectSamplers.count(lastComponent(info.name(slot.variable->result))) != 0)
            sampler.type = CG_TYPE_SAMPLERRECT;
        parameters_.push_back(sampler);
    }

    for (const SpirvInstruction* inst : varyings) {
        CgParameter varying;
        varying.name = info.name(inst->result);
        varying.type = leafType(info, info.pointee(inst->type));
        if (thinShape(varying.name).rows > 0)
            varying.type = CG_TYPE_FLOAT_MATRIX;
        varying.variability = CG_VARIABILITY_VARYING;
        varying.direction = inst->operands[0] == spv::StorageClassInput ? CG_DIRECTION_IN : CG_DIRECTION_OUT;
        varying.semantic = info.semantic(inst->result);
        varying.variable = inst->result;
        const uint32_t pointee = info.pointee(inst->type);
        const SpirvInstruction* typeDef = info.definition(pointee);
        if (typeDef && typeDef->opcode == spv::OpTypeArray)
            varying.elementCount = static_cast<int>(info.arrayLength(pointee));
        // The fallback cannot be 0, because that is the value of the Position built-in.
        varying.builtIn = info.decoration(inst->result, spv::DecorationBuiltIn, 0xffffffffu) != 0xffffffffu;
        parameters_.push_back(varying);
    }
    return true;
}

// Finds the uniform leaf whose byte range contains the offset, end excluded. A 48-byte matrix at
// 64 answers for 64 to 111, so an access to its second register at 80 still finds it. Gaps between
// leaves give null. The pointer refers into parameters_ and does not outlive the next build().
CgParameter* CgParameterTable::findByOffset(uint32_t variable, int offset)
{
    for (CgParameter& p : parameters_)
        if (p.variable == variable && p.variability == CG_VARIABILITY_UNIFORM && p.bufferOffset >= 0
            && offset >= p.bufferOffset && offset < p.bufferOffset + p.bufferSize)
            return &p;
    return nullptr;
}

// Samplers match on the exact element offset that addSamplers() computed, not on a range.
CgParameter* CgParameterTable::findSampler(uint32_t variable, int offset)
{
    for (CgParameter& p : parameters_)
        if (p.variable == variable && cgIsSamplerType(p.type) && p.bufferOffset == offset)
            return &p;
    return nullptr;
}

// A sampler, or an array of them (of any rank), is listed element by
// element, each with its offset in the array as the access chains of the
// back end count it; false for any other type.
bool CgParameterTable::addSamplers(const SpirvReflection& info, const SpirvInstruction* variable, uint32_t type,
    const std::string& name, uint32_t offset, int element, std::vector<SamplerSlot>* samplers)
{
    if (info.isOpaque(type)) {
        samplers->push_back({variable, type, name, offset, element});
        return true;
    }
    const SpirvInstruction* inst = info.definition(type);
    if (!inst || inst->opcode != spv::OpTypeArray)
        return false;
    uint32_t inner = inst->operands[0];
    // The innermost type is checked before anything is listed, so an array of non-samplers is
    // turned down with the list untouched.
    while (info.opcodeOf(inner) == spv::OpTypeArray)
        inner = info.definition(inner)->operands[0];
    if (!info.isOpaque(inner))
        return false;
    const uint32_t length = info.arrayLength(type);
    const uint32_t stride = arrayStride(info, type);
    // Number of samplers inside one element of this dimension. For [2][3] with no decorated
    // strides, the outer stride is 48 and a sampler counts 16, so each outer step skips 3: [1][2]
    // becomes element 5 at offset 80.
    const uint32_t perElement = stride / std::max(1u, sizeOf(info, inner));
    // Stops once 33 samplers are listed, one more than there are units. That is enough for build()
    // to report the overflow without expanding a huge array.
    for (uint32_t k = 0; k < length && samplers->size() <= 32; ++k)
        addSamplers(info, variable, inst->operands[0], name + "[" + std::to_string(k) + "]", offset + k * stride,
            element + static_cast<int>(k * perElement), samplers);
    return true;
}
