// Element access works on a three-byte window, enough for 16 bits at any
// bit offset.
#include "base/util/BitVector.h"

#include <cstring>

// Packs unaligned elements of up to 16 bits into a byte array that starts zeroed. The static
// element functions turn an index into a 64-bit position and go through read or orBits, which
// clamp the width to the vector's end and then work on up to three bytes. Since orBits can only
// set bits, the zero fill here is what makes a first write exact.
BitVector::BitVector(uint32_t bitCount) : bitCount_(bitCount) {
    uint32_t bytes = getByteCount();
    if (bytes > 0) {
        bits_.reset(new uint8_t[bytes]);
        std::memset(bits_.get(), 0, bytes);
    }
}

bool BitVector::getBit(uint32_t bit) const {
    return bit < bitCount_ && ((bits_[bit >> 3] >> (bit & 7)) & 1) != 0;
}

void BitVector::setBit(uint32_t bit, bool value) {
    if (bit >= bitCount_)
        return;
    uint8_t mask = uint8_t(1u << (bit & 7));
    if (value)
        bits_[bit >> 3] |= mask;
    else
        bits_[bit >> 3] &= uint8_t(~mask);
}

uint32_t BitVector::read(uint64_t firstBit, uint32_t bits) const {
    if (bits > 16)
        bits = 16;
    if (bits == 0 || firstBit >= bitCount_)
        return 0;
    // The test above ensures firstBit is below bitCount_, so this subtraction cannot wrap.
    uint64_t available = bitCount_ - firstBit;
    if (bits > available)
        bits = uint32_t(available);
    uint64_t byte = firstBit >> 3;
    uint32_t byteCount = getByteCount();
    uint32_t window = 0;
    for (uint32_t i = 0; i < 3 && byte + i < byteCount; ++i)
        window |= uint32_t(bits_[byte + i]) << (8 * i);
    // For 5-bit element 3, firstBit is 15: the window starts at byte 1, and shifting by 7 brings
    // the element down to bit 0.
    return (window >> (firstBit & 7)) & ((1u << bits) - 1);
}

void BitVector::orBits(uint64_t firstBit, uint32_t bits, uint32_t value) {
    if (bits > 16)
        bits = 16;
    if (bits == 0 || firstBit >= bitCount_)
        return;
    uint64_t available = bitCount_ - firstBit;
    if (bits > available)
        bits = uint32_t(available);
    // With 10 bits in the vector, writing 5 bits at bit 8 keeps only the low 2, so the unused bits
    // of the last byte stay 0.
    uint32_t window = (value & ((1u << bits) - 1)) << (firstBit & 7);
    uint64_t byte = firstBit >> 3;
    uint32_t byteCount = getByteCount();
    for (uint32_t i = 0; i < 3 && byte + i < byteCount; ++i)
        bits_[byte + i] |= uint8_t(window >> (8 * i));
}

uint8_t BitVector::getElement8(const BitVector& vector, uint32_t stride, uint32_t bits, uint32_t index) {
    return uint8_t(vector.read(uint64_t(index) * stride, bits));
}

uint16_t BitVector::getElement16(const BitVector& vector, uint32_t stride, uint32_t bits, uint32_t index) {
    return uint16_t(vector.read(uint64_t(index) * stride, bits));
}

void BitVector::orElement8(BitVector& vector, uint32_t index, uint32_t stride, uint32_t bits, uint8_t value) {
    vector.orBits(uint64_t(index) * stride, bits, value);
}

void BitVector::orElement16(BitVector& vector, uint32_t index, uint32_t stride, uint32_t bits, uint16_t value) {
    vector.orBits(uint64_t(index) * stride, bits, value);
}
