// Bool varyings become float ones on the front end's module, where the
// variables, their loads and their stores are known whatever the source
// spelled (a member with or without a semantic, a parameter, a struct).
#include "platform/cg/CgBoolVaryings.h"

#include "platform/cg/SpirvModule.h"

#include <glslang/SPIRV/spirv.hpp>

#include <cstring>
#include <map>
#include <set>

namespace {

// Type and constant ids of the module, found or made on demand. New
// declarations gather in `added` and go before the first function, with the
// rewritten variables after them, so every id is declared before its use.
class Declarations {
public:
    // Indexes the 32-bit float type and the vector and pointer types the module already has, so
    // that later requests reuse them. SPIR-V forbids declaring the same non-aggregate type twice,
    // so adding a second one blindly would make the module invalid.
    explicit Declarations(SpirvModule* module) : module_(module)
    {
        for (const SpirvInstruction& inst : module->instructions()) {
            if (inst.opcode == spv::OpTypeFloat && inst.operands.size() == 1 && inst.operands[0] == 32)
                float_ = inst.result;
            else if (inst.opcode == spv::OpTypeVector && inst.operands.size() == 2)
                vectors_[{inst.operands[0], inst.operands[1]}] = inst.result;
            else if (inst.opcode == spv::OpTypePointer && inst.operands.size() == 2)
                pointers_[{inst.operands[0], inst.operands[1]}] = inst.result;
        }
    }

    uint32_t floatType(uint32_t components)
    {
        // Zero can stand for "not there yet" because it is never a valid SPIR-V id.
        if (!float_)
            float_ = add(spv::OpTypeFloat, 0, {32});
        // A vector type needs at least two components, so a count of one gets the scalar itself.
        if (components <= 1)
            return float_;
        auto found = vectors_.find({float_, components});
        if (found != vectors_.end())
            return found->second;
        return vectors_[{float_, components}] = add(spv::OpTypeVector, 0, {float_, components});
    }

    // `type` must already be declared, in the module or in `added_`, because the pointer
    // declaration is appended after it.
    uint32_t pointer(uint32_t storage, uint32_t type)
    {
        auto found = pointers_.find({storage, type});
        if (found != pointers_.end())
            return found->second;
        return pointers_[{storage, type}] = add(spv::OpTypePointer, 0, {storage, type});
    }

    // The float constant `value` splatted to `components`.
    uint32_t constant(float value, uint32_t components)
    {
        const uint32_t scalarType = floatType(1);
        uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        // Keyed by bit pattern, so 1.0f is looked up as 0x3f800000. Constants the module already
        // holds are not searched; unlike types, SPIR-V lets them be repeated.
        uint32_t& scalar = scalars_[bits];
        if (!scalar)
            scalar = add(spv::OpConstant, scalarType, {bits});
        if (components <= 1)
            return scalar;
        uint32_t& composite = composites_[{bits, components}];
        // floatType() runs as an argument, before add() appends anything, so a vector type made
        // here lands ahead of the composite that uses it. The scalar was appended above for the
        // same reason.
        if (!composite)
            composite = add(spv::OpConstantComposite, floatType(components),
                std::vector<uint32_t>(components, scalar));
        return composite;
    }

    std::vector<SpirvInstruction>& added() { return added_; }

private:
    uint32_t add(uint32_t opcode, uint32_t type, std::vector<uint32_t> operands)
    {
        SpirvInstruction inst;
        inst.opcode = opcode;
        inst.type = type;
        // Drawn from the same module as the ids lower() takes for its loads and selects, so the
        // two sets cannot collide.
        inst.result = module_->newId();
        inst.operands = std::move(operands);
        added_.push_back(inst);
        return inst.result;
    }

    SpirvModule* module_;
    uint32_t float_ = 0;
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> vectors_;  // (component type, count)
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> pointers_; // (storage, pointee)
    std::map<uint32_t, uint32_t> scalars_;
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> composites_;
    std::vector<SpirvInstruction> added_;
};

} // namespace

// Works in two passes: the first retypes the interface variables and takes them out of the list,
// the second rewrites the access chains, loads and stores that reach them. `spirv` is assigned
// only at the very end, so each early return leaves the caller's words untouched.
void CgBoolVaryings::lower(std::vector<unsigned int>* spirv)
{
    SpirvModule module;
    std::string error;
    if (!module.parse(*spirv, &error))
        return;
    std::vector<SpirvInstruction>& all = module.instructions();

    // Bool types by id, with their component counts.
    std::map<uint32_t, uint32_t> boolComponents;
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> pointees; // pointer type -> (storage, pointee)
    std::set<uint32_t> builtIns;
    // One pass is enough, since SPIR-V declares a type before its use: bool is known by the time a
    // bool vector names it.
    for (const SpirvInstruction& inst : all) {
        if (inst.opcode == spv::OpTypeBool)
            boolComponents[inst.result] = 1;
        else if (inst.opcode == spv::OpTypeVector && inst.operands.size() == 2
            && boolComponents.count(inst.operands[0]))
            boolComponents[inst.result] = inst.operands[1];
        else if (inst.opcode == spv::OpTypePointer && inst.operands.size() == 2)
            pointees[inst.result] = {inst.operands[0], inst.operands[1]};
        else if (inst.opcode == spv::OpDecorate && inst.operands.size() >= 2
            && inst.operands[1] == spv::DecorationBuiltIn)
            builtIns.insert(inst.operands[0]);
    }

    // The bool interface variables and the pointers derived from them:
    // id -> component count of what the pointer points at.
    Declarations declarations(&module);
    // Starts with the variables and grows during the second pass, when access chains into them are
    // added.
    std::map<uint32_t, uint32_t> lowered;
    std::vector<SpirvInstruction> movedVariables;
    std::vector<SpirvInstruction> kept;
    kept.reserve(all.size());
    for (SpirvInstruction& inst : all) {
        if (inst.opcode == spv::OpVariable && !inst.operands.empty()
            && (inst.operands[0] == spv::StorageClassInput || inst.operands[0] == spv::StorageClassOutput)
            && !builtIns.count(inst.result)) {
            const auto pointee = pointees.find(inst.type);
            const auto components =
                pointee == pointees.end() ? boolComponents.end() : boolComponents.find(pointee->second.second);
            if (components != boolComponents.end()) {
                // Only the type changes. The variable keeps its id, so decorations, names and the
                // entry point's interface list still refer to it.
                inst.type = declarations.pointer(inst.operands[0], declarations.floatType(components->second));
                lowered[inst.result] = components->second;
                movedVariables.push_back(inst);
                continue;
            }
        }
        kept.push_back(inst);
    }
    if (lowered.empty())
        return;

    std::vector<SpirvInstruction> rewritten;
    rewritten.reserve(kept.size() + 8);
    // Types and constants are made while the bodies are rewritten below;
    // they go where the first function starts.
    size_t firstFunction = kept.size();
    for (SpirvInstruction& inst : kept) {
        // kept.size() means "no function seen yet". The index counts in `rewritten`, and stays
        // right because later instructions are only appended.
        if (inst.opcode == spv::OpFunction && firstFunction == kept.size())
            firstFunction = rewritten.size();
        if ((inst.opcode == spv::OpAccessChain || inst.opcode == spv::OpInBoundsAccessChain)
            && !inst.operands.empty() && lowered.count(inst.operands[0])) {
            // Only a component of a bool vector can be reached from one.
            const uint32_t storage = pointees.count(inst.type) ? pointees[inst.type].first
                                                               : static_cast<uint32_t>(spv::StorageClassInput);
            inst.type = declarations.pointer(storage, declarations.floatType(1));
            // Recording the chain lets the load and store branches below treat it like a scalar
            // variable. Writing .y of a bool3 output thus becomes a store of one float through a
            // float pointer.
            lowered[inst.result] = 1;
        } else if (inst.opcode == spv::OpLoad && !inst.operands.empty() && lowered.count(inst.operands[0])) {
            const uint32_t components = lowered[inst.operands[0]];
            const uint32_t boolType = inst.type;
            const uint32_t value = inst.result;
            inst.type = declarations.floatType(components);
            // The load moves to a fresh id and the comparison takes over the old one, so later
            // uses of the bool need no change. If %20 loaded a bool, %50 now loads the float and
            // %20 becomes "%50 != 0.0".
            inst.result = module.newId();
            rewritten.push_back(inst);
            SpirvInstruction test;
            // The unordered comparison makes NaN read as true; 0.5 is true as well, while both 0.0
            // and -0.0 are false.
            test.opcode = spv::OpFUnordNotEqual;
            test.type = boolType;
            test.result = value;
            test.operands = {inst.result, declarations.constant(0.0f, components)};
            rewritten.push_back(test);
            continue;
        } else if (inst.opcode == spv::OpStore && inst.operands.size() >= 2 && lowered.count(inst.operands[0])) {
            const uint32_t components = lowered[inst.operands[0]];
            SpirvInstruction select;
            select.opcode = spv::OpSelect;
            select.type = declarations.floatType(components);
            select.result = module.newId();
            // OpSelect chooses per component when its condition is a vector, so the constants must
            // have the same width: (true, false, true) is stored as (1, 0, 1).
            select.operands = {inst.operands[1], declarations.constant(1.0f, components),
                declarations.constant(0.0f, components)};
            rewritten.push_back(select);
            // The store itself is appended below, after the select, so its new operand is defined
            // before it.
            inst.operands[1] = select.result;
        }
        rewritten.push_back(inst);
    }
    if (firstFunction == kept.size())
        return;
    // Splicing has to wait until the bodies are done, because the rewriting above still adds types
    // and constants. The moved variables follow those declarations, since their pointer types may
    // be among them.
    std::vector<SpirvInstruction> result(rewritten.begin(), rewritten.begin() + firstFunction);
    result.insert(result.end(), declarations.added().begin(), declarations.added().end());
    result.insert(result.end(), movedVariables.begin(), movedVariables.end());
    result.insert(result.end(), rewritten.begin() + firstFunction, rewritten.end());
    // `all` refers to the module's own list, so the swap is what makes serialize() write the new
    // instructions.
    all.swap(result);
    *spirv = module.serialize();
}
