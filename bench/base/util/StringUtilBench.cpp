// Number-list reading as the scene-file loader does it: long blank-separated
// attribute values.
#include "base/util/StringUtil.h"

#include "support/BenchSink.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

// Number lists are built as text before the timed loops, then parsed again and again into arrays
// or a vector; a last benchmark times a case-blind substring search. The float text has six
// decimals per number, so a count of 2 gives "-100.000000 -99.630000".
static std::string makeFloatText(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i) {
        if (i)
            text += ' ';
        text += std::to_string(i * 0.37 - 100.0);
    }
    return text;
}

static void BM_ParseFloats(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    std::string text = makeFloatText(count);
    // Sized to count up front, because parseFloats writes through a bare pointer and is told only
    // the limit.
    std::vector<float> out(count);
    for (auto _ : state) {
        int read = StringUtil::parseFloats(text.c_str(), out.data(), count);
        BenchSink::keep(read);
        BenchSink::keep(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseFloats)->Arg(16)->Arg(3000);

static void BM_ParseFloatList(benchmark::State& state)
{
    std::string text = makeFloatText(static_cast<int>(state.range(0)));
    std::vector<float> out;
    for (auto _ : state) {
        // clear() keeps the vector's capacity, so passes after the first can reuse its storage
        // instead of growing it again.
        out.clear();
        StringUtil::parseFloatList(text.c_str(), out);
        BenchSink::keep(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseFloatList)->Arg(3000);

static void BM_ParseUnsignedInts(benchmark::State& state)
{
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += (i ? " " : "") + std::to_string(i * 7);
    std::vector<unsigned int> out(3000);
    for (auto _ : state) {
        int read = StringUtil::parseUnsignedInts(text.c_str(), out.data(), 3000);
        BenchSink::keep(read);
    }
}
BENCHMARK(BM_ParseUnsignedInts);

static void BM_FindNoCase(benchmark::State& state)
{
    // The only match is at the very end and differs in case, so the search has to cross the whole
    // name and fold letters to find it.
    const char* name = "data/textures/terrain/some_long_texture_name_diffuse.PNG";
    for (auto _ : state)
        BenchSink::keep(StringUtil::findNoCase(name, ".png"));
}
BENCHMARK(BM_FindNoCase);
