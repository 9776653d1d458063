// Packed element access across byte boundaries and at the end of storage.
#include "base/util/BitVector.h"

#include <gtest/gtest.h>

namespace {

TEST(BitVectorTest, StartsZeroedWithRoundedUpStorage) {
    BitVector none(0);
    EXPECT_EQ(0u, none.getByteCount());
    // An empty vector has no byte to read, so the element comes back as 0.
    EXPECT_EQ(0, BitVector::getElement8(none, 4, 4, 0));
    BitVector v(13);
    // 13 bits need two bytes; the three spare bits belong to the second one.
    ASSERT_EQ(2u, v.getByteCount());
    EXPECT_EQ(0, v.getData()[0]);
    EXPECT_EQ(0, v.getData()[1]);
}

TEST(BitVectorTest, ElementsAreLeastSignificantBitFirst) {
    BitVector v(24);
    // The index is the second argument of orElement8 but the last one of getElement8.
    BitVector::orElement8(v, 0, 4, 4, 0x3);
    BitVector::orElement8(v, 1, 4, 4, 0xA);
    BitVector::orElement8(v, 2, 4, 4, 0x5);
    // Element 0 fills the low four bits and element 1 the high four, so 0x3 and 0xA share the byte
    // 0xA3. The low 0011 explains the three bit checks below.
    EXPECT_EQ(0xA3, v.getData()[0]);
    EXPECT_EQ(0x05, v.getData()[1]);
    EXPECT_TRUE(v.getBit(0));
    EXPECT_TRUE(v.getBit(1));
    EXPECT_FALSE(v.getBit(2));
    EXPECT_EQ(0xA, BitVector::getElement8(v, 4, 4, 1));
}

TEST(BitVectorTest, OddWidthsRoundTripAcrossByteBoundaries) {
    for (uint32_t bits : {1u, 3u, 5u, 7u, 9u, 11u, 13u, 16u}) {
        // With 3-bit elements, element 2 covers bits 6 to 8 and so crosses a byte; 37 of them end
        // at bit 111, inside the last byte.
        const uint32_t count = 37;
        BitVector v(count * bits);
        uint32_t mask = (1u << bits) - 1;
        for (uint32_t i = 0; i < count; ++i)
            BitVector::orElement16(v, i, bits, bits, uint16_t((i * 2654435761u) & mask));
        for (uint32_t i = 0; i < count; ++i)
            ASSERT_EQ((i * 2654435761u) & mask, BitVector::getElement16(v, bits, bits, i)) << bits << " bits, " << i;
    }
}

TEST(BitVectorTest, AccessPastTheEndIsHarmless) {
    BitVector v(10);
    BitVector::orElement16(v, 1, 8, 8, 0xFF);   // bits 8..15: only 8 and 9 exist
    EXPECT_EQ(0x03, v.getData()[1]);
    // The six bits beyond the storage read as zero, leaving the two that were kept.
    EXPECT_EQ(0x03, BitVector::getElement16(v, 8, 8, 1));
    BitVector::orElement16(v, 100, 8, 8, 0xFF);
    EXPECT_EQ(0, BitVector::getElement16(v, 8, 8, 100));
    v.setBit(1000, true);
    EXPECT_FALSE(v.getBit(1000));
}

TEST(BitVectorTest, GetElement8KeepsEightBits) {
    BitVector v(16);
    BitVector::orElement16(v, 0, 12, 12, 0xABC);
    // 0xABC does not fit eight bits; the low ones, 0xBC, are kept and the upper 0xA is dropped.
    EXPECT_EQ(0xBC, BitVector::getElement8(v, 12, 12, 0));
    EXPECT_EQ(0xABC, BitVector::getElement16(v, 12, 12, 0));
}

} // namespace
