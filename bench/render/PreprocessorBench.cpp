// Preprocessing a 2,000-line shader source with includes and macros, beside
// the system's C preprocessor ("cpp -P") on the same files. The counter
// cpp_over_ours is how many times longer cpp takes (process start
// included, as it would be for an external tool).
#include "base/io/File.h"
#include "base/io/FileSystem.h"
#include "base/io/NativeFileLoader.h"
#include "render/Preprocessor.h"
#include "render/PreprocessorExpression.h"
#include "support/TempDir.h"

#include "support/BenchSink.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// A source in the subset both preprocessors read alike.
struct Sources {
    TempDir dir;
    std::string folder = dir.path();

    Sources()
    {
        std::string lib;
        for (int i = 0; i < 150; ++i) {
            // Nested use is expanded too: SCALE7(r.x, helper7(t)) becomes ((r.x) * 7.0 +
            // (helper7(t))).
            lib += "#define SCALE" + std::to_string(i) + "(x, y) ((x) * " + std::to_string(i) + ".0 + (y))\n";
            lib += "float helper" + std::to_string(i) + "(float a) /* helper */ { return SCALE" + std::to_string(i) +
                   "(a, 1.0); } // line comment\n";
        }
        write("lib_a.cg", lib);
        write("lib_b.cg", "#ifndef LIB_B\n#define LIB_B\n#define LERP(a, b, t) ((a) + ((b) - (a)) * (t))\n#endif\n");
        std::string main = "#include \"lib_a.cg\"\n#include \"lib_b.cg\"\n#define NUM_LIGHTS 3\n#define FEATURE_A\n";
        int lines = 304;
        // Starting at 304 and adding 14 a block, the loop stops after 122 blocks, at 2012.
        for (int block = 0; lines < 2000; ++block) {
            // NUM_LIGHTS is 3, so the condition holds when block % 5 is 0, 1 or 2 and fails for 3
            // and 4: both branches get skipped in turn.
            main += "#if defined(FEATURE_A) && NUM_LIGHTS > " + std::to_string(block % 5) + "\n";
            main += "float4 shade" + std::to_string(block) + "(float4 c, float t)\n{\n";
            // The commas inside float4(...) are within parentheses, so LERP still receives three
            // arguments.
            main += "    float4 r = LERP(c, float4(1, 1, 1, 1), t); // blend\n";
            main += "    r.x = SCALE" + std::to_string(block % 150) + "(r.x, helper" + std::to_string(block % 150) +
                    "(t));\n";
            main += "    /* a comment\n       over two lines */\n";
            main += "    return r * \"str\"[0];\n}\n#else\nfloat4 shade" + std::to_string(block) +
                    "(float4 c, float t) { return c; }\n#endif\n";
            lines += 14;
        }
        write("main.cg", main);
    }
    void write(const std::string& name, const std::string& text) { std::ofstream(folder + name) << text; }
};

const Sources& sources()
{
    static Sources s;
    return s;
}

// Returns the output's size, or 0 when preprocessing fails, which the benchmark uses as its
// failure test. The loaders must be set up before the call.
size_t preprocessOnce(const Sources& s)
{
    File* file = FileSystem::getInstance().open((s.folder + "main.cg").c_str(), File::MODE_READ);
    std::string out;
    PreprocessorOptions options;
    options.inputFile = file;
    options.fileName = s.folder + "main.cg";
    options.outputString = &out;
    options.lineKeeping = false;
    {
        // The inner scope destroys the preprocessor before the file it was given is deleted.
        Preprocessor preprocessor(options);
        if (!preprocessor.run())
            out.clear();
    }
    delete file;
    return out.size();
}

void BM_PreprocessShaderSourceBesideCpp(benchmark::State& state)
{
    const Sources& s = sources();
    // The file system is a process-wide singleton, so loaders left by other code are dropped first
    // and this one is removed at the end.
    FileSystem::getInstance().removeAllLoaders();
    FileSystem::getInstance().addLoader(new NativeFileLoader("", 10));
    // An untimed trial run, so that a failure is reported instead of being measured as a very
    // quick run.
    if (preprocessOnce(s) == 0) {
        state.SkipWithError("preprocessing failed");
        return;
    }

    // cpp once per run of ours is too noisy; time a few runs up front.
    const int cppRuns = 10;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < cppRuns; ++i) {
        // std::system() goes through a shell, whose start is part of cppMs as well.
        if (std::system(("cpp -P '" + s.folder + "main.cg' > /dev/null 2>&1").c_str()) != 0) {
            state.SkipWithError("cpp -P failed");
            return;
        }
    }
    double cppMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / cppRuns;

    // A second clock beside the library's own, because the ratio to cpp is needed inside this
    // function. The loop runs at least once, so runs is not zero at the division.
    auto ours = std::chrono::steady_clock::now();
    int64_t runs = 0;
    for (auto _ : state) {
        BenchSink::keep(preprocessOnce(s));
        ++runs;
    }
    double oursMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - ours).count() / runs;
    state.counters["ours_ms"] = oursMs;
    state.counters["cpp_ms"] = cppMs;
    // With cpp at 12 ms and ours at 3 ms this reads 4.
    state.counters["cpp_over_ours"] = cppMs / oursMs;
    FileSystem::getInstance().removeAllLoaders();
}
BENCHMARK(BM_PreprocessShaderSourceBesideCpp)->Unit(benchmark::kMillisecond);

// A condition of n "+" terms: the time should grow with n, not with n^2.
void BM_EvaluateLongSum(benchmark::State& state)
{
    std::string text = "1";
    // Starts at 1 because the text already holds the first term: n = 256 gives 256 ones and 255
    // plus signs, 1021 characters.
    for (int64_t i = 1; i < state.range(0); ++i)
        text += " + 1";
    for (auto _ : state) {
        int32_t value = 0;
        BenchSink::keep(PreprocessorExpression::evaluate(text.data(), text.size(), value));
    }
    state.SetComplexityN(state.range(0));
}
// Runs n = 256, 1024, 4096 and 16384; Complexity() without an argument lets the library pick the
// best-fitting growth curve.
BENCHMARK(BM_EvaluateLongSum)->RangeMultiplier(4)->Range(256, 16384)->Complexity();

} // namespace
