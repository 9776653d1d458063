// The remote debugger's wire encoding: golden bytes and bounded reading.
#include "script/DebugMessage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> bytesOf(const BitStream& stream)
{
    return std::vector<uint8_t>(stream.getData(), stream.getData() + stream.getNumberOfBytesUsed());
}

BitStream encoded(const DebugValue& value)
{
    BitStream stream;
    DebugMessage::writeValue(stream, value);
    return stream;
}

}  // namespace

TEST(DebugMessage, LogMessageFrame)
{
    BitStream stream = DebugMessage::create(DBG_LOG);
    DebugMessage::writeText(stream, "abc");
    EXPECT_EQ(bytesOf(stream), (std::vector<uint8_t>{0x12, 0x03, 0x00, 0x61, 0x62, 0x63}));
    std::vector<uint8_t> frame;
    ASSERT_TRUE(DebugMessage::toFrame(stream, frame));
    EXPECT_EQ(frame, (std::vector<uint8_t>{0x06, 0x00, 0x12, 0x03, 0x00, 0x61, 0x62, 0x63}));
}

TEST(DebugMessage, ValueEncodings)
{
    struct Case {
        DebugValue value;
        std::vector<uint8_t> bytes;
        size_t bits;
    };
    const Case cases[] = {
        // 1,1,1 (bytes 3 to 1 zero), 1 (below 16), 0101.
        {DebugValue::makeInt(5), {0x01, 0xF5}, 16},
        {DebugValue::makeInt(0x20), {0x01, 0xE2, 0x00}, 20},         // 1,1,1,0 then the byte
        {DebugValue::makeInt(0x1234), {0x01, 0xC6, 0x82, 0x40}, 27},  // 1,1,0 then bytes 0 and 1
        {DebugValue::makeInt(-1), {0x01, 0x7F, 0xFF, 0xFF, 0xFF, 0x80}, 41},
        {DebugValue::makeBool(true), {0x02, 0x80}, 9},
        {DebugValue::makeFloat(1.0f), {0x03, 0x00, 0x00, 0x80, 0x3F}, 40},
        {DebugValue::makeString("hi"), {0x04, 0x02, 0x00, 'h', 'i'}, 40},
        {DebugValue::makeTableRef(3), {0x07, 0x03, 0x00, 0x00, 0x00}, 40},
    };
    for (const Case& c : cases) {
        BitStream stream = encoded(c.value);
        EXPECT_EQ(bytesOf(stream), c.bytes) << "type " << c.value.type;
        EXPECT_EQ(stream.getNumberOfBitsUsed(), c.bits) << "type " << c.value.type;
    }
}

TEST(DebugMessage, TextAfterABitIsAligned)
{
    BitStream stream;
    stream.writeBool(true);
    DebugMessage::writeText(stream, "a");
    // The length starts right after the bit; the bytes at the next boundary.
    EXPECT_EQ(bytesOf(stream), (std::vector<uint8_t>{0x80, 0x80, 0x00, 0x61}));
}

TEST(DebugMessage, TableRoundTrip)
{
    DebugValue table;
    table.type = DV_TABLE;
    DebugVariable entry;
    entry.key = DebugValue::makeInt(1);
    entry.value = DebugValue::makeString("one");
    table.entries.push_back(entry);
    entry.key = DebugValue::makeString("flag");
    entry.value = DebugValue::makeBool(false);
    table.entries.push_back(entry);

    BitStream stream = encoded(table);
    DebugValue read;
    ASSERT_TRUE(DebugMessage::readValue(stream, read));
    ASSERT_EQ(read.type, DV_TABLE);
    ASSERT_EQ(read.entries.size(), 2u);
    EXPECT_EQ(read.entries[0].key.intValue, 1);
    EXPECT_EQ(read.entries[0].value.text, "one");
    EXPECT_EQ(read.entries[1].key.text, "flag");
    EXPECT_EQ(read.entries[1].value.type, DV_BOOL);
    EXPECT_FALSE(read.entries[1].value.boolValue);
    EXPECT_EQ(stream.getNumberOfUnreadBits(), 0u);
}

TEST(DebugMessage, ReadsStayInsideTheStream)
{
    const std::vector<std::vector<uint8_t>> truncated = {
        {0x06, 0xFF, 0xFF, 0xFF, 0xFF},              // a table claiming 4 billion entries
        {0x06, 0x02, 0x00, 0x00, 0x00, 0x01, 0xF5},  // two entries announced, half of one there
        {0x04, 0x10, 0x00, 'a'},                     // a text longer than the rest
        {0x03, 0x00, 0x00},                          // a float cut short
        {0x01},                                      // an integer with no bits
    };
    for (const auto& bytes : truncated) {
        BitStream stream(bytes.data(), bytes.size());
        DebugValue value;
        EXPECT_FALSE(DebugMessage::readValue(stream, value)) << "first byte " << int(bytes[0]);
    }
}

TEST(DebugMessage, DeeplyNestedTablesAreRefused)
{
    // Each level is a table of one entry whose value is the next table.
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 1000; ++i) {
        const uint8_t level[] = {0x06, 0x01, 0x00, 0x00, 0x00};
        bytes.insert(bytes.end(), level, level + sizeof(level));
        bytes.push_back(0x04);  // key: empty text
        bytes.push_back(0x00);
        bytes.push_back(0x00);
    }
    bytes.push_back(0x02);  // the innermost value: true
    bytes.push_back(0x80);
    BitStream stream(bytes.data(), bytes.size());
    DebugValue value;
    EXPECT_FALSE(DebugMessage::readValue(stream, value));
}

TEST(DebugMessage, LongTextIsCutToItsLengthFieldAndTooLongForAFrame)
{
    const std::string text(70000, 'x');
    BitStream stream = DebugMessage::create(DBG_LOG);
    DebugMessage::writeText(stream, text);
    // The length field and the bytes agree: 0xFFFF of them.
    EXPECT_EQ(stream.getData()[1], 0xFF);
    EXPECT_EQ(stream.getData()[2], 0xFF);
    EXPECT_EQ(stream.getNumberOfBytesUsed(), 3u + 0xFFFF);
    std::vector<uint8_t> frame;
    EXPECT_FALSE(DebugMessage::toFrame(stream, frame));

    // The largest payload still fits.
    BitStream largest = DebugMessage::create(DBG_LOG);
    DebugMessage::writeText(largest, std::string(DebugMessage::MAX_PAYLOAD - 3, 'y'));
    ASSERT_TRUE(DebugMessage::toFrame(largest, frame));
    EXPECT_EQ(frame[0], 0xFD);
    EXPECT_EQ(frame[1], 0xFF);
}

// Oracle: the encoder itself. The least bits of a value are what
// writeValue adds to a stream, but for the padding a text may need after a
// bit field; a report built against them is never given up while it fits.
TEST(DebugMessage, LeastValueBitsNeverExceedTheEncoding)
{
    const DebugValue values[] = {
        DebugValue::makeInt(0),          DebugValue::makeInt(15),         DebugValue::makeInt(16),
        DebugValue::makeInt(255),        DebugValue::makeInt(256),        DebugValue::makeInt(65535),
        DebugValue::makeInt(65536),      DebugValue::makeInt(1 << 24),    DebugValue::makeInt(-1),
        DebugValue::makeInt(INT32_MIN),  DebugValue::makeBool(true),      DebugValue::makeFloat(1.5f),
        DebugValue::makeTableRef(7),     DebugValue::makeString(""),      DebugValue::makeString("abc"),
        DebugValue::makeString(std::string(70000, 'x')), DebugValue(),
    };
    for (const DebugValue& value : values) {
        for (int offset : {0, 1, 7}) {
            SCOPED_TRACE(std::to_string(value.type) + " " + std::to_string(value.intValue) + " at bit " +
                         std::to_string(offset));
            BitStream stream;
            for (int i = 0; i < offset; ++i)
                stream.writeBool(false);
            DebugMessage::writeValue(stream, value);
            const size_t written = stream.getNumberOfBitsUsed() - size_t(offset);
            const size_t least = DebugMessage::leastValueBits(value);
            EXPECT_LE(least, written);
            // Only a text's padding is left out.
            EXPECT_GE(least + (value.type == DV_STRING ? 7 : 0), written);
        }
    }
    DebugValue table;
    table.type = DV_TABLE;
    EXPECT_EQ(encoded(table).getNumberOfBitsUsed(), DebugMessage::leastValueBits(table));
    EXPECT_EQ(DebugMessage::TABLE_HEADER_BITS, DebugMessage::leastValueBits(table));
}
