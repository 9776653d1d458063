// Bit layouts of the message streams, checked against hand-made bytes.
#include "base/net/BitStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

// The last byte counts even when partly filled, and its unused low bits are expected to be zero:
// four bits 1101 come out as the one byte 0xD0.
std::vector<uint8_t> bytesOf(const BitStream& stream)
{
    return std::vector<uint8_t>(stream.getData(), stream.getData() + stream.getNumberOfBytesUsed());
}

struct GoldenCase {
    const char* name;
    std::function<void(BitStream&)> write;
    // The bit count is checked apart from the bytes because padding hides it: one false bit and
    // eight of them both give the byte 0x00.
    size_t bits;
    std::vector<uint8_t> bytes;
};

// GoogleTest finds this overload by the type of its argument and prints the case name on a
// failure, instead of a dump of the object's raw bytes.
void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.name; }

class BitStreamGoldenTest : public ::testing::TestWithParam<GoldenCase> {};

// Each case starts with a new stream, so its expected bytes begin at bit 0 and any misalignment
// comes from the case's own writes.
TEST_P(BitStreamGoldenTest, WritesTheExpectedBits)
{
    const GoldenCase& c = GetParam();
    BitStream stream;
    c.write(stream);
    EXPECT_EQ(stream.getNumberOfBitsUsed(), c.bits);
    EXPECT_EQ(bytesOf(stream), c.bytes);
}

// Bits fill each byte from its high end, and values wider than a byte go out low byte first. In
// UnalignedUInt16 the single 1 is followed by 0xFF and then 0x00, which makes 11111111 10000000 0,
// or FF 80 00 with padding.
const GoldenCase goldenCases[] = {
    {"BoolThenThreeBitFive", [](BitStream& s) { s.writeBool(true); s.writeUnsigned(5, 3); }, 4, {0xD0}},
    {"FalseBit", [](BitStream& s) { s.writeBool(false); }, 1, {0x00}},
    {"UInt8", [](BitStream& s) { s.writeUInt8(0xAB); }, 8, {0xAB}},
    {"UInt16IsLittleEndian", [](BitStream& s) { s.writeUInt16(0x1234); }, 16, {0x34, 0x12}},
    {"UInt32IsLittleEndian", [](BitStream& s) { s.writeUInt32(0x12345678); }, 32, {0x78, 0x56, 0x34, 0x12}},
    // 12 bits of 0xABC: the low byte 0xBC whole, then the low nibble of 0x0A.
    {"TwelveBitField", [](BitStream& s) { s.writeUnsigned(0xABC, 12); }, 12, {0xBC, 0xA0}},
    // A value wider than its field: only its low bits go out, and the bits
    // written before stay as they were.
    {"WideValueInOneBitKeepsTheBitsBefore",
     [](BitStream& s) { for (int i = 0; i < 6; ++i) s.writeBool(false); s.writeUnsigned(2, 1); }, 7, {0x00}},
    {"WideValueInThreeBitsAfterFiveOnes",
     [](BitStream& s) { s.writeUnsigned(0x1F, 5); s.writeUnsigned(0xFA, 3); }, 8, {0xFA}},
    {"WideValueInTwelveBitsAfterOneZero",
     [](BitStream& s) { s.writeBool(false); s.writeUnsigned(0xFFFF, 12); }, 13, {0x7F, 0xF8}},
    {"UnalignedUInt16", [](BitStream& s) { s.writeBool(true); s.writeUInt16(0x00FF); }, 17, {0xFF, 0x80, 0x00}},
    {"Float32Bits", [](BitStream& s) { s.writeFloat32(1.0f); }, 32, {0x00, 0x00, 0x80, 0x3F}},
    // The debugger's log message: id 18, aligned text "abc".
    {"DebugLogMessage", [](BitStream& s) { s.writeUInt8(18); s.writeAlignedString("abc"); }, 48,
     {0x12, 0x03, 0x00, 0x61, 0x62, 0x63}},
    // After a single bit the aligned text pads to the byte boundary after its length.
    {"AlignedStringPads", [](BitStream& s) { s.writeBool(true); s.writeAlignedString("A"); }, 32,
     {0x80, 0x80, 0x00, 0x41}},
    {"UnalignedString", [](BitStream& s) { s.writeBool(true); s.writeString("A"); }, 25, {0x80, 0x80, 0x20, 0x80}},
    {"EmptyStringIsItsLength", [](BitStream& s) { s.writeString(""); }, 16, {0x00, 0x00}},
    // An integer value after its type byte 0x01: bits 1 1 1, 1, 0101.
    {"CompressedFive", [](BitStream& s) { s.writeUInt8(1); s.writeCompressed(5); }, 16, {0x01, 0xF5}},
    {"CompressedZero", [](BitStream& s) { s.writeCompressed(0); }, 8, {0xF0}},
    // Byte 0 at or above 16: 1 1 1, 0, then the whole byte.
    {"CompressedByte", [](BitStream& s) { s.writeCompressed(200); }, 12, {0xEC, 0x80}},
    // Byte 1 non-zero: 1 1, 0, then bytes 0 and 1.
    {"CompressedTwoBytes", [](BitStream& s) { s.writeCompressed(0x1234); }, 19, {0xC6, 0x82, 0x40}},
    // Byte 2 non-zero: 1, 0, then bytes 0 to 2.
    {"CompressedThreeBytes", [](BitStream& s) { s.writeCompressed(0x010203); }, 26,
     {0x80, 0xC0, 0x80, 0x40}},
    // Byte 3 non-zero: 0, then all four bytes.
    {"CompressedFourBytes", [](BitStream& s) { s.writeCompressed(0x80000001); }, 33,
     {0x00, 0x80, 0x00, 0x40, 0x00}},
};

// The case name becomes part of the test name, so GoogleTest needs it to be unique in the table
// and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Layouts, BitStreamGoldenTest, ::testing::ValuesIn(goldenCases),
                         [](const ::testing::TestParamInfo<GoldenCase>& info) { return info.param.name; });

TEST(BitStreamTest, CompressedValuesReadBackAtAnyAlignment)
{
    // The values sit on both sides of each change of length: 15 and 16 for the four-bit form, then
    // the steps from one to two, three and four bytes.
    const uint32_t values[] = {0, 1, 15, 16, 255, 256, 0xFFFF, 0x10000, 0xFFFFFF, 0x1000000, 0xFFFFFFFF};
    BitStream stream;
    for (uint32_t v : values) {
        // The extra bit shifts each value off the byte boundary by a different amount as the
        // lengths add up: the first four values start at bits 1, 10, 19 and 28.
        stream.writeBool(v & 1);
        stream.writeCompressed(v);
    }
    for (uint32_t v : values) {
        bool bit;
        // This is none of the values written, so a read that reports success without storing a
        // result is caught.
        uint32_t read = 0xDEADBEEF;
        ASSERT_TRUE(stream.readBool(bit));
        ASSERT_TRUE(stream.readCompressed(read));
        EXPECT_EQ(read, v);
    }
    // Each read has to use exactly as many bits as its write produced, or something would be left
    // over here.
    EXPECT_EQ(stream.getNumberOfUnreadBits(), 0u);
}

TEST(BitStreamTest, ReadsNBitsOfAByte)
{
    const uint8_t byte = 0xAB;
    BitStream stream(&byte, 1);
    uint32_t value = 0;
    ASSERT_TRUE(stream.readUnsigned(value, 8));
    EXPECT_EQ(value, 171u);
}

TEST(BitStreamTest, MixedFieldsRoundTrip)
{
    BitStream out;
    out.writeUInt8(7);
    out.writeBool(true);
    // This is the largest 17-bit value and starts at bit 9, so it crosses byte boundaries and ends
    // in a field narrower than a byte.
    out.writeUnsigned(0x1FFFF, 17);
    out.writeFloat32(-2.5f);
    out.writeString("hello");
    // The length of this text ends at bit 130, so six padding bits follow and the characters start
    // at bit 136. The reader has to skip the same padding for the tail to come out right.
    out.writeAlignedString("world");
    out.writeUInt16(0xBEEF);

    // The reader must ask for the fields in the order they were written, since the stream carries
    // no field names or types for them.
    BitStream in(out.getData(), out.getNumberOfBytesUsed());
    uint8_t id;
    bool flag;
    uint32_t wide;
    float f;
    std::string a, b;
    uint16_t tail;
    ASSERT_TRUE(in.readUInt8(id));
    ASSERT_TRUE(in.readBool(flag));
    ASSERT_TRUE(in.readUnsigned(wide, 17));
    ASSERT_TRUE(in.readFloat32(f));
    ASSERT_TRUE(in.readString(a));
    ASSERT_TRUE(in.readAlignedString(b));
    ASSERT_TRUE(in.readUInt16(tail));
    EXPECT_EQ(id, 7);
    EXPECT_TRUE(flag);
    EXPECT_EQ(wide, 0x1FFFFu);
    EXPECT_EQ(f, -2.5f);
    EXPECT_EQ(a, "hello");
    EXPECT_EQ(b, "world");
    EXPECT_EQ(tail, 0xBEEF);
}

TEST(BitStreamTest, ShortReadsFailWithoutMovingTheOffset)
{
    BitStream stream;
    stream.writeUnsigned(5, 3);
    uint32_t value = 0;
    uint8_t byte = 0;
    EXPECT_FALSE(stream.readUInt8(byte));
    // The bits 1 0 are valid markers that announce three bytes. The read therefore fails only
    // after looking at them, and must put the offset back to 0.
    EXPECT_FALSE(stream.readCompressed(value));
    EXPECT_EQ(stream.getReadOffset(), 0u);
    ASSERT_TRUE(stream.readUnsigned(value, 3));
    EXPECT_EQ(value, 5u);
    bool bit;
    EXPECT_FALSE(stream.readBool(bit));
    EXPECT_EQ(stream.getReadOffset(), 3u);
}

TEST(BitStreamTest, TruncatedCompressedValueFails)
{
    // Announces bytes 0 and 1 but holds only one byte after the marker bits.
    BitStream full;
    full.writeCompressed(0x1234);
    // The one byte kept is 0xC6, which holds the markers 1 1 0 and the first five of the sixteen
    // value bits.
    BitStream truncated(full.getData(), 1);
    uint32_t value = 0;
    EXPECT_FALSE(truncated.readCompressed(value));
    EXPECT_EQ(truncated.getReadOffset(), 0u);
}

TEST(BitStreamTest, TextWhoseBytesAreMissingLeavesTheOffsetAfterItsLength)
{
    BitStream full;
    full.writeString("abcdef");
    // Four bytes hold the length 6 and only "ab". The length is read and stays consumed, so the
    // offset ends at 16, unlike a failed compressed read, which goes back to its start.
    BitStream truncated(full.getData(), 4);
    std::string text = "unchanged";
    EXPECT_FALSE(truncated.readString(text));
    EXPECT_EQ(text, "unchanged");
    EXPECT_EQ(truncated.getReadOffset(), 16u);

    BitStream alignedFull;
    alignedFull.writeAlignedString("abcdef");
    // The length ends on a byte boundary here, so there is no padding and the offset stops at the
    // same 16 bits.
    BitStream alignedTruncated(alignedFull.getData(), 5);
    EXPECT_FALSE(alignedTruncated.readAlignedString(text));
    EXPECT_EQ(alignedTruncated.getReadOffset(), 16u);
}

TEST(BitStreamTest, LongTextKeepsTheLowSixteenBitsOfItsLength)
{
    // 65539 is 0x10003, whose low sixteen bits are 3. The characters must be cut to that same
    // count, or whatever is written next would be read from the middle of the text.
    const std::string text(65536 + 3, 'x');
    BitStream stream;
    stream.writeString(text);
    EXPECT_EQ(stream.getNumberOfBitsUsed(), 16u + 3u * 8u);
    std::string back;
    ASSERT_TRUE(stream.readString(back));
    EXPECT_EQ(back, "xxx");
}

TEST(BitStreamTest, ReadOffsetPastTheEndMakesReadsFail)
{
    BitStream stream;
    stream.writeUInt32(1);
    // An offset beyond the 32 bits written is accepted as it is. The unread count then has to stop
    // at 0, because an unsigned subtraction would wrap to a huge number and let reads through.
    stream.setReadOffset(40);
    EXPECT_EQ(stream.getNumberOfUnreadBits(), 0u);
    bool bit;
    EXPECT_FALSE(stream.readBool(bit));
    std::string text;
    EXPECT_FALSE(stream.readAlignedString(text));
    // Moving the offset back inside the data makes the stream readable again, so the earlier
    // failures leave no lasting error state.
    stream.setReadOffset(7);
    uint32_t value = 0;
    ASSERT_TRUE(stream.readUnsigned(value, 1));
    EXPECT_EQ(value, 1u);  // the lowest bit of the first byte, 0x01
}

TEST(BitStreamTest, EmptyReadsOfAnEmptyStreamSucceed)
{
    // Found by the bit-stream fuzz target: a zero-byte aligned read of a
    // stream without storage passed a null source to memcpy.
    BitStream stream;
    uint8_t out = 7;
    EXPECT_TRUE(stream.readAlignedBytes(&out, 0));
    EXPECT_EQ(7, out);
    EXPECT_EQ(0u, stream.getReadOffset());
    // One byte more than nothing has to fail, which shows that the success above comes from the
    // zero size and not from a missing check.
    EXPECT_FALSE(stream.readAlignedBytes(&out, 1));
    std::string text = "kept";
    EXPECT_FALSE(stream.readAlignedString(text));
}

TEST(BitStreamTest, ResetEmptiesAndRewritesFromTheStart)
{
    BitStream stream;
    // The old contents are all ones so that leftovers would show: after the bits 0 and 1 the byte
    // must be 0x40, where stale low bits would make it 0x7F.
    stream.writeUInt32(0xFFFFFFFF);
    stream.reset();
    EXPECT_EQ(stream.getNumberOfBitsUsed(), 0u);
    stream.writeBool(false);
    stream.writeUnsigned(1, 1);
    EXPECT_EQ(bytesOf(stream), std::vector<uint8_t>({0x40}));
}

}  // namespace
