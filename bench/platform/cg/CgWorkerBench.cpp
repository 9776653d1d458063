// What compiling in worker processes costs and gains: one vertex and
// fragment pair in this process beside the same pair through a worker (the
// worker's overhead: framing, two copies over a socket, the reply's
// parameter table), and the whole corpus of pairs through one worker beside
// several side by side (wall time of a cold start's compiles).
#include "platform/cg/CgInProcessCompiler.h"
#include "platform/cg/CgWorkerPool.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char* const kPairs[] = {"textured.cg", "lighting.cg", "normalmap.cg", "shadow.cg", "terrain.cg",
                              "clip.cg",     "skinning.cg", "branches.cg"};

std::string readPair(const char* name)
{
    std::ifstream file(std::string(ORV_CG_CORPUS_DIR) + "/" + name, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

CgCompileRequest request(const std::string& source, bool vertex)
{
    CgCompileRequest r;
    r.source = source;
    r.profile = vertex ? CG_PROFILE_ARBVP1 : CG_PROFILE_ARBFP1;
    r.entry = vertex ? "main_vp" : "main_fp";
    r.arguments = {"MaxLocalParams=96"};
    return r;
}

void compilePair(ICgCompiler& compiler, const std::string& source, benchmark::State& state)
{
    const CgTicket v = compiler.submit(request(source, true));
    const CgTicket f = compiler.submit(request(source, false));
    if (compiler.wait(v).error != CG_NO_ERROR || compiler.wait(f).error != CG_NO_ERROR)
        state.SkipWithError("the pair did not compile");
}

void BM_PairInProcess(benchmark::State& state)
{
    const std::string source = readPair("lighting.cg");
    CgInProcessCompiler compiler;
    compilePair(compiler, source, state); // glslang's one-time set-up
    for (auto _ : state)
        compilePair(compiler, source, state);
}
BENCHMARK(BM_PairInProcess)->Unit(benchmark::kMillisecond);

// One worker, so the pair compiles one program after the other as in
// process: the difference is the worker's overhead.
void BM_PairThroughOneWorker(benchmark::State& state)
{
    const std::string source = readPair("lighting.cg");
    CgWorkerPool pool({ORV_CGC_PATH, "--worker"}, 1, 60000);
    compilePair(pool, source, state); // starts the worker and its glslang
    for (auto _ : state)
        compilePair(pool, source, state);
}
BENCHMARK(BM_PairThroughOneWorker)->Unit(benchmark::kMillisecond);

// A cold start's compiles: every pair submitted at once, fresh workers
// (their start-up included), waited for in order. Arg: workers.
void BM_ColdStartCorpus(benchmark::State& state)
{
    std::vector<std::string> sources;
    for (const char* name : kPairs)
        sources.push_back(readPair(name));
    for (auto _ : state) {
        CgWorkerPool pool({ORV_CGC_PATH, "--worker"}, static_cast<int>(state.range(0)), 60000);
        std::vector<CgTicket> tickets;
        for (int round = 0; round < 3; ++round) {
            for (const std::string& source : sources) {
                // Each round's text differs, as the keys of a scene do.
                const std::string text = source + "\n// round " + std::to_string(round) + "\n";
                tickets.push_back(pool.submit(request(text, true)));
                tickets.push_back(pool.submit(request(text, false)));
            }
        }
        for (CgTicket t : tickets)
            if (pool.wait(t).error != CG_NO_ERROR)
                state.SkipWithError("a program did not compile");
    }
}
BENCHMARK(BM_ColdStartCorpus)->Arg(1)->Arg(CgWorkerPool::defaultWorkerCount())->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
