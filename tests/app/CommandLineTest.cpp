// The command-line view: flag values, the compiled-scripts switch, joining.
#include "app/CommandLine.h"

#include <gtest/gtest.h>

namespace {

struct ValueCase {
    // The first entry stands where argv holds the program name.
    std::vector<const char*> arguments;
    const char* flag;
    const char* expected;  // null: no value
};

// The search starts at index 0, so a flag in the program's place matches too and yields "orvane".
// The following argument is returned as it is, even when it looks like a flag: -name followed by
// -script gives "-script".
TEST(CommandLineTest, GetValueTakesTheFirstMatchThatHasASuccessor)
{
    const ValueCase cases[] = {
        {{"orvane", "-script", "a.lua"}, "-script", "a.lua"},
        {{"orvane", "-name", "A", "-name", "B"}, "-name", "A"},
        {{"orvane", "-Name", "A"}, "-name", nullptr},       // case matters
        {{"orvane", "-names", "A"}, "-name", nullptr},      // whole string only
        {{"orvane", "-x", "-script"}, "-script", nullptr},  // last argument has no value
        {{"-script", "orvane", "-script"}, "-script", "orvane"},
        {{"orvane", "-name", "-script", "s.lua"}, "-name", "-script"},
    };
    for (const ValueCase& c : cases) {
        CommandLine line(static_cast<int>(c.arguments.size()), c.arguments.data());
        const char* value = line.getValue(c.flag);
        if (c.expected)
            EXPECT_STREQ(c.expected, value) << c.arguments[1];
        else
            EXPECT_EQ(nullptr, value) << c.arguments[1];
    }
}

// Joining puts single spaces between arguments and adds no quotes, so "my game.lua" can no longer
// be told from two arguments.
TEST(CommandLineTest, HasFlagAndJoin)
{
    const char* withFlag[] = {"orvane", "-script", "my game.lua", "-saveCompiledScripts"};
    CommandLine line(4, withFlag);
    EXPECT_TRUE(line.hasFlag());
    EXPECT_EQ("orvane -script my game.lua -saveCompiledScripts", line.join());

    // The switch must match exactly: neither the lower-case spelling nor the one with a trailing 2
    // counts.
    const char* without[] = {"orvane", "-savecompiledscripts", "-saveCompiledScripts2"};
    EXPECT_FALSE(CommandLine(3, without).hasFlag());
}

} // namespace
