// Navigation meshes from the packed payload of scene files: plain bytes, or
// lowercase hexadecimal text enciphered under the engine's archive key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class NavigationMesh;

class NavigationMeshUtil {
public:
    static constexpr uint32_t PAYLOAD_MAGIC = 0xD00BBABE;
    static constexpr uint32_t PAYLOAD_VERSION = 1;
    static constexpr size_t HEADER_SIZE = 60;

    // Little-endian payload: magic, version, normal, u axis, v axis, cube
    // size, vertex, polygon and edge counts, the vertices, then per polygon
    // its value, vertex count n, n vertex indices and n neighbour indices.
    // Null for a short header or a wrong magic or version; a payload that
    // ends early gives the mesh read so far. The caller owns the mesh.
    static NavigationMesh* readPayload(const uint8_t* data, size_t size);

    // Decodes hexText (two characters a byte; a trailing odd character is
    // dropped), deciphers it under the engine's key and reads the payload.
    // Null, without a log line, for text that is no hexadecimal, fails to
    // decipher or holds no valid payload.
    static NavigationMesh* readEncrypted(const char* hexText);

    // False for a character that is no hexadecimal digit.
    static bool decodeHex(const char* text, std::vector<uint8_t>& out);
};
