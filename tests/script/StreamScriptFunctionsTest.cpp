// The Stream script methods from Lua, checked against the bits they put on
// the wire.
#include "support/ScriptApiTestFixture.h"

#include "base/net/BitStream.h"
#include "base/net/NetworkManager.h"
#include "base/util/Entity.h"
#include "script/ScriptStream.h"
#include "support/RecordingLogSink.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Runs Lua snippets against one ScriptStream and compares the results with raw bytes. The stream's
// id sits in the Lua global s; writes land in outgoing_, reads take their bits from incoming_. A
// write test looks at written() and the bit count afterwards, while a read test calls receive()
// first and then checks the Lua globals its snippet set.
class StreamScriptFunctionsTest : public ScriptApiTestFixture {
protected:
    void SetUp() override
    {
        ScriptApiTestFixture::SetUp();
        // The stream gets the addresses of both members, so a test may later assign new contents
        // to incoming_ and the script reads those.
        stream_ = std::make_unique<ScriptStream>("message", &incoming_, &outgoing_);
        runOk("s = " + std::to_string(stream_->getId()));
    }
    void TearDown() override
    {
        stream_.reset();
        ScriptApiTestFixture::TearDown();
    }

    std::vector<uint8_t> written() const
    {
        // Counts whole bytes, so a partly filled last byte is included: 4 written bits come back
        // as one byte.
        return std::vector<uint8_t>(outgoing_.getData(), outgoing_.getData() + outgoing_.getNumberOfBytesUsed());
    }
    void receive(const std::vector<uint8_t>& bytes) { incoming_ = BitStream(bytes.data(), bytes.size()); }

    // Both bit streams are declared before stream_, which points to them, and are therefore
    // destroyed after it.
    BitStream incoming_;
    BitStream outgoing_;
    std::unique_ptr<ScriptStream> stream_;
};

}  // namespace

TEST_F(StreamScriptFunctionsTest, ABoolAndAThreeBitFieldFillTheFirstByteFromTheTop)
{
    // true gives 1 and 5 in three bits gives 101. Filled from the top that is 1101 0000, or 0xD0,
    // with the four unused low bits zero.
    runOk("streamWriteBool(s, true) streamWriteIntN(s, 5, 3)");
    EXPECT_EQ(outgoing_.getNumberOfBitsUsed(), 4u);
    EXPECT_EQ(written(), std::vector<uint8_t>({0xD0}));
}

TEST_F(StreamScriptFunctionsTest, WriteMethodsGiveTheGoldenBytes)
{
    // Multi-byte values go out low byte first: 4660 is 0x1234 and becomes 34 12, 16909060 is
    // 0x01020304 and becomes 04 03 02 01, and 1.0 is 0x3F800000. A string is a 16-bit length
    // followed by its bytes, so the empty one is just 00 00.
    runOk("streamWriteInt8(s, 171) streamWriteUInt8(s, -1) streamWriteInt16(s, 4660)\n"
          "streamWriteInt32(s, 16909060) streamWriteFloat32(s, 1.0) streamWriteString(s, 'hi')\n"
          "streamWriteString(s, '')");
    EXPECT_EQ(written(), std::vector<uint8_t>({0xAB, 0xFF, 0x34, 0x12, 0x04, 0x03, 0x02, 0x01, 0x00, 0x00, 0x80,
                                               0x3F, 0x02, 0x00, 'h', 'i', 0x00, 0x00}));
}

TEST_F(StreamScriptFunctionsTest, IntNWidthsAreBounded)
{
    // 0 and negative widths write nothing; above 32 counts as 32.
    runOk("streamWriteIntN(s, 1, 0) streamWriteIntN(s, 1, -3) streamWriteIntN(s, -1, 40) "
          "streamWriteIntN(s, 6, 4)");
    // 0 + 0 + 32 + 4 bits. The 32 ones of -1 fill four bytes, and 6 (0110) takes the upper half of
    // the fifth, giving 0x60.
    EXPECT_EQ(outgoing_.getNumberOfBitsUsed(), 36u);
    EXPECT_EQ(written(), std::vector<uint8_t>({0xFF, 0xFF, 0xFF, 0xFF, 0x60}));
}

TEST_F(StreamScriptFunctionsTest, ReadMethodsDecodeTheIncomingBytes)
{
    // In reading order: FF, FF, FE FF, AB, the float 1.0, the length 2 with 'ok', 9C FF FF FF for
    // -100, and one byte of which only the top bit is read.
    receive({0xFF, 0xFF, 0xFE, 0xFF, 0xAB, 0x00, 0x00, 0x80, 0x3F, 0x02, 0x00, 'o', 'k', 0x9C, 0xFF, 0xFF, 0xFF,
             0x80});
    runOk("i8 = streamReadInt8(s) u8 = streamReadUInt8(s) i16 = streamReadInt16(s) n = streamReadIntN(s, 8)\n"
          "f = streamReadFloat32(s) text = streamReadString(s) i32 = streamReadInt32(s)\n"
          "bit = streamReadBool(s) left = streamGetNumOfUnreadBits(s) offset = streamGetReadOffset(s)");
    EXPECT_EQ(number("i8"), -1);
    EXPECT_EQ(number("u8"), 255);
    EXPECT_EQ(number("i16"), -2);
    // 0xAB read as an 8-bit field stays 171; the field is not sign-extended as streamReadInt8
    // would do.
    EXPECT_EQ(number("n"), 171);
    EXPECT_EQ(number("f"), 1.0);
    EXPECT_EQ(text("text"), "ok");
    EXPECT_EQ(number("i32"), -100);
    EXPECT_TRUE(boolean("bit"));
    // 18 bytes are 144 bits; 17 whole bytes and one bit are read, which leaves 7 and puts the
    // offset at 137.
    EXPECT_EQ(number("left"), 7);
    EXPECT_EQ(number("offset"), 137);
}

TEST_F(StreamScriptFunctionsTest, AFieldThatIsNotThereIsNilAndKeepsTheOffset)
{
    receive({0x12});
    // Only 8 bits are there, so 16, 32 and 9 bits are too many, and so is the string's 16-bit
    // length. Widths 0 and -4 give nil as well. The offset is taken before u uses up the byte,
    // after which h finds no bit left.
    runOk("a = streamReadInt16(s) b = streamReadInt32(s) c = streamReadFloat32(s) d = streamReadIntN(s, 9)\n"
          "e = streamReadIntN(s, 0) f = streamReadIntN(s, -4) g = streamReadString(s)\n"
          "offset = streamGetReadOffset(s) u = streamReadUInt8(s) h = streamReadBool(s)");
    for (const char* name : {"a", "b", "c", "d", "e", "f", "g", "h"}) {
        EXPECT_EQ(typeOf(name), "nil") << name;
    }
    EXPECT_EQ(number("offset"), 0);
    EXPECT_EQ(number("u"), 0x12);
}

TEST_F(StreamScriptFunctionsTest, AStringWhoseBytesAreMissingLeavesTheOffsetBehindItsLength)
{
    // The length says 5 but two bytes follow. The length itself has been read, so the offset stays
    // at 16 and does not go back to 0.
    receive({0x05, 0x00, 'a', 'b'});
    runOk("t = streamReadString(s) offset = streamGetReadOffset(s)");
    EXPECT_EQ(typeOf("t"), "nil");
    EXPECT_EQ(number("offset"), 16);
}

TEST_F(StreamScriptFunctionsTest, SetReadOffsetIsClampedToTheWrittenBits)
{
    receive({0xAB, 0xCD});
    struct Case { const char* offset; double expected; };
    const Case cases[] = {{"3", 3}, {"16", 16}, {"1000", 16}, {"-5", 0}, {"2147483647", 16}};
    for (const Case& c : cases) {
        runOk(std::string("streamSetReadOffset(s, ") + c.offset + ") o = streamGetReadOffset(s) "
              "left = streamGetNumOfUnreadBits(s)");
        EXPECT_EQ(number("o"), c.expected) << c.offset;
        EXPECT_EQ(number("left"), 16 - c.expected) << c.offset;
    }
    // The last case left the offset at the end; setting it back to 8 skips 0xAB and shows that
    // reading resumes from the new place.
    runOk("streamSetReadOffset(s, 8) n = streamReadIntN(s, 8)");
    EXPECT_EQ(number("n"), 0xCD);
}

TEST_F(StreamScriptFunctionsTest, WrittenFieldsReadBackTheSame)
{
    // The leading bool shifts each later field off the byte boundary, so numbers and string bytes
    // are packed across bytes.
    runOk("streamWriteBool(s, false) streamWriteInt16(s, -300) streamWriteFloat32(s, 2.5) "
          "streamWriteString(s, 'round trip') streamWriteIntN(s, 9, 4)");
    incoming_ = outgoing_;
    runOk("b = streamReadBool(s) i = streamReadInt16(s) f = streamReadFloat32(s) t = streamReadString(s) "
          "n = streamReadIntN(s, 4) rest = streamGetNumOfUnreadBits(s)");
    // nil counts as false in Lua, so the type is checked too.
    EXPECT_EQ(typeOf("b"), "boolean");
    EXPECT_FALSE(boolean("b"));
    EXPECT_EQ(number("i"), -300);
    EXPECT_EQ(number("f"), 2.5);
    EXPECT_EQ(text("t"), "round trip");
    EXPECT_EQ(number("n"), 9);
    // 1 + 16 + 32 + 96 + 4 = 149 bits. The assignment must carry the exact bit count; rounded up
    // to 19 bytes it would leave 3 bits here.
    EXPECT_EQ(number("rest"), 0);
}

TEST_F(StreamScriptFunctionsTest, WriteTimestampPutsTheStampBeforeTheMessageId)
{
    runOk("streamWriteUInt8(s, 77) streamWriteTimestamp(s)");
    // 8 bits of timestamp id, 32 of stamp and 8 of the message id written earlier, which moves to
    // byte 5. An assertion, because the indexing below needs six bytes.
    ASSERT_EQ(outgoing_.getNumberOfBitsUsed(), 48u);
    std::vector<uint8_t> bytes = written();
    EXPECT_EQ(bytes[0], NetworkManager::ID_TIMESTAMP);
    EXPECT_EQ(bytes[5], 77);
}

TEST_F(StreamScriptFunctionsTest, WriteTimestampAfterAnotherFieldWarnsAndWritesNothing)
{
    RecordingLogSink log;
    // Here one single bit is in the stream, not a whole id byte as in the test above, and the
    // stamp is refused.
    runOk("streamWriteBool(s, true) streamWriteTimestamp(s)");
    EXPECT_EQ(log.text(), "Warning: streamWriteTimestamp only is allowed to becalled before any other write calls\n");
    EXPECT_EQ(outgoing_.getNumberOfBitsUsed(), 1u);
}

TEST_F(StreamScriptFunctionsTest, StreamMethodsDoNothingOnOtherObjects)
{
    // The id belongs to a living object of another type, so the methods have to check the type and
    // not merely whether the id is known.
    Entity plain("plain", true);
    runOk("e = " + std::to_string(plain.getId()) + " streamWriteInt32(e, 5) r = streamReadInt8(e) "
          "o = streamGetReadOffset(e)");
    EXPECT_EQ(typeOf("r"), "nil");
    EXPECT_EQ(typeOf("o"), "nil");
}
