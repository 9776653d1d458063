// Writing and checked reading of cooked mesh streams.
#include "platform/physx/CookedMeshUtil.h"

#include "platform/os/OsMessages.h"

#include <cmath>
#include <cstring>
#include <string>

namespace {

// FNV-1a over the record's words, stored after them: a stream cut short or
// damaged (reads past its end give whatever the stream gives) is refused.
class Checksum {
public:
    // Mixes the word in low byte first, taken out by shifts, so the sum does not depend on the
    // host's byte order. Writer and reader must add the same words in the same order.
    void add(NxU32 word)
    {
        for (int i = 0; i < 4; ++i) {
            value_ = (value_ ^ ((word >> (8 * i)) & 0xffu)) * 16777619u;
        }
    }
    // Hashes the exact bit pattern, so 0.0 and -0.0 give different sums although they compare
    // equal.
    void add(float f)
    {
        NxU32 word;
        std::memcpy(&word, &f, sizeof(word));
        add(word);
    }
    NxU32 value() const { return value_; }

private:
    NxU32 value_ = 2166136261u;
};

// Whether the stream still holds `needed` bytes: the counts of a damaged
// stream would otherwise have the reader allocate and checksum up to 16M
// elements of zeros before the checksum refuses them.
bool holds(const NxStream& stream, uint64_t needed, const std::string& what)
{
    const size_t left = stream.getBytesLeft();
    if (needed <= left) {
        return true;
    }
    OsMessages::write("Error: cooked " + what + " need " + std::to_string(needed) + " bytes, the stream holds only "
                      + std::to_string(left) + "\n");
    return false;
}

// Resizes before reading, so callers check the count and call holds first. Stops at the first NaN
// or infinity, leaving the rest of out zero or as it was.
bool readFloats(const NxStream& stream, std::vector<float>& out, NxU32 count, Checksum& sum)
{
    out.resize(count);
    for (NxU32 i = 0; i < count; ++i) {
        out[i] = stream.readFloat();
        sum.add(out[i]);
        if (!std::isfinite(out[i])) {
            return false;
        }
    }
    return true;
}

}

// The count is in points, but every float is written: the size must be a multiple of 3, or the
// reader would take a leftover coordinate for the checksum. readConvex refuses fewer than 4
// points.
void CookedMeshUtil::writeConvex(NxStream& stream, const std::vector<float>& points)
{
    stream.storeDword(convexTag);
    stream.storeDword(version);
    stream.storeDword(NxU32(points.size() / 3));
    Checksum sum;
    for (float f : points) {
        stream.storeFloat(f);
        sum.add(f);
    }
    stream.storeDword(sum.value());
}

// On false, points may already be overwritten; use it only after true.
bool CookedMeshUtil::readConvex(const NxStream& stream, std::vector<float>& points)
{
    if (stream.readDword() != convexTag || stream.readDword() != version) {
        return false;
    }
    NxU32 count = stream.readDword();
    if (count < 4 || count > maxConvexPoints) {
        return false;
    }
    // Twelve bytes per point plus the checksum word: 4 points need 4 * 12 + 4 = 52 bytes.
    if (!holds(stream, uint64_t(count) * 12 + 4, "convex mesh: " + std::to_string(count) + " points")) {
        return false;
    }
    Checksum sum;
    // The order matters: the stored checksum follows the floats, and && reads it only once they
    // are all in.
    return readFloats(stream, points, count * 3, sum) && stream.readDword() == sum.value();
}

void CookedMeshUtil::writeTriangles(NxStream& stream, const std::vector<float>& vertices, const std::vector<NxU32>& triangles,
                                    const std::vector<NxU16>& materials)
{
    stream.storeDword(triangleTag);
    stream.storeDword(version);
    stream.storeDword(NxU32(vertices.size() / 3));
    stream.storeDword(NxU32(triangles.size() / 3));
    // Tells the reader whether a material follows for each triangle, so materials must be empty or
    // hold exactly one per triangle.
    stream.storeDword(materials.empty() ? 0u : 1u);
    Checksum sum;
    for (float f : vertices) {
        stream.storeFloat(f);
        sum.add(f);
    }
    for (NxU32 index : triangles) {
        stream.storeDword(index);
        sum.add(index);
    }
    for (NxU16 material : materials) {
        stream.storeWord(material);
        // Stored as 16 bits but summed as a 32-bit word; readTriangles widens it the same way.
        sum.add(NxU32(material));
    }
    stream.storeDword(sum.value());
}

bool CookedMeshUtil::readTriangles(const NxStream& stream, std::vector<float>& vertices, std::vector<NxU32>& triangles,
                                   std::vector<NxU16>& materials)
{
    if (stream.readDword() != triangleTag || stream.readDword() != version) {
        return false;
    }
    NxU32 vertexCount = stream.readDword();
    NxU32 triangleCount = stream.readDword();
    NxU32 hasMaterials = stream.readDword();
    if (vertexCount < 3 || vertexCount > maxMeshVertices || triangleCount < 1 || triangleCount > maxMeshTriangles
        || hasMaterials > 1) {
        return false;
    }
    // A triangle takes three 4-byte indices, plus 2 bytes with a material: 3 vertices and 1
    // triangle with material need 36 + 14 + 4 = 54 bytes.
    const uint64_t needed = uint64_t(vertexCount) * 12 + uint64_t(triangleCount) * (hasMaterials ? 14 : 12) + 4;
    if (!holds(stream, needed,
               "triangle mesh: " + std::to_string(vertexCount) + " vertices and " + std::to_string(triangleCount)
                   + " triangles")) {
        return false;
    }
    Checksum sum;
    if (!readFloats(stream, vertices, vertexCount * 3, sum)) {
        return false;
    }
    triangles.resize(size_t(triangleCount) * 3);
    for (NxU32& index : triangles) {
        index = stream.readDword();
        sum.add(index);
        // Keeps every accepted index inside the vertex array, which a matching checksum alone
        // would not prove.
        if (index >= vertexCount) {
            return false;
        }
    }
    // Drops what a reused vector held, so empty means the mesh has no materials.
    materials.clear();
    if (hasMaterials != 0) {
        materials.resize(triangleCount);
        for (NxU16& material : materials) {
            material = stream.readWord();
            sum.add(NxU32(material));
        }
    }
    return stream.readDword() == sum.value();
}
