// Cost of reading configuration values by key, the way the engine reads
// game.xml at start-up and scripts read their own files.
#include "BenchFolder.h"

#include "base/io/NativeFile.h"
#include "base/io/XMLConfigFile.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

const char* kGame =
    "<game>\n"
    "  <graphic>\n"
    "    <display><width>1280</width><height>720</height><fullscreen>false</fullscreen></display>\n"
    "    <scalability gpuPerformanceClass=\"auto\"/>\n"
    "  </graphic>\n"
    "  <audio enable=\"true\"><volume>0.8</volume></audio>\n"
    "  <input><keys><key name=\"a\"/><key name=\"b\"/><key name=\"c\"/><key name=\"d\"/></keys></input>\n"
    "  <logging><file enable=\"true\" filename=\"log.txt\"/></logging>\n"
    "</game>\n";

std::unique_ptr<XMLConfigFile> loadGame(BenchFolder& folder)
{
    folder.write("game.xml", kGame);
    std::string path = folder.path() + "game.xml";
    return std::unique_ptr<XMLConfigFile>(new XMLConfigFile(new NativeFile(path, File::MODE_READ), path));
}

void BM_GetValueText(benchmark::State& state)
{
    BenchFolder folder;
    auto config = loadGame(folder);
    for (auto _ : state)
        benchmark::DoNotOptimize(config->getValue("game.graphic.display.width"));
}
BENCHMARK(BM_GetValueText);

void BM_GetValueAttribute(benchmark::State& state)
{
    BenchFolder folder;
    auto config = loadGame(folder);
    for (auto _ : state)
        benchmark::DoNotOptimize(config->getValue("game.logging.file#filename"));
}
BENCHMARK(BM_GetValueAttribute);

void BM_GetValueIndexed(benchmark::State& state)
{
    BenchFolder folder;
    auto config = loadGame(folder);
    for (auto _ : state)
        benchmark::DoNotOptimize(config->getValue("game.input.keys.key(3)#name"));
}
BENCHMARK(BM_GetValueIndexed);

void BM_GetFloat(benchmark::State& state)
{
    BenchFolder folder;
    auto config = loadGame(folder);
    for (auto _ : state)
        benchmark::DoNotOptimize(config->getFloat("game.audio.volume"));
}
BENCHMARK(BM_GetFloat);

void BM_SetValueExisting(benchmark::State& state)
{
    BenchFolder folder;
    auto config = loadGame(folder);
    for (auto _ : state)
        config->setValue("game.graphic.display.height", "1080");
}
BENCHMARK(BM_SetValueExisting);

void BM_LoadGameXml(benchmark::State& state)
{
    BenchFolder folder;
    folder.write("game.xml", kGame);
    std::string path = folder.path() + "game.xml";
    for (auto _ : state) {
        XMLConfigFile config(new NativeFile(path, File::MODE_READ), path);
        benchmark::DoNotOptimize(config.isLoaded());
    }
}
BENCHMARK(BM_LoadGameXml);

}  // namespace
