// Cost of reading configuration values by key, the way the engine reads
// game.xml at start-up and scripts read their own files.
#include "BenchFolder.h"

#include "base/io/NativeFile.h"
#include "base/io/XMLConfigFile.h"
#include "support/BenchSink.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

// Times key lookups, one overwrite and whole loads of XMLConfigFile. The lookup benchmarks load
// this small document once through loadGame and then repeat a single call, so parsing stays
// outside their timing. The load and parse benchmarks do the reverse: they write the file once and
// build a new XMLConfigFile on every pass. For the latter, text of a chosen shape and size is
// generated first and handed to parseFile, which reports the throughput. The keys used below must
// match the elements here.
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
        BenchSink::keep(config->getValue("game.graphic.display.width"));
}
BENCHMARK(BM_GetValueText);

void BM_GetValueAttribute(benchmark::State& state)
{
    BenchFolder folder;
    auto config = loadGame(folder);
    // The part after # names an attribute; the dotted part before it leads to the element.
    for (auto _ : state)
        BenchSink::keep(config->getValue("game.logging.file#filename"));
}
BENCHMARK(BM_GetValueAttribute);

void BM_GetValueIndexed(benchmark::State& state)
{
    BenchFolder folder;
    auto config = loadGame(folder);
    // The list has four key elements, so the lookup has to pass over siblings of the same name.
    for (auto _ : state)
        BenchSink::keep(config->getValue("game.input.keys.key(3)#name"));
}
BENCHMARK(BM_GetValueIndexed);

void BM_GetFloat(benchmark::State& state)
{
    BenchFolder folder;
    auto config = loadGame(folder);
    for (auto _ : state)
        BenchSink::keep(config->getFloat("game.audio.volume"));
}
BENCHMARK(BM_GetFloat);

void BM_SetValueExisting(benchmark::State& state)
{
    BenchFolder folder;
    auto config = loadGame(folder);
    // The height element is already in the document, so passes overwrite one value and the tree
    // does not grow.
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
        // Opening, reading, parsing and destroying the document all fall inside the timed pass.
        XMLConfigFile config(new NativeFile(path, File::MODE_READ), path);
        BenchSink::keep(config.isLoaded());
    }
}
BENCHMARK(BM_LoadGameXml);

// Parse time against file size, for the shapes a file may take: a flat
// list, a list 64 levels down, and 64 attributes on every element. Each
// should grow as O(N) in the bytes.
std::string fileOfShape(int shape, size_t bytes)
{
    // Stays empty except for shape 1, where the list sits inside 64 nested elements.
    std::string open, close;
    if (shape == 1) {
        for (int i = 0; i < 64; ++i) {
            open += "<c>";
            close += "</c>";
        }
    }
    std::string text = "<game>" + open;
    int n = 0;
    // The 7 is the length of the closing game tag. The size is checked before an element is added,
    // so the last one may take the text a little past the target.
    while (text.size() + close.size() + 7 < bytes) {
        text += "<e";
        const int attributes = shape == 2 ? 64 : 2;
        // Attribute names restart at a0 for each element, as XML requires them to be unique only
        // within one. In shape 0, element 5 reads <e a0="5" a1="6"/>. The size check cuts a
        // 64-attribute element short once the target is reached.
        for (int i = 0; i < attributes && text.size() < bytes; ++i)
            text += " a" + std::to_string(i) + "=\"" + std::to_string(n + i) + "\"";
        text += "/>";
        ++n;
    }
    return text + close + "</game>";
}

void parseFile(benchmark::State& state, const std::string& text)
{
    BenchFolder folder;
    folder.write("big.xml", text);
    std::string path = folder.path() + "big.xml";
    for (auto _ : state) {
        XMLConfigFile config(new NativeFile(path, File::MODE_READ), path);
        BenchSink::keep(config.isLoaded());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    // The real length rather than the requested one, so overshoot does not bend the fit.
    state.SetComplexityN(static_cast<int64_t>(text.size()));
}

void BM_ParseBySize(benchmark::State& state)
{
    parseFile(state, fileOfShape(static_cast<int>(state.range(0)), static_cast<size_t>(state.range(1))));
}
// Each shape is registered separately because the complexity fit covers all runs of one
// registration; together, the shapes would be fitted to a single curve. Sizes go from 16 KiB to 1
// MiB in steps of four.
BENCHMARK(BM_ParseBySize)
    ->ArgNames({"shape", "bytes"})
    ->ArgsProduct({{0}, {1 << 14, 1 << 16, 1 << 18, 1 << 20}})
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseBySize)
    ->ArgNames({"shape", "bytes"})
    ->ArgsProduct({{1}, {1 << 14, 1 << 16, 1 << 18, 1 << 20}})
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseBySize)
    ->ArgNames({"shape", "bytes"})
    ->ArgsProduct({{2}, {1 << 14, 1 << 16, 1 << 18, 1 << 20}})
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

// Shapes a parser can take far longer than their size on (all the
// attributes on one element, leaves under a 2,000-deep chain): these
// should grow as O(N) in the bytes too.
void BM_ParseHostileShapeBySize(benchmark::State& state)
{
    const size_t bytes = static_cast<size_t>(state.range(1));
    std::string text;
    if (state.range(0) == 0) {
        text = "<game><e";
        // Every name is distinct, since a repeated attribute would make the document malformed.
        for (int i = 0; text.size() + 10 < bytes; ++i)
            text += " a" + std::to_string(i) + "=\"1\"";
        text += "/></game>";
    } else {
        std::string open, close;
        // The chain alone takes 2000 * 7 = 14,000 bytes, well below the smallest size of 65,536,
        // so leaves fill most of each file.
        for (int i = 0; i < 2000; ++i) {
            open += "<c>";
            close += "</c>";
        }
        text = "<game>" + open;
        // The 11 is one leaf (4) plus the closing game tag (7), so the finished text stays below
        // the target.
        while (text.size() + close.size() + 11 < bytes)
            text += "<l/>";
        text += close + "</game>";
    }
    parseFile(state, text);
}
// Both shapes share this registration and no fit is requested; bytes per second that hold steady
// as the size grows show linear time.
BENCHMARK(BM_ParseHostileShapeBySize)
    ->ArgNames({"flatAttributes0deepChain1", "bytes"})
    ->ArgsProduct({{0, 1}, {1 << 16, 1 << 18, 1 << 20}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
