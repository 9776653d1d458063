// The SDK's messages as log lines.
#include "physics/PhysicsErrorStream.h"

#include "support/RecordingLogSink.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

// Hands the error stream error codes, a failed assert and plain text, and compares the whole
// captured log with the expected text. Each table row holds a code, the two switches passed to the
// stream's constructor and the exact output. The recording sink is made before the call under
// test, so that it catches the line.
struct ErrorCase {
    int code;
    bool info;
    bool warnings;
    const char* expected;  // "" for nothing logged
};

void PrintTo(const ErrorCase& c, std::ostream* os)
{
    *os << "code " << c.code << (c.info ? "" : " without info") << (c.warnings ? "" : " without warnings");
}

class PhysicsErrorStreamCodeTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(PhysicsErrorStreamCodeTest, LogsLabelMessageAndPlace)
{
    const ErrorCase& c = GetParam();
    PhysicsErrorStream stream(c.info, c.warnings);
    RecordingLogSink log;
    stream.reportError(static_cast<NxErrorCode>(c.code), "bad thing", "scene.cpp", 42);
    EXPECT_EQ(log.text(), c.expected);
}

// Codes 205 and 206 appear twice because each has its own switch; with that switch off the log
// must stay empty, not merely lose its label.
const ErrorCase ERROR_CASES[] = {
    {1, true, true, "Invalid parameter: bad thing\n(scene.cpp:42\n"},
    {2, true, true, "Invalid operation: bad thing\n(scene.cpp:42\n"},
    {3, true, true, "Out of memory: bad thing\n(scene.cpp:42\n"},
    {4, true, true, "Unknown error: bad thing\n(scene.cpp:42\n"},
    {205, true, true, "Info: bad thing\n(scene.cpp:42\n"},
    {205, false, true, ""},
    {206, true, true, "Warning: bad thing\n(scene.cpp:42\n"},
    {206, true, false, ""},
};

INSTANTIATE_TEST_SUITE_P(Codes, PhysicsErrorStreamCodeTest, ::testing::ValuesIn(ERROR_CASES),
                         [](const ::testing::TestParamInfo<ErrorCase>& info) {
                             // Test names must be unique within the suite, so the switches are
                             // spelled out: code 205 without info becomes code205NoInfo, beside
                             // plain code205.
                             const ErrorCase& c = info.param;
                             return "code" + std::to_string(c.code) + (c.info ? "" : "NoInfo") +
                                    (c.warnings ? "" : "NoWarnings");
                         });

TEST(PhysicsErrorStreamTest, AssertViolationGoesOn)
{
    PhysicsErrorStream stream(true, true);
    RecordingLogSink log;
    // NX_AR_CONTINUE tells the SDK to carry on after the failed assert instead of halting.
    EXPECT_EQ(stream.reportAssertViolation("x > 0", "body.cpp", 7), NX_AR_CONTINUE);
    EXPECT_EQ(log.text(), "Physics assert violation: x > 0(body.cpp:7\n");
}

TEST(PhysicsErrorStreamTest, PrintAddsNewline)
{
    PhysicsErrorStream stream(true, true);
    RecordingLogSink log;
    stream.print("hello");
    EXPECT_EQ(log.text(), "hello\n");
}

}  // namespace
