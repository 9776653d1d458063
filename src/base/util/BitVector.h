// A zeroed array of bits holding packed n-bit elements with no gaps. Bit b
// lives in byte b >> 3 at position b & 7 (least significant bit first); bit k
// of element i of an n-bit map is bit i * n + k.
#pragma once

#include <cstdint>
#include <memory>

class BitVector {
public:
    explicit BitVector(uint32_t bitCount);
    BitVector(const BitVector&) = delete;
    BitVector& operator=(const BitVector&) = delete;

    uint32_t getBitCount() const { return bitCount_; }
    uint32_t getByteCount() const { return (uint32_t)((uint64_t(bitCount_) + 7) / 8); }
    uint8_t* getData() { return bits_.get(); }
    const uint8_t* getData() const { return bits_.get(); }

    bool getBit(uint32_t bit) const;
    void setBit(uint32_t bit, bool value);

    // The bits bits (at most 16) starting at bit index * stride; bits past the
    // end read as 0. getElement8 keeps the result to 8 bits.
    static uint8_t getElement8(const BitVector& vector, uint32_t stride, uint32_t bits, uint32_t index);
    static uint16_t getElement16(const BitVector& vector, uint32_t stride, uint32_t bits, uint32_t index);
    // ORs the low bits bits of value in at bit index * stride; bits past the
    // end are dropped. Elements are written once into zeroed storage.
    static void orElement8(BitVector& vector, uint32_t index, uint32_t stride, uint32_t bits, uint8_t value);
    static void orElement16(BitVector& vector, uint32_t index, uint32_t stride, uint32_t bits, uint16_t value);

private:
    uint32_t read(uint64_t firstBit, uint32_t bits) const;
    void orBits(uint64_t firstBit, uint32_t bits, uint32_t value);

    std::unique_ptr<uint8_t[]> bits_;
    uint32_t bitCount_;
};
