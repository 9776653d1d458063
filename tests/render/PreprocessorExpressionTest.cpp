// The condition evaluator: operators, precedence, text comparison, the
// unary forms and 32-bit wrap-around.
#include "render/PreprocessorExpression.h"

#include "support/RecordingLogSink.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

struct Case {
    const char* text;
    bool ok;
    // Compared only when ok is true; the rows that fail carry a 0 here.
    int32_t value;
};

// The quotes make leading and trailing blanks visible in the test output.
void PrintTo(const Case& c, std::ostream* os) { *os << "\"" << c.text << "\""; }

class PreprocessorExpressionTest : public ::testing::TestWithParam<Case> {};

TEST_P(PreprocessorExpressionTest, Evaluates)
{
    const Case& c = GetParam();
    std::string text = c.text;
    // A start value that no row expects, so a success that leaves the result unwritten is noticed.
    int32_t value = 12345;
    bool ok = PreprocessorExpression::evaluate(text.data(), text.size(), value);
    ASSERT_EQ(c.ok, ok);
    if (ok) {
        EXPECT_EQ(c.value, value);
    }
}

// The expression is split at its loosest operator first. "*" splits before "/", so 2 * 3 / 2 is 2
// * (3 / 2) = 2 * 1 = 2, not 3. Operands that are no numbers are compared as text, hence B == 1 is
// 0 and abc < abd is 1. length counts the blanks between its parentheses: " ab " has 4 characters.
// A sign is accepted at the start of an expression but not behind a binary operator.
INSTANTIATE_TEST_SUITE_P(
    Operators, PreprocessorExpressionTest,
    ::testing::Values(
        Case{"42", true, 42}, Case{"  7\t\n", true, 7}, Case{"0x1F", true, 31}, Case{"010", true, 8},
        Case{"", false, 0}, Case{"   ", false, 0}, Case{"abc", false, 0}, Case{"12abc", false, 0},
        Case{"7 - 2 - 1", true, 4}, Case{"2 * 3 / 2", true, 2}, Case{"8 / 2 * 2", true, 8},
        Case{"1 + 2 * 3", true, 7}, Case{"(1 + 2) * 3", true, 9}, Case{"10 % 3", true, 1},
        Case{"-7 / 2", true, -3}, Case{"-7 % 3", true, -1}, Case{"-1", true, -1}, Case{"~0", true, -1},
        Case{"!0", true, 1}, Case{"!5", true, 0}, Case{"1 - -1", false, 0}, Case{"+3", false, 0},
        Case{"1 +", false, 0}, Case{"3 & 5", true, 1}, Case{"3 | 4", true, 7}, Case{"5 ^ 1", true, 4},
        Case{"2 && 3", true, 1}, Case{"0 && 1", true, 0}, Case{"0 || -1", true, 1}, Case{"0 || 0", true, 0},
        Case{"1 | 2 == 2", true, 1}, Case{"1 == 1 == 1", true, 1}, Case{"3 > 2", true, 1}, Case{"2 >= 3", true, 0},
        Case{"2 <= 2", true, 1}, Case{"1 < 0", true, 0}, Case{"5 != 5", true, 0}, Case{"0x10 == 16", true, 1},
        Case{"abc == abc", true, 1}, Case{"abc == abcd", true, 0}, Case{"abc != x", true, 1},
        Case{"B == 1", true, 0}, Case{"abc < abd", true, 1}, Case{"ab < abc", true, 1}, Case{"b > abc", true, 1},
        Case{"abc >= abc", true, 1}, Case{"length( ab )", true, 4}, Case{"length()", true, 0},
        Case{"length(a+b) * 2", true, 6}, Case{"length(x", false, 0}, Case{"(4)", true, 4},
        Case{"((1+1))", true, 2}, Case{"(1", false, 0}, Case{"(1)(2)", false, 0},
        Case{"(1 &&\r\n 1)", true, 1}, Case{"(1\r\n)", true, 1},
        // 64-bit arithmetic wrapped to 32 bits
        Case{"2147483647 + 1", true, INT32_MIN}, Case{"-2147483647 - 2", true, INT32_MAX},
        Case{"2147483647 * 2", true, -2}, Case{"(0-2147483647-1) / (0-1)", true, INT32_MIN},
        Case{"(0-2147483647-1) % (0-1)", true, 0}, Case{"-(0-2147483647-1)", true, INT32_MIN},
        Case{"-2147483648 / -1", false, 0}, // "-" splits first: "-2147483648 /" has no right operand
        // numbers past 32 bits saturate as a 32-bit conversion does
        Case{"4294967296", true, INT32_MAX}, Case{"0xFFFFFFFF", true, INT32_MAX}));

TEST(PreprocessorExpressionDivisionTest, ZeroDivisorGivesZeroAndOneWarning)
{
    struct Div {
        const char* text;
        const char* warning;
    };
    for (const Div& d : {Div{"5 / 0", "Warning: dividing by zero in string arithmetic evaluation\n"},
                         Div{"5 % (1 - 1)", "Warning: modulo with zero in string arithmetic evaluation\n"}}) {
        // A new sink for each round, so the comparison sees just this round's warning.
        RecordingLogSink sink;
        std::string text = d.text;
        // Not 0, so the expected 0 has to come from the evaluator.
        int32_t value = 99;
        EXPECT_TRUE(PreprocessorExpression::evaluate(text.data(), text.size(), value));
        EXPECT_EQ(0, value);
        EXPECT_EQ(d.warning, sink.text());
    }
}

} // namespace

namespace {

TEST(PreprocessorExpressionSizeTest, LongChainsAndDeepNestingNeitherRecurseNorFail)
{
    // 200,000 terms: one call per term would run the stack out.
    std::string sum = "1";
    std::string mixed = "0";
    // The loop adds 199,999 terms to each string. In mixed, 100,000 of them subtract 1 and 99,999
    // add 3: 299,997 - 100,000 = 199,997.
    for (int i = 1; i < 200000; ++i) {
        sum += " + 1";
        mixed += i % 2 ? " - 1" : " + 3";
    }
    int32_t value = 0;
    ASSERT_TRUE(PreprocessorExpression::evaluate(sum.data(), sum.size(), value));
    EXPECT_EQ(200000, value);
    ASSERT_TRUE(PreprocessorExpression::evaluate(mixed.data(), mixed.size(), value));
    EXPECT_EQ(199997, value);  // "+" splits first: (0 - 1) + (3 - 1) + ... with 99,999 "+"
    // The long sum has to end up as the left operand of ==. Then 24 > 23 makes the && true, and ||
    // does so with x == y being false as text.
    std::string compare = sum + " == 200000 && 2 * 3 * 4 > 23 || x == y";
    ASSERT_TRUE(PreprocessorExpression::evaluate(compare.data(), compare.size(), value));
    EXPECT_EQ(1, value);

    // Nesting ninety levels deep is taken; far deeper fails instead of
    // exhausting the stack.
    for (int depth : {90, 100000}) {
        std::string nested = std::string(static_cast<size_t>(depth), '(') + "7" + std::string(static_cast<size_t>(depth), ')');
        std::string negated = std::string(static_cast<size_t>(depth), '!') + "0";
        // The 100 merely separates the two depths tried; the exact limit lies somewhere between
        // them and is not tested.
        EXPECT_EQ(depth < 100, PreprocessorExpression::evaluate(nested.data(), nested.size(), value)) << depth;
        if (depth < 100) {
            // A failed call is not asked for its value, so the 7 is checked for the shallow case
            // alone.
            EXPECT_EQ(7, value);
        }
        EXPECT_EQ(depth < 100, PreprocessorExpression::evaluate(negated.data(), negated.size(), value)) << depth;
    }
}

} // namespace
