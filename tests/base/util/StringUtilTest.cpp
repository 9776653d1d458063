/*
 * Pins down how the string helpers treat awkward text: blanks, empty pieces, incomplete numbers,
 * overflow and full arrays. The parsers for a single float or integer are tested before the list
 * forms, which take one entry after another from blank-separated text. The forms that fill an
 * array are also checked for the count they return and for leaving the slots beyond it alone. Many
 * expected values record exact behaviour that callers can see, such as the extra entry after a
 * doubled blank.
 */
#include "base/util/StringUtil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using Pieces = std::vector<std::string>;

TEST(StringUtil, TrimRemovesBlanksAndLineEndsButNotTabs)
{
    EXPECT_EQ(StringUtil::trim("  \r\n a b \n"), "a b");
    // A tab stops the trimming: the blank after it goes, but the tab and all that it encloses
    // stay.
    EXPECT_EQ(StringUtil::trim("\tx\t "), "\tx\t");
    EXPECT_EQ(StringUtil::trim(" \r\n"), "");
    EXPECT_EQ(StringUtil::trim(""), "");
}

TEST(StringUtil, SplitCases)
{
    struct Case {
        const char* text;
        // Matched as a whole string, not as a set of characters: "alpha" at "lp" gives "a" and
        // "ha". An empty delimiter cuts nothing.
        const char* delimiter;
        // Trims each piece after the cut, so blanks at the ends of the text can still produce
        // empty pieces.
        bool trim;
        // Makes a delimiter at the very start count as text, so ".a" stays one piece. In " set  x
        // 1 " the first blank therefore stays with "set" and is then trimmed off, while the
        // doubled and the last blank each still give an empty piece.
        bool skipLeading;
        Pieces expected;
    };
    const Case cases[] = {
        {"a.b.c", ".", false, false, {"a", "b", "c"}},
        {"a..b", ".", false, false, {"a", "", "b"}},
        {".a", ".", false, true, {".a"}},
        {".a", ".", false, false, {"", "a"}},
        {"a.", ".", false, false, {"a", ""}},
        {"alpha", "lp", false, false, {"a", "ha"}},
        {"none", ".", false, false, {"none"}},
        {"  none ", ".", true, false, {"none"}},
        {" set  x 1 ", " ", true, true, {"set", "", "x", "1", ""}},
        {"line1\nline2", "\n", false, false, {"line1", "line2"}},
        {"a.b", "", false, false, {"a.b"}},
        {"", ".", false, false, {""}},
        {".", ".", false, true, {"."}},
        {"game.graphic#width", "#", false, true, {"game.graphic", "width"}},
    };
    for (const Case& c : cases) {
        Pieces out;
        StringUtil::split(c.text, c.delimiter, out, c.trim, c.skipLeading);
        EXPECT_EQ(out, c.expected) << '"' << c.text << "\" at \"" << c.delimiter << '"';
    }
}

TEST(StringUtil, SplitAppendsToExistingOutput)
{
    // Existing entries are kept, so a caller that reuses a vector has to clear it first.
    Pieces out{"keep"};
    StringUtil::split("x.y", ".", out, false, false);
    EXPECT_EQ(out, (Pieces{"keep", "x", "y"}));
}

TEST(StringUtil, ParseFloatCases)
{
    struct Case {
        const char* text;
        float value;
        // How far the returned pointer moved from the start of the text, skipped blanks included.
        size_t consumed;
    };
    // Only a lower case "e" starts an exponent, so "2E5" stops after the 2. A plus sign is
    // accepted in the exponent but not in front of the number. An "e" with no digits after it is
    // still consumed, which makes "1.5e" four characters.
    const Case cases[] = {
        {"12.5e2", 1250.0f, 6},
        {"3e-1", 0.3f, 4},
        {"2E5", 2.0f, 1},
        {"-0.5", -0.5f, 4},
        {"+1", 0.0f, 0},
        {"7.", 7.0f, 2},
        {"   42 rest", 42.0f, 5},
        {"abc", 0.0f, 0},
        {"  x", 0.0f, 2},
        {"1e+3", 1000.0f, 4},
        {"0.25", 0.25f, 4},
        {"\t1", 0.0f, 0},  // only " " counts as a blank
        {"1.5e", 1.5f, 4},
        {"16777217", 16777216.0f, 8},  // rounded to float on the way
    };
    for (const Case& c : cases) {
        // The start value shows that the result is written even if no number is found: "abc" must
        // give 0, not 123.
        float value = 123.0f;
        const char* end = StringUtil::parseFloat(c.text, value);
        EXPECT_EQ(value, c.value) << c.text;
        EXPECT_EQ(static_cast<size_t>(end - c.text), c.consumed) << c.text;
    }
}

TEST(StringUtil, ParseFloatMinusAloneIsNegativeZero)
{
    float value = 1.0f;
    StringUtil::parseFloat("-", value);
    EXPECT_EQ(value, 0.0f);
    // -0.0f compares equal to 0.0f, so only the sign bit shows that the minus was applied.
    EXPECT_TRUE(std::signbit(value));
}

TEST(StringUtil, ParseFloatFractionAddsPlaceByPlace)
{
    // 0.1 + 0.02 + 0.003 with the sum rounded to float after each digit.
    float expected = static_cast<float>(static_cast<float>(static_cast<float>(0.0 + 1 * 0.1) + 2 * (0.1 * 0.1)) +
                                        3 * (0.1 * 0.1 * 0.1));
    float value;
    StringUtil::parseFloat("0.123", value);
    // Compared with the step-by-step sum rather than with 0.123f, as the two can differ in the
    // last bit.
    EXPECT_EQ(value, expected);
}

TEST(StringUtil, ParseFloatHugeExponentSaturatesAndReadsAllDigits)
{
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* text;
        float value;
    };
    // Exponents that would overflow an int (and wrap negative), and ones far
    // past what a float can hold; the digits are consumed in every case.
    const Case cases[] = {
        {"1e39", inf},
        {"-2e4000000000", -inf},
        {"1e99999999999999999999", inf},
        {"5e-99999999999999999999", 0.0f},
        {"0e99999999999999999999", 0.0f},
    };
    // 4000000000 wrapped to a 32-bit int would be -294967296 and turn the result into zero instead
    // of minus infinity.
    for (const Case& c : cases) {
        float value = 123.0f;
        auto begin = std::chrono::steady_clock::now();
        const char* end = StringUtil::parseFloat(c.text, value);
        auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        EXPECT_EQ(end, c.text + std::strlen(c.text)) << c.text;
        // Guards the zero row: zero times an infinite power of ten would be NaN.
        EXPECT_FALSE(std::isnan(value)) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
        EXPECT_LT(seconds, 0.5) << c.text;  // a generous bound on a runaway loop, not a timing
    }
    // The largest exponent that still fits stays finite (ten multiplications
    // short of the bound, each rounded, so only close to the literal).
    float big;
    StringUtil::parseFloat("1e38", big);
    // Near 1e38 neighbouring floats are about 1e31 apart, so the tolerance allows roughly ten
    // rounding steps.
    EXPECT_NEAR(big, 1e38f, 1e32f);
}

TEST(StringUtil, ParseIntReadsLeadingDigitsOnly)
{
    // No blank or sign is skipped, and text without leading digits gives 0, which a caller cannot
    // tell from a real "0".
    EXPECT_EQ(StringUtil::parseInt("123abc"), 123u);
    EXPECT_EQ(StringUtil::parseInt(" 5"), 0u);
    EXPECT_EQ(StringUtil::parseInt("-5"), 0u);
    EXPECT_EQ(StringUtil::parseInt(""), 0u);
    EXPECT_EQ(StringUtil::parseInt("4294967295"), 4294967295u);
    EXPECT_EQ(StringUtil::parseInt("4294967296"), 0u);  // wraps modulo 2^32
}

TEST(StringUtil, ParseFloatListWalk)
{
    struct Case {
        const char* text;
        std::vector<float> expected;
    };
    // In "1  2 3" one entry starts on the second blank, which parseFloat skips to read 2, and the
    // next starts on the 2 itself and reads it again. A blank at the end leads to an empty entry,
    // read as 0.
    const Case cases[] = {
        {"1 2 3", {1, 2, 3}},
        {"1  2 3", {1, 2, 2, 3}},
        {"1 2 ", {1, 2, 0}},
        {"", {}},
        {"-1.5 2e1", {-1.5f, 20}},
    };
    for (const Case& c : cases) {
        std::vector<float> out;
        StringUtil::parseFloatList(c.text, out);
        EXPECT_EQ(out, c.expected) << '"' << c.text << '"';
    }
}

TEST(StringUtil, ParseFloatsStopsAtCapacityAndLeavesTheRest)
{
    float out[4] = {9, 9, 9, 9};
    // The return value is the number of entries stored, not the number in the text. The fourth
    // slot keeps its 9 because the capacity given is 3.
    EXPECT_EQ(StringUtil::parseFloats("1 2 3 4 5", out, 3), 3);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[2], 3.0f);
    EXPECT_EQ(out[3], 9.0f);
    EXPECT_EQ(StringUtil::parseFloats("", out, 3), 0);
    // The doubled blank counts against the capacity as well: the entries are 1, 2 and 2.
    EXPECT_EQ(StringUtil::parseFloats("1  2", out, 4), 3);
    EXPECT_EQ(out[1], 2.0f);
    EXPECT_EQ(StringUtil::parseFloats("1 2", out, 0), 0);
}

TEST(StringUtil, ParseUnsignedIntsReadsPiecesWithParseInt)
{
    unsigned int out[5] = {7, 7, 7, 7, 7};
    // The doubled blank adds an entry here too, but parseInt does not skip blanks, so it reads 0
    // where the float form would repeat the 4.
    EXPECT_EQ(StringUtil::parseUnsignedInts("10 -3  4", out, 5), 4);
    EXPECT_EQ(out[0], 10u);
    EXPECT_EQ(out[1], 0u);  // a sign is not a digit
    EXPECT_EQ(out[2], 0u);  // the empty piece starts with a blank
    EXPECT_EQ(out[3], 4u);
    EXPECT_EQ(out[4], 7u);
    EXPECT_EQ(StringUtil::parseUInts("1 2 3", out, 2), 2);
}

TEST(StringUtil, ParseIntsNegatesAndHonoursTheCallersCapacity)
{
    int small[2];
    EXPECT_EQ(StringUtil::parseInts("-3 4", small, 2), 2);
    EXPECT_EQ(small[0], -3);
    EXPECT_EQ(small[1], 4);

    // 300 numbers into a 256-slot array: 256 stored, the guard slots after
    // them untouched.
    std::string text;
    for (int i = 0; i < 300; ++i)
        text += (i ? " " : "") + std::to_string(i);
    // Eight extra slots act as a guard. -77 cannot come from the text, which holds only 0 to 299,
    // so any write beyond the capacity would show.
    std::vector<int> buffer(256 + 8, -77);
    EXPECT_EQ(StringUtil::parseInts(text.c_str(), buffer.data(), 256), 256);
    EXPECT_EQ(buffer[255], 255);
    for (int i = 256; i < 264; ++i)
        EXPECT_EQ(buffer[i], -77) << i;

    // A caller's smaller array is respected, not a fixed 256.
    std::vector<int> guarded(4 + 4, -77);
    EXPECT_EQ(StringUtil::parseInts(text.c_str(), guarded.data(), 4), 4);
    for (int i = 4; i < 8; ++i)
        EXPECT_EQ(guarded[i], -77) << i;

    int wrapped;
    // The digits alone are one more than the largest int, so they have to be read in an unsigned
    // or wider type before the sign is applied.
    StringUtil::parseInts("-2147483648", &wrapped, 1);
    EXPECT_EQ(wrapped, std::numeric_limits<int>::min());
}

TEST(StringUtil, FindNoCase)
{
    const char* text = "image.PNG";
    // The result points into the searched text, so the tests compare addresses and not just
    // contents.
    EXPECT_EQ(StringUtil::findNoCase(text, ".png"), text + 5);
    EXPECT_EQ(StringUtil::findNoCase(text, "IMAGE"), text);
    EXPECT_EQ(StringUtil::findNoCase(text, ".jpg"), nullptr);
    // An empty search text finds nothing, unlike strstr, which would return the start.
    EXPECT_EQ(StringUtil::findNoCase(text, ""), nullptr);
    EXPECT_EQ(StringUtil::findNoCase(nullptr, "x"), nullptr);
    EXPECT_EQ(StringUtil::findNoCase(text, nullptr), nullptr);
    EXPECT_EQ(StringUtil::findNoCase("ab", "abc"), nullptr);
    const char* repeat = "aaab";
    // The match at offset 0 fails on its third character. The search must go on from offset 1,
    // because skipping the characters already matched would miss the hit.
    EXPECT_EQ(StringUtil::findNoCase(repeat, "AAB"), repeat + 1);
}
