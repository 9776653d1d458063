// Compile time of the shader corpus, a vertex and fragment pair at a time:
// once cold (the first compile in the process pays glslang's set-up) and
// warm.
#include "platform/cg/CgContext.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// BM_CompileCorpusPairWarm picks entries by index, so the length here and its DenseRange must
// change together.
const char* const kCorpus[] = {"textured.cg", "lighting.cg", "normalmap.cg", "shadow.cg", "terrain.cg", "font.cg",
    "clip.cg", "intrinsics.cg", "skinning.cg", "branches.cg"};

// A file that cannot be opened gives an empty string here, with no error raised.
std::string readCorpus(const char* name)
{
    std::ifstream file(std::string(ORV_CG_CORPUS_DIR) + "/" + name, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

bool compilePair(CgContext& context, const std::string& source)
{
    const char* arguments[] = {"MaxLocalParams=96", nullptr};
    CgProgram* vertex = context.createProgram(source.c_str(), CG_PROFILE_ARBVP1, "main_vp", arguments);
    CgProgram* fragment = context.createProgram(source.c_str(), CG_PROFILE_ARBFP1, "main_fp", arguments);
    // Checked only after both compiles, so a failing vertex program does not skip the fragment
    // one.
    bool ok = vertex && fragment;
    context.destroyProgram(vertex);
    context.destroyProgram(fragment);
    return ok;
}

// Registered first so it runs before anything else has compiled.
void BM_CompileCorpusCold(benchmark::State& state)
{
    // Read before the loop, so file access stays out of the time.
    std::vector<std::string> sources;
    for (const char* name : kCorpus)
        sources.push_back(readCorpus(name));
    for (auto _ : state) {
        // Built inside the loop, so the context's own construction and destruction are timed too.
        CgContext context;
        for (const std::string& source : sources)
            if (!compilePair(context, source))
                state.SkipWithError("corpus shader failed to compile");
    }
    state.counters["pairs"] = static_cast<double>(sources.size());
}
// One iteration only: a second would find glslang already set up and pull the mean down.
BENCHMARK(BM_CompileCorpusCold)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_CompileCorpusPairWarm(benchmark::State& state)
{
    std::string source = readCorpus(kCorpus[state.range(0)]);
    CgContext context;
    // Untimed, this takes the set-up cost; its result can be dropped because the loop checks the
    // same pair.
    compilePair(context, source);
    for (auto _ : state)
        if (!compilePair(context, source))
            state.SkipWithError("corpus shader failed to compile");
    state.SetLabel(kCorpus[state.range(0)]);
}
// Both ends are included: 0 runs textured.cg, 9 runs branches.cg.
BENCHMARK(BM_CompileCorpusPairWarm)->DenseRange(0, 9)->Unit(benchmark::kMillisecond);

} // namespace
