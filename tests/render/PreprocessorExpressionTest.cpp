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
    int32_t value;
};

void PrintTo(const Case& c, std::ostream* os) { *os << "\"" << c.text << "\""; }

class PreprocessorExpressionTest : public ::testing::TestWithParam<Case> {};

TEST_P(PreprocessorExpressionTest, Evaluates)
{
    const Case& c = GetParam();
    std::string text = c.text;
    int32_t value = 12345;
    bool ok = PreprocessorExpression::evaluate(text.data(), text.size(), value);
    ASSERT_EQ(c.ok, ok);
    if (ok) {
        EXPECT_EQ(c.value, value);
    }
}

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
        RecordingLogSink sink;
        std::string text = d.text;
        int32_t value = 99;
        EXPECT_TRUE(PreprocessorExpression::evaluate(text.data(), text.size(), value));
        EXPECT_EQ(0, value);
        EXPECT_EQ(d.warning, sink.text());
    }
}

} // namespace
