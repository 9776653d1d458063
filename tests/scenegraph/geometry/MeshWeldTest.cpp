// Welding of face-set corners and the MeshData built from them.
#include "scenegraph/geometry/MeshWeld.h"

#include "scenegraph/geometry/MeshData.h"
#include "scenegraph/geometry/WeldData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

namespace {

// Checks the welding, expanding, tangent and mesh-building steps of MeshWeld on tiny hand-made
// inputs. Each test fills a WeldData with vertices and index triples, runs one or more steps that
// change it in place, and then reads back the surviving vertices and the renumbered triangles.
// Building a MeshData comes last in that path: the result is a separate object, owned here by a
// unique_ptr, whose streams, indices and subsets are compared with values worked out by hand. The
// order of steps matters for tangents, which are computed on expanded corners and welded
// afterwards.
WeldVertex at(float x, float y = 0.0f, float z = 0.0f)
{
    WeldVertex v;
    v.position[0] = x;
    v.position[1] = y;
    v.position[2] = z;
    return v;
}

WeldTriangle triangle(uint32_t a, uint32_t b, uint32_t c, uint32_t subset = 0)
{
    WeldTriangle t;
    t.vertices[0] = a;
    t.vertices[1] = b;
    t.vertices[2] = c;
    t.subsetId = subset;
    return t;
}

}  // namespace

TEST(MeshWeldTest, CornersWithinTheToleranceWeldAndOthersStay)
{
    struct Case {
        const char* name;
        std::function<void(WeldVertex&)> change; // applied to the second corner
        bool welded;
    };
    // Each row changes one attribute of vertex 3, otherwise a copy of vertex 0. Colour is the one
    // attribute here whose difference does not keep the two apart.
    const Case cases[] = {
        {"identical", [](WeldVertex&) {}, true},
        {"x 0.00005 apart", [](WeldVertex& v) { v.position[0] += 0.00005f; }, true},
        {"x 0.0002 apart", [](WeldVertex& v) { v.position[0] += 0.0002f; }, false},
        {"colour only", [](WeldVertex& v) { v.color[1] = 1.0f; }, true},
        {"normal", [](WeldVertex& v) { v.normal[2] = 1.0f; }, false},
        {"tangent", [](WeldVertex& v) { v.tangent[3] = -1.0f; }, false},
        {"texture set 0", [](WeldVertex& v) { v.texCoords[0][0] = 0.5f; }, false},
        {"texture set 3", [](WeldVertex& v) { v.texCoords[3][1] = 0.5f; }, false},
        {"bone weight", [](WeldVertex& v) { v.boneWeights[2] = 0.25f; }, false},
        {"bone index", [](WeldVertex& v) { v.boneIndices[3] = 200; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WeldData data;
        data.vertices = {at(0.0f), at(1.0f), at(0.0f, 1.0f), at(0.0f)};
        c.change(data.vertices[3]);
        // The second triangle names the copy first. When it welds, its corner 3 becomes 0 and (3,
        // 2, 1) turns into (0, 2, 1); corners 2 and 1 keep their numbers either way.
        data.triangles = {triangle(0, 1, 2), triangle(3, 2, 1)};
        MeshWeld::weldVertices(data);
        EXPECT_EQ(data.vertices.size(), c.welded ? 3u : 4u);
        EXPECT_EQ(data.triangles[1].vertices[0], c.welded ? 0u : 3u);
        EXPECT_EQ(data.triangles[1].vertices[1], 2u);
        EXPECT_EQ(data.triangles[1].vertices[2], 1u);
    }
}

TEST(MeshWeldTest, DuplicatesCompareWithTheGroupHeadNotTheNeighbour)
{
    WeldData data;
    data.vertices = {at(0.0f), at(5.0f), at(0.00008f), at(0.00016f)};
    // Colour does not take part in the comparison, so a different value on each close vertex shows
    // which one was kept.
    data.vertices[0].color[0] = 0.3f;
    data.vertices[2].color[0] = 0.2f;
    data.vertices[3].color[0] = 0.1f;
    data.triangles = {triangle(0, 1, 2), triangle(3, 2, 0)};
    MeshWeld::weldVertices(data);
    // 0.00008 welds to the head at 0; 0.00016 is within the tolerance of
    // 0.00008 but not of the head, so it starts its own group.
    ASSERT_EQ(data.vertices.size(), 3u);
    EXPECT_FLOAT_EQ(data.vertices[0].position[0], 0.0f);
    EXPECT_FLOAT_EQ(data.vertices[0].color[0], 0.3f);
    EXPECT_FLOAT_EQ(data.vertices[1].position[0], 5.0f);
    EXPECT_FLOAT_EQ(data.vertices[2].position[0], 0.00016f);
    // The old numbers 0, 1, 2, 3 map to 0, 1, 0, 2: survivors keep their input order. Both
    // triangles now name a vertex twice, yet they stay in the list.
    const uint32_t expected[2][3] = {{0, 1, 0}, {2, 0, 0}};
    for (int t = 0; t < 2; ++t) {
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(data.triangles[t].vertices[j], expected[t][j]) << t << " " << j;
    }
}

TEST(MeshWeldTest, ColourOfTheLowerNumberedCornerSurvives)
{
    WeldData data;
    data.vertices = {at(1.0f), at(2.0f), at(1.0f)};
    data.vertices[0].color[2] = 0.75f;
    data.vertices[2].color[2] = 0.25f;
    // The triangle names vertex 2 before vertex 0, so a weld that kept the first corner used, not
    // the lowest number, would fail here.
    data.triangles = {triangle(2, 1, 0)};
    MeshWeld::weldVertices(data);
    ASSERT_EQ(data.vertices.size(), 2u);
    EXPECT_FLOAT_EQ(data.vertices[0].color[2], 0.75f);
    EXPECT_EQ(data.triangles[0].vertices[0], 0u);
}

TEST(MeshWeldTest, ExpandGivesEveryCornerItsOwnVertex)
{
    WeldData data;
    data.vertices = {at(0.0f), at(1.0f), at(2.0f)};
    // Index 7 lies beyond the three vertices, to exercise the missing-vertex case.
    data.triangles = {triangle(0, 1, 2), triangle(2, 1, 7)};
    MeshWeld::expandTriangles(data);
    ASSERT_EQ(data.vertices.size(), 6u);
    // Corner j of triangle t now owns vertex 3t + j, so i / 3 and i % 3 find the corner again.
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(data.triangles[i / 3].vertices[i % 3], i);
    EXPECT_FLOAT_EQ(data.vertices[3].position[0], 2.0f);
    EXPECT_FLOAT_EQ(data.vertices[5].position[0], 0.0f); // a missing vertex becomes a zeroed one
}

TEST(MeshWeldTest, TangentsFollowTheFirstTextureSet)
{
    // A quad in the xy plane, facing +z, with u along +x.
    WeldData data;
    data.vertices = {at(0, 0), at(1, 0), at(1, 1), at(0, 1)};
    const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 4; ++i) {
        data.vertices[i].normal[2] = 1.0f;
        data.vertices[i].texCoords[0][0] = uv[i][0];
        data.vertices[i].texCoords[0][1] = uv[i][1];
    }
    data.triangles = {triangle(0, 1, 2), triangle(0, 2, 3)};
    // Expanding first gives each corner its own tangent to write; the quad's two triangles share
    // vertices 0 and 2 until then.
    MeshWeld::expandTriangles(data);
    MeshWeld::computeTangents(data);
    for (const WeldVertex& v : data.vertices) {
        EXPECT_NEAR(v.tangent[0], 1.0f, 1e-5f);
        EXPECT_NEAR(v.tangent[1], 0.0f, 1e-5f);
        EXPECT_NEAR(v.tangent[2], 0.0f, 1e-5f);
        // Only the size of the fourth component is checked, so either sign passes.
        EXPECT_NEAR(std::fabs(v.tangent[3]), 1.0f, 1e-5f);
    }
    // Equal tangents let the corners weld back to four vertices.
    MeshWeld::weldVertices(data);
    // Six corners fall to four because the doubled corners 0 and 2 match in tangent too; a
    // differing tangent would keep them apart.
    EXPECT_EQ(data.vertices.size(), 4u);
}

TEST(MeshWeldTest, BuildGroupsTrianglesBySubsetInAscendingOrder)
{
    WeldData data;
    // The flags decide which streams the mesh gets. Texture set 1 is asked for without set 0, so
    // the sets are independent.
    data.flags = MeshData::NORMALS | MeshData::texCoordFlag(1) | MeshData::COLORS;
    for (int i = 0; i < 6; ++i) {
        WeldVertex v = at(float(i));
        v.normal[1] = 1.0f;
        v.texCoords[1][0] = float(i) * 0.5f;
        v.color[0] = float(i) * 0.1f;
        data.vertices.push_back(v);
    }
    // Subsets 2 and 0 are interleaved on purpose: grouping has to gather them and put subset 0
    // first.
    data.triangles = {triangle(3, 4, 5, 2), triangle(2, 1, 0, 0), triangle(1, 2, 3, 2), triangle(0, 4, 5, 0),
                      triangle(0, 1, 9, 0)};
    std::unique_ptr<MeshData> mesh(MeshWeld::buildMeshData(data));
    ASSERT_EQ(mesh->getVertexCount(), 6u);
    EXPECT_EQ(mesh->getFlags(), data.flags);
    // The triangle naming vertex 9 is dropped.
    ASSERT_EQ(mesh->getIndexCount(), 12u);
    // The first six indices are subset 0, the rest subset 2. Order inside a subset may differ from
    // the input: (2, 1, 0) came before (0, 4, 5) there, but follows it here.
    const uint32_t expected[12] = {0, 4, 5, 2, 1, 0, 1, 2, 3, 3, 4, 5};
    for (uint32_t i = 0; i < 12; ++i)
        EXPECT_EQ(mesh->getIndex(i), expected[i]) << i;
    ASSERT_EQ(mesh->getNumOfSubsets(), 2u);
    const MeshSubset& first = mesh->getSubset(0);
    EXPECT_EQ(first.firstIndex, 0u);
    EXPECT_EQ(first.indexCount, 6u);
    EXPECT_EQ(first.firstVertex, 0u);
    // The count is the span from lowest to highest index, not the number of vertices used: subset
    // 0 never names vertex 3 but still counts 0 to 5.
    EXPECT_EQ(first.vertexCount, 6u);
    const MeshSubset& second = mesh->getSubset(1);
    EXPECT_EQ(second.firstIndex, 6u);
    EXPECT_EQ(second.indexCount, 6u);
    EXPECT_EQ(second.firstVertex, 1u);
    // Indices 1 to 5 give a span of 5 - 1 + 1 = 5.
    EXPECT_EQ(second.vertexCount, 5u);

    // Streams are tightly packed: three floats per vertex for positions, normals and colours, two
    // for texture coordinates. Vertex 4 therefore has its set 1 value, 4 x 0.5 = 2.0, at float 8.
    EXPECT_FLOAT_EQ(mesh->getPositions()[3 * 4], 4.0f);
    EXPECT_FLOAT_EQ(mesh->getNormals()[3 * 4 + 1], 1.0f);
    EXPECT_FLOAT_EQ(mesh->getTexCoords(1)[2 * 4], 2.0f);
    // A stream whose flag is not set comes back as null.
    EXPECT_EQ(mesh->getTexCoords(0), nullptr);
    EXPECT_FLOAT_EQ(mesh->getColors()[3 * 5], 0.5f);
    EXPECT_EQ(mesh->getBoneWeights(), nullptr);
}

TEST(MeshWeldTest, BoneWeightsAreNormalisedWhenTheySumAboveZero)
{
    WeldData data;
    data.flags = MeshData::BONES;
    data.vertices = {at(0), at(1), at(2)};
    // The rows sum to 0.4, 0 and 4. The first gives 0.2 / 0.4 = 0.5; the zero row has nothing to
    // divide by and must stay zero.
    const float weights[3][4] = {{0.2f, 0.2f, 0, 0}, {0, 0, 0, 0}, {1, 1, 1, 1}};
    for (int v = 0; v < 3; ++v) {
        std::copy(weights[v], weights[v] + 4, data.vertices[v].boneWeights);
        data.vertices[v].boneIndices[0] = uint8_t(v + 1);
    }
    data.triangles = {triangle(0, 1, 2)};
    std::unique_ptr<MeshData> mesh(MeshWeld::buildMeshData(data));
    const float expected[3][4] = {{0.5f, 0.5f, 0, 0}, {0, 0, 0, 0}, {0.25f, 0.25f, 0.25f, 0.25f}};
    for (int v = 0; v < 3; ++v) {
        for (int k = 0; k < 4; ++k) {
            EXPECT_FLOAT_EQ(mesh->getBoneWeights()[v * 4 + k], expected[v][k]);
            // Building also normalises the weights in the source data, so a caller sees its input
            // changed.
            EXPECT_FLOAT_EQ(data.vertices[v].boneWeights[k], expected[v][k]);
        }
        EXPECT_EQ(mesh->getBoneIndices()[v * 4], uint8_t(v + 1));
    }
}

TEST(MeshWeldTest, ClearEmptiesBothLists)
{
    WeldData data;
    data.vertices.resize(4);
    data.triangles.resize(2);
    data.flags = MeshData::NORMALS;
    MeshWeld::clear(data);
    EXPECT_TRUE(data.vertices.empty());
    EXPECT_TRUE(data.triangles.empty());
}
