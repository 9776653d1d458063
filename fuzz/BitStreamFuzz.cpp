// Bit streams as they arrive from the network: the input is a list of read
// operations followed by the stream's bytes. Every value read is written to
// a second stream and read back, which must give the same value.
#include "base/net/BitStream.h"
#include "script/DebugMessage.h"
#include "script/DebugValue.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

// Traps instead of using assert, so it works with NDEBUG too and its argument is evaluated in
// every build. The callers depend on that: the argument often holds the read from echo, which has
// to happen for the next round trip to line up.
void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // Gives 0 to 32 operations: a first byte of 70 gives 70 % 33 = 4.
    const size_t operations = data[0] % 33;
    // Keeps size - 1 - operations below from wrapping around. When the two sides are equal, the
    // stream is simply empty.
    if (size < 1 + operations)
        return 0;
    const uint8_t* ops = data + 1;
    BitStream stream(data + 1 + operations, size - 1 - operations);
    // Shared by all operations: each value written is read back at once with the same width, so
    // values start at whatever bit position the earlier ones left.
    BitStream echo;

    for (size_t i = 0; i < operations; ++i) {
        const uint8_t op = ops[i];
        // Taken before the operation, because case 9 may already have moved the offset past the
        // end. The check after the switch excuses operations that began out there.
        const bool inside = stream.getReadOffset() <= stream.getNumberOfBitsUsed();
        // The low four bits of op choose the case and the high four its size: 0x50 is case 0 with
        // 5 * 2 + 1 = 11 bits.
        const unsigned bits = (op >> 4) * 2 + 1; // 1 to 31
        switch (op & 15) {
        case 0: {
            uint32_t value = 0;
            if (stream.readUnsigned(value, bits)) {
                check(bits == 32 || value < (uint32_t(1) << bits));
                echo.writeUnsigned(value, bits);
                uint32_t back = 0;
                check(echo.readUnsigned(back, bits) && back == value);
            }
            break;
        }
        case 1: {
            bool value = false;
            if (stream.readBool(value)) {
                echo.writeBool(value);
                // Starts as the opposite value, so a read that reports success without storing
                // anything is caught.
                bool back = !value;
                check(echo.readBool(back) && back == value);
            }
            break;
        }
        case 2: {
            uint32_t value = 0;
            if (stream.readCompressed(value)) {
                echo.writeCompressed(value);
                uint32_t back = 0;
                check(echo.readCompressed(back) && back == value);
            }
            break;
        }
        case 3: {
            float value = 0;
            if (stream.readFloat32(value)) {
                echo.writeFloat32(value);
                float back = 0;
                // Compared as bytes: a NaN is unequal to itself under ==, and 0.0 == -0.0 would
                // hide a lost sign.
                check(echo.readFloat32(back) && std::memcmp(&back, &value, 4) == 0);
            }
            break;
        }
        case 4: {
            std::string text;
            if (stream.readString(text)) {
                echo.writeString(text);
                std::string back;
                check(echo.readString(back) && back == text);
            }
            break;
        }
        case 5: {
            std::string text;
            if (stream.readAlignedString(text)) {
                echo.writeAlignedString(text);
                std::string back;
                check(echo.readAlignedString(back) && back == text);
            }
            break;
        }
        case 6: {
            uint8_t bytes[64];
            // 0 to 60 in steps of 4, so it fits the 64-byte buffers.
            const size_t count = (op >> 4) * 4;
            if (stream.readAlignedBytes(bytes, count)) {
                echo.writeAlignedBytes(bytes, count);
                uint8_t back[64];
                check(echo.readAlignedBytes(back, count) && std::memcmp(back, bytes, count) == 0);
            }
            break;
        }
        case 7: {
            uint8_t bytes[4] = {0, 0, 0, 0};
            // Bit 16 of op is also the lowest bit of the width, so the flag is true for 3, 7, 11
            // up to 31 bits and false for 1, 5, 9 up to 29. For 0x57 that is 11 bits with the flag
            // set, and (11 + 7) / 8 = 2 bytes compared.
            if (stream.readBits(bytes, bits, (op & 16) != 0)) {
                echo.writeBits(bytes, bits, (op & 16) != 0);
                uint8_t back[4] = {0, 0, 0, 0};
                check(echo.readBits(back, bits, (op & 16) != 0) && std::memcmp(back, bytes, (bits + 7) / 8) == 0);
            }
            break;
        }
        case 8:
            stream.alignReadToByteBoundary();
            break;
        case 9:
            // Skips 0 to 105 bits without looking at the end, so later reads also get tried from
            // beyond it.
            stream.setReadOffset(stream.getReadOffset() + (op >> 4) * 7);
            break;
        case 10: {
            DebugValue value;
            // The result is ignored here and in the cases below: nothing is echoed, and only the
            // offset check after the switch applies.
            DebugMessage::readValue(stream, value);
            break;
        }
        case 11: {
            DebugVariable variable;
            DebugMessage::readVariable(stream, variable);
            break;
        }
        case 12: {
            std::string text;
            DebugMessage::readText(stream, text);
            break;
        }
        case 13: {
            uint16_t value = 0;
            stream.readUInt16(value);
            break;
        }
        default: {
            uint8_t value = 0;
            stream.readUInt8(value);
            break;
        }
        }
        // No read moves the offset past the end of the stream.
        check(!inside || (op & 15) == 9 || stream.getReadOffset() <= stream.getNumberOfBitsUsed());
    }
    return 0;
}
