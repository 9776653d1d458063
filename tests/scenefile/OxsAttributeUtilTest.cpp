// The attribute conversions the scene elements share.
#include "scenefile/OxsAttributeUtil.h"

#include <gtest/gtest.h>

#include <climits>

// Feeds the conversions literal strings and compares what comes back, with absent, empty and
// malformed text beside ordinary numbers. Numbers are read from the front of the text, so trailing
// characters do no harm, and oversized integers end at the limit of the type. The scanning
// functions differ from the plain ones in the failure case: they leave the caller's value or
// return the given fallback, where toInt gives 0.
TEST(OxsAttributeUtilTest, IntegersFollowAtoi)
{
    const std::pair<const char*, int> cases[] = {
        {"42", 42}, {"  -7", -7}, {"+3", 3}, {"12abc", 12}, {"abc", 0}, {"", 0}, {"0x10", 0}, {"99999999999", INT_MAX},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.second, OxsAttributeUtil::toInt(c.first)) << c.first;
    EXPECT_EQ(0, OxsAttributeUtil::toInt(nullptr));
}

TEST(OxsAttributeUtilTest, ScannedIntegersSaturateAndKeepTheValueWithoutANumber)
{
    struct Case {
        const char* text;
        bool read;
        int value;  // after starting from 5
    };
    const Case cases[] = {
        {"42", true, 42},          {"  -7", true, -7},       {"+3", true, 3},
        {"12abc", true, 12},       {"3.9", true, 3},         {"abc", false, 5},
        {"", false, 5},            {"-", false, 5},          {"2147483647", true, INT_MAX},
        {"2147483648", true, INT_MAX}, {"-2147483649", true, INT_MIN},
        {"99999999999999999999999", true, INT_MAX}, {"-99999999999999999999999", true, INT_MIN},
    };
    for (const Case& c : cases) {
        // Set back to 5 for every case, so a row that reads nothing must show 5 and not the number
        // left by the row before.
        int value = 5;
        EXPECT_EQ(c.read, OxsAttributeUtil::scanInt(c.text, value)) << c.text;
        EXPECT_EQ(c.value, value) << c.text;
    }
    int value = 5;
    EXPECT_FALSE(OxsAttributeUtil::scanInt(nullptr, value));
    EXPECT_EQ(5, value);
}

TEST(OxsAttributeUtilTest, MasksReadInCNotation)
{
    // The prefix picks the base: 010 is octal and gives 8, while toInt stops at the x of 0x10 and
    // gives 0. A minus sign wraps, so -1 becomes all bits set.
    const std::pair<const char*, unsigned int> cases[] = {
        {"0x10", 16u}, {"16", 16u}, {"010", 8u}, {"0xFFFFFFFF", 0xFFFFFFFFu}, {"junk", 0u}, {"-1", 0xFFFFFFFFu},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.second, OxsAttributeUtil::toUIntCNotation(c.first)) << c.first;
}

TEST(OxsAttributeUtilTest, ScannedFloatsKeepTheRestUntouched)
{
    float values[4] = {9.0f, 9.0f, 9.0f, 9.0f};
    EXPECT_EQ(2, OxsAttributeUtil::scanFloats("1.5 -2e1", values, 4));
    EXPECT_FLOAT_EQ(1.5f, values[0]);
    EXPECT_FLOAT_EQ(-20.0f, values[1]);
    EXPECT_FLOAT_EQ(9.0f, values[2]);
    EXPECT_EQ(0, OxsAttributeUtil::scanFloats(nullptr, values, 4));
    // The limit is 3 although the text holds four numbers, so values[3] must still be the 9 it
    // started with.
    EXPECT_EQ(3, OxsAttributeUtil::scanFloats("1 2 3 4", values, 3));
    EXPECT_FLOAT_EQ(9.0f, values[3]);
    EXPECT_FLOAT_EQ(0.25f, OxsAttributeUtil::scanFloat(" 0.25x", 7.0f));
    EXPECT_FLOAT_EQ(7.0f, OxsAttributeUtil::scanFloat("x", 7.0f));
}

TEST(OxsAttributeUtilTest, SwitchWords)
{
    struct Case {
        const char* text;
        bool isTrue, isFalse, presentNotFalse;
    };
    // isTrue and isFalse match the whole word in either case, so "true " with its space is
    // neither. Presence alone satisfies isPresentNotFalse, even for an empty string; null counts
    // as absent.
    const Case cases[] = {
        {"true", true, false, true},   {"TRUE", true, false, true},  {"false", false, true, false},
        {"FaLsE", false, true, false}, {"yes", false, false, true},  {"0", false, false, true},
        {"", false, false, true},      {nullptr, false, false, false}, {"true ", false, false, true},
    };
    for (const Case& c : cases) {
        const char* label = c.text ? c.text : "(absent)";
        EXPECT_EQ(c.isTrue, OxsAttributeUtil::isTrue(c.text)) << label;
        EXPECT_EQ(c.isFalse, OxsAttributeUtil::isFalse(c.text)) << label;
        EXPECT_EQ(c.presentNotFalse, OxsAttributeUtil::isPresentNotFalse(c.text)) << label;
    }
}

TEST(OxsAttributeUtilTest, ListsDropEmptyPieces)
{
    std::vector<std::string> out;
    OxsAttributeUtil::splitList("a,,b c,", ',', out);
    EXPECT_EQ((std::vector<std::string>{"a", "b c"}), out);
    out.clear();
    OxsAttributeUtil::splitList("10  11", ' ', out);
    EXPECT_EQ((std::vector<std::string>{"10", "11"}), out);
}
