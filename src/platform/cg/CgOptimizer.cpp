// The optimiser pass lists and the loop-control rewrite that lets every loop
// unroll, around the predication pass.
#include "platform/cg/CgOptimizer.h"

#include "platform/cg/CgBoolVaryings.h"
#include "platform/cg/CgLoopUnroller.h"
#include "platform/cg/CgPredication.h"
#include "platform/cg/CgUniformCopies.h"
#include "platform/cg/SpirvModule.h"

#include <glslang/SPIRV/GLSL.std.450.h>
#include <map>
#include <set>

#include <glslang/SPIRV/spirv.hpp>
#include <spirv-tools/libspirv.hpp>
#include <spirv-tools/optimizer.hpp>

namespace {

// Inlining and SSA, then full unrolling by our own pass (SPIRV-Tools'
// unroller takes only integer counters with an added step and has no size
// bound); the order matters: local access chains
// must be converted before the SSA rewrite or partly written vectors stay in
// memory. Every pass runs over the whole module, so the list holds only what
// changes the emitted programs: what is left of if/else the predication pass
// flattens, and stage C does the folding. The scalar replacement leaves
// aggregates of more than 100 elements whole (the bone matrices): split, they
// make the SSA rewrite many times slower, and the array copy they come from
// is propagated away instead.
const std::vector<const char*> kStageA = {"--wrap-opkill", "--merge-return", "--inline-entry-points-exhaustive",
    "--eliminate-dead-functions", "--private-to-local", "--eliminate-local-single-block",
    "--eliminate-dead-code-aggressive", "--scalar-replacement=100", "--convert-local-access-chains", "--ssa-rewrite",
    "--eliminate-dead-code-aggressive", "--ccp"};

// After unrolling.
const std::vector<const char*> kStageB = {"--eliminate-dead-branches", "--simplify-instructions", "--scalar-replacement=100", "--convert-local-access-chains",
    "--eliminate-local-single-block", "--eliminate-local-single-store", "--ssa-rewrite", "--copy-propagate-arrays",
    "--eliminate-dead-code-aggressive"};

// Clean-up after predication: the selects and predicates it made fold here.
const std::vector<const char*> kStageC = {
    "--simplify-instructions", "--redundancy-elimination", "--vector-dce", "--eliminate-dead-code-aggressive"};

// The source line in effect at the validator's position of an instruction
// (the instructions counted from 1): the last OpLine before it, 0 when none.
int lineOfInstruction(const std::vector<unsigned int>& words, size_t position)
{
    int line = 0;
    size_t index = 1;
    for (size_t pos = 5; pos < words.size() && index < position; ++index) {
        const unsigned int count = words[pos] >> 16;
        const unsigned int opcode = words[pos] & 0xffff;
        if (count == 0)
            break;
        if (opcode == spv::OpLine && count >= 4 && pos + 3 < words.size())
            line = static_cast<int>(words[pos + 2]);
        else if (opcode == spv::OpNoLine || opcode == spv::OpFunctionEnd)
            line = 0;
        pos += count;
    }
    return line;
}

// What the stage cannot do, with the line it is written on: the validator
// would name only the entry point.
bool refuseStageMismatches(const std::vector<unsigned int>& words, std::string* listing)
{
    bool vertex = false;
    for (size_t pos = 5; pos < words.size();) {
        const unsigned int count = words[pos] >> 16;
        const unsigned int opcode = words[pos] & 0xffff;
        if (count == 0)
            return true;
        if (opcode == spv::OpEntryPoint && count >= 2 && pos + 1 < words.size())
            vertex = words[pos + 1] == spv::ExecutionModelVertex;
        pos += count;
    }
    if (!vertex)
        return true;
    size_t index = 1;
    for (size_t pos = 5; pos < words.size(); ++index) {
        const unsigned int count = words[pos] >> 16;
        const unsigned int opcode = words[pos] & 0xffff;
        if (count == 0)
            break;
        const char* what = nullptr;
        if (opcode == spv::OpKill)
            what = "discard is not supported by a vertex profile";
        else if (opcode >= spv::OpDPdx && opcode <= spv::OpFwidthCoarse)
            what = "derivatives (ddx, ddy, fwidth) are not supported by a vertex profile";
        if (what) {
            const int line = lineOfInstruction(words, index);
            *listing += (line > 0 ? "(" + std::to_string(line) + ") : " : std::string()) + "error: " + what + "\n";
            return false;
        }
        pos += count;
    }
    return true;
}

// A loop that nothing branches out of (`for (;;)` with no break) never
// ends; the passes would drop everything after it and the program would
// write zeros. One that can return from inside is left to the unroller,
// which refuses what it cannot count.
bool refuseEndlessLoops(const std::vector<unsigned int>& spirv, std::string* listing)
{
    SpirvModule module;
    std::string error;
    if (!module.parse(spirv, &error))
        return true;
    const std::vector<SpirvInstruction>& all = module.instructions();
    std::set<uint32_t> targets;
    for (const SpirvInstruction& inst : all) {
        if (inst.opcode == spv::OpBranch && !inst.operands.empty())
            targets.insert(inst.operands[0]);
        else if (inst.opcode == spv::OpBranchConditional && inst.operands.size() >= 3)
            targets.insert({inst.operands[1], inst.operands[2]});
        else if (inst.opcode == spv::OpSwitch)
            for (size_t k = 1; k < inst.operands.size(); k += 2)
                targets.insert(inst.operands[k]);
    }
    int line = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        const SpirvInstruction& inst = all[i];
        if (inst.opcode == spv::OpLine && inst.operands.size() >= 2)
            line = static_cast<int>(inst.operands[1]);
        else if (inst.opcode == spv::OpNoLine || inst.opcode == spv::OpFunctionEnd)
            line = 0;
        if (inst.opcode != spv::OpLoopMerge || inst.operands.empty() || targets.count(inst.operands[0]))
            continue;
        bool leaves = false;
        for (size_t j = i + 1; j < all.size() && !leaves; ++j) {
            const uint32_t op = all[j].opcode;
            if ((op == spv::OpLabel && all[j].result == inst.operands[0]) || op == spv::OpFunctionEnd)
                break;
            leaves = op == spv::OpReturn || op == spv::OpReturnValue || op == spv::OpKill;
        }
        if (leaves)
            continue;
        *listing += (line > 0 ? "(" + std::to_string(line) + ") : " : std::string())
            + "error: the loop never ends (it has no condition that stops it and no break)\n";
        return false;
    }
    return true;
}

// glslang can emit a module that breaks SPIR-V's rules for a construct it
// does not support (it logs "missing functionality" and goes on); the
// optimiser's passes assume a valid module and may crash on one. So every
// module is validated first, and an invalid one is a compile error at the
// line it came from.
bool validate(const std::vector<unsigned int>& spirv, std::string* listing)
{
    if (!refuseStageMismatches(spirv, listing) || !refuseEndlessLoops(spirv, listing))
        return false;
    spvtools::SpirvTools tools(SPV_ENV_UNIVERSAL_1_0);
    std::string message;
    size_t offset = 0;
    tools.SetMessageConsumer([&](spv_message_level_t level, const char*, const spv_position_t& position,
                                 const char* text) {
        if (level > SPV_MSG_ERROR || !message.empty())
            return;
        message = text;
        offset = position.index;
    });
    if (tools.Validate(spirv))
        return true;
    const size_t end = message.find('\n');
    if (end != std::string::npos)
        message.resize(end);
    const int line = lineOfInstruction(spirv, offset);
    // A lookup whose coordinate is shorter than its sampler needs is a 2D
    // lookup of a cube or 3D sampler ("tex2D(cubeMap, uv)").
    const bool lookup = message.find("Coordinate to have at least") != std::string::npos;
    *listing += (line > 0 ? "(" + std::to_string(line) + ") : " : std::string())
        + (lookup ? "error: the texture lookup does not match its sampler's type (" + message + ")\n"
                  : "error: construct not supported by the compiler (" + message + ")\n");
    return false;
}

} // namespace

// Two library functions reach us in forms the back end and the validator do
// not take: modf writes its whole part through a pointer, and the HLSL
// front end gives ldexp a float exponent. Both become plain arithmetic:
// modf(x, ip) = x - trunc(x) with trunc(x) stored to ip, ldexp(x, e) =
// x * exp2(e).
void CgOptimizer::lowerLibraryCalls(std::vector<unsigned int>* spirv)
{
    SpirvModule module;
    std::string error;
    if (!module.parse(*spirv, &error))
        return;
    uint32_t glsl = 0;
    std::map<uint32_t, uint32_t> types;
    std::map<uint32_t, uint32_t> typeOpcodes;
    for (const SpirvInstruction& inst : module.instructions()) {
        if (inst.opcode == spv::OpExtInstImport && inst.stringOperand(0) == "GLSL.std.450")
            glsl = inst.result;
        if (inst.result && inst.type)
            types[inst.result] = inst.type;
        if (inst.result && inst.opcode >= spv::OpTypeVoid && inst.opcode <= spv::OpTypeForwardPointer)
            typeOpcodes[inst.result] = inst.opcode;
    }
    if (!glsl)
        return;
    // A sampler2DShadow reaches the front end as a 3D sampler, and tex2D
    // keeps only (s, t) of its coordinate: the lookup gets the whole (s, t, r)
    // back, r being the compare value.
    std::map<uint32_t, const SpirvInstruction*> definitions;
    for (const SpirvInstruction& inst : module.instructions())
        if (inst.result)
            definitions[inst.result] = &inst;
    auto componentsOf = [&](uint32_t type) -> uint32_t {
        auto it = definitions.find(type);
        if (it == definitions.end())
            return 0;
        return it->second->opcode == spv::OpTypeVector ? it->second->operands[1] : 1;
    };
    auto imageDimension = [&](uint32_t sampledImage) -> int {
        auto it = definitions.find(types.count(sampledImage) ? types[sampledImage] : 0);
        if (it == definitions.end() || it->second->opcode != spv::OpTypeSampledImage)
            return -1;
        auto image = definitions.find(it->second->operands[0]);
        return image == definitions.end() ? -1 : static_cast<int>(image->second->operands[1]);
    };
    std::map<uint32_t, uint32_t> wholeCoordinates; // truncated coordinate -> the vector it came from
    for (const SpirvInstruction& inst : module.instructions()) {
        if (inst.opcode != spv::OpImageSampleImplicitLod || inst.operands.size() < 2
            || imageDimension(inst.operands[0]) != spv::Dim3D)
            continue;
        auto coordinate = definitions.find(inst.operands[1]);
        if (coordinate == definitions.end() || coordinate->second->opcode != spv::OpCompositeConstruct
            || coordinate->second->operands.size() != 2)
            continue;
        const SpirvInstruction* parts[2] = {nullptr, nullptr};
        for (int k = 0; k < 2; ++k) {
            auto part = definitions.find(coordinate->second->operands[k]);
            if (part != definitions.end() && part->second->opcode == spv::OpCompositeExtract
                && part->second->operands.size() == 2 && part->second->operands[1] == static_cast<uint32_t>(k))
                parts[k] = part->second;
        }
        if (parts[0] && parts[1] && parts[0]->operands[0] == parts[1]->operands[0]) {
            uint32_t source = parts[0]->operands[0];
            if (componentsOf(types.count(source) ? types[source] : 0) == 3)
                wholeCoordinates[inst.operands[1]] = source;
        }
    }
    std::vector<SpirvInstruction> rebuilt;
    bool changed = false;
    for (const SpirvInstruction& original : module.instructions()) {
        SpirvInstruction inst = original;
        if (inst.opcode == spv::OpImageSampleImplicitLod && inst.operands.size() >= 2
            && wholeCoordinates.count(inst.operands[1])) {
            inst.operands[1] = wholeCoordinates[inst.operands[1]];
            changed = true;
        }
        bool library = inst.opcode == spv::OpExtInst && inst.operands.size() == 4 && inst.operands[0] == glsl;
        uint32_t code = library ? inst.operands[1] : 0;
        if (code == GLSLstd450Modf) {
            SpirvInstruction whole;
            whole.opcode = spv::OpExtInst;
            whole.type = inst.type;
            whole.result = module.newId();
            whole.operands = {glsl, GLSLstd450Trunc, inst.operands[2]};
            SpirvInstruction store;
            store.opcode = spv::OpStore;
            store.operands = {inst.operands[3], whole.result};
            SpirvInstruction fraction;
            fraction.opcode = spv::OpFSub;
            fraction.type = inst.type;
            fraction.result = inst.result;
            fraction.operands = {inst.operands[2], whole.result};
            rebuilt.push_back(whole);
            rebuilt.push_back(store);
            rebuilt.push_back(fraction);
            changed = true;
            continue;
        }
        if (code == GLSLstd450Ldexp) {
            uint32_t exponent = inst.operands[3];
            // An integer exponent is made float first.
            uint32_t exponentType = types.count(exponent) ? types[exponent] : 0;
            bool integer = typeOpcodes[exponentType] == spv::OpTypeInt;
            for (const SpirvInstruction& t : module.instructions())
                if (t.result == exponentType && t.opcode == spv::OpTypeVector)
                    integer = typeOpcodes[t.operands[0]] == spv::OpTypeInt;
            if (integer) {
                SpirvInstruction convert;
                convert.opcode = spv::OpConvertSToF;
                convert.type = inst.type;
                convert.result = module.newId();
                convert.operands = {exponent};
                rebuilt.push_back(convert);
                exponent = convert.result;
            }
            SpirvInstruction power;
            power.opcode = spv::OpExtInst;
            power.type = inst.type;
            power.result = module.newId();
            power.operands = {glsl, GLSLstd450Exp2, exponent};
            SpirvInstruction product;
            product.opcode = spv::OpFMul;
            product.type = inst.type;
            product.result = inst.result;
            product.operands = {inst.operands[2], power.result};
            rebuilt.push_back(power);
            rebuilt.push_back(product);
            changed = true;
            continue;
        }
        rebuilt.push_back(inst);
    }
    if (!changed)
        return;
    module.instructions().swap(rebuilt);
    *spirv = module.serialize();
}

// The lowest int divided by -1 overflows, and SPIRV-Tools' constant folder
// computes it with the host's division, which traps. Whether a divisor is -1
// may only show after folding, so every signed division and remainder is
// made safe first: the divisor -1 is replaced by 1, and the result chosen as
// C computes it with wrapping, x / -1 = -x and x % -1 = 0.
void CgOptimizer::guardIntegerDivision(std::vector<unsigned int>* spirv)
{
    SpirvModule module;
    std::string error;
    if (!module.parse(*spirv, &error))
        return;
    std::vector<SpirvInstruction>& all = module.instructions();
    std::map<uint32_t, const SpirvInstruction*> definitions;
    bool divides = false;
    for (const SpirvInstruction& inst : all) {
        if (inst.result)
            definitions[inst.result] = &inst;
        divides = divides || inst.opcode == spv::OpSDiv || inst.opcode == spv::OpSRem;
    }
    if (!divides)
        return;
    // New types and constants go before the first function, where every
    // global declaration may stand.
    std::vector<SpirvInstruction> declarations;
    auto declare = [&](uint32_t opcode, uint32_t type, std::vector<uint32_t> operands) {
        for (const SpirvInstruction& inst : all)
            if (inst.opcode == opcode && inst.type == type && inst.operands == operands && inst.result)
                return inst.result;
        for (const SpirvInstruction& inst : declarations)
            if (inst.opcode == opcode && inst.type == type && inst.operands == operands)
                return inst.result;
        SpirvInstruction inst;
        inst.opcode = opcode;
        inst.type = type;
        inst.result = module.newId();
        inst.operands = std::move(operands);
        declarations.push_back(inst);
        return inst.result;
    };
    auto declareType = [&](uint32_t opcode, std::vector<uint32_t> operands) {
        for (const SpirvInstruction& inst : all)
            if (inst.opcode == opcode && inst.operands == operands && inst.result)
                return inst.result;
        for (const SpirvInstruction& inst : declarations)
            if (inst.opcode == opcode && inst.operands == operands)
                return inst.result;
        SpirvInstruction inst;
        inst.opcode = opcode;
        inst.result = module.newId();
        inst.operands = std::move(operands);
        declarations.push_back(inst);
        return inst.result;
    };
    std::vector<SpirvInstruction> rebuilt;
    rebuilt.reserve(all.size());
    std::vector<SpirvInstruction> body;
    for (const SpirvInstruction& inst : all) {
        if ((inst.opcode != spv::OpSDiv && inst.opcode != spv::OpSRem) || inst.operands.size() != 2) {
            body.push_back(inst);
            continue;
        }
        // The result type: a 32-bit int or a vector of them.
        auto type = definitions.find(inst.type);
        if (type == definitions.end()) {
            body.push_back(inst);
            continue;
        }
        uint32_t scalarType = inst.type;
        uint32_t count = 1;
        if (type->second->opcode == spv::OpTypeVector && type->second->operands.size() == 2) {
            scalarType = type->second->operands[0];
            count = type->second->operands[1];
        }
        auto scalar = definitions.find(scalarType);
        if (scalar == definitions.end() || scalar->second->opcode != spv::OpTypeInt
            || scalar->second->operands.size() != 2 || scalar->second->operands[0] != 32) {
            body.push_back(inst);
            continue;
        }
        // A constant operand that cannot be the overflowing one needs no guard
        // (the common "i % 2").
        auto constantWithout = [&](uint32_t id, uint32_t value) {
            auto it = definitions.find(id);
            if (it == definitions.end())
                return false;
            if (it->second->opcode == spv::OpConstant)
                return it->second->operands.size() == 1 && it->second->operands[0] != value;
            if (it->second->opcode != spv::OpConstantComposite)
                return false;
            for (uint32_t part : it->second->operands) {
                auto p = definitions.find(part);
                if (p == definitions.end() || p->second->opcode != spv::OpConstant || p->second->operands.size() != 1
                    || p->second->operands[0] == value)
                    return false;
            }
            return true;
        };
        if (constantWithout(inst.operands[1], 0xffffffffu) || constantWithout(inst.operands[0], 0x80000000u)) {
            body.push_back(inst);
            continue;
        }
        const uint32_t boolType = declareType(spv::OpTypeBool, {});
        const uint32_t conditionType = count == 1 ? boolType : declareType(spv::OpTypeVector, {boolType, count});
        auto splat = [&](uint32_t value) {
            const uint32_t one = declare(spv::OpConstant, scalarType, {value});
            return count == 1 ? one : declare(spv::OpConstantComposite, inst.type, std::vector<uint32_t>(count, one));
        };
        const uint32_t minusOne = splat(0xffffffffu);
        const uint32_t plusOne = splat(1);
        auto emit = [&](uint32_t opcode, uint32_t resultType, std::vector<uint32_t> operands, uint32_t result = 0) {
            SpirvInstruction made;
            made.opcode = opcode;
            made.type = resultType;
            made.result = result ? result : module.newId();
            made.operands = std::move(operands);
            body.push_back(made);
            return made.result;
        };
        const uint32_t x = inst.operands[0];
        const uint32_t y = inst.operands[1];
        const uint32_t byMinusOne = emit(spv::OpIEqual, conditionType, {y, minusOne});
        const uint32_t divisor = emit(spv::OpSelect, inst.type, {byMinusOne, plusOne, y});
        const uint32_t safe = emit(inst.opcode, inst.type, {x, divisor});
        const uint32_t wrapped =
            inst.opcode == spv::OpSDiv ? emit(spv::OpSNegate, inst.type, {x}) : splat(0);
        emit(spv::OpSelect, inst.type, {byMinusOne, wrapped, safe}, inst.result);
    }
    bool placed = false;
    for (SpirvInstruction& inst : body) {
        if (!placed && inst.opcode == spv::OpFunction) {
            rebuilt.insert(rebuilt.end(), declarations.begin(), declarations.end());
            placed = true;
        }
        rebuilt.push_back(std::move(inst));
    }
    if (!placed)
        return;
    all.swap(rebuilt);
    *spirv = module.serialize();
}

bool CgOptimizer::run(std::vector<unsigned int>* spirv, std::string* listing)
{
    lowerLibraryCalls(spirv);
    CgBoolVaryings::lower(spirv);
    if (!validate(*spirv, listing))
        return false;
    guardIntegerDivision(spirv);
    markLoopsForUnrolling(spirv);
    if (!runPasses(kStageA, spirv, listing))
        return false;
    if (!CgLoopUnroller::run(spirv, listing))
        return false;
    if (!runPasses(kStageB, spirv, listing))
        return false;
    if (!CgPredication::run(spirv, listing))
        return false;
    if (!runPasses(kStageC, spirv, listing))
        return false;
    // The copies left unread go with the dead code.
    if (CgUniformCopies::redirect(spirv) && !runPasses({"--eliminate-dead-code-aggressive"}, spirv, listing))
        return false;
    spvtools::SpirvTools tools(SPV_ENV_UNIVERSAL_1_0);
    std::string messages;
    const std::vector<unsigned int>& flattened = *spirv;
    tools.SetMessageConsumer(
        [&messages, &flattened](spv_message_level_t, const char*, const spv_position_t& position, const char* text) {
            // The line the refused instruction came from, where it is known.
            const int line = lineOfInstruction(flattened, position.index);
            std::string message = text;
            message.resize(std::min(message.size(), message.find('\n')));
            messages += (line > 0 ? "(" + std::to_string(line) + ") : " : std::string()) + "error: internal: "
                + message + "\n";
        });
    if (!tools.Validate(*spirv)) {
        *listing += messages;
        return false;
    }
    return true;
}

bool CgOptimizer::runPasses(const std::vector<const char*>& passes, std::vector<unsigned int>* spirv, std::string* listing)
{
    spvtools::Optimizer optimizer(SPV_ENV_UNIVERSAL_1_0);
    std::string messages;
    optimizer.SetMessageConsumer([&messages](spv_message_level_t level, const char*, const spv_position_t&, const char* text) {
        if (level <= SPV_MSG_ERROR)
            messages += std::string("error: internal: ") + text + "\n";
    });
    std::vector<std::string> flags(passes.begin(), passes.end());
    if (!optimizer.RegisterPassesFromFlags(flags)) {
        *listing += messages;
        return false;
    }
    std::vector<unsigned int> out;
    spvtools::OptimizerOptions options;
    options.set_run_validator(false);
    if (!optimizer.Run(spirv->data(), spirv->size(), &out, options)) {
        *listing += messages;
        return false;
    }
    spirv->swap(out);
    return true;
}

// glslang marks [unroll] loops Unroll, [loop] loops DontUnroll and plain
// loops neither; the profiles have no loops at all, so every loop is asked to
// unroll. The loop-control word is the third operand of OpLoopMerge.
void CgOptimizer::markLoopsForUnrolling(std::vector<unsigned int>* spirv)
{
    std::vector<unsigned int>& words = *spirv;
    size_t pos = 5;
    while (pos < words.size()) {
        unsigned int count = words[pos] >> 16;
        unsigned int opcode = words[pos] & 0xffff;
        if (count == 0)
            return;
        if (opcode == spv::OpLoopMerge && count >= 4) {
            unsigned int& control = words[pos + 3];
            control |= spv::LoopControlUnrollMask;
            control &= ~static_cast<unsigned int>(spv::LoopControlDontUnrollMask);
        }
        pos += count;
    }
}
