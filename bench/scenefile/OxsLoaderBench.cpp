// Loading time of generated scene files: a face set of a grid of quads to
// weld, and a flat hierarchy of transform groups beside a bare expat parse
// of the same file (the floor any loader of the format stands on).
#include "base/io/FileSystem.h"
#include "base/io/NativeFileLoader.h"
#include "scenegraph/TransformGroup.h"
#include "scenefile/OxsLoader.h"

#include "support/BenchSink.h"

#include <benchmark/benchmark.h>
#include <expat.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Times OxsLoader on scene files generated in /tmp, and expat alone on the node file. A benchmark
// writes its file before the timed loop and removes it afterwards. The loader benchmarks also
// replace the loaders of the shared FileSystem with one rooted at "/", so that the absolute path
// can be found, and clear them at the end. The file name depends on the process id alone, so the
// benchmarks of one process overwrite the same file and have to run one after another.
std::string writeScene(const std::string& body)
{
    const std::string path = "/tmp/orv_oxs_bench_" + std::to_string(getpid()) + ".oxs";
    // The stream is closed by its destructor on return, so the file is complete before the caller
    // opens it.
    std::ofstream out(path);
    out << "<oxS version=\"1.6\" name=\"bench\">" << body << "</oxS>\n";
    return path;
}

void useRootFileSystem()
{
    FileSystem::getInstance().removeAllLoaders();
    FileSystem::getInstance().addLoader(new NativeFileLoader("/", 10));
}

// The argument is the number of quads along one side: 16 gives 17 x 17 = 289 vertices and 256
// faces. Loading and deleting the tree are both timed, generating the text is not.
void BM_LoadWeldedGrid(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    std::ostringstream body;
    body << "<Shapes><IndexedFaceSet name=\"grid\"><Vertices>";
    for (int z = 0; z <= n; ++z)
        for (int x = 0; x <= n; ++x)
            body << "<v c=\"" << x << " 0 " << z << "\"/>";
    body << "</Vertices><Faces>";
    for (int z = 0; z < n; ++z) {
        for (int x = 0; x < n; ++x) {
            // Vertices were written row by row, n + 1 to a row. With n = 16, x = 2 and z = 1 this
            // is 19, and the face reads 19 20 37 36. An inner vertex gets a different t0 from each
            // of its four faces.
            const int a = z * (n + 1) + x;
            body << "<f vi=\"" << a << ' ' << a + 1 << ' ' << a + n + 2 << ' ' << a + n + 1
                 << "\" n=\"0 1 0 0 1 0 0 1 0 0 1 0\" t0=\"0 0 1 0 1 1 0 1\"/>";
        }
    }
    body << "</Faces></IndexedFaceSet></Shapes><Scene><Shape name=\"g\" ref=\"grid\"/></Scene>";
    const std::string path = writeScene(body.str());
    useRootFileSystem();
    for (auto _ : state) {
        TransformGroup* root = OxsLoader::loadSceneFile(path.c_str(), false);
        BenchSink::keep(root);
        delete root;
    }
    state.SetItemsProcessed(state.iterations() * n * n);
    FileSystem::getInstance().removeAllLoaders();
    std::remove(path.c_str());
}
BENCHMARK(BM_LoadWeldedGrid)->Arg(16)->Arg(64);

// Shared by the loader and the expat benchmark so that both read the same bytes. For n = 1000 the
// file holds 1,002 elements, counting oxS and Scene, and 4,002 attributes.
std::string writeNodeScene(int n)
{
    std::ostringstream body;
    body << "<Scene>";
    for (int i = 0; i < n; ++i)
        body << "<TransformGroup name=\"n" << i << "\" nodeId=\"" << i
             << "\" translation=\"1 2 3\" rotation=\"0 90 0\"/>";
    body << "</Scene>";
    return writeScene(body.str());
}

void BM_LoadNodes(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const std::string path = writeNodeScene(n);
    useRootFileSystem();
    for (auto _ : state) {
        TransformGroup* root = OxsLoader::loadSceneFile(path.c_str(), false);
        BenchSink::keep(root);
        delete root;
    }
    state.SetItemsProcessed(state.iterations() * n);
    FileSystem::getInstance().removeAllLoaders();
    std::remove(path.c_str());
}
BENCHMARK(BM_LoadNodes)->Arg(1000);

struct ExpatCounts {
    long elements = 0;
    long attributes = 0;
};

// Expat passes names and values in turn, ended by a null pointer, so a step of two counts each
// pair once and an element without attributes adds nothing.
void countStart(void* userData, const char*, const char** attributes)
{
    ExpatCounts& counts = *static_cast<ExpatCounts*>(userData);
    ++counts.elements;
    for (const char** a = attributes; *a; a += 2)
        ++counts.attributes;
}

// Does nothing, but being registered it keeps the cost of a callback per closing tag in the
// measurement.
void countEnd(void*, const char*) {}

// The same file read and parsed by expat with handlers that only count
// elements and attributes: what the load above costs without building nodes.
void BM_ExpatParseNodes(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const std::string path = writeNodeScene(n);
    std::vector<char> block(64 * 1024);
    for (auto _ : state) {
        ExpatCounts counts;
        // A parser that has seen its final block takes no second document without a reset, so each
        // pass creates and frees its own, inside the timing.
        XML_Parser parser = XML_ParserCreate(nullptr);
        XML_SetUserData(parser, &counts);
        XML_SetElementHandler(parser, &countStart, &countEnd);
        FILE* file = std::fopen(path.c_str(), "rb");
        if (!file) {
            XML_ParserFree(parser);
            state.SkipWithError("cannot open the scene file");
            return;
        }
        for (;;) {
            const size_t count = std::fread(block.data(), 1, block.size(), file);
            // A short read marks the last block. If the file length is an exact multiple of 64
            // KiB, one more read returns 0 and expat gets an empty final block, which it accepts.
            const bool final = count < block.size();
            if (XML_Parse(parser, block.data(), int(count), final ? 1 : 0) == XML_STATUS_ERROR) {
                state.SkipWithError("parse error");
                break;
            }
            if (final)
                break;
        }
        std::fclose(file);
        XML_ParserFree(parser);
        BenchSink::keep(counts.attributes);
    }
    state.SetItemsProcessed(state.iterations() * n);
    std::remove(path.c_str());
}
BENCHMARK(BM_ExpatParseNodes)->Arg(1000);

} // namespace
