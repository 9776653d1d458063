// Samplers of the compare overloads, from the front end's module (calls not
// yet inlined).
#include "platform/cg/CgShadowLookups.h"

#include "platform/cg/CgLibrary.h"

#include "platform/cg/SpirvModule.h"
#include "platform/cg/SpirvReflection.h"

#include <glslang/SPIRV/spirv.hpp>

#include <map>

namespace {

struct Call {
    const SpirvInstruction* inst;
    int line;
};

// The sampler variables that reach argument 0 of the functions in `roots`,
// each with the line of the call that passes the variable itself; the
// lines of the calls that pass something else (an element of a sampler
// array) go to `untraced`.
std::map<uint32_t, int> samplersReaching(const std::vector<uint32_t>& roots, const SpirvReflection& info,
    const std::vector<Call>& calls, const std::map<uint32_t, std::pair<uint32_t, size_t>>& parameterOf,
    const std::map<uint32_t, uint32_t>& storedInto, std::vector<int>* untraced = nullptr)
{
    // An argument reaches a call as a copy in a function variable, stored
    // from a load of the sampler's variable or of a parameter.
    auto originOf = [&](uint32_t id) {
        for (int steps = 0; steps < 8; ++steps) {
            const SpirvInstruction* def = info.definition(id);
            if (!def || def->opcode != spv::OpVariable || def->operands.empty()
                || def->operands[0] != spv::StorageClassFunction)
                return id;
            const auto stored = storedInto.find(id);
            const SpirvInstruction* value = stored == storedInto.end() ? nullptr : info.definition(stored->second);
            if (!value || value->opcode != spv::OpLoad || value->operands.empty())
                return id;
            id = value->operands[0];
        }
        return id;
    };
    std::map<uint32_t, int> found;
    std::vector<std::pair<uint32_t, size_t>> pending;
    std::set<std::pair<uint32_t, size_t>> seen;
    for (uint32_t root : roots)
        pending.push_back({root, 0});
    while (!pending.empty()) {
        const std::pair<uint32_t, size_t> target = pending.back();
        pending.pop_back();
        if (!seen.insert(target).second)
            continue;
        for (const Call& call : calls) {
            const SpirvInstruction& inst = *call.inst;
            // Operands: the function, then the arguments.
            if (inst.operands.empty() || inst.operands[0] != target.first || inst.operands.size() <= target.second + 1)
                continue;
            const uint32_t argument = originOf(inst.operands[target.second + 1]);
            const auto passed = parameterOf.find(argument);
            if (passed != parameterOf.end()) {
                pending.push_back(passed->second);
                continue;
            }
            const SpirvInstruction* def = info.definition(argument);
            if (def && def->opcode == spv::OpVariable && !def->operands.empty()
                && def->operands[0] == spv::StorageClassUniformConstant)
                found.emplace(argument, call.line);
            else if (untraced)
                untraced->push_back(call.line);
        }
    }
    return found;
}

} // namespace

bool CgShadowLookups::find(const std::vector<unsigned int>& spirv, std::set<std::string>* names, std::string* error,
    const std::set<std::string>& rectSamplers)
{
    SpirvModule module;
    std::string parseError;
    if (!names || !module.parse(spirv, &parseError))
        return true;
    const SpirvReflection info(module);
    std::map<uint32_t, std::pair<uint32_t, size_t>> parameterOf; // parameter -> (function, position)
    std::map<uint32_t, size_t> parameterCount;
    std::vector<Call> calls;
    std::map<uint32_t, uint32_t> storedInto; // function variable -> the value stored into it
    std::map<uint32_t, std::vector<uint32_t>> callees; // function -> the functions it calls
    uint32_t current = 0;
    int line = 0;
    for (const SpirvInstruction& inst : module.instructions()) {
        if (inst.opcode == spv::OpFunction) {
            current = inst.result;
            parameterCount[current];
            line = 0;
        } else if (inst.opcode == spv::OpLine && inst.operands.size() >= 2) {
            line = static_cast<int>(inst.operands[1]);
        } else if (inst.opcode == spv::OpNoLine) {
            line = 0;
        } else if (inst.opcode == spv::OpFunctionParameter) {
            parameterOf[inst.result] = {current, parameterCount[current]++};
        } else if (inst.opcode == spv::OpFunctionCall && !inst.operands.empty()) {
            calls.push_back({&inst, line});
            callees[current].push_back(inst.operands[0]);
        } else if (inst.opcode == spv::OpStore && inst.operands.size() >= 2) {
            storedInto.emplace(inst.operands[0], inst.operands[1]);
        }
    }
    // The compare functions, and the library's lookups that call none of
    // them: plain lookups.
    const std::string compare1D = std::string(CgLibrary::kCompare1D) + "(";
    const std::string compare2D = std::string(CgLibrary::kCompare2D) + "(";
    const std::string wrapper = CgLibrary::frontEndName("");
    std::vector<uint32_t> compare;
    std::vector<uint32_t> plain;
    for (const auto& function : parameterCount) {
        const std::string name = info.name(function.first);
        if (name.compare(0, compare1D.size(), compare1D) == 0 || name.compare(0, compare2D.size(), compare2D) == 0)
            compare.push_back(function.first);
    }
    if (compare.empty())
        return true;
    for (const auto& function : parameterCount) {
        const std::string name = info.name(function.first);
        if (name.compare(0, wrapper.size(), wrapper) != 0)
            continue;
        bool callsCompare = false;
        for (uint32_t callee : callees[function.first])
            for (uint32_t c : compare)
                callsCompare = callsCompare || callee == c;
        if (!callsCompare)
            plain.push_back(function.first);
    }
    std::vector<int> untraced;
    const std::map<uint32_t, int> compared = samplersReaching(compare, info, calls, parameterOf, storedInto, &untraced);
    if (!untraced.empty()) {
        // The unit that compares is chosen by the sampler's name; an element
        // of an array has none of its own.
        *error = (untraced.front() > 0 ? "(" + std::to_string(untraced.front()) + ") : " : std::string())
            + "error: a compare lookup (the shadow-map forms of tex1D, tex2D and texRECT) takes a sampler of its "
              "own, not an element of a sampler array";
        return false;
    }
    const std::map<uint32_t, int> looked = samplersReaching(plain, info, calls, parameterOf, storedInto);
    for (const auto& sampler : compared) {
        std::string name = info.name(sampler.first);
        const size_t dot = name.rfind('.');
        name = dot == std::string::npos ? name : name.substr(dot + 1);
        const auto both = looked.find(sampler.first);
        if (both != looked.end()) {
            // The sampler's type as declared: the front end sees a
            // samplerRECT as a sampler2D.
            const SpirvInstruction* variable = info.definition(sampler.first);
            const uint32_t type = variable ? info.pointee(variable->type) : 0;
            const SpirvInstruction* sampled = info.definition(type);
            const SpirvInstruction* image = sampled && !sampled->operands.empty() ? info.definition(sampled->operands[0]) : nullptr;
            const bool oneDimension = image && image->operands.size() > 1 && image->operands[1] == spv::Dim1D;
            const bool rect = rectSamplers.count(name) != 0;
            const std::string kind = oneDimension ? "sampler1D" : rect ? "samplerRECT" : "sampler2D";
            const std::string forms = oneDimension ? "tex1D(sampler, float2(s, r))"
                : rect ? "texRECT(sampler, float3(s, t, r)) or texRECTproj(sampler, float4(s, t, r, q))"
                       : "tex2D(sampler, float3(s, t, r)) or tex2Dproj(sampler, float4(s, t, r, q))";
            *error = (both->second > 0 ? "(" + std::to_string(both->second) + ") : " : std::string())
                + "error: the " + kind + " '" + name + "' is looked up without a compare value here and with one ("
                + forms + ") on line " + std::to_string(sampler.second)
                + "; its texture unit compares in every lookup or in none";
            return false;
        }
        names->insert(name);
    }
    return true;
}
