// Payload reading and deciphering of encrypted navigation meshes.
#include "scenegraph/nav/NavigationMeshUtil.h"

#include "base/util/Rijndael.h"
#include "scenegraph/nav/NavigationMesh.h"

#include <cstring>
#include <memory>

namespace {

// Bounds-checked little-endian reading; every read fails once past the end.
class PayloadReader {
public:
    PayloadReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    // position_ only advances after a successful bounds check, so it never exceeds size_ and this
    // unsigned subtraction cannot wrap.
    size_t remaining() const { return size_ - position_; }

    bool readU32(uint32_t& out)
    {
        if (remaining() < 4)
            return false;
        const uint8_t* p = data_ + position_;
        // Assembling by shifts makes the result independent of the host's byte order: the bytes BE
        // BA 0B D0 give 0xD00BBABE. The casts keep the top byte from being shifted into the sign
        // bit of an int.
        out = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        position_ += 4;
        return true;
    }
    bool readI32(int32_t& out)
    {
        uint32_t bits;
        if (!readU32(bits))
            return false;
        // Copying the bits reinterprets them without breaking the aliasing rules that a pointer
        // cast would.
        std::memcpy(&out, &bits, sizeof(out));
        return true;
    }
    bool readFloat(float& out)
    {
        uint32_t bits;
        if (!readU32(bits))
            return false;
        std::memcpy(&out, &bits, sizeof(out));
        return true;
    }
    bool readVector(Vector3& out) { return readFloat(out.x) && readFloat(out.y) && readFloat(out.z); }

private:
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
};

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

// Clears out before anything else and again on a bad digit, so a false return leaves it empty.
// Empty text succeeds with no bytes, which is why readEncrypted tests for emptiness itself.
bool NavigationMeshUtil::decodeHex(const char* text, std::vector<uint8_t>& out)
{
    out.clear();
    if (!text)
        return false;
    const size_t length = std::strlen(text);
    out.reserve(length / 2);
    // Comparing i + 1 with length, rather than i with length - 1, avoids unsigned wrap-around on
    // empty text. For \"abc\" only \"ab\" is decoded, to 0xAB, and the c is not even examined.
    for (size_t i = 0; i + 1 < length; i += 2) {
        const int high = hexValue(text[i]);
        const int low = hexValue(text[i + 1]);
        if (high < 0 || low < 0) {
            out.clear();
            return false;
        }
        out.push_back(uint8_t(high * 16 + low));
    }
    return true;
}

NavigationMesh* NavigationMeshUtil::readPayload(const uint8_t* data, size_t size)
{
    // The header is 8 bytes of magic and version, 36 of vectors, 4 of cube size and 12 of counts,
    // 60 in all. After this check the header reads below cannot run short, so their results are
    // ignored.
    if (!data || size < HEADER_SIZE)
        return nullptr;
    PayloadReader reader(data, size);
    uint32_t magic = 0;
    uint32_t version = 0;
    reader.readU32(magic);
    reader.readU32(version);
    if (magic != PAYLOAD_MAGIC || version != PAYLOAD_VERSION)
        return nullptr;
    Vector3 normal;
    Vector3 uAxis;
    Vector3 vAxis;
    float cubeSize = 0.0f;
    uint32_t vertexCount = 0;
    uint32_t polygonCount = 0;
    uint32_t edgeCount = 0;
    reader.readVector(normal);
    reader.readVector(uAxis);
    reader.readVector(vAxis);
    reader.readFloat(cubeSize);
    reader.readU32(vertexCount);
    reader.readU32(polygonCount);
    reader.readU32(edgeCount);

    // The counts serve only as capacities and loop limits here. If they promise more than the
    // payload holds, the first failed read ends the loop and returns what was added.
    NavigationMesh* mesh =
        new NavigationMesh(normal, uAxis, vAxis, cubeSize, vertexCount, polygonCount, edgeCount);
    for (uint32_t i = 0; i < vertexCount; ++i) {
        Vector3 p;
        if (!reader.readVector(p))
            return mesh;
        mesh->addVertex(p.x, p.y, p.z);
    }
    std::vector<int32_t> vertexIndices;
    std::vector<int32_t> neighbourIndices;
    for (uint32_t i = 0; i < polygonCount; ++i) {
        float value = 0.0f;
        uint32_t n = 0;
        if (!reader.readFloat(value) || !reader.readU32(n))
            return mesh;
        // Both lists must fit in what is left before anything is allocated.
        if (n > reader.remaining() / 8)
            return mesh;
        // Each vertex of a polygon takes 8 bytes, 4 in either list, so 20 remaining bytes admit n
        // up to 2. With that bound met the reads below cannot fail, and the vectors are reused
        // from polygon to polygon.
        vertexIndices.resize(n);
        neighbourIndices.resize(n);
        for (uint32_t k = 0; k < n; ++k)
            reader.readI32(vertexIndices[k]);
        for (uint32_t k = 0; k < n; ++k)
            reader.readI32(neighbourIndices[k]);
        mesh->addPolygon(int(n), vertexIndices.data(), neighbourIndices.data(), value);
    }
    return mesh;
}

NavigationMesh* NavigationMeshUtil::readEncrypted(const char* hexText)
{
    std::vector<uint8_t> cipher;
    // padDecrypt takes its size as an int, hence the upper limit. The emptiness test also catches
    // text of a single character, which decodes to nothing.
    if (!decodeHex(hexText, cipher) || cipher.empty() || cipher.size() > size_t(0x7fffffff))
        return nullptr;
    RijndaelContext context;
    Rijndael::setupContext(context);
    std::vector<uint8_t> plain(cipher.size());
    const int length = Rijndael::padDecrypt(int(cipher.size()), plain.data(), cipher.data(), context);
    if (length <= 0)
        return nullptr;
    // The length that padDecrypt returned bounds the parsing, not the buffer size, so bytes after
    // the deciphered text are not read as payload.
    return readPayload(plain.data(), size_t(length));
}
