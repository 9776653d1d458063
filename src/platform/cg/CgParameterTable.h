// The leaf parameters of a compiled program, in declaration order: every
// scalar, vector and matrix of the uniform block (struct members and array
// elements named as Cg names them, "In.lights.color[2]"), then the samplers,
// then the varying inputs and outputs.
#pragma once

#include "platform/cg/CgThinMatrices.h"
#include "platform/cg/CgTypes.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

class SpirvModule;
struct SpirvInstruction;

struct CgParameter {
    std::string name;
    CgParameterType type = CG_TYPE_UNKNOWN;
    CgVariability variability = CG_VARIABILITY_UNIFORM;
    CgDirection direction = CG_DIRECTION_IN;
    bool referenced = false;
    CgResource resource = CG_RESOURCE_UNDEFINED;
    int resourceIndex = -1;  // first program.local register, texture unit or semantic index
    int registerCount = 0;   // program.local registers it spans (a matrix has one a row)
    // Byte offset in the uniform block the front end laid out (HLSL packing);
    // the back end does not use it as a register number. -1 for non-buffer
    // parameters.
    int bufferOffset = -1;
    int bufferSize = 0;      // bytes it covers in that block
    std::string semantic;    // varyings: the semantic as written
    // Varyings: elements of an array (1 for a single value), and whether the
    // front end made it a built-in (the position).
    int elementCount = 1;
    bool builtIn = false;
    // Samplers declared sampler2DShadow: lookups compare in the texture unit.
    bool shadow = false;
    // A matrix of one column and several rows, a vector to the module:
    // element k is in x of register k.
    bool column = false;
    // The compiler's own bookkeeping: the SPIR-V variable holding it.
    uint32_t variable = 0;
};

class SpirvReflection;

class CgParameterTable {
public:
    // Reads the uniform block and the samplers of `module` (the front end's
    // output, before optimisation, so that unreferenced parameters are listed
    // too). `textureUnits` holds the source's TEXUNITn bindings,
    // `shadowSamplers` the declarator names of its shadow samplers,
    // `thinMatrices` the matrices of one row or one column the module holds
    // as vectors: listed as the matrices they are, a register a row;
    // `rectSamplers` the declarator names of its samplerRECTs, which the
    // front end saw as 2D samplers.
    bool build(const SpirvModule& module, const std::map<std::string, int>& textureUnits, std::string* error,
        const std::set<std::string>& shadowSamplers = std::set<std::string>(),
        const CgThinMatrices::Shapes& thinMatrices = CgThinMatrices::Shapes(),
        const std::set<std::string>& rectSamplers = std::set<std::string>());

    // After a build refused for passing kMaxRegisters or the 32 texture
    // units: the name of the uniform (a global, a uniform parameter of the
    // entry or a uniform declared in a body) whose leaves passed it, empty
    // otherwise.
    const std::string& overflowingUniform() const { return overflowing_; }

    std::vector<CgParameter>& parameters() { return parameters_; }
    const std::vector<CgParameter>& parameters() const { return parameters_; }

    // The uniform leaf of `variable` that covers byte `offset`, or null.
    CgParameter* findByOffset(uint32_t variable, int offset);
    // The sampler of `variable` at byte `offset` (an element of a sampler
    // array; 0 for a single sampler), or null.
    CgParameter* findSampler(uint32_t variable, int offset);

    // Layout of uniform data. Types laid out by the front end (the uniform
    // block) carry offsets and strides; the others (uniforms glslang split
    // out of a struct that held samplers) get one register per vector, the
    // way the back end allocates them.
    static uint32_t memberOffset(const SpirvReflection& info, uint32_t structType, uint32_t member);
    static uint32_t arrayStride(const SpirvReflection& info, uint32_t arrayType);
    static uint32_t sizeOf(const SpirvReflection& info, uint32_t type);

    // The parameter registers a program may list: no ARB program holds
    // more (Mesa offers 2048 local parameters), and a source asking for
    // millions would otherwise list a leaf for each of them.
    static constexpr uint32_t kMaxRegisters = 4096;

private:
    struct SamplerSlot {
        const SpirvInstruction* variable;
        uint32_t type;
        std::string name;
        uint32_t offset;
        int element; // in the whole array, for the units that follow a TEXUNITn
    };
    static bool addSamplers(const SpirvReflection& info, const SpirvInstruction* variable, uint32_t type,
        const std::string& name, uint32_t offset, int element, std::vector<SamplerSlot>* samplers);
    // False when the leaves would pass kMaxRegisters.
    bool addLeaves(const SpirvReflection& info, uint32_t variable, uint32_t type, const std::string& name, uint32_t offset);
    // The shape `name` (a leaf's path) was declared with when it is a matrix
    // of one row or one column; rows 0 otherwise.
    CgThinMatrices::Shape thinShape(const std::string& name) const;

    std::vector<CgParameter> parameters_;
    uint32_t registers_ = 0;
    std::string overflowing_;
    CgThinMatrices::Shapes thinMatrices_;
};
