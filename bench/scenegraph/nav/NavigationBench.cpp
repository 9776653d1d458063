// Cost of a path search across a large grid mesh and of sampling the
// resulting path by arc length.
#include "scenegraph/geometry/CatmullRomSpline.h"
#include "scenegraph/nav/NavigationMesh.h"
#include "scenegraph/nav/NavigationPath.h"
#include "scenegraph/nav/NavigationPathResult.h"
#include "scenegraph/nav/PolygonPathFinder.h"

#include "support/BenchSink.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// size x size unit squares in the xz plane, every cell linked to its four
// neighbours, with a wall across the middle row open only at its right end.
NavigationMesh* makeGrid(int size)
{
    // The sizes match what is added below: for size 16, 289 vertices, 256 polygons and 1,024
    // polygon corners.
    NavigationMesh* mesh = new NavigationMesh(Vector3(0, 1, 0), Vector3(1, 0, 0), Vector3(0, 0, 1), 1.0f,
                                              unsigned((size + 1) * (size + 1)), unsigned(size * size),
                                              unsigned(size * size * 4));
    for (int z = 0; z <= size; ++z)
        for (int x = 0; x <= size; ++x)
            mesh->addVertex(float(x), 0.0f, float(z));
    // Gives the polygon number of a cell, or -1 outside the grid and in the wall. For size 16 the
    // wall is row 8 from x = 0 to 14, and the gap at x = 15 is polygon 143. The numbers hold only
    // while polygons are added row by row, as below.
    const auto cell = [size](int x, int z) {
        const bool wall = z == size / 2 && x < size - 1;
        return x < 0 || z < 0 || x >= size || z >= size || wall ? -1 : z * size + x;
    };
    for (int z = 0; z < size; ++z) {
        for (int x = 0; x < size; ++x) {
            const int32_t v[4] = {z * (size + 1) + x, z * (size + 1) + x + 1, (z + 1) * (size + 1) + x + 1,
                                  (z + 1) * (size + 1) + x};
            // Neighbour i lies across the edge from corner i to the next one, so the order must
            // follow that of v.
            int32_t n[4] = {cell(x, z - 1), cell(x + 1, z), cell(x, z + 1), cell(x - 1, z)};
            // Wall cells are still added, to keep the numbering whole, but without links. Their
            // neighbours already see -1 for them, so the cut holds from both sides.
            if (cell(x, z) < 0)
                n[0] = n[1] = n[2] = n[3] = -1;
            mesh->addPolygon(4, v, n, 0.0f);
        }
    }
    return mesh;
}

void BM_FindPathAcrossGrid(benchmark::State& state)
{
    const int size = int(state.range(0));
    std::unique_ptr<NavigationMesh> mesh(makeGrid(size));
    PolygonPathFinder finder(*mesh);
    // Both ends lie in the leftmost column, on either side of the wall, so the route has to cross
    // to the right end and come back.
    const NavigationPathRequest request{Vector3(0.5f, 0, 0.5f), Vector3(0.5f, 0, float(size) - 0.5f)};
    for (auto _ : state) {
        NavigationPathResult* result = finder.findPath(request);
        BenchSink::keep(result->getNumOfSteps());
        finder.releasePath(result);
    }
}
BENCHMARK(BM_FindPathAcrossGrid)->Arg(16)->Arg(64);

void BM_SamplePath(benchmark::State& state)
{
    std::unique_ptr<NavigationMesh> mesh(makeGrid(32));
    PolygonPathFinder finder(*mesh);
    NavigationPathResult* result = finder.findPath({Vector3(0.5f, 0, 0.5f), Vector3(0.5f, 0, 31.5f)});
    NavigationPath path("bench");
    path.build(*result, *mesh);
    // Released only after build has read it; the sampling below uses the path alone.
    finder.releasePath(result);
    float t = 0.0f;
    for (auto _ : state) {
        Vector3 p;
        path.getNavPathPosition(t, p);
        BenchSink::keep(p);
        // Walks the whole path in about 1,000 samples and starts over. The test comes before the
        // addition, so rounding can take one sample slightly past 1.
        t = t < 1.0f ? t + 0.001f : 0.0f;
    }
}
BENCHMARK(BM_SamplePath);

} // namespace
