// Run-length coding of BitVector elements with 8- or 16-bit units. The
// payload is a sequence of literals; a literal equal to the one before it is
// followed by a count of further copies, and counts chain while they equal
// the largest unit (255 or 65535). 16-bit units are little-endian.
#pragma once

#include <cstdint>
#include <vector>

class BitVector;

class RLEUtil {
public:
    // Codes count elements of bits bits at the given stride; count 0 gives an
    // empty payload.
    static void encode8(const BitVector& vector, uint32_t count, uint32_t stride, uint32_t bits,
                        std::vector<uint8_t>& payload);
    static void encode16(const BitVector& vector, uint32_t count, uint32_t stride, uint32_t bits,
                         std::vector<uint8_t>& payload);

    // Elements beyond the vector are not stored; a payload that ends where a
    // count is expected ends decoding.
    static void decode8(const uint8_t* payload, uint32_t payloadSize, uint32_t stride, uint32_t bits,
                        BitVector& vector);
    static void decode16(const uint8_t* payload, uint32_t payloadSize, uint32_t stride, uint32_t bits,
                         BitVector& vector);

    // bytesPerElement 1 or 2 picks the unit; any other width is reported and
    // decodes nothing (the result is then false).
    static bool decodeToBitVector(BitVector& vector, uint32_t stride, uint32_t bits, const uint8_t* payload,
                                  uint32_t payloadSize, uint32_t bytesPerElement);
};
