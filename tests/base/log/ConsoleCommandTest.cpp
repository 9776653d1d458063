// Parse and print rules of every console variable kind, and callbacks.
#include "base/log/ConsoleCommand.h"

#include "base/math/Vector3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Each value picks one constructor or factory call in makeCommand. The TOGGLE and FIXED kinds
// differ only in the last bool they pass: without an argument a toggle kind flips its value, a
// fixed kind just shows it. The numbers in the other names are the bounds passed on.
enum Kind { BOOL_TOGGLE, BOOL_FIXED, BIT_TOGGLE, BIT_FIXED, INT_0_10, FLOAT_0_100, COLOUR };

// The storage the commands under test write to. It stays an aggregate so that the table can fill
// it in the order flag, bits, number, colour; reordering the fields would change the meaning of
// every row.
struct Variables {
    bool flag;
    int bits;
    float number;
    Vector3 colour;
};

// One row: the variables before, the words of a single call with the command's own name first, the
// full text returned, and the variables after. All four fields are given in the after state, so a
// write to the wrong one fails too.
struct VariableCase {
    const char* name;
    Kind kind;
    Variables before;
    std::vector<std::string> words;
    std::string result;
    Variables after;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// VariableCase. Failures then show the row's name rather than a dump of its bytes.
void PrintTo(const VariableCase& c, std::ostream* os) { *os << c.name; }

// The command writes through pointers into v, so v must stay where it is and outlive the returned
// command.
std::unique_ptr<ConsoleCommand> makeCommand(Kind kind, Variables& v)
{
    switch (kind) {
    case BOOL_TOGGLE:
        return std::make_unique<ConsoleCommand>("x", "a flag", &v.flag, true);
    case BOOL_FIXED:
        return std::make_unique<ConsoleCommand>("x", "a flag", &v.flag, false);
    case BIT_TOGGLE:
        // The mask 0x2 covers a single bit, and the others must survive: toggling 0x4 gives 0x6,
        // toggling 0x7 gives 0x5.
        return std::unique_ptr<ConsoleCommand>(ConsoleCommand::createBit("b", "bit 1", &v.bits, 0x2, true));
    case BIT_FIXED:
        return std::unique_ptr<ConsoleCommand>(ConsoleCommand::createBit("b", "bit 1", &v.bits, 0x2, false));
    case INT_0_10:
        // The int kind shares the bits field with the bit kinds. The lower bound itself is
        // accepted: "abc" reads as 0 and is stored.
        return std::unique_ptr<ConsoleCommand>(ConsoleCommand::createInt("i", "an int", &v.bits, 0, 10));
    case FLOAT_0_100:
        return std::make_unique<ConsoleCommand>("f", "a float", &v.number, 0.0f, 100.0f);
    case COLOUR:
        // No name is passed here; the command calls itself "ambient", which is why the colour rows
        // use that word.
        return std::make_unique<ConsoleCommand>(&v.colour);
    }
    // Reached only with a value outside the enum. The switch has no default, so a compiler can
    // still warn about a kind left out.
    return nullptr;
}

class ConsoleVariableTest : public ::testing::TestWithParam<VariableCase> {};

TEST_P(ConsoleVariableTest, ParsesAndPrints)
{
    const VariableCase& c = GetParam();
    // The row is const and shared, so the command gets a copy to change. The copy is declared
    // before the command and so destroyed after it.
    Variables v = c.before;
    std::unique_ptr<ConsoleCommand> command = makeCommand(c.kind, v);
    EXPECT_EQ(command->execute(c.words), c.result);
    EXPECT_EQ(v.flag, c.after.flag);
    EXPECT_EQ(v.bits, c.after.bits);
    // Exact comparison is meant: the printed text is cut to six digits, yet the variable must hold
    // the full float, as with 3.14159265f.
    EXPECT_EQ(v.number, c.after.number);
    EXPECT_EQ(v.colour, c.after.colour);
}

// The colour that rows of other kinds must leave alone. It has to be defined above the table,
// which copies it during initialisation.
const Vector3 grey(0.5f, 0.5f, 0.5f);

// A refused value appears in the result while the variable keeps its old one: 99999999999 is shown
// as 2147483647, the largest int, and 5 stays. 1e39 is beyond the largest float, so it shows as
// inf. For bits, -1 has every bit set, and clearing 0x2 leaves ~0x2, which is -3.
const VariableCase variableCases[] = {
    {"ToggleFalseToTrue", BOOL_TOGGLE, {false, 0, 0, grey}, {"x"}, "x = true", {true, 0, 0, grey}},
    {"ToggleTrueToFalse", BOOL_TOGGLE, {true, 0, 0, grey}, {"x"}, "x = false", {false, 0, 0, grey}},
    {"FixedBoolKeepsWithoutArgument", BOOL_FIXED, {true, 0, 0, grey}, {"x"}, "x = true", {true, 0, 0, grey}},
    {"BoolUpperCaseTrue", BOOL_FIXED, {false, 0, 0, grey}, {"x", "TRUE"}, "x = true", {true, 0, 0, grey}},
    {"BoolOne", BOOL_TOGGLE, {false, 0, 0, grey}, {"x", "1"}, "x = true", {true, 0, 0, grey}},
    {"BoolYesIsFalse", BOOL_FIXED, {true, 0, 0, grey}, {"x", "yes"}, "x = false", {false, 0, 0, grey}},
    {"BitToggleSets", BIT_TOGGLE, {false, 0x4, 0, grey}, {"b"}, "b = true", {false, 0x6, 0, grey}},
    {"BitToggleClears", BIT_TOGGLE, {false, 0x7, 0, grey}, {"b"}, "b = false", {false, 0x5, 0, grey}},
    {"FixedBitKeeps", BIT_FIXED, {false, 0x2, 0, grey}, {"b"}, "b = true", {false, 0x2, 0, grey}},
    {"BitArgumentTrue", BIT_FIXED, {false, 0x1, 0, grey}, {"b", "True"}, "b = true", {false, 0x3, 0, grey}},
    {"BitArgumentZero", BIT_TOGGLE, {false, -1, 0, grey}, {"b", "0"}, "b = false", {false, ~0x2, 0, grey}},
    {"IntShowsValue", INT_0_10, {false, 5, 0, grey}, {"i"}, "i = 5", {false, 5, 0, grey}},
    {"IntTruncatesDecimal", INT_0_10, {false, 5, 0, grey}, {"i", "7.9"}, "i = 7", {false, 7, 0, grey}},
    {"IntLeadingDigits", INT_0_10, {false, 5, 0, grey}, {"i", "3abc"}, "i = 3", {false, 3, 0, grey}},
    {"IntNoDigitsIsZero", INT_0_10, {false, 5, 0, grey}, {"i", "abc"}, "i = 0", {false, 0, 0, grey}},
    {"IntOutOfRangeShowsRefused", INT_0_10, {false, 5, 0, grey}, {"i", "12abc"}, "Out of range. ]0,10[\ni = 12",
     {false, 5, 0, grey}},
    {"IntBelowRange", INT_0_10, {false, 5, 0, grey}, {"i", "-1"}, "Out of range. ]0,10[\ni = -1",
     {false, 5, 0, grey}},
    {"IntHugeIsRefused", INT_0_10, {false, 5, 0, grey}, {"i", "99999999999"},
     "Out of range. ]0,10[\ni = 2147483647", {false, 5, 0, grey}},
    {"FloatInRange", FLOAT_0_100, {false, 0, 1, grey}, {"f", "2.5"}, "f = 2.5", {false, 0, 2.5f, grey}},
    {"FloatSixDigits", FLOAT_0_100, {false, 0, 1, grey}, {"f", "3.14159265"}, "f = 3.14159",
     {false, 0, 3.14159265f, grey}},
    {"FloatOutOfRange", FLOAT_0_100, {false, 0, 1, grey}, {"f", "150"}, "Out of range. ]0,100[\nf = 150",
     {false, 0, 1, grey}},
    {"FloatNanIsRefused", FLOAT_0_100, {false, 0, 1, grey}, {"f", "nan"}, "Out of range. ]0,100[\nf = nan",
     {false, 0, 1, grey}},
    {"FloatBeyondFloatRange", FLOAT_0_100, {false, 0, 1, grey}, {"f", "1e39"}, "Out of range. ]0,100[\nf = inf",
     {false, 0, 1, grey}},
    {"FloatShowsValue", FLOAT_0_100, {false, 0, 0.1f, grey}, {"f"}, "f = 0.1", {false, 0, 0.1f, grey}},
    {"ColourSetsThree", COLOUR, {false, 0, 0, grey}, {"ambient", "1", "0.5", "-2"}, "ambient = {1, 0.5, -2}",
     {false, 0, 0, Vector3(1.0f, 0.5f, -2.0f)}},
    {"ColourIgnoresExtra", COLOUR, {false, 0, 0, grey}, {"ambient", "0", "0", "1", "9"}, "ambient = {0, 0, 1}",
     {false, 0, 0, Vector3(0.0f, 0.0f, 1.0f)}},
    {"ColourNeedsThree", COLOUR, {false, 0, 0, grey}, {"ambient", "1", "1"}, "ambient = {0.5, 0.5, 0.5}",
     {false, 0, 0, grey}},
};

// The row names become test name suffixes, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Kinds, ConsoleVariableTest, ::testing::ValuesIn(variableCases),
                         [](const ::testing::TestParamInfo<VariableCase>& info) { return info.param.name; });

TEST(ConsoleCommandTest, ToggleTwiceGivesTrueThenFalse)
{
    bool flag = false;
    ConsoleCommand command("x", "a flag", &flag, true);
    EXPECT_EQ(command.execute({"x"}), "x = true");
    // The second call starts from the flag the first one wrote, so the toggle works on the
    // variable and not on a state of its own.
    EXPECT_EQ(command.execute({"x"}), "x = false");
    EXPECT_FALSE(flag);
}

TEST(ConsoleCommandTest, ColourCommandIsTheAmbientColour)
{
    Vector3 colour;
    ConsoleCommand command(&colour);
    EXPECT_EQ(command.getName(), "ambient");
    EXPECT_EQ(command.getDescription(), "Global ambient color (deprecated)");
    EXPECT_EQ(command.getType(), ConsoleCommand::TYPE_COLOUR);
}

TEST(ConsoleCommandTest, CallbackGetsTheWordsAndFillsTheResult)
{
    std::vector<std::string> seen;
    ConsoleCommand command("reload", "Reloads resource with given name",
                           [&seen](const std::vector<std::string>& words, std::string& result) {
                               seen = words;
                               // words[0] is the command's name, so a size of 2 means one
                               // argument.
                               result = words.size() == 2 ? words[1] + " reloaded" : "";
                           });
    EXPECT_EQ(command.execute({"reload", "a.png"}), "a.png reloaded");
    EXPECT_EQ(seen, (std::vector<std::string>{"reload", "a.png"}));
    // A callback's result comes back as it is, even when empty, with no "name = value" text around
    // it. This call also overwrites seen, so the check of the words has to come before it.
    EXPECT_EQ(command.execute({"reload"}), "");
    EXPECT_EQ(command.getType(), ConsoleCommand::TYPE_CALLBACK);
}

}  // namespace
