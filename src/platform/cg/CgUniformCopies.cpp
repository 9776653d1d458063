// Local copies of uniform arrays found on the flattened module: a Function
// variable whose only stores put element k of one load of a uniform array
// into its element k, every element once (or the whole load at once), before
// any read.
#include "platform/cg/CgUniformCopies.h"

#include "platform/cg/SpirvModule.h"

#include <glslang/SPIRV/spirv.hpp>

#include <map>
#include <set>

namespace {

struct Copy {
    uint32_t load = 0;          // the load of the uniform array the stores take from
    std::set<uint32_t> stored;  // element indices stored
    bool whole = false;         // stored as one value
    bool refused = false;
    size_t lastStore = 0;       // instruction position of the last store
    std::vector<size_t> reads;  // positions of the access chains read through
};

} // namespace

bool CgUniformCopies::redirect(std::vector<unsigned int>* spirv)
{
    SpirvModule module;
    std::string error;
    if (!module.parse(*spirv, &error))
        return false;
    std::vector<SpirvInstruction>& all = module.instructions();

    std::map<uint32_t, const SpirvInstruction*> defs;
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> pointees; // pointer type -> (storage, pointee)
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> pointers;
    std::map<uint32_t, uint32_t> constants; // 32-bit integer constants
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> arrays; // array type -> (element, length id)
    std::map<uint32_t, uint32_t> storageOf; // pointer id -> storage class
    for (const SpirvInstruction& inst : all) {
        if (inst.result)
            defs[inst.result] = &inst;
        if (inst.opcode == spv::OpTypePointer && inst.operands.size() == 2) {
            pointees[inst.result] = {inst.operands[0], inst.operands[1]};
            pointers[{inst.operands[0], inst.operands[1]}] = inst.result;
        } else if (inst.opcode == spv::OpConstant && inst.operands.size() == 1)
            constants[inst.result] = inst.operands[0];
        else if (inst.opcode == spv::OpTypeArray && inst.operands.size() == 2)
            arrays[inst.result] = {inst.operands[0], inst.operands[1]};
        if (inst.type && pointees.count(inst.type))
            storageOf[inst.result] = pointees[inst.type].first;
    }

    // The candidates: Function variables of array type.
    std::map<uint32_t, Copy> copies;
    for (const SpirvInstruction& inst : all)
        if (inst.opcode == spv::OpVariable && !inst.operands.empty() && inst.operands[0] == spv::StorageClassFunction
            && pointees.count(inst.type) && arrays.count(pointees[inst.type].second))
            copies[inst.result];
    if (copies.empty())
        return false;

    // Which copy each access chain reaches (one level only: a chain off a
    // chain of a copy is refused).
    std::map<uint32_t, uint32_t> chainOf;
    bool inFunction = false;
    for (size_t pos = 0; pos < all.size(); ++pos) {
        const SpirvInstruction& inst = all[pos];
        // Names, decorations and line numbers are no uses.
        inFunction = inFunction || inst.opcode == spv::OpFunction;
        if (!inFunction || inst.opcode == spv::OpLine)
            continue;
        for (size_t i = 0; i < inst.operands.size(); ++i) {
            const uint32_t id = inst.operands[i];
            const bool isCopy = copies.count(id) != 0;
            const bool isChain = chainOf.count(id) != 0;
            if (!isCopy && !isChain)
                continue;
            Copy& copy = copies[isCopy ? id : chainOf[id]];
            const bool chain = inst.opcode == spv::OpAccessChain || inst.opcode == spv::OpInBoundsAccessChain;
            if (isCopy && chain && i == 0) {
                chainOf[inst.result] = id;
                copy.reads.push_back(pos); // a store through it takes it back below
                continue;
            }
            if (inst.opcode == spv::OpLoad && i == 0) {
                if (copy.lastStore > pos)
                    copy.refused = true;
                continue;
            }
            if (inst.opcode == spv::OpStore && i == 0) {
                // The value: element k of one uniform load, at element k.
                const SpirvInstruction* value = defs.count(inst.operands[1]) ? defs[inst.operands[1]] : nullptr;
                const SpirvInstruction* load = nullptr;
                if (isCopy && value && value->opcode == spv::OpLoad) {
                    load = value;
                    copy.whole = true;
                } else if (isChain && value && value->opcode == spv::OpCompositeExtract && value->operands.size() == 2
                    && defs.count(value->operands[0]) && defs[value->operands[0]]->opcode == spv::OpLoad) {
                    const SpirvInstruction* chainInst = defs[id];
                    const auto index = chainInst->operands.size() == 2 ? constants.find(chainInst->operands[1])
                                                                       : constants.end();
                    if (index == constants.end() || index->second != value->operands[1]
                        || !copy.stored.insert(index->second).second)
                        copy.refused = true;
                    load = defs[value->operands[0]];
                    // Stored through, so no read of the copy.
                    for (auto r = copy.reads.begin(); r != copy.reads.end(); ++r)
                        if (all[*r].result == id) {
                            copy.reads.erase(r);
                            break;
                        }
                }
                if (!load || load->operands.empty() || storageOf[load->operands[0]] != spv::StorageClassUniform
                    || (copy.load && copy.load != load->result))
                    copy.refused = true;
                else
                    copy.load = load->result;
                copy.lastStore = pos;
                continue;
            }
            // Any other use (a call, a copy of the pointer): not a plain copy.
            copy.refused = true;
        }
    }

    bool changed = false;
    std::vector<SpirvInstruction> newTypes;
    for (auto& entry : copies) {
        Copy& copy = entry.second;
        if (copy.refused || !copy.load || copy.reads.empty())
            continue;
        const SpirvInstruction* variable = defs[entry.first];
        const uint32_t localArray = pointees[variable->type].second;
        const SpirvInstruction* load = defs[copy.load];
        const uint32_t uniformArray = load->type;
        if (!arrays.count(uniformArray) || arrays[uniformArray].first != arrays[localArray].first)
            continue;
        const auto length = constants.find(arrays[localArray].second);
        if (!copy.whole && (length == constants.end() || copy.stored.size() != length->second))
            continue;
        bool readsAfterStores = true;
        for (size_t r : copy.reads)
            readsAfterStores = readsAfterStores && r > copy.lastStore;
        if (!readsAfterStores)
            continue;
        // The uniform's own chain: its variable and the indices that reach
        // the array (a member of the uniform block).
        uint32_t base = load->operands[0];
        std::vector<uint32_t> prefix;
        const SpirvInstruction* pointer = defs.count(base) ? defs[base] : nullptr;
        if (pointer && (pointer->opcode == spv::OpAccessChain || pointer->opcode == spv::OpInBoundsAccessChain)) {
            base = pointer->operands[0];
            prefix.assign(pointer->operands.begin() + 1, pointer->operands.end());
        }
        for (size_t r : copy.reads) {
            SpirvInstruction& chain = all[r];
            const uint32_t pointee = pointees[chain.type].second;
            auto found = pointers.find({spv::StorageClassUniform, pointee});
            uint32_t type = 0;
            if (found != pointers.end())
                type = found->second;
            else {
                SpirvInstruction declaration;
                declaration.opcode = spv::OpTypePointer;
                declaration.result = module.newId();
                declaration.operands = {spv::StorageClassUniform, pointee};
                newTypes.push_back(declaration);
                type = pointers[{spv::StorageClassUniform, pointee}] = declaration.result;
            }
            std::vector<uint32_t> operands = {base};
            operands.insert(operands.end(), prefix.begin(), prefix.end());
            operands.insert(operands.end(), chain.operands.begin() + 1, chain.operands.end());
            chain.opcode = spv::OpAccessChain;
            chain.type = type;
            chain.operands = operands;
        }
        changed = true;
    }
    if (!changed)
        return false;
    if (!newTypes.empty()) {
        for (size_t pos = 0; pos < all.size(); ++pos)
            if (all[pos].opcode == spv::OpFunction) {
                all.insert(all.begin() + pos, newTypes.begin(), newTypes.end());
                break;
            }
    }
    *spirv = module.serialize();
    return true;
}
