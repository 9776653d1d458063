// Load-time mesh processing on a 100k-triangle grid: welding a face set of
// one vertex per corner, and the vertex-cache triangle order.
#include "scenegraph/geometry/MeshData.h"
#include "scenegraph/geometry/MeshWeld.h"
#include "scenegraph/geometry/VertexCacheUtil.h"
#include "scenegraph/geometry/WeldData.h"

#include "support/BenchSink.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

namespace {

// Times welding, mesh building and triangle reordering on geometry made in memory, with triangles
// as the unit of throughput. The grid face set feeds the welding benchmarks and, welded once
// beforehand, the first ordering benchmark; the other ordering benchmarks start from plain index
// lists. Welding works in place, so those loops take a new copy of the source in every pass with
// the clock stopped. Reordering reads one index buffer and writes another of equal size, so each
// pass starts from the same order, and cache misses are counted on both buffers after the loop.
const uint32_t GRID = 224; // 224 x 224 quads = 100352 triangles

// Every triangle with three corners of its own, as a face set arrives.
WeldData gridFaceSet()
{
    WeldData data;
    data.flags = MeshData::NORMALS | MeshData::TEXCOORD0;
    // Six corners a quad make 301,056 vertices for the whole grid.
    data.vertices.reserve(size_t(GRID) * GRID * 6);
    // The result depends on c and r alone, so the corners that neighbouring triangles put at one
    // grid point are equal to the last bit and can be merged.
    auto corner = [](uint32_t c, uint32_t r) {
        WeldVertex v;
        v.position[0] = float(c);
        v.position[2] = float(r);
        v.normal[1] = 1.0f;
        v.texCoords[0][0] = float(c) / GRID;
        v.texCoords[0][1] = float(r) / GRID;
        return v;
    };
    for (uint32_t r = 0; r < GRID; ++r) {
        for (uint32_t c = 0; c < GRID; ++c) {
            // Both triangles contain the diagonal from (c, r) to (c + 1, r + 1). Entries 0 to 2
            // are the first and 3 to 5 the second, so t = 1, j = 2 picks entry 5, the corner (c, r
            // + 1).
            const uint32_t quad[6][2] = {{c, r}, {c + 1, r}, {c + 1, r + 1}, {c, r}, {c + 1, r + 1}, {c, r + 1}};
            for (int t = 0; t < 2; ++t) {
                WeldTriangle triangle;
                for (int j = 0; j < 3; ++j) {
                    // Taken before the push, while the size still equals the index the new vertex
                    // will get.
                    triangle.vertices[j] = uint32_t(data.vertices.size());
                    data.vertices.push_back(corner(quad[t * 3 + j][0], quad[t * 3 + j][1]));
                }
                data.triangles.push_back(triangle);
            }
        }
    }
    return data;
}

// Only the copy of the source is left out of the timing. The welded data and the mesh are freed at
// the end of each pass with the clock running, so their release counts.
void BM_WeldAndBuildMesh(benchmark::State& state)
{
    const WeldData source = gridFaceSet();
    for (auto _ : state) {
        state.PauseTiming();
        WeldData data = source;
        state.ResumeTiming();
        MeshWeld::weldVertices(data);
        std::unique_ptr<MeshData> mesh(MeshWeld::buildMeshData(data));
        BenchSink::keep(mesh->getIndexCount());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(source.triangles.size()));
}
BENCHMARK(BM_WeldAndBuildMesh)->Unit(benchmark::kMillisecond);

// Times the ordering alone. The face set has to be welded first: with three vertices of its own
// per triangle nothing would be shared, and no order could save a miss.
void BM_OptimizeVertexCache(benchmark::State& state)
{
    WeldData data = gridFaceSet();
    MeshWeld::weldVertices(data);
    const std::unique_ptr<MeshData> source(MeshWeld::buildMeshData(data));
    // 225 x 225 vertices fit 16-bit indices; the 32-bit form is the same loop.
    std::vector<uint32_t> sourceIndices(source->getIndexCount());
    for (uint32_t i = 0; i < source->getIndexCount(); ++i)
        sourceIndices[i] = source->getIndex(i);
    const uint32_t* indices = sourceIndices.data();
    const uint32_t triangles = source->getTriangleCount();
    std::vector<uint32_t> out(size_t(triangles) * 3);
    for (auto _ : state) {
        VertexCacheUtil::optimizeVertexCache32(0, triangles, source->getVertexCount(), indices, out.data());
        BenchSink::keep(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * triangles);
    // Each vertex in use misses at least once, so 50,625 vertices over 100,352 triangles put the
    // floor near 0.5; 3 would mean no reuse at all. Both counters pass the same last argument,
    // which keeps them comparable.
    state.counters["misses/triangle before"] =
        double(VertexCacheUtil::countCacheMisses32(indices, triangles, 32)) / triangles;
    state.counters["misses/triangle after"] =
        double(VertexCacheUtil::countCacheMisses32(out.data(), triangles, 32)) / triangles;
}
BENCHMARK(BM_OptimizeVertexCache)->Unit(benchmark::kMillisecond);

// 40,000 quads over the same four vertices: every triangle shares every
// vertex, the worst case for rescoring the triangles of changed vertices.
void BM_OptimizeVertexCacheQuadsOnFourVertices(benchmark::State& state)
{
    std::vector<uint32_t> indices;
    for (int q = 0; q < 40000; ++q)
        indices.insert(indices.end(), {0, 1, 2, 0, 2, 3});
    // 240,000 indices, hence 80,000 triangles.
    const uint32_t triangles = uint32_t(indices.size() / 3);
    std::vector<uint32_t> out(indices.size());
    for (auto _ : state) {
        VertexCacheUtil::optimizeVertexCache32(0, triangles, 4, indices.data(), out.data());
        BenchSink::keep(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * triangles);
}
BENCHMARK(BM_OptimizeVertexCacheQuadsOnFourVertices)->Unit(benchmark::kMillisecond);

// 100,000 triangles of each way a mesh may share its vertices, ordered for
// the cache: 0 a grid (each vertex in six), 1 a fan (one vertex in all),
// 2 random triangles over 600 vertices (each in about 500), 3 random over
// 6,000 (each in about 50, and few hits to be had), 4 quads on the same
// four vertices. Any of them is to take under a second.
std::vector<uint32_t> sharingPattern(int pattern, uint32_t& vertexCount)
{
    // Exact for every pattern but the grid, which has its own side length and comes to 100,352.
    // Callers therefore derive the count from the size of the returned list.
    const uint32_t triangles = 100000;
    std::vector<uint32_t> out;
    out.reserve(size_t(triangles) * 3);
    // The fixed seed and the standard's definition of mt19937 give the same triangles in every
    // run, so timings can be compared.
    std::mt19937 random(7);
    // Draws again until the three corners differ, so no triangle is degenerate. The count must be
    // at least 3, or the second loop would never end.
    const auto randomOver = [&](uint32_t count) {
        for (uint32_t t = 0; t < triangles; ++t) {
            const uint32_t a = random() % count;
            uint32_t b = a, c = a;
            while (b == a)
                b = random() % count;
            while (c == a || c == b)
                c = random() % count;
            out.insert(out.end(), {a, b, c});
        }
        vertexCount = count;
    };
    switch (pattern) {
    case 0: {
        const uint32_t side = 224; // 100,352 triangles
        for (uint32_t r = 0; r < side; ++r) {
            for (uint32_t c = 0; c < side; ++c) {
                // With 225 vertices to a row, r = 1 and c = 0 give 225 and the triangles 225 226
                // 451 and 225 451 450.
                const uint32_t a = r * (side + 1) + c;
                out.insert(out.end(), {a, a + 1, a + side + 2, a, a + side + 2, a + side + 1});
            }
        }
        vertexCount = (side + 1) * (side + 1);
        break;
    }
    case 1:
        // The modulo closes the fan: the last triangle, t = 99,999, is 0, 100,000, 1. The rim thus
        // has as many vertices as there are triangles, and the hub adds one.
        for (uint32_t t = 0; t < triangles; ++t)
            out.insert(out.end(), {0, 1 + t, 1 + (t + 1) % triangles});
        vertexCount = triangles + 1;
        break;
    case 2:
        randomOver(600);
        break;
    case 3:
        randomOver(6000);
        break;
    // Pattern 4, and any other number, ends up here.
    default:
        for (uint32_t q = 0; q < triangles / 2; ++q)
            out.insert(out.end(), {0, 1, 2, 0, 2, 3});
        vertexCount = 4;
        break;
    }
    return out;
}

// The argument selects the pattern, and DenseRange includes both ends, so patterns 0 to 4 each get
// a result of their own.
void BM_OptimizeVertexCacheSharing(benchmark::State& state)
{
    uint32_t vertexCount = 0;
    const std::vector<uint32_t> indices = sharingPattern(int(state.range(0)), vertexCount);
    const uint32_t triangles = uint32_t(indices.size() / 3);
    std::vector<uint32_t> out(indices.size());
    for (auto _ : state) {
        VertexCacheUtil::optimizeVertexCache32(0, triangles, vertexCount, indices.data(), out.data());
        BenchSink::keep(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * triangles);
    state.counters["misses/triangle before"] =
        double(VertexCacheUtil::countCacheMisses32(indices.data(), triangles, 32)) / triangles;
    state.counters["misses/triangle after"] =
        double(VertexCacheUtil::countCacheMisses32(out.data(), triangles, 32)) / triangles;
}
BENCHMARK(BM_OptimizeVertexCacheSharing)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

// The same work as BM_WeldAndBuildMesh plus the mesh's own reordering, so the gap between the two
// results is the price of that step. The mesh is built anew in each pass, so the ordering never
// starts from an already ordered one.
void BM_WeldThenCacheOrderWholeMesh(benchmark::State& state)
{
    const WeldData source = gridFaceSet();
    for (auto _ : state) {
        state.PauseTiming();
        WeldData data = source;
        state.ResumeTiming();
        MeshWeld::weldVertices(data);
        std::unique_ptr<MeshData> mesh(MeshWeld::buildMeshData(data));
        mesh->optimizeVertexCache();
        BenchSink::keep(mesh->getIndexCount());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(source.triangles.size()));
}
BENCHMARK(BM_WeldThenCacheOrderWholeMesh)->Unit(benchmark::kMillisecond);

}  // namespace
