// The run-length coder's byte sequences and round trips at 8 and 16 bits.
#include "base/util/RLEUtil.h"

#include "base/util/BitVector.h"
#include "support/RecordingLogSink.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Sizes the vector to exactly elements.size() * bits, so three 12-bit elements take 36 bits. Each
// value must fit in bits, and the cast keeps only its low 16.
std::unique_ptr<BitVector> makeVector(const std::vector<uint32_t>& elements, uint32_t bits) {
    auto v = std::make_unique<BitVector>(uint32_t(elements.size()) * bits);
    for (size_t i = 0; i < elements.size(); ++i)
        BitVector::orElement16(*v, uint32_t(i), bits, bits, uint16_t(elements[i]));
    return v;
}

std::vector<uint8_t> encode8(const std::vector<uint32_t>& elements) {
    auto v = makeVector(elements, 8);
    std::vector<uint8_t> payload;
    RLEUtil::encode8(*v, uint32_t(elements.size()), 8, 8, payload);
    return payload;
}

// The payload does not carry the number of elements, so the caller passes it. width is the size of
// a payload unit in bytes. A refused payload is recorded as a failure, but the elements are still
// returned for the caller to compare.
std::vector<uint32_t> decode(const std::vector<uint8_t>& payload, uint32_t count, uint32_t bits, uint32_t width) {
    BitVector v(count * bits);
    EXPECT_TRUE(RLEUtil::decodeToBitVector(v, bits, bits, payload.data(), uint32_t(payload.size()), width));
    std::vector<uint32_t> out(count);
    for (uint32_t i = 0; i < count; ++i)
        out[i] = BitVector::getElement16(v, bits, bits, i);
    return out;
}

TEST(RLEUtilTest, EightBitCodeTable) {
    // Two equal units in a row are followed by a count of further repeats, so 5, 5, 5, 5 is stored
    // as 5, 5, 2. A bare pair still needs its 0: without it the 7 after 5, 5 would be read as a
    // count.
    const struct {
        std::vector<uint32_t> elements;
        std::vector<uint8_t> payload;
    } cases[] = {
        {{5, 5, 5, 5}, {5, 5, 2}},
        {{5, 6}, {5, 6}},
        {{5, 5}, {5, 5, 0}},
        {{5, 5, 7}, {5, 5, 0, 7}},
        {{1, 2, 2, 2, 3, 3}, {1, 2, 2, 1, 3, 3, 0}},
        {{7}, {7}},
        {{}, {}},
        // A literal that ends a run is not a repeat of it; the next one is.
        {{4, 4, 9, 9, 9}, {4, 4, 0, 9, 9, 1}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.payload, encode8(c.elements));
        EXPECT_EQ(c.elements, decode(c.payload, uint32_t(c.elements.size()), 8, 1));
    }
}

TEST(RLEUtilTest, CountsChainAtTheLargestUnit) {
    // A count of 255 means that another count follows. Of 258 equal elements two are literals and
    // 256 remain, stored as 255 and 1. With 257 exactly 255 remain, and a 0 closes the chain.
    EXPECT_EQ((std::vector<uint8_t>{3, 3, 255, 1}), encode8(std::vector<uint32_t>(258, 3)));
    EXPECT_EQ((std::vector<uint8_t>{3, 3, 255, 0}), encode8(std::vector<uint32_t>(257, 3)));
    std::vector<uint32_t> longRun(600, 3);
    longRun.push_back(8);
    // 600 elements are two literals and 598 repeats: 255 + 255 + 88.
    EXPECT_EQ((std::vector<uint8_t>{3, 3, 255, 255, 88, 8}), encode8(longRun));
    EXPECT_EQ(longRun, decode(encode8(longRun), uint32_t(longRun.size()), 8, 1));
    std::vector<uint32_t> exact(257, 3);
    exact.push_back(9);
    // The closing 0 matters most here: without it the literal 9 would be added to the run as a
    // count.
    EXPECT_EQ((std::vector<uint8_t>{3, 3, 255, 0, 9}), encode8(exact));
    EXPECT_EQ(exact, decode(encode8(exact), 258, 8, 1));
}

TEST(RLEUtilTest, SixteenBitUnitsRoundTrip) {
    std::vector<uint32_t> elements;
    // 66000 equal elements leave 65998 repeats, more than one 16-bit count can hold. The values
    // after them differ from their neighbours, so they are stored as literals.
    for (int i = 0; i < 70000; ++i)
        elements.push_back(i < 66000 ? 0x1234 : uint32_t(i % 7) * 1000);
    auto v = makeVector(elements, 16);
    std::vector<uint8_t> payload;
    RLEUtil::encode16(*v, uint32_t(elements.size()), 16, 16, payload);
    // 0x1234 twice, then counts 65535 and 463 before the first 1000-step value.
    ASSERT_GE(payload.size(), 8u);
    // Units are stored low byte first, so 0x1234 is 0x34, 0x12. The two literals take bytes 0 to
    // 3, and the first count starts at byte 4.
    EXPECT_EQ(0x34, payload[0]);
    EXPECT_EQ(0x12, payload[1]);
    EXPECT_EQ(0xFF, payload[4]);
    EXPECT_EQ(0xFF, payload[5]);
    EXPECT_EQ(elements, decode(payload, uint32_t(elements.size()), 16, 2));
}

TEST(RLEUtilTest, RandomMapsRoundTripAtSeveralWidths) {
    // The fixed seed and unsigned wrap-around give the same elements on every run, so a failure
    // can be repeated.
    uint32_t seed = 12345;
    for (uint32_t bits : {1u, 4u, 8u, 12u, 16u}) {
        std::vector<uint32_t> elements;
        for (int i = 0; i < 3000; ++i) {
            seed = seed * 1103515245u + 12345u;
            uint32_t value = (seed >> 16) & ((1u << bits) - 1);
            // Roughly one draw in five becomes a run of 0 to 299 elements, the others a single
            // one. Runs of 257 or more need chained counts in one-byte units, and a run of 0 adds
            // nothing.
            int run = int((seed >> 8) % 5 == 0 ? (seed % 300) : 1);
            for (int k = 0; k < run; ++k)
                elements.push_back(value);
        }
        auto v = makeVector(elements, bits);
        std::vector<uint8_t> payload;
        // Elements of up to 8 bits fit a one-byte unit, 12 and 16 bits need two. The decoder must
        // be given the width that was used to encode.
        uint32_t width = bits <= 8 ? 1 : 2;
        if (width == 1)
            RLEUtil::encode8(*v, uint32_t(elements.size()), bits, bits, payload);
        else
            RLEUtil::encode16(*v, uint32_t(elements.size()), bits, bits, payload);
        EXPECT_EQ(elements, decode(payload, uint32_t(elements.size()), bits, width)) << bits;
    }
}

TEST(RLEUtilTest, DamagedPayloadsStayInsideTheVector) {
    // A count that runs far beyond the vector, and a payload cut where a count is due.
    std::vector<uint8_t> overlong = {6, 6, 255, 255, 255, 40};
    // After the two literals the counts ask for 805 more elements, but only two fit. Decoding
    // stops at the end of the vector and still reports success.
    EXPECT_EQ((std::vector<uint32_t>{6, 6, 6, 6}), decode(overlong, 4, 8, 1));
    std::vector<uint8_t> cut = {2, 9, 9};
    // The payload ends where the count for 9, 9 is due, so the fourth element keeps the 0 it
    // started with.
    EXPECT_EQ((std::vector<uint32_t>{2, 9, 9, 0}), decode(cut, 4, 8, 1));
    std::vector<uint8_t> oddBytes = {1, 0, 1, 0, 5};  // trailing half unit ignored
    // Two whole units remain, 1 and 1, with no count after them, so the third element stays 0.
    EXPECT_EQ((std::vector<uint32_t>{1, 1, 0}), decode(oddBytes, 3, 16, 2));
}

TEST(RLEUtilTest, OtherUnitWidthsAreReported) {
    RecordingLogSink log;
    BitVector v(32);
    std::vector<uint8_t> payload = {1, 2, 3};
    EXPECT_FALSE(RLEUtil::decodeToBitVector(v, 8, 8, payload.data(), 3, 3));
    EXPECT_TRUE(log.contains("RLEUtil: decoding to BitVector is only supported with input char width 1 or 2"));
    // A refused width leaves the vector untouched; the first payload byte would have shown up here
    // as 1.
    EXPECT_EQ(0, v.getData()[0]);
}

} // namespace
