/*
 * Feeds repeated messages to a LibraryMessageLog and reads what reaches a RecordingLogSink once
 * the log is flushed, either by its destructor or by an explicit flush call.
 */
#include "base/log/LibraryMessageLog.h"

#include "support/RecordingLogSink.h"

#include <gtest/gtest.h>

#include <string>

TEST(LibraryMessageLog, EachDistinctMessageIsOneLineWithItsCountInFirstSeenOrder)
{
    RecordingLogSink sink;
    {
        LibraryMessageLog messages("libx");
        messages.add("bad chunk\n");
        messages.add("short read");
        messages.add("bad chunk");
        messages.add("bad chunk");
        EXPECT_EQ(sink.text(), "");
    }
    EXPECT_EQ(sink.text(), "libx: bad chunk (3 times)\nlibx: short read\n");
}

TEST(LibraryMessageLog, MessagesPastTheDistinctLimitAreCountedInOneLine)
{
    RecordingLogSink sink;
    LibraryMessageLog messages("libx");
    // Adds five more than the limit: messages 0 to kMaxDistinct - 1 get their own lines, and the
    // last five are only counted together.
    for (size_t i = 0; i < LibraryMessageLog::kMaxDistinct + 5; ++i)
        messages.add(("message " + std::to_string(i)).c_str());
    messages.flush();
    const std::string text = sink.text();
    EXPECT_NE(text.find("libx: message 0\n"), std::string::npos);
    EXPECT_EQ(text.find("message " + std::to_string(LibraryMessageLog::kMaxDistinct) + "\n"), std::string::npos);
    EXPECT_NE(text.find("libx: 5 more messages of other kinds\n"), std::string::npos);
    // A second flush writes nothing, so flushing also forgets what it reported.
    sink.clear();
    messages.flush();
    EXPECT_EQ(sink.text(), "");
}
