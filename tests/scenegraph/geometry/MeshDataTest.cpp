// The CPU mesh record: arrays by flags, index width by vertex count, and
// the cache reordering that renumbers vertices by first use.
#include "scenegraph/geometry/MeshData.h"

#include "MeshTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>

using namespace meshtest;

namespace {

// A grid mesh whose vertex v has position (v, 2v, 3v), normal (v, 0, 0),
// set-0 coordinates (v, -v), colour (v, v, v), weights (v, 0, 0, 0) and
// bone indices (v mod 256, ...); triangles in row order, one subset per
// half of the rows.
MeshData* gridMesh(uint32_t columns, uint32_t rows)
{
    // A grid has one more line of vertices than cells in each direction: 12 by 10 cells give 13 *
    // 11 = 143 vertices.
    const uint32_t vertexCount = (columns + 1) * (rows + 1);
    MeshData* mesh = new MeshData();
    mesh->alloc(MeshData::NORMALS | MeshData::TEXCOORD0 | MeshData::COLORS | MeshData::BONES, vertexCount);
    // Every array is filled from the vertex number, so after a reordering the x position tells
    // which vertex this was and the other arrays can be checked against it.
    for (uint32_t v = 0; v < vertexCount; ++v) {
        const float f = float(v);
        mesh->getPositions()[v * 3] = f;
        mesh->getPositions()[v * 3 + 1] = 2 * f;
        mesh->getPositions()[v * 3 + 2] = 3 * f;
        mesh->getNormals()[v * 3] = f;
        mesh->getTexCoords(0)[v * 2] = f;
        mesh->getTexCoords(0)[v * 2 + 1] = -f;
        mesh->getColors()[v * 3 + 1] = f;
        mesh->getBoneWeights()[v * 4] = f;
        // Bone indices are single bytes, so the number wraps at 256.
        mesh->getBoneIndices()[v * 4 + 2] = uint8_t(v % 256);
    }
    const std::vector<uint32_t> indices = gridIndices(columns, rows);
    mesh->allocIndices(uint32_t(indices.size()));
    for (uint32_t i = 0; i < indices.size(); ++i)
        mesh->setIndex(i, indices[i]);
    // Each cell has six indices. Dividing first gives whole cells, and three indices per cell make
    // half of the triangles without cutting one: 120 cells give 360 of 720 indices.
    const uint32_t half = uint32_t(indices.size()) / 6 * 3;
    MeshSubset first, second;
    first.indexCount = half;
    second.firstIndex = half;
    second.indexCount = uint32_t(indices.size()) - half;
    mesh->addSubset(first);
    mesh->addSubset(second);
    // The ranges come from the indices, so they are updated after those and both subsets are in
    // place.
    mesh->updateSubsetRange(0);
    mesh->updateSubsetRange(1);
    return mesh;
}

// Each triangle as the sorted original vertex numbers, recovered from the
// positions (x = original number).
std::vector<std::array<uint32_t, 3>> originalTriangles(const MeshData& mesh, uint32_t firstIndex,
                                                       uint32_t count)
{
    std::vector<uint32_t> originals;
    // Looks through the index to the position, which moves with its vertex, so the result does not
    // depend on the present numbering. Lists taken before and after a reordering can be compared
    // directly.
    for (uint32_t i = firstIndex; i < firstIndex + count; ++i)
        originals.push_back(uint32_t(mesh.getPositions()[mesh.getIndex(i) * 3]));
    return triangleMultiset(originals);
}

}  // namespace

TEST(MeshDataTest, AllocMakesTheFlaggedArraysOnce)
{
    MeshData mesh;
    // Asks for coordinate set 2 without set 0, which shows that the sets are allocated
    // independently of each other.
    mesh.alloc(MeshData::texCoordFlag(2) | MeshData::COLORS, 10);
    EXPECT_EQ(mesh.getVertexCount(), 10u);
    EXPECT_NE(mesh.getPositions(), nullptr);
    EXPECT_NE(mesh.getTexCoords(2), nullptr);
    EXPECT_NE(mesh.getColors(), nullptr);
    EXPECT_EQ(mesh.getTexCoords(0), nullptr);
    EXPECT_EQ(mesh.getNormals(), nullptr);
    EXPECT_EQ(mesh.getBoneWeights(), nullptr);
    EXPECT_EQ(mesh.getBoneIndices(), nullptr);
    // A second alloc leaves the mesh as it was.
    mesh.alloc(MeshData::NORMALS, 3);
    // Neither the count of 3 nor the normals were taken over. A mesh has to be freed before it can
    // change shape.
    EXPECT_EQ(mesh.getVertexCount(), 10u);
    EXPECT_EQ(mesh.getNormals(), nullptr);
    mesh.free();
    EXPECT_EQ(mesh.getVertexCount(), 0u);
    EXPECT_EQ(mesh.getPositions(), nullptr);
    EXPECT_EQ(mesh.getFlags(), 0u);
}

TEST(MeshDataTest, IndexWidthFollowsTheVertexCount)
{
    const struct {
        uint32_t vertices;
        bool wide;
    } cases[] = {{3, false}, {65536, false}, {65537, true}};
    // The limit lies between 65536 vertices, whose last index 65535 fits in 16 bits, and 65537,
    // whose last index does not.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.vertices);
        MeshData mesh;
        mesh.alloc(0, c.vertices);
        mesh.allocIndices(6);
        EXPECT_EQ(mesh.uses32BitIndices(), c.wide);
        EXPECT_EQ(mesh.getIndices32() != nullptr, c.wide);
        EXPECT_EQ(mesh.getIndices16() != nullptr, !c.wide);
        // Writes the largest valid index into the last slot. For 65537 vertices that is 65536,
        // which would read back as 0 from a 16-bit array.
        mesh.setIndex(5, c.vertices - 1);
        EXPECT_EQ(mesh.getIndex(5), c.vertices - 1);
        // A second allocIndices is ignored just like a second alloc, so the count stays at 6.
        mesh.allocIndices(9);
        EXPECT_EQ(mesh.getIndexCount(), 6u);
    }
}

TEST(MeshDataTest, CacheOrderRenumbersByFirstUseAndMovesEveryArray)
{
    // Both widths have their own optimize method, so the same checks run once for each.
    for (bool wide : {false, true}) {
        SCOPED_TRACE(wide);
        // A wide mesh needs more than 65536 vertices: pad with unused ones.
        std::unique_ptr<MeshData> mesh(gridMesh(12, 10));
        std::unique_ptr<MeshData> padded;
        if (wide) {
            padded.reset(new MeshData());
            const uint32_t used = mesh->getVertexCount();
            padded->alloc(mesh->getFlags(), 70000);
            std::copy(mesh->getPositions(), mesh->getPositions() + used * 3, padded->getPositions());
            // Each padding vertex carries its own number as x, so its place can be checked after
            // the reordering. The other arrays need no padding values, as they are compared for
            // used vertices alone.
            for (uint32_t v = used; v < 70000; ++v)
                padded->getPositions()[v * 3] = float(v);
            std::copy(mesh->getNormals(), mesh->getNormals() + used * 3, padded->getNormals());
            std::copy(mesh->getTexCoords(0), mesh->getTexCoords(0) + used * 2, padded->getTexCoords(0));
            std::copy(mesh->getColors(), mesh->getColors() + used * 3, padded->getColors());
            std::copy(mesh->getBoneWeights(), mesh->getBoneWeights() + used * 4, padded->getBoneWeights());
            std::copy(mesh->getBoneIndices(), mesh->getBoneIndices() + used * 4, padded->getBoneIndices());
            padded->allocIndices(mesh->getIndexCount());
            for (uint32_t i = 0; i < mesh->getIndexCount(); ++i)
                padded->setIndex(i, mesh->getIndex(i));
            for (unsigned s = 0; s < mesh->getNumOfSubsets(); ++s)
                padded->addSubset(mesh->getSubset(s));
            // From here mesh is the wide copy, and the small grid is held by padded until the
            // round ends.
            mesh.swap(padded);
        }
        // Copies, not references, because the optimization recomputes the vertex range inside the
        // subsets.
        const MeshSubset before0 = mesh->getSubset(0), before1 = mesh->getSubset(1);
        const auto triangles0 = originalTriangles(*mesh, before0.firstIndex, before0.indexCount);
        const auto triangles1 = originalTriangles(*mesh, before1.firstIndex, before1.indexCount);

        if (wide)
            mesh->optimizeVertexCache32();
        else
            mesh->optimizeVertexCache16();

        // Numbers appear in increasing order of first use, from 0.
        uint32_t nextNew = 0;
        // Each index must either have been seen already or be the next unused number. The sequence
        // 0, 1, 2, 1, 3 passes, while 0, 2 fails. Afterwards nextNew is the number of vertices in
        // use.
        for (uint32_t i = 0; i < mesh->getIndexCount(); ++i) {
            const uint32_t index = mesh->getIndex(i);
            ASSERT_LE(index, nextNew) << i;
            if (index == nextNew)
                ++nextNew;
        }
        EXPECT_EQ(mesh->getIndex(0), 0u);
        // Every array moved with its vertex: all attributes still agree.
        for (uint32_t v = 0; v < nextNew; ++v) {
            const float original = mesh->getPositions()[v * 3];
            ASSERT_FLOAT_EQ(mesh->getPositions()[v * 3 + 2], 3 * original);
            ASSERT_FLOAT_EQ(mesh->getNormals()[v * 3], original);
            ASSERT_FLOAT_EQ(mesh->getTexCoords(0)[v * 2 + 1], -original);
            ASSERT_FLOAT_EQ(mesh->getColors()[v * 3 + 1], original);
            ASSERT_FLOAT_EQ(mesh->getBoneWeights()[v * 4], original);
            ASSERT_EQ(mesh->getBoneIndices()[v * 4 + 2], uint8_t(uint32_t(original) % 256));
        }
        // Unused vertices follow in their old order.
        if (wide) {
            // The grid uses 13 * 11 = 143 vertices, numbered 0 to 142, so the first padding vertex
            // is 143 and has to follow them directly. The last one stays at 69999.
            EXPECT_FLOAT_EQ(mesh->getPositions()[nextNew * 3], float(13 * 11));
            EXPECT_FLOAT_EQ(mesh->getPositions()[69999 * 3], 69999.0f);
        }
        // Each subset keeps its own triangles, and its range is recomputed.
        EXPECT_EQ(originalTriangles(*mesh, before0.firstIndex, before0.indexCount), triangles0);
        EXPECT_EQ(originalTriangles(*mesh, before1.firstIndex, before1.indexCount), triangles1);
        for (unsigned s = 0; s < 2; ++s) {
            const MeshSubset& subset = mesh->getSubset(s);
            // low starts at the largest value and high at zero, so the first index replaces the
            // former and the latter can only grow.
            uint32_t low = 0xffffffffu, high = 0;
            for (uint32_t i = subset.firstIndex; i < subset.firstIndex + subset.indexCount; ++i) {
                low = std::min(low, mesh->getIndex(i));
                high = std::max(high, mesh->getIndex(i));
            }
            EXPECT_EQ(subset.firstVertex, low);
            // Both ends belong to the range, hence the + 1: indices from 4 to 9 give 6 vertices.
            // Vertices inside the span count even where the subset does not use them.
            EXPECT_EQ(subset.vertexCount, high - low + 1);
        }
    }
}

TEST(MeshDataTest, OptimizeForTheOtherWidthDoesNothing)
{
    // Sixteen vertices give 16-bit indices, so the 32-bit method has no array to work on and must
    // leave every index where it was.
    std::unique_ptr<MeshData> mesh(gridMesh(3, 3));
    std::vector<uint32_t> before;
    for (uint32_t i = 0; i < mesh->getIndexCount(); ++i)
        before.push_back(mesh->getIndex(i));
    mesh->optimizeVertexCache32();
    for (uint32_t i = 0; i < mesh->getIndexCount(); ++i)
        EXPECT_EQ(mesh->getIndex(i), before[i]);
}
