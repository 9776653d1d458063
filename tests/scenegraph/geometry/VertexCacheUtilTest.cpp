// The triangle order for the post-transform cache: the same triangles, the
// order the scoring rules pick, and fewer cache misses on a grid.
#include "scenegraph/geometry/VertexCacheUtil.h"

#include "MeshTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <random>

using namespace meshtest;

namespace {

std::vector<uint32_t> optimized(const std::vector<uint32_t>& indices, uint32_t first, uint32_t vertexCount)
{
    std::vector<uint32_t> out(indices.size());
    EXPECT_TRUE(VertexCacheUtil::optimizeVertexCache32(first, uint32_t(indices.size() / 3), vertexCount,
                                                       indices.data(), out.data()));
    return out;
}

// A grid's triangles in a shuffled order with shuffled corner rotation.
std::vector<uint32_t> shuffledGrid(uint32_t columns, uint32_t rows, unsigned seed)
{
    std::vector<uint32_t> grid = gridIndices(columns, rows);
    std::vector<size_t> order(grid.size() / 3);
    std::iota(order.begin(), order.end(), size_t(0));
    std::mt19937 random(seed);
    std::shuffle(order.begin(), order.end(), random);
    std::vector<uint32_t> out;
    for (size_t t : order) {
        const size_t rotate = random() % 3;
        for (size_t j = 0; j < 3; ++j)
            out.push_back(grid[t * 3 + (j + rotate) % 3]);
    }
    return out;
}

// count quads, each two triangles over the same four vertices.
std::vector<uint32_t> quadsOnFourVertices(uint32_t count)
{
    std::vector<uint32_t> out;
    out.reserve(size_t(count) * 6);
    for (uint32_t q = 0; q < count; ++q)
        out.insert(out.end(), {0, 1, 2, 0, 2, 3});
    return out;
}

// count triangles round vertex 0, each with two rim vertices of its own
// neighbours: a disc whose centre is in every triangle.
std::vector<uint32_t> fan(uint32_t count)
{
    std::vector<uint32_t> out;
    for (uint32_t t = 0; t < count; ++t)
        out.insert(out.end(), {0, 1 + t, 1 + (t + 1) % count});
    return out;
}

// A grid with a fan hung on its first vertex and a few repeated quads.
std::vector<uint32_t> gridWithFanAndRepeats()
{
    std::vector<uint32_t> out = gridIndices(12, 10); // vertices 0 .. 142
    const uint32_t rim = 143;
    for (uint32_t t = 0; t < 80; ++t)
        out.insert(out.end(), {5, rim + t, rim + (t + 1) % 80});
    for (int q = 0; q < 50; ++q)
        out.insert(out.end(), {20, 21, 33, 20, 33, 32});
    return out;
}

// count triangles, each over three different vertices drawn from
// vertexCount: every vertex in about 3 x count / vertexCount triangles.
std::vector<uint32_t> randomOverFewVertices(uint32_t count, uint32_t vertexCount, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<uint32_t> out;
    out.reserve(size_t(count) * 3);
    for (uint32_t t = 0; t < count; ++t) {
        const uint32_t a = random() % vertexCount;
        uint32_t b = a, c = a;
        while (b == a)
            b = random() % vertexCount;
        while (c == a || c == b)
            c = random() % vertexCount;
        out.insert(out.end(), {a, b, c});
    }
    return out;
}

double missRatio(const std::vector<uint32_t>& indices)
{
    const uint32_t triangles = uint32_t(indices.size() / 3);
    return double(VertexCacheUtil::countCacheMisses32(indices.data(), triangles, 32)) / triangles;
}

}  // namespace

TEST(VertexCacheUtilTest, PicksTheSameTrianglesAsTheFullScanOfTheScoringRules)
{
    struct Case {
        const char* name;
        std::vector<uint32_t> indices;
        uint32_t vertexCount;
    };
    const Case cases[] = {
        {"row-order grid", gridIndices(20, 12), 21 * 13},
        {"shuffled grid", shuffledGrid(24, 20, 7), 25 * 21},
        {"long thin grid", gridIndices(90, 2), 91 * 3},
        {"quads on four vertices", quadsOnFourVertices(300), 4},
        {"fan round one vertex", fan(200), 201},
        {"grid with a fan and repeated quads", gridWithFanAndRepeats(), 143 + 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(optimized(c.indices, 0, c.vertexCount), referenceOrder(c.indices, c.vertexCount));
    }
}

TEST(VertexCacheUtilTest, KeepsEveryTriangleWithItsOwnCornerOrder)
{
    const std::vector<uint32_t> input = shuffledGrid(30, 30, 11);
    const std::vector<uint32_t> out = optimized(input, 0, 31 * 31);
    EXPECT_EQ(triangleMultiset(out), triangleMultiset(input));
    // Corner order (winding) survives: each output triple is an input triple as written.
    std::vector<std::array<uint32_t, 3>> written, emitted;
    for (size_t i = 0; i < input.size(); i += 3) {
        written.push_back({input[i], input[i + 1], input[i + 2]});
        emitted.push_back({out[i], out[i + 1], out[i + 2]});
    }
    std::sort(written.begin(), written.end());
    std::sort(emitted.begin(), emitted.end());
    EXPECT_EQ(emitted, written);
}

TEST(VertexCacheUtilTest, LowersTheCacheMissRatioOfAGrid)
{
    const std::vector<uint32_t> rowOrder = gridIndices(100, 100);
    const std::vector<uint32_t> shuffled = shuffledGrid(100, 100, 3);
    const double optimizedRow = missRatio(optimized(rowOrder, 0, 101 * 101));
    const double optimizedShuffled = missRatio(optimized(shuffled, 0, 101 * 101));
    EXPECT_LT(optimizedRow, 0.85 * missRatio(rowOrder));
    EXPECT_LT(optimizedShuffled, 0.5 * missRatio(shuffled));
    // A grid's best is near 0.5 misses per triangle; the order gets within reach.
    EXPECT_LT(optimizedShuffled, 0.8);
}

TEST(VertexCacheUtilTest, SmallListsKeepTheirOrder)
{
    // One triangle; two sharing an edge start with equal sums, so the first stays first.
    const std::vector<uint32_t> one = {5, 6, 7};
    EXPECT_EQ(optimized(one, 5, 3), one);
    const std::vector<uint32_t> two = {0, 1, 2, 2, 1, 3};
    EXPECT_EQ(optimized(two, 0, 4), two);
}

TEST(VertexCacheUtilTest, WorksOnSixteenBitIndicesOffsetByTheFirstVertex)
{
    const std::vector<uint32_t> grid = shuffledGrid(8, 8, 5);
    std::vector<uint16_t> shifted16;
    std::vector<uint32_t> shifted32;
    for (uint32_t index : grid) {
        shifted16.push_back(uint16_t(index + 100));
        shifted32.push_back(index + 100);
    }
    std::vector<uint16_t> out16(grid.size());
    ASSERT_TRUE(VertexCacheUtil::optimizeVertexCache16(100, uint32_t(grid.size() / 3), 81, shifted16.data(),
                                                       out16.data()));
    const std::vector<uint32_t> out32 = optimized(shifted32, 100, 81);
    EXPECT_EQ(std::vector<uint32_t>(out16.begin(), out16.end()), out32);
    std::vector<uint32_t> unshifted;
    for (uint32_t index : out32)
        unshifted.push_back(index - 100);
    EXPECT_EQ(unshifted, referenceOrder(grid, 81));
}

TEST(VertexCacheUtilTest, AnIndexOutsideTheRangeLeavesTheOrderAlone)
{
    const std::vector<uint32_t> input = {0, 1, 2, 2, 1, 9};
    std::vector<uint32_t> out(input.size(), 77);
    EXPECT_FALSE(VertexCacheUtil::optimizeVertexCache32(0, 2, 4, input.data(), out.data()));
    EXPECT_EQ(out, input);
}

TEST(VertexCacheUtilTest, DegenerateTrianglesAreKept)
{
    const std::vector<uint32_t> input = {0, 0, 1, 0, 1, 2, 2, 2, 2, 1, 3, 2};
    const std::vector<uint32_t> out = optimized(input, 0, 4);
    EXPECT_EQ(triangleMultiset(out), triangleMultiset(input));
}

TEST(VertexCacheUtilTest, IndexRangeOfEitherWidth)
{
    const uint16_t short16[] = {7, 3, 9, 4, 4, 5};
    const uint32_t int32[] = {70000, 3, 9};
    uint32_t first = 99, count = 99;
    VertexCacheUtil::getIndexRange16(short16, 2, first, count);
    EXPECT_EQ(first, 3u);
    EXPECT_EQ(count, 7u);
    VertexCacheUtil::getIndexRange32(int32, 1, first, count);
    EXPECT_EQ(first, 3u);
    EXPECT_EQ(count, 69998u);
    VertexCacheUtil::getIndexRange16(short16, 0, first, count);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(count, 0u);
}

TEST(VertexCacheUtilTest, FortyThousandQuadsOnFourVerticesAreOrderedInBoundedTime)
{
    // Every triangle shares its vertices with every other: a step that
    // rescored each triangle of a changed vertex made this quadratic (about
    // 40 s). Linear work takes well under a second; the bound only guards
    // against the quadratic walk.
    const std::vector<uint32_t> indices = quadsOnFourVertices(40000);
    const auto start = std::chrono::steady_clock::now();
    const std::vector<uint32_t> out = optimized(indices, 0, 4);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 5.0);
    // The same triangles, each with its corners in their order: half of
    // them (0 1 2), half (0 2 3).
    size_t first = 0, second = 0;
    for (size_t t = 0; t < out.size() / 3; ++t) {
        const std::vector<uint32_t> corners(out.begin() + long(t * 3), out.begin() + long(t * 3 + 3));
        first += corners == std::vector<uint32_t>{0, 1, 2};
        second += corners == std::vector<uint32_t>{0, 2, 3};
    }
    EXPECT_EQ(first, 40000u);
    EXPECT_EQ(second, 40000u);
}

TEST(VertexCacheUtilTest, OrdersAsWellAsTheFullScanOnEveryKindOfMesh)
{
    // Misses per triangle of a 32-entry cache, the order's measure: no mesh
    // may come out worse than the full scan of the scoring rules leaves it.
    struct Case {
        const char* name;
        std::vector<uint32_t> indices;
        uint32_t vertexCount;
    };
    const Case cases[] = {
        {"shuffled grid", shuffledGrid(40, 40, 13), 41 * 41},
        {"grid with a fan and repeated quads", gridWithFanAndRepeats(), 143 + 80},
        {"fan round one vertex", fan(1500), 1501},
        {"random over 60 vertices", randomOverFewVertices(1500, 60, 3), 60},
        {"random over 100 vertices", randomOverFewVertices(3000, 100, 4), 100},
        {"random over 400 vertices", randomOverFewVertices(3000, 400, 4), 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint32_t> out = optimized(c.indices, 0, c.vertexCount);
        EXPECT_EQ(triangleMultiset(out), triangleMultiset(c.indices));
        EXPECT_LE(missRatio(out), missRatio(referenceOrder(c.indices, c.vertexCount)) * 1.02);
    }
}

TEST(VertexCacheUtilTest, ManyVerticesEachInManyTrianglesAreOrderedInBoundedTime)
{
    // 20,000 triangles over 600 vertices, each vertex in about 100: a step
    // that weighed every triangle of each cached vertex took some 46 s.
    // Bounded work takes a fraction of a second; the bound only guards
    // against the unbounded walk.
    const std::vector<uint32_t> indices = randomOverFewVertices(20000, 600, 5);
    const auto start = std::chrono::steady_clock::now();
    const std::vector<uint32_t> out = optimized(indices, 0, 600);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 10.0);
    EXPECT_EQ(triangleMultiset(out), triangleMultiset(indices));
    EXPECT_LT(missRatio(out), 0.6 * missRatio(indices));
}
