// The optimiser pass lists and the loop-control rewrite that lets every loop
// unroll, around the predication pass.
#include "platform/cg/CgOptimizer.h"

#include "platform/cg/CgPredication.h"

#include <glslang/SPIRV/spirv.hpp>
#include <spirv-tools/libspirv.hpp>
#include <spirv-tools/optimizer.hpp>

namespace {

// Inlining, SSA and full unrolling; the order matters: local access chains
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
    "--eliminate-dead-code-aggressive", "--ccp", "--loop-unroll", "--eliminate-dead-branches",
    "--simplify-instructions", "--scalar-replacement=100", "--convert-local-access-chains",
    "--eliminate-local-single-block", "--eliminate-local-single-store", "--ssa-rewrite", "--copy-propagate-arrays",
    "--eliminate-dead-code-aggressive"};

// Clean-up after predication: the selects and predicates it made fold here.
const std::vector<const char*> kStageC = {
    "--simplify-instructions", "--redundancy-elimination", "--vector-dce", "--eliminate-dead-code-aggressive"};

} // namespace

bool CgOptimizer::run(std::vector<unsigned int>* spirv, std::string* listing)
{
    markLoopsForUnrolling(spirv);
    if (!runPasses(kStageA, spirv, listing))
        return false;
    if (!CgPredication::run(spirv, listing))
        return false;
    if (!runPasses(kStageC, spirv, listing))
        return false;
    spvtools::SpirvTools tools(SPV_ENV_UNIVERSAL_1_0);
    std::string messages;
    tools.SetMessageConsumer([&messages](spv_message_level_t, const char*, const spv_position_t&, const char* text) {
        messages += std::string("error: internal: ") + text + "\n";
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
