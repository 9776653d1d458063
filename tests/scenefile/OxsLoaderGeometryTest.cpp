// The geometry definitions: face sets triangulated and welded (with
// tangents when a material asks), skin weights, triangle sets with their
// counts, index widths and error handling.
#include "OxsLoaderFixture.h"

#include "render/Material.h"
#include "scenegraph/Shape.h"
#include "scenegraph/geometry/Geometry.h"
#include "scenegraph/geometry/IndexedTriangleSetGeometry.h"
#include "scenegraph/geometry/MeshData.h"
#include "support/MemoryCeiling.h"
#include "support/RecordingLogSink.h"

#include <set>

// Loads scene documents with one or more geometry definitions and a shape that refers to them,
// then reads back the mesh, the shape's flags, the log and the buffers sent to the recording
// device. Most tests go through meshOf, which builds the document, loads it and returns the mesh,
// or null when the node did not become a shape. A null result is therefore the expected outcome
// for refused definitions. Mesh and shape pointers refer to the latest load, since each load
// deletes the tree before it. A log sink must exist before the load whose messages it checks.
class OxsLoaderGeometryTest : public OxsLoaderFixture {
protected:
    // Loads the definitions and one shape "s" made from the definition
    // reference; gives the shape's mesh data, null when the shape did not
    // become a shape.
    MeshData* meshOf(const std::string& shapes, const std::string& reference, const std::string& extra = "")
    {
        // The extra text comes ahead of the shapes and the shapes ahead of the scene, so files and
        // materials are known before a face set names them, and geometry before the shape asks for
        // it.
        TransformGroup* root = loadText(doc(extra + "<Shapes>" + shapes + "</Shapes>" +
                                            scene("<Shape name=\"s\" " + reference + "/>")));
        shape_ = root ? find<Shape>(root, "s") : nullptr;
        // A definition that was refused leaves a node of the same name in the tree. The kind bit
        // and the geometry are checked as well as the cast, so that such a node gives null here.
        if (!shape_ || !(shape_->getKindBits() & EntityKind::SHAPE) || !shape_->getGeometry())
            return nullptr;
        return shape_->getGeometry()->getMeshData();
    }

    // A unit square with corners 0 to 3 running round it. The first face uses all four corners and
    // takes the given attributes; further faces are appended after it and share the same vertices.
    static std::string quadFaceSet(const std::string& faceAttributes, const std::string& faces = "")
    {
        return "<IndexedFaceSet name=\"quad\"><Vertices>"
               "<v c=\"0 0 0\"/><v c=\"1 0 0\"/><v c=\"1 1 0\"/><v c=\"0 1 0\"/></Vertices>"
               "<Faces><f vi=\"0 1 2 3\" " +
               faceAttributes + "/>" + faces + "</Faces></IndexedFaceSet>";
    }

    // Set by meshOf and not owned: the shape is deleted together with root_. It is null after a
    // load that gave no shape.
    Shape* shape_ = nullptr;
};

TEST_F(OxsLoaderGeometryTest, QuadFaceBecomesTwoTrianglesOverFourWeldedVertices)
{
    // Each texture coordinate pair equals the x and y of its corner, which lets the loop at the
    // end check that welding and reordering kept the two together.
    MeshData* mesh = meshOf(quadFaceSet("t0=\"0 0 1 0 1 1 0 1\" n=\"0 0 1 0 0 1 0 0 1 0 0 1\""), "ref=\"quad\"");
    ASSERT_NE(nullptr, mesh);
    EXPECT_EQ(4u, mesh->getVertexCount()) << "the two shared corners are welded";
    ASSERT_EQ(6u, mesh->getIndexCount());
    EXPECT_TRUE(mesh->hasFlags(MeshData::texCoordFlag(0) | MeshData::NORMALS));
    EXPECT_FALSE(mesh->hasFlags(MeshData::COLORS));
    ASSERT_EQ(1u, mesh->getNumOfSubsets());

    // The fan (0,1,2), (0,2,3): both triangles hold corner 0 and corner 2.
    std::multiset<std::pair<float, float>> corners;
    // Corners are read through the indices and collected without order, because the vertices may
    // have been renumbered after loading. Only how often each position occurs is fixed: six slots,
    // of which corners 0 and 2 take two each.
    for (uint32_t i = 0; i < 6; ++i) {
        const float* p = mesh->getPositions() + 3 * mesh->getIndex(i);
        corners.insert({p[0], p[1]});
    }
    EXPECT_EQ(2u, corners.count({0.0f, 0.0f}));
    EXPECT_EQ(2u, corners.count({1.0f, 1.0f}));
    EXPECT_EQ(1u, corners.count({1.0f, 0.0f}));
    EXPECT_EQ(1u, corners.count({0.0f, 1.0f}));
    for (uint32_t v = 0; v < 4; ++v) {
        const float* p = mesh->getPositions() + 3 * v;
        const float* uv = mesh->getTexCoords(0) + 2 * v;
        EXPECT_FLOAT_EQ(p[0], uv[0]) << "the texture coordinates follow their corners";
        EXPECT_FLOAT_EQ(p[1], uv[1]);
    }
}

TEST_F(OxsLoaderGeometryTest, PerCornerListsApplyOnlyWithAValueForEveryCorner)
{
    // The quad's t0 has six values (it needs eight): no coordinates for its
    // corners, while the triangle's complete list still sets the flag.
    MeshData* mesh = meshOf(quadFaceSet("t0=\"5 5 5 5 5 5\" c=\"1 1 1\"", "<f vi=\"0 1 2\" t0=\"0 0 0 0 0 0\"/>"),
                            "ref=\"quad\"");
    ASSERT_NE(nullptr, mesh);
    // The flag belongs to the whole mesh, so one face with a complete list is enough to set it.
    // The three colour values are too few for four corners and no other face has colours, so that
    // flag stays clear.
    ASSERT_TRUE(mesh->hasFlags(MeshData::texCoordFlag(0)));
    EXPECT_FALSE(mesh->hasFlags(MeshData::COLORS));
    // The incomplete list is made of fives so that any use of it would show up. Corners left
    // without coordinates must read 0.
    for (uint32_t v = 0; v < mesh->getVertexCount(); ++v)
        EXPECT_FLOAT_EQ(0.0f, mesh->getTexCoords(0)[2 * v]);
}

TEST_F(OxsLoaderGeometryTest, FacesWithTooFewCornersAddNothing)
{
    RecordingLogSink sink;
    MeshData* mesh = meshOf(quadFaceSet("", "<f vi=\"0 1\"/><f vi=\"2\"/>"), "ref=\"quad\"");
    ASSERT_NE(nullptr, mesh);
    // Two corners or one cannot form a triangle, so the six indices all come from the quad.
    EXPECT_EQ(6u, mesh->getIndexCount());
    // The short faces name vertices that exist. They are skipped quietly and must not be mistaken
    // for faces with a bad index, which would drop the whole set.
    EXPECT_FALSE(sink.contains("out of range")) << sink.text();
}

TEST_F(OxsLoaderGeometryTest, AFaceNamingAMissingVertexDropsTheWholeFaceSet)
{
    // Before or after good faces: the set is not built, and the node that
    // names it stays a plain transform group.
    for (const char* faces : {"<f vi=\"0 1 9\"/>", "<f vi=\"0 1 9\"/><f vi=\"0 2 3\"/>"}) {
        RecordingLogSink sink;
        // The square has vertices 0 to 3, so index 9 is outside. In the second text a good face
        // follows the bad one, which shows that later faces do not bring the set back.
        EXPECT_EQ(nullptr, meshOf(quadFaceSet("", faces), "ref=\"quad\"")) << faces;
        ASSERT_NE(nullptr, root_);
        // The lookup asks for a TransformGroup and not a Shape, because the node survives under
        // its name after losing its geometry.
        TransformGroup* node = find(root_, "s");
        ASSERT_NE(nullptr, node) << faces;
        EXPECT_EQ(0u, node->getKindBits() & EntityKind::SHAPE) << faces;
        EXPECT_TRUE(sink.contains("Error: vertex index 9 out of range in face set 'quad', geometry dropped.\n"))
            << sink.text();
        EXPECT_TRUE(sink.contains("Warning: Shape s not found. Replaced with transform group.\n")) << sink.text();
    }
}

TEST_F(OxsLoaderGeometryTest, FaceSetMaterialsComeFromTheShaderListAndMayAskForTangents)
{
    // The bumpy material needs its normal map, so the image has to be on disk before either
    // document is loaded.
    png("n.png");
    const std::string materials = "<Files><File name=\"n\" filename=\"n.png\"/></Files><Materials>"
                                  "<Material name=\"plain\" diffuseColor=\"1 1 1\"/>"
                                  "<Material name=\"bumpy\"><Normalmap name=\"n\"/></Material></Materials>";
    const std::string faces = "t0=\"0 0 1 0 1 1 0 1\" n=\"0 0 1 0 0 1 0 0 1 0 0 1\"";

    RecordingLogSink sink;
    MeshData* mesh = meshOf("<IndexedFaceSet name=\"quad\"><Vertices><v c=\"0 0 0\"/><v c=\"1 0 0\"/>"
                            "<v c=\"1 1 0\"/><v c=\"0 1 0\"/></Vertices><Faces shaderlist=\"plain,missing\">"
                            "<f vi=\"0 1 2 3\" " + faces + "/></Faces></IndexedFaceSet>",
                            "ref=\"quad\"", materials);
    ASSERT_NE(nullptr, mesh);
    EXPECT_TRUE(sink.contains("Warning: Shader missing not found.\n")) << sink.text();
    // The unknown name in the shader list is reported and takes no place, which leaves plain as
    // the only material.
    EXPECT_EQ(1u, shape_->getNumOfMaterials());
    EXPECT_FALSE(mesh->hasFlags(MeshData::TANGENTS_GENERATED));
    // The cast is unchecked and relies on face sets being turned into indexed triangle sets, the
    // same geometry class that the triangle set element gives.
    EXPECT_FALSE(static_cast<IndexedTriangleSetGeometry*>(shape_->getGeometry())->hasTangents());

    // This load deletes the first tree, so mesh must be assigned anew before it is used. The
    // second face picks entry 1 of the shader list through ci, while the first has no ci and falls
    // to entry 0.
    mesh = meshOf("<IndexedFaceSet name=\"quad\"><Vertices><v c=\"0 0 0\"/><v c=\"1 0 0\"/>"
                  "<v c=\"1 1 0\"/><v c=\"0 1 0\"/></Vertices><Faces shaderlist=\"plain,bumpy\">"
                  "<f vi=\"0 1 2 3\" " + faces + "/><f vi=\"0 2 3\" ci=\"1\" t0=\"0 0 1 1 0 1\"/></Faces>"
                  "</IndexedFaceSet>",
                  "ref=\"quad\"", materials);
    ASSERT_NE(nullptr, mesh);
    EXPECT_EQ(2u, shape_->getNumOfMaterials());
    EXPECT_TRUE(mesh->hasFlags(MeshData::TANGENTS_GENERATED)) << "a normal-mapped material asks for tangents";
    EXPECT_TRUE(static_cast<IndexedTriangleSetGeometry*>(shape_->getGeometry())->hasTangents());
    EXPECT_EQ(2u, mesh->getNumOfSubsets()) << "one subset per material index";
}

TEST_F(OxsLoaderGeometryTest, SkinWeightsAreNormalisedPerVertex)
{
    // The three entries cover a plain case, too many weights and no weight at all. Weights 2 and 2
    // become 0.5 each; 1 0 0 0 9 is cut to its first four, whose sum is 1; a lone 0 has no sum to
    // divide by and stays 0.
    MeshData* mesh = meshOf("<IndexedFaceSet name=\"skin\"><Vertices><v c=\"0 0 0\"/><v c=\"1 0 0\"/>"
                            "<v c=\"0 1 0\"/></Vertices><SkinWeights><cv w=\"2 2\" bi=\"3 4\"/>"
                            "<cv w=\"1 0 0 0 9\" bi=\"260\"/><cv w=\"0\" bi=\"1 2 3 4 5\"/></SkinWeights>"
                            "<Faces><f vi=\"0 1 2\"/></Faces></IndexedFaceSet>",
                            "ref=\"skin\"");
    ASSERT_NE(nullptr, mesh);
    ASSERT_TRUE(mesh->hasFlags(MeshData::BONES));
    EXPECT_TRUE(shape_->hasShapeFlags(Shape::SKINNED));
    bool foundFirst = false;
    // Vertices are recognised by position, not by slot, because their order after loading need not
    // be that of the document.
    for (uint32_t v = 0; v < mesh->getVertexCount(); ++v) {
        const float* p = mesh->getPositions() + 3 * v;
        const float* w = mesh->getBoneWeights() + 4 * v;
        const uint8_t* b = mesh->getBoneIndices() + 4 * v;
        if (p[0] == 0.0f && p[1] == 0.0f) {
            foundFirst = true;
            EXPECT_FLOAT_EQ(0.5f, w[0]);
            EXPECT_FLOAT_EQ(0.5f, w[1]);
            EXPECT_FLOAT_EQ(0.0f, w[2]);
            EXPECT_EQ(3, b[0]);
            EXPECT_EQ(4, b[1]);
            EXPECT_EQ(0, b[2]);
        } else if (p[0] == 1.0f) {
            // Had the 9 been counted, the first weight would be 1 divided by 10, so 0.1.
            EXPECT_FLOAT_EQ(1.0f, w[0]) << "the fifth weight is not used";
            // Bone 260 is 256 plus 4, and the byte that stores it keeps the 4.
            EXPECT_EQ(4, b[0]) << "bone indices keep their low 8 bits";
        } else {
            EXPECT_FLOAT_EQ(0.0f, w[0]);
            // Five bone indices are given and a vertex has room for four, so the last slot holds
            // the fourth.
            EXPECT_EQ(4, b[3]);
        }
    }
    // Without this the loop could match no vertex at the origin and the weight checks would pass
    // without having run.
    EXPECT_TRUE(foundFirst);
}

TEST_F(OxsLoaderGeometryTest, TriangleSetVerticesTrianglesAndSubsets)
{
    // Each list holds more than its count declares: five vertices for 4, four triangles for 2, two
    // subsets for 1. One of the triangles also has just two indices. The counts decide the size of
    // the mesh, and surplus entries must not write past it.
    MeshData* mesh = meshOf(
        "<IndexedTriangleSet name=\"set\" shapeId=\"2\">"
        "<Vertices count=\"4\" normal=\"TRUE\" uv0=\"true\" color=\"true\" blendweights=\"true\">"
        "<v p=\"0 0 0\" n=\"0 0 1\" t0=\"0.5 0.25\" c=\"1 0 0\" bw=\"1 3\" bi=\"7 8\"/>"
        "<v p=\"1 0 0\"/><v p=\"0 1 0\"/><v p=\"1 1 0\"/><v p=\"9 9 9\"/></Vertices>"
        "<Triangles count=\"2\"><t vi=\"0 1 2\"/><t vi=\"1 2\"/><t vi=\"1 3 2\"/><t vi=\"0 0 0\"/></Triangles>"
        "<Subsets count=\"1\"><Subset firstVertex=\"0\" numVertices=\"4\" firstIndex=\"0\" numIndices=\"6\"/>"
        "<Subset firstVertex=\"0\" numVertices=\"4\" firstIndex=\"0\" numIndices=\"3\"/></Subsets>"
        "</IndexedTriangleSet>",
        "shapeId=\"2\"");
    ASSERT_NE(nullptr, mesh);
    EXPECT_EQ(4u, mesh->getVertexCount()) << "the fifth vertex is beyond the count";
    EXPECT_EQ(6u, mesh->getIndexCount());
    EXPECT_EQ(1u, mesh->getNumOfSubsets());
    // The two subsets differ in their index count, 6 and 3, so this shows that the first one was
    // kept.
    EXPECT_EQ(6u, mesh->getSubset(0).indexCount);
    EXPECT_TRUE(mesh->hasFlags(MeshData::NORMALS | MeshData::texCoordFlag(0) | MeshData::COLORS | MeshData::BONES));
    EXPECT_TRUE(shape_->hasShapeFlags(Shape::VERTEX_COLORS));

    // Only the first vertex of the document carries the extra attributes, and it may have moved.
    // It is found by its red value of 1, after which all its other values are checked in the same
    // slot.
    bool found = false;
    for (uint32_t v = 0; v < 4; ++v) {
        if (mesh->getColors()[3 * v] != 1.0f)
            continue;
        found = true;
        EXPECT_FLOAT_EQ(1.0f, mesh->getNormals()[3 * v + 2]);
        EXPECT_FLOAT_EQ(0.25f, mesh->getTexCoords(0)[2 * v + 1]);
        // The weights 1 and 3 are divided by their sum of 4, giving 0.25 and 0.75, just as for
        // face sets.
        EXPECT_FLOAT_EQ(0.25f, mesh->getBoneWeights()[4 * v]);
        EXPECT_FLOAT_EQ(0.75f, mesh->getBoneWeights()[4 * v + 1]);
        EXPECT_EQ(8, mesh->getBoneIndices()[4 * v + 1]);
    }
    EXPECT_TRUE(found);
}

TEST_F(OxsLoaderGeometryTest, IndexWidthFollowsTheDeclaredVertexCount)
{
    // With 65536 vertices the highest index is 65535, the largest value 16 bits can hold, so that
    // count still gets narrow indices. The width comes from the declared count, as both documents
    // list only three vertices.
    for (uint32_t count : {65536u, 70000u}) {
        MeshData* mesh = meshOf("<IndexedTriangleSet name=\"big\"><Vertices count=\"" + std::to_string(count) +
                                    "\"><v p=\"0 0 0\"/><v p=\"1 0 0\"/><v p=\"0 1 0\"/></Vertices>"
                                    "<Triangles count=\"1\"><t vi=\"0 1 2\"/></Triangles></IndexedTriangleSet>",
                                "ref=\"big\"");
        ASSERT_NE(nullptr, mesh) << count;
        EXPECT_EQ(count > 65536u, mesh->uses32BitIndices()) << count;
        EXPECT_EQ(count > 65536u, mesh->getIndices32() != nullptr) << count;
    }
}

TEST_F(OxsLoaderGeometryTest, TrianglesBeforeVerticesTakeTheWidthOfTheLaterVertexCount)
{
    // The triangles are read while the vertex count is still unknown, so their indices must be
    // kept at full width until the Vertices element arrives.
    MeshData* mesh = meshOf("<IndexedTriangleSet name=\"late\"><Triangles count=\"2\"><t vi=\"0 1 69999\"/>"
                            "<t vi=\"65536 2 1\"/></Triangles><Vertices count=\"70000\"><v p=\"0 0 0\"/>"
                            "<v p=\"1 0 0\"/><v p=\"0 1 0\"/></Vertices></IndexedTriangleSet>",
                            "ref=\"late\"");
    ASSERT_NE(nullptr, mesh);
    ASSERT_TRUE(mesh->uses32BitIndices());
    ASSERT_NE(nullptr, mesh->getIndices32());
    ASSERT_EQ(6u, mesh->getIndexCount());
    // Cut to 16 bits, 69999 would become 4463 and 65536 would become 0. The slots would then read
    // 0, 1, 4463, 0, 2, 1, which are four distinct values and not five.
    std::multiset<uint32_t> indices;
    for (uint32_t i = 0; i < 6; ++i)
        indices.insert(mesh->getIndex(i));
    // The cache order renumbers vertices by first use: the six slots still
    // name five distinct vertices, none of them cut to 16 bits.
    std::set<uint32_t> distinct(indices.begin(), indices.end());
    EXPECT_EQ(5u, distinct.size());

    // The recording device got 4 bytes an index.
    ASSERT_FALSE(device_.indexBuffers.empty());
    EXPECT_EQ(1, device_.indexBuffers.back().use32BitIndices);
    // Six indices of 4 bytes make 24 bytes; narrow ones would make 12.
    EXPECT_EQ(24u, device_.indexBuffers.back().size);
}

TEST_F(OxsLoaderGeometryTest, TriangleSetsWithIndicesOrSubsetsOutsideTheirDataAreDropped)
{
    // The body is placed inside a set named bad with shapeId 4, which is why the messages carry
    // both.
    struct Case {
        const char* body;
        const char* message;
    };
    // The cases go just past an edge: index 3 with vertices 0 to 2, triangles with no vertices at
    // all, and a second subset covering indices 3 to 5 of 3. The last subset is empty, yet it
    // starts at 4, beyond the end at 3, and is refused as well.
    const Case cases[] = {
        {"<Vertices count=\"3\"><v p=\"0 0 0\"/><v p=\"1 0 0\"/><v p=\"0 1 0\"/></Vertices>"
         "<Triangles count=\"2\"><t vi=\"0 1 2\"/><t vi=\"2 1 3\"/></Triangles>",
         "Error: vertex index 3 out of range (3 vertices) in triangle set 'bad' (4), geometry dropped.\n"},
        {"<Triangles count=\"1\"><t vi=\"0 1 2\"/></Triangles>",
         "Error: vertex index 0 out of range (0 vertices) in triangle set 'bad' (4), geometry dropped.\n"},
        {"<Vertices count=\"3\"><v p=\"0 0 0\"/><v p=\"1 0 0\"/><v p=\"0 1 0\"/></Vertices>"
         "<Triangles count=\"1\"><t vi=\"0 1 2\"/></Triangles><Subsets count=\"2\">"
         "<Subset firstVertex=\"0\" numVertices=\"3\" firstIndex=\"0\" numIndices=\"3\"/>"
         "<Subset firstVertex=\"0\" numVertices=\"3\" firstIndex=\"3\" numIndices=\"3\"/></Subsets>",
         "Error: subset 1 outside the 3 indices in triangle set 'bad' (4), geometry dropped.\n"},
        {"<Vertices count=\"3\"><v p=\"0 0 0\"/><v p=\"1 0 0\"/><v p=\"0 1 0\"/></Vertices>"
         "<Triangles count=\"1\"><t vi=\"0 1 2\"/></Triangles><Subsets count=\"1\">"
         "<Subset firstVertex=\"0\" numVertices=\"3\" firstIndex=\"4\" numIndices=\"0\"/></Subsets>",
         "Error: subset 0 outside the 3 indices in triangle set 'bad' (4), geometry dropped.\n"},
    };
    for (const Case& c : cases) {
        RecordingLogSink sink;
        // The recording device keeps its buffers from one case to the next, so the number is taken
        // before the load and compared after it.
        const size_t buffers = device_.indexBuffers.size();
        EXPECT_EQ(nullptr, meshOf(std::string("<IndexedTriangleSet name=\"bad\" shapeId=\"4\">") + c.body +
                                      "</IndexedTriangleSet>",
                                  "shapeId=\"4\""))
            << c.body;
        EXPECT_TRUE(sink.contains(c.message)) << c.body << "\n" << sink.text();
        EXPECT_EQ(buffers, device_.indexBuffers.size()) << "nothing reaches the device";
        ASSERT_NE(nullptr, root_);
        // The scene itself still loads. Only the node that wanted the geometry is affected, and it
        // stays without the shape bit.
        EXPECT_EQ(0u, find(root_, "s")->getKindBits() & EntityKind::SHAPE) << c.body;
    }
}

TEST_F(OxsLoaderGeometryTest, TriangleSetErrorsDropTheSet)
{
    struct Case {
        const char* body;
        const char* message;
        // Whether a mesh is still expected despite the error. A subset lacking an attribute is
        // left out on its own, while a missing count or position costs the whole set.
        bool built;
    };
    // Several bodies declare three vertices and list one. That gap is tolerated, so the message
    // under test is the one that decides the outcome.
    const Case cases[] = {
        {"<Vertices><v p=\"0 0 0\"/></Vertices>", "Error: missing vertices count attribute in triangle set 'bad' (4).\n",
         false},
        {"<Vertices count=\"1\"><v n=\"0 0 1\"/></Vertices>",
         "Error: missing position data in vertex in triangle set 'bad' (4).\n", false},
        {"<Vertices count=\"1\"><v p=\"0 0 0\"/></Vertices><Triangles/>",
         "Error: missing indices count attribute in triangle set 'bad' (4).\n", false},
        {"<Vertices count=\"3\"><v p=\"0 0 0\"/></Vertices><Triangles count=\"1\"><t vi=\"0 1 2\"/></Triangles>"
         "<Subsets/>",
         "Error: missing subset count attribute in triangle set 'bad' (4).\n", false},
        {"<Vertices count=\"3\"><v p=\"0 0 0\"/></Vertices><Triangles count=\"1\"><t vi=\"0 1 2\"/></Triangles>"
         "<Subsets count=\"1\"><Subset firstVertex=\"0\" numVertices=\"3\" firstIndex=\"0\"/></Subsets>",
         "Error: missing attribute in subset in triangle set 'bad' (4).\n", true},
    };
    for (const Case& c : cases) {
        RecordingLogSink sink;
        MeshData* mesh = meshOf(std::string("<IndexedTriangleSet name=\"bad\" shapeId=\"4\">") + c.body +
                                    "</IndexedTriangleSet>",
                                "shapeId=\"4\"");
        EXPECT_TRUE(sink.contains(c.message)) << c.body << "\n" << sink.text();
        EXPECT_EQ(c.built, mesh != nullptr) << c.body;
        if (mesh) {
            // The only subset lacks numIndices, and no default subset takes its place.
            EXPECT_EQ(0u, mesh->getNumOfSubsets()) << "the incomplete subset is skipped";
        }
    }

    // Without a name the whole set is ignored, children included.
    RecordingLogSink sink;
    // The shapeId alone does not make the set usable. Its Vertices element has no count and would
    // log an error if it were read, so the silent log shows that the children were passed over.
    EXPECT_EQ(nullptr, meshOf("<IndexedTriangleSet shapeId=\"4\"><Vertices/></IndexedTriangleSet>", "shapeId=\"4\""));
    EXPECT_FALSE(sink.contains("Error: missing vertices count")) << sink.text();
}

TEST_F(OxsLoaderGeometryTest, FirstDefinitionOfAKeyWins)
{
    // Both sets use shapeId 3 but declare 3 and 5 vertices, so the vertex count tells which one
    // the shape received.
    MeshData* mesh = meshOf("<IndexedTriangleSet name=\"one\" shapeId=\"3\"><Vertices count=\"3\"><v p=\"0 0 0\"/>"
                            "<v p=\"1 0 0\"/><v p=\"0 1 0\"/></Vertices><Triangles count=\"1\"><t vi=\"0 1 2\"/>"
                            "</Triangles></IndexedTriangleSet>"
                            "<IndexedTriangleSet name=\"two\" shapeId=\"3\"><Vertices count=\"5\"/>"
                            "<Triangles count=\"1\"><t vi=\"0 1 2\"/></Triangles></IndexedTriangleSet>",
                            "shapeId=\"3\"");
    ASSERT_NE(nullptr, mesh);
    EXPECT_EQ(3u, mesh->getVertexCount());
}

TEST_F(OxsLoaderGeometryTest, CountsOutsideTheirRangeAreRefusedByValue)
{
    struct Case {
        const char* body;
        const char* message;
    };
    // The large values are chosen to look harmless if cut to 32 bits: 4294967299 would become 3
    // and 4294967297 would become 1, both fitting the data beside them. 16777217 is one above the
    // limit. Subsets have a wider range, so they are tested with a negative number.
    const Case cases[] = {
        {"<Vertices count=\"-5\"><v p=\"0 0 0\"/></Vertices>",
         "Error: vertices count \"-5\" in triangle set 'bad' (4) is not a count from 0 to 16777216.\n"},
        {"<Vertices count=\"4294967299\"><v p=\"0 0 0\"/></Vertices>",
         "Error: vertices count \"4294967299\" in triangle set 'bad' (4) is not a count from 0 to 16777216.\n"},
        {"<Vertices count=\"16777217\"/>",
         "Error: vertices count \"16777217\" in triangle set 'bad' (4) is not a count from 0 to 16777216.\n"},
        {"<Vertices count=\"3\"><v p=\"0 0 0\"/><v p=\"1 0 0\"/><v p=\"0 1 0\"/></Vertices>"
         "<Triangles count=\"4294967297\"><t vi=\"0 1 2\"/></Triangles>",
         "Error: indices count \"4294967297\" in triangle set 'bad' (4) is not a count from 0 to 16777216.\n"},
        {"<Vertices count=\"3\"><v p=\"0 0 0\"/><v p=\"1 0 0\"/><v p=\"0 1 0\"/></Vertices>"
         "<Triangles count=\"1\"><t vi=\"0 1 2\"/></Triangles><Subsets count=\"-1\"/>",
         "Error: subset count \"-1\" in triangle set 'bad' (4) is not a count from 0 to 4294967295.\n"},
    };
    for (const Case& c : cases) {
        RecordingLogSink sink;
        EXPECT_EQ(nullptr, meshOf(std::string("<IndexedTriangleSet name=\"bad\" shapeId=\"4\">") + c.body +
                                      "</IndexedTriangleSet>",
                                  "shapeId=\"4\""))
            << c.body;
        EXPECT_TRUE(sink.contains(c.message)) << c.body << "\n" << sink.text();
        // The attribute is present with a bad value, so the log must not also call it missing.
        EXPECT_FALSE(sink.contains("missing")) << sink.text();
    }

    // A subset value past 32 bits skips that subset instead of wrapping.
    RecordingLogSink sink;
    // The start 4294967296 would wrap to 0 in 32 bits, and together with numIndices 3 it would
    // make a valid subset. Finding no subset shows that the value was refused before it was
    // narrowed.
    MeshData* mesh = meshOf("<IndexedTriangleSet name=\"sub\"><Vertices count=\"3\"><v p=\"0 0 0\"/><v p=\"1 0 0\"/>"
                            "<v p=\"0 1 0\"/></Vertices><Triangles count=\"1\"><t vi=\"0 1 2\"/></Triangles>"
                            "<Subsets count=\"1\"><Subset firstVertex=\"0\" numVertices=\"3\" "
                            "firstIndex=\"4294967296\" numIndices=\"3\"/></Subsets></IndexedTriangleSet>",
                            "ref=\"sub\"");
    ASSERT_NE(nullptr, mesh);
    EXPECT_EQ(0u, mesh->getNumOfSubsets());
    EXPECT_TRUE(sink.contains("subset value \"4294967296\"")) << sink.text();
}

TEST_F(OxsLoaderGeometryTest, DeclaredCountsFarBeyondTheHeldDataAreNotAllocated)
{
    // A couple of hundred bytes that declare the largest vertex count with
    // every attribute and the largest triangle count.
    const std::string hostile =
        "<IndexedTriangleSet name=\"huge\" shapeId=\"4\"><Vertices count=\"16777216\" normal=\"true\" uv0=\"true\" "
        "uv1=\"true\" uv2=\"true\" uv3=\"true\" color=\"true\" blendweights=\"true\" tangent=\"true\">"
        "<v p=\"0 0 0\"/></Vertices><Triangles count=\"16777216\"><t vi=\"0 0 0\"/></Triangles>"
        "</IndexedTriangleSet>";
    // The four texture coordinate sets alone, at 8 bytes a vertex each, would take 512 MiB for
    // 16777216 vertices, and positions and the rest come on top. The load can stay under this
    // ceiling only if the shortfall is noticed before the arrays are made.
    EXPECT_EQ("ok", memoryceiling::runWithin(512u << 20, [&] {
                  RecordingLogSink sink;
                  return meshOf(hostile, "shapeId=\"4\"") == nullptr &&
                         sink.contains("Error: triangle set 'huge' (4) declares 16777216 vertices and holds 1, more "
                                       "than 262144 missing, geometry dropped.\n");
              }));
    // The same for indices alone.
    RecordingLogSink sink;
    // The vertices are complete here, so only the index check can refuse the set. The message
    // counts indices and not triangles: 16777216 times 3 is 50331648.
    EXPECT_EQ(nullptr, meshOf("<IndexedTriangleSet name=\"tri\" shapeId=\"5\"><Vertices count=\"3\"><v p=\"0 0 0\"/>"
                              "<v p=\"1 0 0\"/><v p=\"0 1 0\"/></Vertices><Triangles count=\"16777216\">"
                              "<t vi=\"0 1 2\"/></Triangles></IndexedTriangleSet>",
                              "shapeId=\"5\""));
    EXPECT_TRUE(sink.contains("declares 50331648 indices and holds 3")) << sink.text();
}

namespace {

// The search moves on by one character after a hit, so overlapping matches count too: "aa" occurs
// twice in "aaa". Tests use the number to prove that a message was written once and not once per
// vertex.
int occurrences(const std::string& text, const std::string& needle)
{
    int n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

}  // namespace

// The skinning shader holds 40 bone matrices: a vertex on a bone past them
// is moved by that bone no more, with one line naming the mesh; its other
// bones keep the whole weight. A vertex on no other bone follows bone 0.
TEST_F(OxsLoaderGeometryTest, BonesPastThePaletteAreDroppedWhenTheMeshLoads)
{
    struct Case {
        const char* bw;
        const char* bi;
        // Expected weights and bones of the first two slots after loading. Dropped bones leave 0
        // in their slot; the remaining weights are scaled to a sum of 1.
        float weights[2];
        uint8_t bones[2];
    };
    // Valid bones are 0 to 39. In the first case bone 45 goes and bone 1 takes the full weight; in
    // the second and fourth no bone is left, so bone 0 gets weight 1. The third uses 39, the last
    // valid one, and keeps 3 and 1 as 0.75 and 0.25. A new case also needs the vertex count, the
    // triangles, the loop bound and the message below adjusted.
    const Case cases[] = {
        {"1 1", "45 1", {0.0f, 1.0f}, {0, 1}},
        {"1", "200", {1.0f, 0.0f}, {0, 0}},
        {"3 1", "2 39", {0.75f, 0.25f}, {2, 39}},
        {"1 1", "40 41", {1.0f, 0.0f}, {0, 0}},
    };
    std::string vertices;
    // The x position of each vertex is the number of its case, which survives any reordering and
    // is read back as the array index after the load.
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
        vertices += "<v p=\"" + std::to_string(i) + " 0 0\" bw=\"" + cases[i].bw + "\" bi=\"" + cases[i].bi + "\"/>";
    RecordingLogSink sink;
    MeshData* mesh = meshOf("<IndexedTriangleSet name=\"far bones\" shapeId=\"2\">"
                            "<Vertices count=\"4\" blendweights=\"true\">" + vertices + "</Vertices>"
                            "<Triangles count=\"2\"><t vi=\"0 1 2\"/><t vi=\"1 2 3\"/></Triangles>"
                            "<Subsets count=\"1\"><Subset firstVertex=\"0\" numVertices=\"4\" firstIndex=\"0\" "
                            "numIndices=\"6\"/></Subsets></IndexedTriangleSet>",
                            "shapeId=\"2\"");
    ASSERT_NE(nullptr, mesh);
    EXPECT_EQ(1, occurrences(sink.text(), "bone palette")) << sink.text();
    // Three of the four cases name a bone of 40 or more, and 200 is the highest among them. The
    // third case must not be counted.
    EXPECT_TRUE(sink.contains("Error: Mesh far bones has 3 vertices on bones past the 40 of the bone palette "
                              "(up to bone 200); those bones are dropped\n"))
        << sink.text();
    for (uint32_t v = 0; v < 4; ++v) {
        // Turns the position back into the case number, so that each vertex is compared with its
        // own expectations whatever slot it now has.
        const size_t i = size_t(mesh->getPositions()[3 * v]);
        SCOPED_TRACE(cases[i].bi);
        for (int k = 0; k < 2; ++k) {
            EXPECT_FLOAT_EQ(cases[i].weights[k], mesh->getBoneWeights()[4 * v + k]) << k;
            EXPECT_EQ(cases[i].bones[k], mesh->getBoneIndices()[4 * v + k]) << k;
        }
    }
}

// A vertex on a bone the shape's binding does not give it would be moved by
// whatever another shape left in that palette slot: the binding is refused
// with one line naming the shape, and the shape is drawn unskinned.
TEST_F(OxsLoaderGeometryTest, ABindingWithTooFewBonesForTheMeshIsRefused)
{
    // The highest bone in use is 2, on the middle vertex, so a binding needs at least three bones.
    // The mesh itself is valid and loads the same in every case.
    const std::string set = "<IndexedTriangleSet name=\"skin\" shapeId=\"2\"><Vertices count=\"3\" blendweights=\"true\">"
                            "<v p=\"0 0 0\" bw=\"1\" bi=\"0\"/><v p=\"1 0 0\" bw=\"1 1\" bi=\"1 2\"/>"
                            "<v p=\"0 1 0\" bw=\"1\" bi=\"0\"/></Vertices>"
                            "<Triangles count=\"1\"><t vi=\"0 1 2\"/></Triangles>"
                            "<Subsets count=\"1\"><Subset firstVertex=\"0\" numVertices=\"3\" firstIndex=\"0\" "
                            "numIndices=\"3\"/></Subsets></IndexedTriangleSet>";
    struct Case {
        const char* bones;
        // A refused binding leaves no bones at all. With "a b" the count is 0 and not 2, so a
        // partly bound shape never results.
        unsigned bound;
        bool refused;
    };
    const Case cases[] = {
        {"a b c", 3, false},
        {"a b", 0, true},
        {"a", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bones);
        RecordingLogSink sink;
        // Nodes a, b and c stand ahead of the shape in the scene, nested in one another, and
        // skinBindNodes refers to them by name. The position of a name in that list is the bone
        // index used by the vertices.
        TransformGroup* root = loadText(doc("<Shapes>" + set + "</Shapes>" +
                                            scene("<TransformGroup name=\"a\"><TransformGroup name=\"b\">"
                                                  "<TransformGroup name=\"c\"/></TransformGroup></TransformGroup>"
                                                  "<Shape name=\"walker\" shapeId=\"2\" skinBindNodes=\"" +
                                                  std::string(c.bones) + "\"/>")));
        ASSERT_NE(nullptr, root);
        Shape* shape = find<Shape>(root, "walker");
        ASSERT_NE(nullptr, shape);
        EXPECT_EQ(c.bound, shape->getNumOfBones());
        // The mesh still has bone weights after a refusal. The flag on the shape is what changes,
        // so other shapes using the same set are not affected by this one.
        EXPECT_EQ(!c.refused, shape->hasShapeFlags(Shape::SKINNED));
        EXPECT_EQ(c.refused ? 1 : 0, occurrences(sink.text(), "Skinned shape walker uses bone index 2")) << sink.text();
    }
}
