// A growable stream of bits for network messages: fields are packed one after
// another, each byte filled from its most significant bit down. The layout is
// the one the remote script debugger and script message streams put on the wire.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class BitStream {
public:
    BitStream() = default;
    // A stream for reading that holds a copy of the given bytes (all bits used).
    BitStream(const void* data, size_t byteCount);

    // Empties the stream (written bits and read offset).
    void reset();
    void resetReadPointer() { readOffset_ = 0; }

    // --- Writing ----------------------------------------------------------
    // Writes bitCount bits taken from data byte by byte, each byte most
    // significant bit first. When the last byte is partial and rightAligned is
    // set its bits are the byte's low ones (the convention for integers:
    // writing the little-endian bytes of a value this way stores its low
    // bitCount bits); otherwise its high ones.
    void writeBits(const void* data, size_t bitCount, bool rightAligned = true);
    // The low bitCount (at most 32) bits of value through its little-endian bytes.
    void writeUnsigned(uint32_t value, unsigned bitCount);
    void writeBool(bool value);
    void writeUInt8(uint8_t value) { writeUnsigned(value, 8); }
    void writeUInt16(uint16_t value) { writeUnsigned(value, 16); }
    void writeUInt32(uint32_t value) { writeUnsigned(value, 32); }
    void writeFloat32(float value);
    // A compressed unsigned integer: the leading zero bytes of the
    // little-endian value from the top cost one bit each (see the .cpp).
    void writeCompressed(uint32_t value);
    // Zero bits up to the next byte boundary (none when already aligned).
    void alignWriteToByteBoundary();
    // Aligns, then copies the bytes whole.
    void writeAlignedBytes(const void* data, size_t byteCount);
    // A 16-bit length (the byte length modulo 65536), then that many bytes
    // of the text, unaligned.
    void writeString(const std::string& text);
    // A 16-bit length, zero bits to the next byte boundary, then the bytes.
    void writeAlignedString(const std::string& text);

    // --- Reading ----------------------------------------------------------
    // Every read fails (returns false) without moving the read offset when
    // fewer bits are left than it needs, except where said otherwise.
    bool readBits(void* out, size_t bitCount, bool rightAligned = true);
    // bitCount (at most 32) bits as an unsigned value in the low bits.
    bool readUnsigned(uint32_t& value, unsigned bitCount);
    bool readBool(bool& value);
    bool readUInt8(uint8_t& value);
    bool readUInt16(uint16_t& value);
    bool readUInt32(uint32_t& value) { return readUnsigned(value, 32); }
    bool readFloat32(float& value);
    bool readCompressed(uint32_t& value);
    // Moves the read offset to the next byte boundary.
    void alignReadToByteBoundary();
    bool readAlignedBytes(void* out, size_t byteCount);
    // When the length is read but the bytes are not all there, the read
    // offset stays behind the length and the result is false.
    bool readString(std::string& text);
    bool readAlignedString(std::string& text);

    // --- State ------------------------------------------------------------
    size_t getNumberOfBitsUsed() const { return bitsUsed_; }
    size_t getNumberOfBytesUsed() const { return (bitsUsed_ + 7) / 8; }
    size_t getReadOffset() const { return readOffset_; }
    // Any offset is accepted; reads past the written bits then fail.
    void setReadOffset(size_t bitOffset) { readOffset_ = bitOffset; }
    size_t getNumberOfUnreadBits() const { return readOffset_ < bitsUsed_ ? bitsUsed_ - readOffset_ : 0; }
    // The written bytes; the unused bits of the last byte are zero.
    const uint8_t* getData() const { return bytes_.data(); }

private:
    bool hasUnread(size_t bitCount) const { return bitCount <= getNumberOfUnreadBits(); }
    void writeBit(bool bit);
    bool readBitAt(size_t position) const;

    std::vector<uint8_t> bytes_;
    size_t bitsUsed_ = 0;
    size_t readOffset_ = 0;
};
