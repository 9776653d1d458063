// Navigation-mesh storage and capacity rules, and meshes read from plain and
// enciphered payloads.
#include "scenegraph/nav/NavigationMesh.h"
#include "scenegraph/nav/NavigationMeshUtil.h"

#include "support/GridMesh.h"
#include "base/util/ArchiveKey.h"
#include "base/util/Rijndael.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// The high half of each byte comes first, so 0x1a becomes "1a", the same order in which decodeHex
// reads pairs.
std::string toHex(const std::vector<uint8_t>& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

// Builds the text form that readEncrypted takes: pad and encipher the bytes, then write the
// ciphertext as hex. The caller supplies the context and with it the key, and both callers pass
// one freshly set up.
std::string encipher(const std::vector<uint8_t>& plain, RijndaelContext& context)
{
    std::vector<uint8_t> cipher(size_t(Rijndael::getPaddedSize(int(plain.size()))));
    const int size = Rijndael::padEncrypt(int(plain.size()), cipher.data(), plain.data(), context);
    // Cut to the size padEncrypt returns, so that toHex writes no digits for bytes outside the
    // ciphertext.
    cipher.resize(size_t(size));
    return toHex(cipher);
}

std::string encipherWithEngineKey(const std::vector<uint8_t>& plain)
{
    RijndaelContext context;
    Rijndael::setupContext(context);
    return encipher(plain, context);
}

// The ASSERT checks on the counts guard the indexed reads after them. A failing one leaves only
// this helper, so the test that called it still runs its later lines.
void expectSameMesh(const NavigationMesh& actual, const GridMesh& grid)
{
    ASSERT_EQ(actual.getVertexCount(), grid.vertices.size());
    for (unsigned i = 0; i < actual.getVertexCount(); ++i)
        EXPECT_EQ(actual.getVertices()[i], grid.vertices[i]) << i;
    ASSERT_EQ(actual.getPolygonCount(), grid.polygons.size());
    for (unsigned i = 0; i < actual.getPolygonCount(); ++i) {
        const INavigationMeshNode* polygon = actual.getPolygon(i);
        const GridPolygon& expected = grid.polygons[i];
        // Checked before the index arrays are copied: they are bare pointers without a length, and
        // the + 4 below fits only four-cornered cells.
        ASSERT_EQ(polygon->getNumOfVertices(), int(expected.vertices.size()));
        EXPECT_EQ(std::vector<int32_t>(polygon->getVertexIndices(), polygon->getVertexIndices() + 4),
                  expected.vertices);
        EXPECT_EQ(std::vector<int32_t>(polygon->getNeighbourIndices(), polygon->getNeighbourIndices() + 4),
                  expected.neighbours);
        EXPECT_EQ(polygon->getValue(), expected.value);
    }
    EXPECT_EQ(actual.getNormal(), Vector3(0, 1, 0));
    EXPECT_EQ(actual.getUAxis(), Vector3(1, 0, 0));
    EXPECT_EQ(actual.getVAxis(), Vector3(0, 0, 1));
    EXPECT_EQ(actual.getCubeSize(), 0.5f);
}

} // namespace

TEST(NavigationMeshTest, AddsStopAtTheCapacities)
{
    // The last three numbers are the vertex, polygon and index capacities: 2, 2 and 5.
    NavigationMesh mesh(Vector3(0, 1, 0), Vector3(), Vector3(), 1.0f, 2, 2, 5);
    mesh.addVertex(1, 2, 3);
    mesh.addVertex(4, 5, 6);
    mesh.addVertex(7, 8, 9);
    ASSERT_EQ(mesh.getVertexCount(), 2u);
    EXPECT_EQ(mesh.getVertices()[1], Vector3(4, 5, 6));

    const int32_t indices[] = {0, 1, 0};
    const int32_t neighbours[] = {-1, 1, -1};
    mesh.addPolygon(3, indices, neighbours, 2.5f);
    ASSERT_EQ(mesh.getPolygonCount(), 1u);
    // Three more indices do not fit in the two places left: nothing changes.
    mesh.addPolygon(3, indices, neighbours, 1.0f);
    EXPECT_EQ(mesh.getPolygonCount(), 1u);
    EXPECT_EQ(mesh.getIndexCount(), 3u);
    // A polygon without vertices is refused although one polygon place and two index places are
    // still free.
    mesh.addPolygon(0, indices, neighbours, 1.0f);
    EXPECT_EQ(mesh.getPolygonCount(), 1u);
    // Two indices bring the total to 3 + 2 = 5, exactly the capacity, so filling it to the limit
    // is allowed.
    mesh.addPolygon(2, indices, neighbours, 1.0f);
    EXPECT_EQ(mesh.getPolygonCount(), 2u);
    // The polygon capacity is reached.
    NavigationMesh roomy(Vector3(), Vector3(), Vector3(), 1.0f, 0, 2, 100);
    // Three triangles need 9 of the 100 index places, so only the polygon limit of 2 can turn the
    // third away. The vertex capacity is 0 and two are still taken: addPolygon does not check
    // indices against the stored vertices.
    for (int i = 0; i < 3; ++i)
        roomy.addPolygon(3, indices, neighbours, float(i));
    EXPECT_EQ(roomy.getPolygonCount(), 2u);

    const INavigationMeshNode* first = mesh.getPolygon(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getValue(), 2.5f);
    EXPECT_EQ(first->getNeighbourIndices()[1], 1);
    EXPECT_EQ(mesh.getPolygon(1)->getVertexIndices()[1], 1);
    EXPECT_EQ(mesh.getPolygon(2), nullptr);
}

TEST(NavigationMeshTest, PlainAndEncipheredPayloadsGiveTheSameMesh)
{
    const GridMesh grid(3, 2, {{1, 1}});
    const std::vector<uint8_t> payload = grid.payload();

    std::unique_ptr<NavigationMesh> plain(NavigationMeshUtil::readPayload(payload.data(), payload.size()));
    ASSERT_NE(plain, nullptr);
    expectSameMesh(*plain, grid);

    const std::string text = encipherWithEngineKey(payload);
    std::unique_ptr<NavigationMesh> scrambled(NavigationMeshUtil::readEncrypted(text.c_str()));
    ASSERT_NE(scrambled, nullptr);
    expectSameMesh(*scrambled, grid);
    // The capacity equals the count held, so a mesh that was read has no spare index places.
    EXPECT_EQ(scrambled->getIndexCapacity(), grid.indexCount());

    // The same ciphertext with a trailing odd digit still reads.
    std::unique_ptr<NavigationMesh> odd(NavigationMeshUtil::readEncrypted((text + "7").c_str()));
    // The lone 7 has no partner and is dropped, which leaves the same cipher bytes as before.
    EXPECT_NE(odd, nullptr);
}

TEST(NavigationMeshTest, UnreadablePayloadsGiveNoMesh)
{
    const GridMesh grid(2, 1, {});
    std::vector<uint8_t> payload = grid.payload();

    std::vector<uint8_t> badMagic = payload;
    // Each copy spoils one thing: the magic in byte 0, the version in byte 4, or the length, which
    // at 59 bytes is one short of the header.
    badMagic[0] ^= 1;
    std::vector<uint8_t> badVersion = payload;
    badVersion[4] = 2;
    std::vector<uint8_t> shortHeader(payload.begin(), payload.begin() + 59);
    for (const std::vector<uint8_t>* bytes : {&badMagic, &badVersion, &shortHeader}) {
        EXPECT_EQ(NavigationMeshUtil::readPayload(bytes->data(), bytes->size()), nullptr);
        // The key is the right one here, so it is the deciphered payload that gets refused.
        EXPECT_EQ(NavigationMeshUtil::readEncrypted(encipherWithEngineKey(*bytes).c_str()), nullptr);
    }

    // Enciphered under another key: dropped.
    uint8_t key[16];
    uint8_t chain[16];
    ArchiveKey::getKey(key);
    ArchiveKey::getInitialChain(chain);
    // The chain stays as the engine has it, so the changed key byte alone makes the difference.
    key[0] ^= 0x5a;
    RijndaelContext other;
    Rijndael::setupContext(other, key, chain);
    EXPECT_EQ(NavigationMeshUtil::readEncrypted(encipher(payload, other).c_str()), nullptr);

    EXPECT_EQ(NavigationMeshUtil::readEncrypted(""), nullptr);
    EXPECT_EQ(NavigationMeshUtil::readEncrypted(nullptr), nullptr);
    std::string text = encipherWithEngineKey(payload);
    text[3] = 'x';
    EXPECT_EQ(NavigationMeshUtil::readEncrypted(text.c_str()), nullptr);
}

TEST(NavigationMeshTest, PayloadEndingEarlyKeepsWhatWasRead)
{
    const GridMesh grid(2, 1, {});
    std::vector<uint8_t> payload = grid.payload();
    // Cut inside the second polygon's records.
    const size_t firstPolygonEnd = 60 + grid.vertices.size() * 12 + 8 + 4 * 8;
    // Ten bytes cover the second polygon's 8-byte head and two of its 32 bytes of indices and
    // neighbours. The half-read polygon is dropped whole and the first one stays.
    payload.resize(firstPolygonEnd + 10);
    std::unique_ptr<NavigationMesh> mesh(NavigationMeshUtil::readPayload(payload.data(), payload.size()));
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->getVertexCount(), grid.vertices.size());
    EXPECT_EQ(mesh->getPolygonCount(), 1u);

    // Counts far beyond what the bytes hold reserve nothing and read nothing
    // past the end.
    const std::vector<uint8_t> whole = grid.payload();
    std::vector<uint8_t> huge(whole.begin(), whole.begin() + 60);
    // Bytes 48 to 59 are the header's last three 32-bit fields, the counts, and each becomes
    // 0xffffffff. No record follows the header.
    for (int i = 48; i < 60; ++i)
        huge[size_t(i)] = 0xff;
    std::unique_ptr<NavigationMesh> empty(NavigationMeshUtil::readPayload(huge.data(), huge.size()));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->getVertexCount(), 0u);
    // The capacity repeats the header's number even though nothing was stored, so it does not tell
    // how much memory the mesh holds.
    EXPECT_EQ(empty->getVertexCapacity(), 0xffffffffu);

    // A polygon claiming more indices than remain is not read.
    std::vector<uint8_t> claim = whole;
    const size_t firstCount = 60 + grid.vertices.size() * 12 + 4;
    // The count is little-endian, so its fourth byte is the highest: 4 becomes 0x7f000004.
    claim[firstCount + 3] = 0x7f;
    std::unique_ptr<NavigationMesh> none(NavigationMeshUtil::readPayload(claim.data(), claim.size()));
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->getPolygonCount(), 0u);
}

TEST(NavigationMeshTest, HexDecodingTakesPairsAndRefusesOtherCharacters)
{
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(NavigationMeshUtil::decodeHex("00ff1a7", bytes));
    EXPECT_EQ(bytes, std::vector<uint8_t>({0x00, 0xff, 0x1a}));
    EXPECT_FALSE(NavigationMeshUtil::decodeHex("0g", bytes));
    // The call before left three bytes in the vector, so a refusal has to clear it and not leave
    // old data behind.
    EXPECT_TRUE(bytes.empty());
}
