/*
 * Checks the message box calls that write text instead of opening a window. Each test captures
 * stderr and records the log, then compares what arrived there with the title and text passed in.
 */
#include "platform/os/OsMessageBox.h"
#include "support/RecordingLogSink.h"

#include <gtest/gtest.h>

#include <string>

// The line is the title, ": " and the text, with a newline added only when the text lacks one.
// Comparing whole strings also catches a message written twice.
TEST(OsMessageBox, ShowWritesToStderrAndLogOnce)
{
    struct Case {
        const char* text;
        const char* line;
    };
    const Case cases[] = {
        {"Error: Engine initialization failed\n", "Orvane: Error: Engine initialization failed\n"},
        {"No newline", "Orvane: No newline\n"},
    };
    for (const Case& c : cases) {
        RecordingLogSink sink;
        testing::internal::CaptureStderr();
        OsMessageBox::show("Orvane", c.text);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, c.line);
        EXPECT_EQ(sink.text(), c.line);
    }
}

TEST(OsMessageBox, NullTextsDoNotCrash)
{
    RecordingLogSink sink;
    testing::internal::CaptureStderr();
    OsMessageBox::show(nullptr, nullptr);
    // Both null texts are treated as empty, which leaves just the separator and the newline.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), ": \n");
}

TEST(OsMessageBox, QuestionReturnsDefaultWithoutWaiting)
{
    for (bool answer : {true, false}) {
        RecordingLogSink sink;
        testing::internal::CaptureStderr();
        EXPECT_EQ(OsMessageBox::askYesNo("Replace profile game.xml", "Replace?", answer), answer);
        // Ends the capture and drops its text; the next round could not start a new capture while
        // this one is open.
        testing::internal::GetCapturedStderr();
        EXPECT_TRUE(sink.contains(answer ? "answered Yes" : "answered No"));
        EXPECT_TRUE(sink.contains("Replace profile game.xml: Replace?\n"));
    }
}
