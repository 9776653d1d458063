// Encoding and decoding of the remote debugger's message fields.
#include "script/DebugMessage.h"

#include <algorithm>
#include <cstring>

namespace {

// Tables nested deeper than this in a received value are refused; the
// debugger sends flat values, and the limit keeps the reader's recursion
// bounded.
const int MAX_READ_DEPTH = 32;
// The fewest bits one table entry (a key and a value type byte) takes.
const size_t MIN_ENTRY_BITS = 16;

}  // namespace

// Starts a message with its id byte; the write functions then append fields to the same stream,
// and toFrame wraps the result for sending.
BitStream DebugMessage::create(DebugMessageId id)
{
    BitStream stream;
    stream.writeUInt8(id);
    return stream;
}

void DebugMessage::writeText(BitStream& stream, const std::string& text)
{
    // Longer text is cut, and the length is taken after the cut so that it matches the bytes that
    // follow.
    const size_t length = std::min(text.size(), MAX_TEXT);
    stream.writeUInt16(static_cast<uint16_t>(length));
    stream.writeAlignedBytes(text.data(), length);
}

void DebugMessage::writeValue(BitStream& stream, const DebugValue& value)
{
    // The type byte goes first because the reader picks the payload's format from it. A type
    // without a case below is written as this byte alone.
    stream.writeUInt8(static_cast<uint8_t>(value.type));
    switch (value.type) {
    case DV_INT:
        stream.writeCompressed(static_cast<uint32_t>(value.intValue));
        break;
    case DV_BOOL:
        stream.writeBool(value.boolValue);
        break;
    case DV_FLOAT:
        stream.writeFloat32(value.floatValue);
        break;
    case DV_TABLE_REF:
        stream.writeUInt32(value.tableId);
        break;
    case DV_STRING:
        writeText(stream, value.text);
        break;
    case DV_TABLE:
        // The entry count comes first, then each key followed by its value, both written by this
        // same function, so tables can nest.
        stream.writeUInt32(static_cast<uint32_t>(value.entries.size()));
        for (const DebugVariable& entry : value.entries) {
            writeValue(stream, entry.key);
            writeValue(stream, entry.value);
        }
        break;
    default:
        break;
    }
}

// Works out a lower bound for what writeValue will emit, without writing anything. A table counts
// as its header only, so its entries must be added separately by whoever needs them.
size_t DebugMessage::leastValueBits(const DebugValue& value)
{
    const size_t typeBits = 8;
    switch (value.type) {
    case DV_INT: {
        // writeCompressed: a flag bit for each leading zero byte of the top
        // three, then the rest; a lone low byte under 16 takes 4 bits.
        const uint32_t bits = static_cast<uint32_t>(value.intValue);
        // Finds the highest non-zero byte. 300 stops at k = 1: 8 type bits, 2 flags for zero
        // bytes, 1 flag that ends them and 16 bits of data make 27. A negative number has its top
        // byte set and takes 41.
        for (int k = 3; k >= 1; --k) {
            if ((bits >> (8 * k)) != 0)
                return typeBits + size_t(3 - k) + 1 + size_t(k + 1) * 8;
        }
        // All three upper bytes are zero here: 5 takes 8 + 3 + 1 + 4 = 16 bits, 200 takes 20.
        return typeBits + 3 + 1 + ((bits & 0xF0u) == 0 ? 4 : 8);
    }
    case DV_BOOL:
        return typeBits + 1;
    case DV_FLOAT:
    case DV_TABLE_REF:
        return typeBits + 32;
    case DV_STRING:
        return typeBits + 16 + std::min(value.text.size(), MAX_TEXT) * 8;
    case DV_TABLE:
        return TABLE_HEADER_BITS;
    default:
        return typeBits;
    }
}

void DebugMessage::writeVariable(BitStream& stream, const DebugVariable& variable)
{
    writeValue(stream, variable.key);
    writeValue(stream, variable.value);
}

bool DebugMessage::readText(BitStream& stream, std::string& text)
{
    return stream.readAlignedString(text);
}

bool DebugMessage::readValue(BitStream& stream, DebugValue& value)
{
    return readValue(stream, value, 0);
}

bool DebugMessage::readValue(BitStream& stream, DebugValue& value, int depth)
{
    uint8_t type = 0;
    if (!stream.readUInt8(type)) {
        return false;
    }
    // Resets the value first, so a reused one keeps no text or entries from an earlier read.
    value = DebugValue();
    value.type = static_cast<DebugValueType>(type);
    switch (type) {
    case DV_INT: {
        uint32_t bits = 0;
        if (!stream.readCompressed(bits)) {
            return false;
        }
        // Copies the bits unchanged, so a negative number that writeValue sent as unsigned gets
        // its sign back.
        std::memcpy(&value.intValue, &bits, sizeof(bits));
        return true;
    }
    case DV_BOOL:
        return stream.readBool(value.boolValue);
    case DV_FLOAT:
        return stream.readFloat32(value.floatValue);
    case DV_TABLE_REF:
        return stream.readUInt32(value.tableId);
    case DV_STRING:
        return readText(stream, value.text);
    case DV_TABLE: {
        uint32_t count = 0;
        // The count is checked against the unread bits before the resize, so a huge count can't
        // cause a huge allocation: with 80 bits left, at most 5 entries pass. Depth starts at 0,
        // so 32 nested tables are read and a 33rd is refused, even an empty one.
        if (depth >= MAX_READ_DEPTH || !stream.readUInt32(count) ||
            count > stream.getNumberOfUnreadBits() / MIN_ENTRY_BITS) {
            return false;
        }
        value.entries.resize(count);
        for (DebugVariable& entry : value.entries) {
            if (!readValue(stream, entry.key, depth + 1) || !readValue(stream, entry.value, depth + 1)) {
                // A failure here leaves the value partly filled, so its contents mean nothing once
                // false is returned.
                return false;
            }
        }
        return true;
    }
    default:
        // An unknown type succeeds with only its type set, matching the lone type byte that
        // writeValue emits for it.
        return true;
    }
}

bool DebugMessage::readVariable(BitStream& stream, DebugVariable& variable)
{
    // The key must be read first, in the order writeVariable wrote it; if it fails, the value
    // isn't read.
    return readValue(stream, variable.key) && readValue(stream, variable.value);
}

bool DebugMessage::toFrame(const BitStream& stream, std::vector<uint8_t>& frame)
{
    const size_t length = stream.getNumberOfBytesUsed();
    // Too long a payload is refused before frame is touched, so the caller's buffer keeps its old
    // contents.
    if (length > MAX_PAYLOAD) {
        return false;
    }
    frame.resize(FRAME_HEADER + length);
    // The length goes low byte first and leaves out the header: 300 becomes 0x2C, 0x01.
    frame[0] = static_cast<uint8_t>(length);
    frame[1] = static_cast<uint8_t>(length >> 8);
    if (length > 0) {
        std::memcpy(frame.data() + FRAME_HEADER, stream.getData(), length);
    }
    return true;
}
