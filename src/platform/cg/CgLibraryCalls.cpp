// Calls of the library's preamble functions, read from the front end's
// module (calls not yet inlined).
#include "platform/cg/CgLibraryCalls.h"

#include "platform/cg/CgLibrary.h"
#include "platform/cg/SpirvReflection.h"

#include <glslang/SPIRV/spirv.hpp>

#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

namespace {

struct Functions {
    std::map<uint32_t, std::string> names;               // function -> its front-end name
    std::map<uint32_t, std::set<uint32_t>> callees;      // function -> the functions it calls
};

Functions readFunctions(const SpirvModule& module)
{
    const SpirvReflection info(module);
    Functions out;
    uint32_t current = 0;
    for (const SpirvInstruction& inst : module.instructions()) {
        if (inst.opcode == spv::OpFunction) {
            current = inst.result;
            out.names[current] = info.name(current);
        } else if (inst.opcode == spv::OpFunctionCall && !inst.operands.empty() && current) {
            out.callees[current].insert(inst.operands[0]);
        }
    }
    return out;
}

} // namespace

bool CgLibraryCalls::refuseForms(const std::vector<unsigned int>& spirv, std::string* error)
{
    SpirvModule module;
    std::string parseError;
    if (!module.parse(spirv, &parseError))
        return true;
    const Functions functions = readFunctions(module);
    const std::string marker = CgLibrary::kRefusedMarker;
    // The preamble function of a refused form calls the marker of its row.
    std::map<uint32_t, size_t> refusedRow; // preamble function -> row
    for (const auto& caller : functions.callees)
        for (uint32_t callee : caller.second) {
            const auto name = functions.names.find(callee);
            if (name != functions.names.end() && name->second.compare(0, marker.size(), marker) == 0)
                refusedRow[caller.first] = std::strtoul(name->second.c_str() + marker.size(), nullptr, 10);
        }
    if (refusedRow.empty())
        return true;
    const std::vector<CgLibraryRow>& rows = CgLibrary::rows();
    uint32_t current = 0;
    bool own = false;
    int line = 0;
    for (const SpirvInstruction& inst : module.instructions()) {
        if (inst.opcode == spv::OpFunction) {
            current = inst.result;
            const auto name = functions.names.find(current);
            own = name == functions.names.end() || !CgLibrary::isLibraryFunction(name->second);
            line = 0;
        } else if (inst.opcode == spv::OpLine && inst.operands.size() >= 2) {
            line = static_cast<int>(inst.operands[1]);
        } else if (inst.opcode == spv::OpNoLine) {
            line = 0;
        } else if (inst.opcode == spv::OpFunctionCall && own && !inst.operands.empty()) {
            const auto refused = refusedRow.find(inst.operands[0]);
            if (refused == refusedRow.end() || refused->second >= rows.size())
                continue;
            const CgLibraryRow& row = rows[refused->second];
            *error = (line > 0 ? "(" + std::to_string(line) + ") : " : std::string()) + "error: " + row.signature()
                + " is not supported by the profile: " + row.note;
            return false;
        }
    }
    return true;
}

int CgLibraryCalls::firstLineOf(const SpirvModule& module, uint32_t opcode)
{
    const Functions functions = readFunctions(module);
    // The library functions that hold the instruction, directly or through
    // the library functions they call.
    std::set<uint32_t> holding;
    uint32_t current = 0;
    for (const SpirvInstruction& inst : module.instructions()) {
        if (inst.opcode == spv::OpFunction)
            current = inst.result;
        else if (inst.opcode == opcode && current)
            holding.insert(current);
    }
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& caller : functions.callees)
            for (uint32_t callee : caller.second)
                if (holding.count(callee) && holding.insert(caller.first).second)
                    grew = true;
    }
    auto isLibrary = [&](uint32_t function) {
        const auto name = functions.names.find(function);
        return name != functions.names.end() && CgLibrary::isLibraryFunction(name->second);
    };
    int line = 0;
    bool own = false;
    for (const SpirvInstruction& inst : module.instructions()) {
        if (inst.opcode == spv::OpFunction) {
            own = !isLibrary(inst.result);
            line = 0;
        } else if (inst.opcode == spv::OpLine && inst.operands.size() >= 2) {
            line = static_cast<int>(inst.operands[1]);
        } else if (inst.opcode == spv::OpNoLine) {
            line = 0;
        } else if (own && line > 0
            && (inst.opcode == opcode
                || (inst.opcode == spv::OpFunctionCall && !inst.operands.empty() && isLibrary(inst.operands[0])
                    && holding.count(inst.operands[0])))) {
            return line;
        }
    }
    return 0;
}
