// The scene file's triangle mesh on a real device: its buffers and layout,
// subset draws read back as pixels, statistics, index width and tangents.
#include "scenegraph/geometry/IndexedTriangleSetGeometry.h"

#include "DeviceFixture.h"
#include "base/math/BoundingSphere.h"
#include "base/util/EntityRegistry.h"
#include "render/IVertexBuffer.h"
#include "render/IVertexDeclaration.h"
#include "scenegraph/geometry/MeshData.h"
#include "scenegraph/geometry/RenderContext.h"
#include "support/RecordingLogSink.h"
#include "render/SdlGLRenderDevice.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>

using rendertest::pixelAt;

namespace {

// One quad corner in clip space with its colour. There is no z, so quadMesh leaves that coordinate
// as alloc set it.
struct Corner {
    float x, y;
    float r, g, b;
};

// Quads (four corners each, two triangles) in clip space, one subset per quad.
MeshData* quadMesh(const std::vector<std::array<Corner, 4>>& quads, uint32_t extraFlags = 0,
                   uint32_t vertexCount = 0)
{
    MeshData* mesh = new MeshData();
    const uint32_t used = uint32_t(quads.size() * 4);
    // A vertexCount of 0 means exactly four vertices per quad. Another value must not be smaller
    // than that, because base is an unsigned difference and would wrap around.
    mesh->alloc(MeshData::COLORS | extraFlags, vertexCount ? vertexCount : used);
    // With more vertices than corners the quads use the last ones.
    const uint32_t base = mesh->getVertexCount() - used;
    // With one quad and 65537 vertices base is 65533, so the corners are vertices 65533 to 65536
    // and the draw depends on the highest index the mesh can hold.
    for (size_t q = 0; q < quads.size(); ++q) {
        for (int c = 0; c < 4; ++c) {
            const uint32_t v = base + uint32_t(q * 4 + c);
            const Corner& corner = quads[q][c];
            mesh->getPositions()[v * 3] = corner.x;
            mesh->getPositions()[v * 3 + 1] = corner.y;
            mesh->getColors()[v * 3] = corner.r;
            mesh->getColors()[v * 3 + 1] = corner.g;
            mesh->getColors()[v * 3 + 2] = corner.b;
        }
    }
    mesh->allocIndices(uint32_t(quads.size() * 6));
    for (uint32_t q = 0; q < quads.size(); ++q) {
        const uint32_t v = base + q * 4;
        // Splits the quad along the diagonal from corner 0 to corner 2. For the second quad with
        // base 0, v is 4 and the indices are 4, 5, 6, 4, 6, 7.
        const uint32_t corners[6] = {v, v + 1, v + 2, v, v + 2, v + 3};
        for (int i = 0; i < 6; ++i)
            mesh->setIndex(q * 6 + i, corners[i]);
        MeshSubset subset;
        subset.firstIndex = q * 6;
        subset.indexCount = 6;
        mesh->addSubset(subset);
        // Comes after the indices are written and the subset is added, since the vertex range is
        // derived from both. Subsets are added in quad order, so quad q is subset q.
        mesh->updateSubsetRange(q);
    }
    return mesh;
}

std::array<Corner, 4> square(float x0, float y0, float x1, float y1, float r, float g, float b)
{
    // The corners run around the outline, starting at (x0, y0). The diagonal split in quadMesh
    // needs this order; a crossed order would not fill the square.
    return {Corner{x0, y0, r, g, b}, Corner{x1, y0, r, g, b}, Corner{x1, y1, r, g, b}, Corner{x0, y1, r, g, b}};
}

// A mesh with only the given attribute arrays, one triangle.
MeshData* triangleWith(uint32_t flags)
{
    MeshData* mesh = new MeshData();
    mesh->alloc(flags, 3);
    const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    std::copy(positions, positions + 9, mesh->getPositions());
    // Arrays that were not asked for come back as null, so testing the pointers lets one helper
    // serve every combination of flags. The normal points along z, at right angles to the triangle
    // in the xy plane.
    if (float* normals = mesh->getNormals()) {
        for (int v = 0; v < 3; ++v)
            normals[v * 3 + 2] = 1.0f;
    }
    for (int set = 0; set < 4; ++set) {
        if (float* uv = mesh->getTexCoords(set)) {
            // The coordinates equal each corner's x and y, so u grows along x and v along y. That
            // gives the tangent cases a mapping that is not degenerate.
            const float coords[6] = {0, 0, 1, 0, 0, 1};
            std::copy(coords, coords + 6, uv);
        }
    }
    mesh->allocIndices(3);
    for (uint32_t i = 0; i < 3; ++i)
        mesh->setIndex(i, i);
    MeshSubset subset;
    // firstIndex keeps its default, and the three indices cover the mesh's single triangle.
    subset.indexCount = 3;
    mesh->addSubset(subset);
    mesh->updateSubsetRange(0);
    return mesh;
}

}  // namespace

// GoogleTest builds a new fixture object for each test, so stats starts at zero every time but
// adds up over the draws within one test. The window and device are shared by the whole suite.
class IndexedTriangleSetGeometryTest : public DeviceFixture {
protected:
    // Binds the geometry's stream as the renderer does, then draws one subset.
    void drawSubset(IndexedTriangleSetGeometry& geometry, int subset)
    {
        context.device = device;
        context.stats = stats;
        context.subGeometry = subset;
        // prepare reads the context, so the device, counters and subset have to be filled in
        // first.
        device->setVertexStream(geometry.prepare(context));
        geometry.draw(context);
        // The device outlives the geometry and keeps its state between draws, so the declaration
        // and index buffer are unbound here and not carried into the next draw.
        device->unsetVertexDeclaration();
        device->setIndexBuffer(nullptr);
    }

    RenderContext context;
    uint32_t stats[RenderStatIndex::COUNT] = {};
};

TEST_F(IndexedTriangleSetGeometryTest, DrawsOneSubsetPerCallWithItsVertexColours)
{
    std::unique_ptr<IndexedTriangleSetGeometry> geometry(new IndexedTriangleSetGeometry(
        device, quadMesh({square(-1, -1, 0, 1, 1, 0, 0), square(0, -1, 1, 1, 0, 0, 1)}), "quads", 0));
    EXPECT_TRUE(geometry->hasGeometryKind(GeometryKind::INDEXED_TRIANGLE_SET));
    EXPECT_EQ(geometry->getVertexFormatFlags(), GeometryFormat::COLORS);
    EXPECT_EQ(EntityRegistry::getInstance().findEntity(geometry->getId()), nullptr);

    // Drawing the right-hand quad first, with the left half still black, shows that the draw is
    // limited to the subset's own indices.
    drawSubset(*geometry, 1);
    EXPECT_RGB_NEAR(pixelAt(40, 60), 0, 0, 0, 0);
    EXPECT_RGB_NEAR(pixelAt(120, 60), 0, 0, 255, 1);
    EXPECT_EQ(stats[RenderStatIndex::VERTEX_BUFFERS], 1u);
    EXPECT_EQ(stats[RenderStatIndex::TRIANGLES], 2u);
    EXPECT_EQ(stats[RenderStatIndex::VERTICES], 6u);

    drawSubset(*geometry, 0);
    EXPECT_RGB_NEAR(pixelAt(40, 60), 255, 0, 0, 1);

    // Past the subsets: nothing drawn, nothing counted.
    const float black[4] = {0, 0, 0, 1};
    // The two earlier draws left red and blue pixels behind, so without this clear the black
    // checks below could not tell whether the third call drew something.
    device->clear(CLEAR_COLOR, black, 1.0f, 0);
    drawSubset(*geometry, 2);
    // Two draws of 2 triangles each gave 2 buffers and 4 triangles; the call past the end adds
    // nothing.
    EXPECT_EQ(stats[RenderStatIndex::VERTEX_BUFFERS], 2u);
    EXPECT_EQ(stats[RenderStatIndex::TRIANGLES], 4u);
    EXPECT_RGB_NEAR(pixelAt(40, 60), 0, 0, 0, 0);
    EXPECT_RGB_NEAR(pixelAt(120, 60), 0, 0, 0, 0);
}

TEST_F(IndexedTriangleSetGeometryTest, MoreThan65536VerticesDrawWith32BitIndices)
{
    // 65536 vertices end at index 65535, the largest that fits in 16 bits, so 65537 is the first
    // count that needs 32. quadMesh places the quad on the last vertices, so a cut-off index 65536
    // would turn into 0 and spoil the picture.
    for (uint32_t vertexCount : {65536u, 65537u}) {
        SCOPED_TRACE(vertexCount);
        // Read anew in each round, because the geometry of the previous round has been destroyed
        // by then.
        const unsigned indexMemory = device->getIndexBufferMemory();
        std::unique_ptr<IndexedTriangleSetGeometry> geometry(new IndexedTriangleSetGeometry(
            device, quadMesh({square(-1, -1, 1, 1, 0, 1, 0)}, 0, vertexCount), "big", 0));
        const bool wide = vertexCount > 65536;
        EXPECT_EQ(geometry->getMeshData()->uses32BitIndices(), wide);
        // The quad has six indices: 6 * 4 = 24 bytes when wide, 6 * 2 = 12 otherwise.
        EXPECT_EQ(device->getIndexBufferMemory() - indexMemory, wide ? 24u : 12u);
        const float black[4] = {0, 0, 0, 1};
        device->clear(CLEAR_COLOR, black, 1.0f, 0);
        drawSubset(*geometry, 0);
        EXPECT_RGB_NEAR(pixelAt(80, 60), 0, 255, 0, 1);
    }
}

TEST_F(IndexedTriangleSetGeometryTest, TheVertexLayoutHoldsThePresentAttributes)
{
    const struct {
        const char* name;
        uint32_t flags;
        uint32_t options;
        // Bytes per vertex: position, normal and colour take 12 each, a texture coordinate set 8,
        // bone weights 16, bone indices 4 and a tangent 16. The second case is 12 + 12 + 12 + 8 =
        // 44.
        unsigned stride;
        // The texture coordinate set the tangents are made from, or -1 for none. With sets 0 and 1
        // present it is 0; with set 2 alone it is 2. The option by itself is not enough: normals
        // and a coordinate set must be there as well.
        int tangentSet;
    } cases[] = {
        {"positions only", 0, IndexedTriangleSetGeometry::OPTION_TANGENTS, 12, -1},
        {"normals, colours, set 0", MeshData::NORMALS | MeshData::COLORS | MeshData::TEXCOORD0, 0, 44, -1},
        {"skinned", MeshData::BONES | MeshData::NORMALS, 0, 12 + 16 + 12 + 4, -1},
        {"tangents from set 0", MeshData::NORMALS | MeshData::TEXCOORD0 | MeshData::texCoordFlag(1),
         IndexedTriangleSetGeometry::OPTION_TANGENTS, 12 + 12 + 8 + 8 + 16, 0},
        {"tangents from set 2", MeshData::NORMALS | MeshData::texCoordFlag(2),
         IndexedTriangleSetGeometry::OPTION_TANGENTS, 12 + 12 + 8 + 16, 2},
        {"no tangents without normals", MeshData::texCoordFlag(2), IndexedTriangleSetGeometry::OPTION_TANGENTS,
         12 + 8, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IndexedTriangleSetGeometry geometry(device, triangleWith(c.flags), "layout", c.options);
        ASSERT_NE(geometry.getVertexDeclaration(), nullptr);
        EXPECT_EQ(unsigned(geometry.getVertexDeclaration()->getStride(0)), c.stride);
        ASSERT_NE(geometry.getVertexBuffer(), nullptr);
        EXPECT_EQ(geometry.getVertexBuffer()->getSize(), 3 * c.stride);
        EXPECT_EQ(geometry.hasTangents(), c.tangentSet >= 0);
        EXPECT_EQ(geometry.getTangentTexCoordSet(), c.tangentSet);
        // The format flags report just bones and colours; normals, coordinates and tangents leave
        // them unchanged.
        const uint32_t format = ((c.flags & MeshData::BONES) ? GeometryFormat::SKINNED : 0u) |
                                ((c.flags & MeshData::COLORS) ? GeometryFormat::COLORS : 0u);
        EXPECT_EQ(geometry.getVertexFormatFlags(), format);
    }
}

TEST_F(IndexedTriangleSetGeometryTest, InterleavedDataFollowsTheDeviceElementOrder)
{
    MeshData* mesh = triangleWith(MeshData::NORMALS | MeshData::COLORS | MeshData::BONES | MeshData::TEXCOORD0);
    // The weight goes into slot 0 and the bone index into slot 1, so that the two are checked at
    // different places within their elements.
    for (int v = 0; v < 3; ++v) {
        mesh->getColors()[v * 3] = 0.5f;
        mesh->getBoneWeights()[v * 4] = 1.0f;
        mesh->getBoneIndices()[v * 4 + 1] = 7;
    }
    IndexedTriangleSetGeometry geometry(device, mesh, "interleaved", 0);
    // Byte offsets: position 0, weights 12, normal 28, colour 40, bone indices 52, texture
    // coordinates 56, which makes 64 in total. Bone indices come after the colour and not beside
    // the weights.
    const unsigned stride = 12 + 16 + 12 + 12 + 4 + 8;
    ASSERT_EQ(unsigned(geometry.getVertexDeclaration()->getStride(0)), stride);
    std::vector<uint8_t> bytes(3 * stride);
    geometry.getVertexBuffer()->getData(0, unsigned(bytes.size()), bytes.data());
    // Vertex 1 (after reordering still the corner at x = 1: first use order 0, 1, 2).
    const uint8_t* v1 = bytes.data() + stride;
    // Thirteen floats are the first 52 bytes, everything ahead of the bone indices. The normal
    // starts at byte 28, float 7, so its z is f[9]. Copying avoids reading floats through a byte
    // pointer.
    float f[13];
    std::memcpy(f, v1, sizeof f);
    EXPECT_FLOAT_EQ(f[0], 1.0f);  // position x
    EXPECT_FLOAT_EQ(f[3], 1.0f);  // weight 0
    EXPECT_FLOAT_EQ(f[9], 1.0f);  // normal z
    EXPECT_FLOAT_EQ(f[10], 0.5f); // colour r
    EXPECT_EQ(v1[52 + 1], 7);     // bone index 1
    float uv[2];
    std::memcpy(uv, v1 + 56, sizeof uv);
    EXPECT_FLOAT_EQ(uv[0], 1.0f);
}

TEST_F(IndexedTriangleSetGeometryTest, TheBoundEnclosesEveryVertex)
{
    // The square runs from (2, 3) to (6, 7), so its centre is (4, 5) and its half diagonal is the
    // root of 8, about 2.83. The limit of 3 at the end therefore rejects a loose sphere, such as
    // one centred on the origin.
    IndexedTriangleSetGeometry geometry(device, quadMesh({square(2, 3, 6, 7, 1, 1, 1)}), "bound", 0);
    const BoundingSphere* sphere = geometry.getBoundingSphere();
    ASSERT_NE(sphere, nullptr);
    const MeshData* mesh = geometry.getMeshData();
    for (uint32_t v = 0; v < mesh->getVertexCount(); ++v) {
        const float* p = mesh->getPositions() + v * 3;
        const Vector3 d = Vector3(p[0], p[1], p[2]) - sphere->getCenter();
        // The small margin allows for rounding in the centre and radius.
        EXPECT_LE(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z), sphere->getRadius() + 1e-4f) << v;
    }
    EXPECT_LT(sphere->getRadius(), 3.0f);
}

TEST_F(IndexedTriangleSetGeometryTest, AnEmptyMeshLogsAndDrawsNothing)
{
    // Created before the geometry, because the message is logged during construction.
    RecordingLogSink log;
    MeshData* mesh = new MeshData();
    mesh->alloc(0, 0);
    IndexedTriangleSetGeometry geometry(device, mesh, "empty", 0);
    EXPECT_TRUE(log.contains("Error: Mesh with zero triangles\n"));
    // The mesh has no subsets, so even subset 0 lies past the end and the draw must return without
    // counting.
    drawSubset(geometry, 0);
    EXPECT_EQ(stats[RenderStatIndex::VERTEX_BUFFERS], 0u);
}

TEST_F(IndexedTriangleSetGeometryTest, IndicesPastTheVerticesAreRefused)
{
    RecordingLogSink log;
    MeshData* mesh = triangleWith(0);
    // Vertices 0 to 2 exist, so 40 is the single bad index that the message counts.
    mesh->setIndex(2, 40);
    IndexedTriangleSetGeometry geometry(device, mesh, "broken", 0);
    EXPECT_TRUE(log.contains("Error: Mesh broken has 1 indices past its 3 vertices"));
    // The geometry has to replace the bad index in the mesh it keeps. The check asks for an index
    // in range, not for a particular one.
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_LT(geometry.getMeshData()->getIndex(i), 3u);
}

TEST(IndexedTriangleSetGeometryCpuTest, WithoutADeviceOnlyTheMeshIsKept)
{
    // A plain TEST without the fixture, so no window is opened. With a null device the constructor
    // still keeps the mesh and computes its bound, but makes no buffers.
    IndexedTriangleSetGeometry geometry(nullptr, triangleWith(MeshData::NORMALS), "cpu", 0);
    EXPECT_EQ(geometry.getVertexBuffer(), nullptr);
    EXPECT_EQ(geometry.getIndexBuffer(), nullptr);
    EXPECT_NE(geometry.getBoundingSphere(), nullptr);
    RenderContext context;
    // The context has no device assigned, so draw has to return before it needs one.
    geometry.draw(context);
    EXPECT_EQ(geometry.getMeshData()->getTriangleCount(), 1u);
}
