// Bit packing most significant bit first; integers go through their
// little-endian bytes so a 16- or 32-bit field holds the bytes low first.
#include "base/net/BitStream.h"

#include <cstring>

namespace {

// Shifting instead of copying memory gives the same byte order on any host.
void toLittleEndian(uint32_t value, uint8_t out[4])
{
    out[0] = static_cast<uint8_t>(value);
    out[1] = static_cast<uint8_t>(value >> 8);
    out[2] = static_cast<uint8_t>(value >> 16);
    out[3] = static_cast<uint8_t>(value >> 24);
}

uint32_t fromLittleEndian(const uint8_t in[4])
{
    // The casts come before the shifts because a byte promotes to signed int, where a high byte of
    // 0x80 or more would not fit after a shift by 24.
    return static_cast<uint32_t>(in[0]) | (static_cast<uint32_t>(in[1]) << 8) |
           (static_cast<uint32_t>(in[2]) << 16) | (static_cast<uint32_t>(in[3]) << 24);
}

}  // namespace

// Copies the data, and counts every bit of it as used, including padding the sender may have added
// to fill the last byte.
BitStream::BitStream(const void* data, size_t byteCount)
    : bytes_(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + byteCount),
      bitsUsed_(byteCount * 8)
{
}

void BitStream::reset()
{
    bytes_.clear();
    bitsUsed_ = 0;
    readOffset_ = 0;
}

void BitStream::writeBits(const void* data, size_t bitCount, bool rightAligned)
{
    const uint8_t* in = static_cast<const uint8_t*>(data);
    // Grows the buffer up front with zero bytes, since the loop ORs bits in and may spill into the
    // next byte. Growing can move the storage, so data must not point into this stream's own
    // buffer.
    bytes_.resize((bitsUsed_ + bitCount + 7) / 8, 0);
    while (bitCount > 0) {
        const unsigned bits = bitCount < 8 ? static_cast<unsigned>(bitCount) : 8u;
        unsigned value = *in++;
        if (bits < 8) {
            if (rightAligned)
                value <<= 8 - bits;
            // Only the byte's top `bits` bits are the field's: the bits a
            // right-aligned shift moves past the byte (a value wider than
            // its field) would otherwise land on the bits written before.
            value &= (0xFFu << (8 - bits)) & 0xFFu;
        }
        const size_t index = bitsUsed_ / 8;
        const unsigned offset = static_cast<unsigned>(bitsUsed_ % 8);
        // Three bits of value 5 at offset 6 arrive here as 0xA0: shifted right by 6 they put
        // binary 10 at the end of this byte, and the remaining 1 becomes 0x80 in the next.
        bytes_[index] = static_cast<uint8_t>(bytes_[index] | (value >> offset));
        if (offset + bits > 8)
            bytes_[index + 1] = static_cast<uint8_t>(value << (8 - offset));
        bitsUsed_ += bits;
        bitCount -= bits;
    }
}

void BitStream::writeUnsigned(uint32_t value, unsigned bitCount)
{
    // The scratch array holds four bytes, so a larger count would read past it. A value too wide
    // for its field loses its high bits: 300 in 8 bits is stored as 44.
    if (bitCount > 32)
        bitCount = 32;
    uint8_t le[4];
    toLittleEndian(value, le);
    writeBits(le, bitCount, true);
}

void BitStream::writeBit(bool bit)
{
    const uint8_t value = bit ? 1 : 0;
    writeBits(&value, 1, true);
}

void BitStream::writeBool(bool value)
{
    writeBit(value);
}

void BitStream::writeFloat32(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    writeUInt32(bits);
}

// For the bytes 3, 2 and 1 of the little-endian value, while a byte is 0 a
// bit 1 stands for it; at the first non-zero byte k a bit 0 is followed by the
// bytes 0 to k. When only byte 0 is left, a bit 1 is followed by its low four
// bits if its high four are zero, else a bit 0 by the whole byte.
void BitStream::writeCompressed(uint32_t value)
{
    // The value 5 takes 8 bits (three 1 bits, another 1, four bits), 300 takes 19 (1, 1, 0, two
    // bytes), and a value with a non-zero top byte takes 33.
    uint8_t le[4];
    toLittleEndian(value, le);
    for (int k = 3; k >= 1; --k) {
        if (le[k] == 0) {
            writeBit(true);
            continue;
        }
        writeBit(false);
        writeBits(le, static_cast<size_t>(k + 1) * 8, true);
        return;
    }
    if ((le[0] & 0xF0) == 0) {
        writeBit(true);
        writeBits(le, 4, true);
    } else {
        writeBit(false);
        writeBits(le, 8, true);
    }
}

void BitStream::alignWriteToByteBoundary()
{
    bitsUsed_ = (bitsUsed_ + 7) / 8 * 8;
    bytes_.resize(bitsUsed_ / 8, 0);
}

void BitStream::writeAlignedBytes(const void* data, size_t byteCount)
{
    // Insertion at the end of the buffer matches the write position just after this step, when
    // bitsUsed_ is a whole number of bytes.
    alignWriteToByteBoundary();
    const uint8_t* in = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), in, in + byteCount);
    bitsUsed_ += byteCount * 8;
}

void BitStream::writeString(const std::string& text)
{
    // The prefix has 16 bits, and the payload uses the same narrowed length, so the two agree: a
    // text of 65541 characters is written as its first 5.
    const uint16_t length = static_cast<uint16_t>(text.size());
    writeUInt16(length);
    writeBits(text.data(), static_cast<size_t>(length) * 8, true);
}

void BitStream::writeAlignedString(const std::string& text)
{
    const uint16_t length = static_cast<uint16_t>(text.size());
    writeUInt16(length);
    // Called for an empty text too, so the padding is written either way; readAlignedString skips
    // it likewise.
    writeAlignedBytes(text.data(), length);
}

// Does no bounds check; readBool makes sure a bit is left first.
bool BitStream::readBitAt(size_t position) const
{
    return (bytes_[position / 8] >> (7 - position % 8)) & 1u;
}

bool BitStream::readBits(void* out, size_t bitCount, bool rightAligned)
{
    // Checked for the whole field at once, so a failed read moves nothing and leaves out
    // untouched.
    if (!hasUnread(bitCount))
        return false;
    uint8_t* dst = static_cast<uint8_t*>(out);
    while (bitCount > 0) {
        const unsigned bits = bitCount < 8 ? static_cast<unsigned>(bitCount) : 8u;
        const size_t index = readOffset_ / 8;
        const unsigned offset = static_cast<unsigned>(readOffset_ % 8);
        // Mirrors the spill in writeBits: 3 bits at offset 6 of the bytes 0x02, 0x80 give 0x80,
        // then 0xA0 with the next byte's share, and 5 once right-aligned.
        unsigned value = static_cast<unsigned>(bytes_[index]) << offset;
        if (offset + bits > 8)
            value |= static_cast<unsigned>(bytes_[index + 1]) >> (8 - offset);
        value &= 0xFFu;
        value &= 0xFFu << (8 - bits);
        if (bits < 8 && rightAligned)
            value >>= 8 - bits;
        *dst++ = static_cast<uint8_t>(value);
        readOffset_ += bits;
        bitCount -= bits;
    }
    return true;
}

bool BitStream::readUnsigned(uint32_t& value, unsigned bitCount)
{
    if (bitCount > 32)
        bitCount = 32;
    // The zeros matter for fields under 32 bits, where readBits fills just the lower bytes.
    uint8_t le[4] = {0, 0, 0, 0};
    if (!readBits(le, bitCount, true))
        return false;
    value = fromLittleEndian(le);
    return true;
}

bool BitStream::readBool(bool& value)
{
    if (!hasUnread(1))
        return false;
    value = readBitAt(readOffset_);
    ++readOffset_;
    return true;
}

bool BitStream::readUInt8(uint8_t& value)
{
    uint32_t v;
    if (!readUnsigned(v, 8))
        return false;
    value = static_cast<uint8_t>(v);
    return true;
}

bool BitStream::readUInt16(uint16_t& value)
{
    uint32_t v;
    if (!readUnsigned(v, 16))
        return false;
    value = static_cast<uint16_t>(v);
    return true;
}

bool BitStream::readFloat32(float& value)
{
    uint32_t bits;
    if (!readUInt32(bits))
        return false;
    std::memcpy(&value, &bits, sizeof(value));
    return true;
}

bool BitStream::readCompressed(uint32_t& value)
{
    // Remembered so that a value cut off partway can be given back whole.
    const size_t start = readOffset_;
    uint8_t le[4] = {0, 0, 0, 0};
    bool zero = false;
    for (int k = 3; k >= 1; --k) {
        if (!readBool(zero))
            break;
        if (zero)
            continue;
        if (!readBits(le, static_cast<size_t>(k + 1) * 8, true))
            break;
        value = fromLittleEndian(le);
        return true;
    }
    // Reaching here with three 1 bits read means only byte 0 follows.
    const bool onlyLowByte = zero && readOffset_ == start + 3;
    if (onlyLowByte && readBool(zero) && readBits(le, zero ? 4 : 8, true)) {
        value = le[0];
        return true;
    }
    readOffset_ = start;
    return false;
}

void BitStream::alignReadToByteBoundary()
{
    readOffset_ = (readOffset_ + 7) / 8 * 8;
}

bool BitStream::readAlignedBytes(void* out, size_t byteCount)
{
    // Kept in a local until the checks pass, so a failure does not even skip the padding.
    const size_t aligned = (readOffset_ + 7) / 8 * 8;
    // The first test keeps the unsigned subtraction from wrapping, and dividing the remaining bits
    // avoids an overflow in byteCount * 8.
    if (aligned > bitsUsed_ || byteCount > (bitsUsed_ - aligned) / 8)
        return false;
    // An empty stream has no buffer at all: memcpy may not see its null.
    if (byteCount > 0)
        std::memcpy(out, bytes_.data() + aligned / 8, byteCount);
    readOffset_ = aligned + byteCount * 8;
    return true;
}

bool BitStream::readString(std::string& text)
{
    uint16_t length;
    if (!readUInt16(length))
        return false;
    // Tested before allocating, so the readBits below has its bits. On this failure the length
    // prefix stays consumed, while text is unchanged.
    if (!hasUnread(static_cast<size_t>(length) * 8))
        return false;
    std::string result(length, '\0');
    readBits(&result[0], static_cast<size_t>(length) * 8, true);
    text.swap(result);
    return true;
}

bool BitStream::readAlignedString(std::string& text)
{
    uint16_t length;
    if (!readUInt16(length))
        return false;
    std::string result(length, '\0');
    if (!readAlignedBytes(&result[0], length))
        return false;
    // Swapped in after the bytes have arrived, so text keeps its old content on failure.
    text.swap(result);
    return true;
}
