// What a program pair costs the shader builder on the real device, per key of
// the demo's shader sources: the warm lookup in the builder's maps (every
// render pass, every frame), the load from the user's shader cache (a later
// run), and the compilation through the Cg layer (the first run).
#include "base/io/File.h"
#include "base/io/FileSystem.h"
#include "base/io/XMLConfigFile.h"
#include "base/io/NativeFileLoader.h"
#include "BenchWindow.h"
#include "support/SampleShaderKeys.h"
#include "render/IRenderWindow.h"
#include "render/IShaderObject.h"
#include "render/ShaderDesc.h"
#include "render/RenderWindowSettings.h"
#include "render/SdlGLRenderDevice.h"
#include "render/Shader.h"
#include "render/ShaderBuilder.h"
#include "support/TempDir.h"
#include "support/XvfbDisplay.h"

#include "support/BenchSink.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

// The keys timed: their names label the rows.
const SampleShaderKey* const KEYS = SampleShaderKeys::kCommon;
const int KEY_COUNT = sizeof SampleShaderKeys::kCommon / sizeof SampleShaderKeys::kCommon[0];

ShaderKey keyAt(int i)
{
    return KEYS[i].key();
}

struct ShaderBenchContext {
    XvfbDisplay display;
    std::unique_ptr<SdlGLRenderDevice> device;
    IRenderWindow* window = nullptr;
    TempDir profileFolder;
    std::string profile; // ends with "/"
    std::unique_ptr<ShaderBuilder> warm; // holds every key's pair

    ShaderBenchContext()
    {
        window = openBenchWindow(display, device, 64, 64);
        if (!window)
            return;
        profile = profileFolder.path();
        FileSystem::getInstance().addLoader(new NativeFileLoader(ORV_DEMO_DIR, 10));
        warm.reset(new ShaderBuilder(device.get(), profile));
        for (int i = 0; i < KEY_COUNT; ++i) {
            Shader* vertex = nullptr;
            Shader* fragment = nullptr;
            warm->getShaders(keyAt(i), nullptr, nullptr, vertex, fragment);
            if (!vertex || !fragment) {
                warm.reset();
                return;
            }
        }
    }

    std::string cacheFile(int key, const char* suffix)
    {
        std::string source;
        int counts[5];
        warm->buildProgramSource(keyAt(key), source, counts);
        return warm->getUserCacheFolder() + warm->cacheName(source) + suffix;
    }
};

// Never destroyed: the device benchmarks share this process and SDL 1.2 has
// one video surface, which the first device shuts down at exit. The cache
// files stay in their test folder, which the next run removes.
ShaderBenchContext& context()
{
    static ShaderBenchContext* instance = new ShaderBenchContext();
    return *instance;
}

// The per-pass request once the pair is built: two map lookups.
void shaderMapLookup(benchmark::State& state)
{
    ShaderBenchContext& c = context();
    if (!c.warm) {
        state.SkipWithError("no window or the programs did not build");
        return;
    }
    const ShaderKey key = keyAt(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        Shader* vertex = nullptr;
        Shader* fragment = nullptr;
        c.warm->getShaders(key, nullptr, nullptr, vertex, fragment);
        BenchSink::keep(vertex);
        BenchSink::keep(fragment);
    }
    state.SetLabel(KEYS[state.range(0)].name);
}
BENCHMARK(shaderMapLookup)->DenseRange(0, KEY_COUNT - 1);

// A later run: assembly, preprocessing, digest, two cache files read and
// their assembly loaded by the driver. A fresh builder (made outside the
// timing) has empty maps.
void shaderUserCacheLoad(benchmark::State& state)
{
    ShaderBenchContext& c = context();
    if (!c.warm) {
        state.SkipWithError("no window or the programs did not build");
        return;
    }
    const ShaderKey key = keyAt(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<ShaderBuilder> builder(new ShaderBuilder(c.device.get(), c.profile));
        state.ResumeTiming();
        Shader* vertex = nullptr;
        Shader* fragment = nullptr;
        builder->getShaders(key, nullptr, nullptr, vertex, fragment);
        if (!vertex || !fragment || builder->getBuildCount() != 1) {
            state.SkipWithError("the pair did not come from the cache");
            return;
        }
        state.PauseTiming();
        builder.reset();
        state.ResumeTiming();
    }
    state.SetLabel(KEYS[state.range(0)].name);
}
BENCHMARK(shaderUserCacheLoad)->DenseRange(0, KEY_COUNT - 1)->Unit(benchmark::kMicrosecond);

// The cached assembly program of a key's stage, read from its cache file;
// false when there is none.
bool readCachedProgram(ShaderBenchContext& c, int index, bool vertex, std::string& code)
{
    const std::string path = c.cacheFile(index, vertex ? "_vs.xml" : "_fs.xml");
    File* file = FileSystem::getInstance().open(path.c_str(), File::MODE_READ);
    XMLConfigFile config(file, path);
    const char* text = config.isLoaded() ? config.getValue("ShaderCache.ShaderCode") : nullptr;
    if (!text)
        return false;
    code = text;
    return true;
}

// The driver taking one cached assembly program; false when it refuses it.
bool driverTakesProgram(ShaderBenchContext& c, const std::string& code, bool vertex)
{
    ShaderDesc desc;
    if (vertex)
        desc.vertexLevel = c.device->getVertexShaderVersion();
    else
        desc.fragmentLevel = c.device->getFragmentShaderVersion();
    desc.kind = ShaderDesc::KIND_ARB_ASSEMBLY;
    desc.source = code.c_str();
    std::unique_ptr<IShaderObject> program(c.device->createShader(desc));
    return program != nullptr;
}

// The raw dependency's share of a cache load: the driver taking the two
// cached assembly programs (read from the cache files outside the timing),
// the part no change of ours can make smaller.
void shaderDriverLoadOnly(benchmark::State& state)
{
    ShaderBenchContext& c = context();
    if (!c.warm) {
        state.SkipWithError("no window or the programs did not build");
        return;
    }
    const int index = static_cast<int>(state.range(0));
    std::string code[2];
    for (int i = 0; i < 2; ++i) {
        if (!readCachedProgram(c, index, i == 0, code[i])) {
            state.SkipWithError("no cache file to read");
            return;
        }
    }
    for (auto _ : state) {
        for (int i = 0; i < 2; ++i) {
            if (!driverTakesProgram(c, code[i], i == 0)) {
                state.SkipWithError("the driver refused a cached program");
                return;
            }
        }
    }
    state.SetLabel(KEYS[index].name);
}
BENCHMARK(shaderDriverLoadOnly)->DenseRange(0, KEY_COUNT - 1)->Unit(benchmark::kMicrosecond);

// The driver taking one cached program (0 the vertex, 1 the fragment program
// of a key), with the program's size beside it: what the driver's share of a
// cache load grows with.
void shaderDriverLoadOneProgram(benchmark::State& state)
{
    ShaderBenchContext& c = context();
    if (!c.warm) {
        state.SkipWithError("no window or the programs did not build");
        return;
    }
    const int index = static_cast<int>(state.range(0));
    const bool vertex = state.range(1) == 0;
    std::string code;
    if (!readCachedProgram(c, index, vertex, code)) {
        state.SkipWithError("no cache file to read");
        return;
    }
    for (auto _ : state) {
        if (!driverTakesProgram(c, code, vertex)) {
            state.SkipWithError("the driver refused a cached program");
            return;
        }
    }
    // Statements end in ';': the declarations (TEMP, PARAM, ...) count too.
    int statements = 0;
    int declarations = 0;
    size_t lineStart = 0;
    for (size_t i = 0; i < code.size(); ++i) {
        if (code[i] != '\n')
            continue;
        const std::string line = code.substr(lineStart, i - lineStart);
        lineStart = i + 1;
        if (line.find(';') == std::string::npos)
            continue;
        ++statements;
        for (const char* word : {"TEMP", "PARAM", "ATTRIB", "OUTPUT", "ADDRESS", "ALIAS", "OPTION"})
            if (line.compare(0, std::strlen(word), word) == 0)
                ++declarations;
    }
    state.counters["bytes"] = static_cast<double>(code.size());
    state.counters["instructions"] = statements - declarations;
    state.SetLabel(std::string(KEYS[index].name) + (vertex ? " vertex" : " fragment"));
}
BENCHMARK(shaderDriverLoadOneProgram)->ArgsProduct({benchmark::CreateDenseRange(0, KEY_COUNT - 1, 1), {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// The share of a cache load spent before any file is opened: assembly,
// preprocessing and the digest that names the cache files.
void shaderSourceAndCacheName(benchmark::State& state)
{
    ShaderBenchContext& c = context();
    if (!c.warm) {
        state.SkipWithError("no window or the programs did not build");
        return;
    }
    const ShaderKey key = keyAt(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::string source;
        int counts[5];
        c.warm->buildProgramSource(key, source, counts);
        BenchSink::keep(c.warm->cacheName(source));
    }
    state.SetLabel(KEYS[state.range(0)].name);
}
BENCHMARK(shaderSourceAndCacheName)->DenseRange(0, KEY_COUNT - 1)->Unit(benchmark::kMicrosecond);

// The first run: the same, but both programs compiled through the Cg layer
// and written to the cache (its files are removed outside the timing).
void shaderCompileAndSave(benchmark::State& state)
{
    ShaderBenchContext& c = context();
    if (!c.warm) {
        state.SkipWithError("no window or the programs did not build");
        return;
    }
    const int index = static_cast<int>(state.range(0));
    const ShaderKey key = keyAt(index);
    const std::string files[2] = {c.cacheFile(index, "_vs.xml"), c.cacheFile(index, "_fs.xml")};
    for (auto _ : state) {
        state.PauseTiming();
        for (const std::string& file : files)
            std::remove(file.c_str());
        std::unique_ptr<ShaderBuilder> builder(new ShaderBuilder(c.device.get(), c.profile));
        state.ResumeTiming();
        Shader* vertex = nullptr;
        Shader* fragment = nullptr;
        builder->getShaders(key, nullptr, nullptr, vertex, fragment);
        if (!vertex || !fragment) {
            state.SkipWithError("the pair did not compile");
            return;
        }
        state.PauseTiming();
        builder.reset();
        state.ResumeTiming();
    }
    state.SetLabel(KEYS[index].name);
}
BENCHMARK(shaderCompileAndSave)->DenseRange(0, KEY_COUNT - 1)->Unit(benchmark::kMillisecond);

} // namespace
