// Loading time of generated scene files: a face set of a grid of quads to
// weld, and a flat hierarchy of transform groups.
#include "base/io/FileSystem.h"
#include "base/io/NativeFileLoader.h"
#include "scenegraph/TransformGroup.h"
#include "scenegraph/loader/OxsLoader.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

// Times OxsLoader on a welded grid and on a flat list of nodes, both written as text to /tmp
// before the clock starts. Each benchmark then points the shared FileSystem at "/" so that the
// absolute path resolves, loads and deletes the tree in the loop, and finally clears the loaders
// and removes the file. Both use one file name per process, so they must not overlap.
std::string writeScene(const std::string& body)
{
    const std::string path = "/tmp/orv_oxs_bench_" + std::to_string(getpid()) + ".oxs";
    std::ofstream out(path);
    out << "<oxS version=\"1.6\" name=\"bench\">" << body << "</oxS>\n";
    return path;
}

// Existing loaders go first, so the lookup has just the root loader to ask and its cost does not
// depend on what ran before.
void useRootFileSystem()
{
    FileSystem::getInstance().removeAllLoaders();
    FileSystem::getInstance().addLoader(new NativeFileLoader("/", 10));
}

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
            // Index of the quad's first corner in rows of n + 1 vertices: n = 64, x = 0, z = 1
            // gives 65 and the face 65 66 131 130.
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
        // Makes the pointer count as used, so the compiler cannot discard the load as having no
        // effect.
        benchmark::DoNotOptimize(root);
        delete root;
    }
    state.SetItemsProcessed(state.iterations() * n * n);
    FileSystem::getInstance().removeAllLoaders();
    std::remove(path.c_str());
}
BENCHMARK(BM_LoadWeldedGrid)->Arg(16)->Arg(64);

void BM_LoadNodes(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    std::ostringstream body;
    body << "<Scene>";
    for (int i = 0; i < n; ++i)
        body << "<TransformGroup name=\"n" << i << "\" nodeId=\"" << i
             << "\" translation=\"1 2 3\" rotation=\"0 90 0\"/>";
    body << "</Scene>";
    const std::string path = writeScene(body.str());
    useRootFileSystem();
    for (auto _ : state) {
        TransformGroup* root = OxsLoader::loadSceneFile(path.c_str(), false);
        benchmark::DoNotOptimize(root);
        delete root;
    }
    // Counts transform groups, so the rate reads as nodes per second.
    state.SetItemsProcessed(state.iterations() * n);
    FileSystem::getInstance().removeAllLoaders();
    std::remove(path.c_str());
}
BENCHMARK(BM_LoadNodes)->Arg(1000);

} // namespace
