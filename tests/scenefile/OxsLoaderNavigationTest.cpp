// Navigation meshes from plain and enciphered definitions and the nodes that
// place them: the mesh's header, vertices and polygons, the first mesh of an
// id winning, and payloads that are cut short, odd or foreign.
#include "OxsLoaderFixture.h"

#include "base/util/Rijndael.h"
#include "scenegraph/nav/INavigationMeshNode.h"
#include "scenegraph/nav/NavigationMesh.h"
#include "scenegraph/nav/NavigationMeshScenegraphNode.h"

#include <cstring>

namespace {

// Three Node elements stand against nodes="2". The middle one has two vertex indices but one
// neighbour and is dropped, so the third becomes polygon 1, which is what the neighbour index 1 in
// the first refers to.
const char* const kPlainMesh =
    "<NavigationMesh name=\"floor\" shapeId=\"9\" normal=\"0 1 0\" uaxis=\"1 0 0\" vaxis=\"0 0 1\" cubeSize=\"0.5\" "
    "vertices=\"4\" nodes=\"2\" edges=\"6\">"
    "<Vertices><v p=\"0 0 0\"/><v p=\"1 0 0\"/><v p=\"1 0 1\"/><v p=\"0 0 1\"/></Vertices>"
    "<Nodes><Node h=\"2.5\" vi=\"0 1 2\" ci=\"-1 -1 1\"/><Node h=\"1\" vi=\"0 2\" ci=\"0\"/>"
    "<Node h=\"3\" vi=\"0 2 3\" ci=\"0 -1 -1\"/></Nodes></NavigationMesh>";

// Builds the binary form of a mesh value by value, each four bytes wide, and turns it into the
// text that the embedded attribute carries. The order of the calls is the layout, so a missing or
// extra value shifts everything behind it.
class Payload {
public:
    void u32(uint32_t value)
    {
        // Lowest byte first, whatever the machine: 0xD00BBABE is stored as BE BA 0B D0.
        for (int i = 0; i < 4; ++i)
            bytes_.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
    void f32(float value)
    {
        // The float's bits are copied, not its value converted, so 1.0 goes out as 0x3F800000.
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        u32(bits);
    }
    void vec(float x, float y, float z)
    {
        f32(x);
        f32(y);
        f32(z);
    }
    // The header of a mesh with v vertices, p polygons and e edges.
    void header(uint32_t magic, uint32_t version, uint32_t v, uint32_t p, uint32_t e)
    {
        // Fifteen values make a header of 60 bytes: magic, version, the normal, the u and v axes,
        // the cube size and three counts. The counts are not checked against what follows, so a
        // test can make them lie.
        u32(magic);
        u32(version);
        vec(0, 1, 0);
        vec(1, 0, 0);
        vec(0, 0, 1);
        f32(0.25f);
        u32(v);
        u32(p);
        u32(e);
    }
    // Shortens the plain bytes, so it has to come before hex(). The amount must not exceed the
    // size, or the unsigned subtraction wraps round.
    void cut(size_t bytes) { bytes_.resize(bytes_.size() - bytes); }
    size_t size() const { return bytes_.size(); }

    // Enciphered with the engine's own key, as lowercase hexadecimal.
    std::string hex() const
    {
        RijndaelContext context;
        Rijndael::setupContext(context);
        // The cipher text is padded and so may be longer than the payload; the buffer takes the
        // padded size, and only the n bytes that padEncrypt reports are written out.
        std::vector<uint8_t> cipher(Rijndael::getPaddedSize(int(bytes_.size())));
        const int n = Rijndael::padEncrypt(int(bytes_.size()), cipher.data(), bytes_.data(), context);
        std::string text;
        static const char digits[] = "0123456789abcdef";
        for (int i = 0; i < n; ++i) {
            // The high half of the byte comes first, so 0xA5 becomes "a5".
            text += digits[cipher[i] >> 4];
            text += digits[cipher[i] & 15];
        }
        return text;
    }

private:
    std::vector<uint8_t> bytes_;
};

// A two-polygon square.
Payload squarePayload()
{
    Payload p;
    p.header(0xD00BBABE, 1, 4, 2, 6);
    p.vec(0, 0, 0);
    p.vec(2, 0, 0);
    p.vec(2, 0, 2);
    p.vec(0, 0, 2);
    // A polygon is its value, the number of its corners, that many vertex indices and then as many
    // neighbour indices. With three corners this is eight values, or 32 bytes.
    p.f32(4.0f);
    p.u32(3);
    p.u32(0);
    p.u32(1);
    p.u32(2);
    // An edge without a neighbour is stored as 0xFFFFFFFF, which the mesh reads back as -1.
    p.u32(uint32_t(-1));
    p.u32(uint32_t(-1));
    p.u32(1);
    p.f32(5.0f);
    p.u32(3);
    p.u32(0);
    p.u32(2);
    p.u32(3);
    p.u32(0);
    p.u32(uint32_t(-1));
    p.u32(uint32_t(-1));
    return p;
}

} // namespace

class OxsLoaderNavigationTest : public OxsLoaderFixture {
protected:
    // Loads the definitions with one node that places id 9. If no mesh was built for that id, the
    // node is not placed either, so null stands for a rejected definition.
    INavigationMesh* meshOf(const std::string& shapes, const std::string& node = "<NavigationMesh name=\"nav\" "
                                                                                 "shapeId=\"9\" nodeId=\"2\"/>")
    {
        TransformGroup* root = loadText(doc("<Shapes>" + shapes + "</Shapes>" + scene(node)));
        NavigationMeshScenegraphNode* placed = find<NavigationMeshScenegraphNode>(root, "nav");
        return placed ? placed->getMesh() : nullptr;
    }
};

TEST_F(OxsLoaderNavigationTest, PlainDefinitionFillsTheMesh)
{
    INavigationMesh* mesh = meshOf(kPlainMesh);
    ASSERT_NE(nullptr, mesh);
    EXPECT_EQ(Vector3(0.0f, 1.0f, 0.0f), mesh->getNormal());
    EXPECT_EQ(Vector3(0.0f, 0.0f, 1.0f), mesh->getVAxis());
    EXPECT_FLOAT_EQ(0.5f, mesh->getCubeSize());
    ASSERT_EQ(4u, mesh->getVertexCount());
    EXPECT_EQ(Vector3(1.0f, 0.0f, 1.0f), mesh->getVertices()[2]);
    ASSERT_EQ(2u, mesh->getPolygonCount()) << "a polygon whose lists differ in length is dropped";
    const INavigationMeshNode* first = mesh->getPolygon(0);
    EXPECT_FLOAT_EQ(2.5f, first->getValue());
    ASSERT_EQ(3, first->getNumOfVertices());
    EXPECT_EQ(-1, first->getNeighbourIndices()[0]);
    EXPECT_EQ(1, first->getNeighbourIndices()[2]);
    // Polygon 1 is the third Node element, with the indices 0 2 3; the dropped one in between
    // leaves no gap.
    EXPECT_EQ(3, mesh->getPolygon(1)->getVertexIndices()[2]);
}

TEST_F(OxsLoaderNavigationTest, NodeIsPlacedButNotFoundByName)
{
    // No definition has the id 8, so "lost" gets no node, yet the load succeeds and the sibling
    // after it is still placed.
    TransformGroup* root = loadText(doc(std::string("<Shapes>") + kPlainMesh + "</Shapes>" +
                                        scene("<NavigationMesh name=\"nav\" shapeId=\"9\" translation=\"0 2 0\">"
                                              "<TransformGroup name=\"inner\"/></NavigationMesh>"
                                              "<NavigationMesh name=\"lost\" shapeId=\"8\"/>"
                                              "<NavigationMesh name=\"again\" shapeId=\"9\"/>")));
    NavigationMeshScenegraphNode* nav = find<NavigationMeshScenegraphNode>(root, "nav");
    ASSERT_NE(nullptr, nav);
    EXPECT_EQ(Vector3(0.0f, 2.0f, 0.0f), nav->getTranslation());
    EXPECT_EQ(nav, find(root, "inner")->getParent()) << "the node is a parent like any other";
    EXPECT_EQ(nullptr, find(root, "lost"));
    NavigationMeshScenegraphNode* again = find<NavigationMeshScenegraphNode>(root, "again");
    ASSERT_NE(nullptr, again);
    EXPECT_EQ(nav->getMesh(), again->getMesh()) << "one definition placed twice shares its mesh";
}

TEST_F(OxsLoaderNavigationTest, FirstMeshOfAnIdWinsAndIncompleteDefinitionsBuildNothing)
{
    const std::string second = "<NavigationMesh name=\"other\" shapeId=\"9\" normal=\"1 0 0\" uaxis=\"0 1 0\" "
                               "vaxis=\"0 0 1\" cubeSize=\"1\" vertices=\"1\" nodes=\"0\" edges=\"0\">"
                               "<Vertices><v p=\"5 5 5\"/></Vertices></NavigationMesh>";
    // The two definitions differ in their vertex count, 4 against 1, which shows whose data the
    // mesh holds.
    INavigationMesh* mesh = meshOf(kPlainMesh + second);
    ASSERT_NE(nullptr, mesh);
    EXPECT_EQ(4u, mesh->getVertexCount());

    // Without cubeSize the definition and its children are ignored.
    EXPECT_EQ(nullptr, meshOf("<NavigationMesh name=\"floor\" shapeId=\"9\" normal=\"0 1 0\" uaxis=\"1 0 0\" "
                              "vaxis=\"0 0 1\" vertices=\"1\" nodes=\"0\" edges=\"0\"><Vertices><v p=\"0 0 0\"/>"
                              "</Vertices></NavigationMesh>"));
}

TEST_F(OxsLoaderNavigationTest, EncryptedDefinitionDecodesTheEnginePayload)
{
    INavigationMesh* mesh = meshOf("<EncryptedNavigationMesh name=\"floor\" shapeId=\"9\" embedded=\"" +
                                   squarePayload().hex() + "\"/>");
    ASSERT_NE(nullptr, mesh);
    EXPECT_FLOAT_EQ(0.25f, mesh->getCubeSize());
    EXPECT_EQ(Vector3(1.0f, 0.0f, 0.0f), mesh->getUAxis());
    ASSERT_EQ(4u, mesh->getVertexCount());
    EXPECT_EQ(Vector3(2.0f, 0.0f, 2.0f), mesh->getVertices()[2]);
    ASSERT_EQ(2u, mesh->getPolygonCount());
    EXPECT_FLOAT_EQ(5.0f, mesh->getPolygon(1)->getValue());
    // The neighbours of the first polygon end in 1 and those of the second in -1, so this pair
    // checks both an ordinary index and the sign of the missing one.
    EXPECT_EQ(1, mesh->getPolygon(0)->getNeighbourIndices()[2]);
    EXPECT_EQ(-1, mesh->getPolygon(1)->getNeighbourIndices()[2]);
}

TEST_F(OxsLoaderNavigationTest, EncryptedPayloadEdgeCases)
{
    Payload cutInPolygon = squarePayload();
    // Eight bytes are the last two neighbour indices. The first polygon is whole and is kept,
    // while the second is left out.
    cutInPolygon.cut(8); // the second polygon loses its last two values
    Payload hugeCount;
    hugeCount.header(0xD00BBABE, 1, 0, 1, 6);
    hugeCount.f32(1.0f);
    // Four bytes for each of 0x40000000 indices come to 0x100000000, which is 0 in 32 bits. A
    // length check done in that width would let the count through.
    hugeCount.u32(0x40000000u); // more indices than bytes left
    Payload wrongVersion;
    wrongVersion.header(0xD00BBABE, 2, 0, 0, 0);
    Payload wrongMagic;
    wrongMagic.header(0xD00BBABF, 1, 0, 0, 0);
    Payload shortHeader;
    shortHeader.header(0xD00BBABE, 1, 0, 0, 0);
    // Removes the edge count, leaving 56 of the header's 60 bytes.
    shortHeader.cut(4);

    struct Case {
        const char* label;
        std::string embedded;
        bool built;
        unsigned polygons;
    };
    // Damage behind a complete header still gives a mesh with the polygons read so far, whereas a
    // bad or incomplete header gives none. The polygon count of a row that builds nothing is not
    // looked at.
    const Case cases[] = {
        {"ends inside a polygon", cutInPolygon.hex(), true, 1},
        {"count beyond the bytes", hugeCount.hex(), true, 0},
        {"odd trailing digit dropped", squarePayload().hex() + "7", true, 2},
        {"wrong version", wrongVersion.hex(), false, 0},
        {"wrong magic", wrongMagic.hex(), false, 0},
        {"header cut short", shortHeader.hex(), false, 0},
        {"not enciphered", std::string(64, '0'), false, 0},
        {"empty", "", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        INavigationMesh* mesh =
            meshOf("<EncryptedNavigationMesh name=\"floor\" shapeId=\"9\" embedded=\"" + c.embedded + "\"/>");
        // An expectation and not an assertion, so one failing row does not keep the later ones
        // from running.
        EXPECT_EQ(c.built, mesh != nullptr);
        if (mesh) {
            EXPECT_EQ(c.polygons, mesh->getPolygonCount());
        }
    }
}
