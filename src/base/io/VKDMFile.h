// Reads and writes VKDM files: a 21-byte header ("VKDM", version 1, width,
// height, bytes per coded element, payload size; little-endian) followed by
// the run-length payload of a BitVector map.
#pragma once

#include <cstdint>
#include <memory>

class BitVector;
class File;

class VKDMFile {
public:
    // Largest map, in bits, either direction accepts.
    static const uint64_t kMaxBits = uint64_t(1) << 31;

    // Codes width x height elements of bitsPerElement (1 to 16) bits through
    // the file system; false when the file does not open, the width is out
    // of range, the map is too large or a write comes up short.
    static bool save(const char* fileName, const BitVector& vector, uint32_t width, uint32_t height,
                     uint32_t bitsPerElement);
    // A new map of width x height x bitsPerElement bits (the width comes from
    // the caller, not the file). False, with out untouched, for a missing or
    // short file, a wrong magic or version, an unsupported element width, a
    // payload shorter than announced or a map too large.
    static bool load(const char* fileName, std::unique_ptr<BitVector>& out, uint32_t bitsPerElement,
                     uint32_t& width, uint32_t& height, uint32_t& bytesPerElement);
    static bool load(File& file, std::unique_ptr<BitVector>& out, uint32_t bitsPerElement, uint32_t& width,
                     uint32_t& height, uint32_t& bytesPerElement);

    static bool writeHeader(uint32_t width, uint32_t height, uint32_t bytesPerElement, uint32_t payloadSize,
                            File& file);
    static bool readHeader(File& file, uint32_t& width, uint32_t& height, uint32_t& bytesPerElement,
                           uint32_t& payloadSize, uint8_t& version);
};
