/*
 * Exercises the log as a fan-out: a piece streamed into the single Log object goes to the sinks
 * registered at that moment, and text held during start-up is delivered when released. The Log is
 * shared by the tests in a process, so each one must leave no sink of its own registered and must
 * release what it holds. The FileLogSink tests skip the Log, write to a sink directly and compare
 * the file's contents after each step.
 */
#include "base/log/ErrorUtil.h"
#include "base/log/FileLogSink.h"
#include "base/log/Log.h"
#include "support/RecordingLogSink.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

TEST(Log, PiecesReachEverySinkUnjoinedInOrder)
{
    RecordingLogSink a, b;
    Log::getInstance() << "Loading " << "x\n";
    ASSERT_EQ(a.pieces().size(), 2u);
    EXPECT_EQ(a.pieces()[0], "Loading ");
    EXPECT_EQ(a.pieces()[1], "x\n");
    EXPECT_EQ(b.pieces(), a.pieces());
}

TEST(Log, NumbersFormatLikeAStream)
{
    struct Case { float f; const char* text; };
    // The expected texts follow a stream's default six significant digits: 3.14159265 is cut to
    // 3.14159, and 1234567 needs seven digits, so it turns into 1.23457e+06.
    for (Case c : {Case{0.5f, "0.5"}, Case{100.0f, "100"}, Case{3.14159265f, "3.14159"},
                   Case{0.1f, "0.1"}, Case{1e-7f, "1e-07"}, Case{1234567.0f, "1.23457e+06"}}) {
        RecordingLogSink sink;
        Log::getInstance() << c.f;
        ASSERT_EQ(sink.pieces().size(), 1u);
        EXPECT_EQ(sink.pieces()[0], c.text) << c.f;
    }
    RecordingLogSink sink;
    Log::getInstance() << -1 << 4294967295u;
    EXPECT_EQ(sink.pieces()[0], "-1");
    EXPECT_EQ(sink.pieces()[1], "4294967295");
}

TEST(Log, RemoveTakesOnlyTheFirstOccurrence)
{
    RecordingLogSink twice;  // registered once by its constructor
    Log& log = Log::getInstance();
    // Counted after the constructor has registered the sink, so adding it again gives before + 1
    // and one removal must come back to before, leaving the first registration working.
    size_t before = log.getSinkCount();
    log.addSink(&twice);
    log.removeSink(&twice);
    EXPECT_EQ(log.getSinkCount(), before);
    log << "once";
    EXPECT_EQ(twice.pieces().size(), 1u);

    RecordingLogSink never;
    log.removeSink(&never);
    log.removeSink(&never);  // not registered any more: nothing happens
    EXPECT_EQ(log.getSinkCount(), before);
    log.addSink(&never);  // its destructor removes it again
}

TEST(Log, SinkAddedDuringAWriteIsServedInTheSamePass)
{
    struct Adding : ILogSink {
        RecordingLogSink* late = nullptr;
        RecordingLogSink* target;
        void write(const char*) override
        {
            // Setting late in the same expression makes this happen once; later writes find it
            // non-null and do not register the target again.
            if (!late)
                Log::getInstance().addSink(late = target);
        }
    };
    RecordingLogSink target;
    // The constructor has already registered the target, so it is taken out here; otherwise the
    // piece could reach it without the add made inside write.
    Log::getInstance().removeSink(&target);
    Adding adding;
    adding.target = &target;
    Log::getInstance().addSink(&adding);
    Log::getInstance() << "piece";
    // Adding has no destructor that unregisters it, so without this the Log would keep a pointer
    // to a dead local.
    Log::getInstance().removeSink(&adding);
    EXPECT_EQ(target.pieces().size(), 1u);
}

TEST(FileLogSink, FirstPieceOfARunEmptiesTheFile)
{
    TempDir dir;
    dir.writeFile("log.txt", "old run\n");
    FileLogSink sink(dir.file("log.txt"));
    EXPECT_EQ(dir.readFile("log.txt"), "old run\n");  // nothing opened yet
    sink.write("first ");
    EXPECT_EQ(dir.readFile("log.txt"), "first ");
    sink.write("second\n");
    EXPECT_EQ(dir.readFile("log.txt"), "first second\n");

    // A new sink object on the same path plays the next run: emptying happens once per object, on
    // its first piece, not once per file.
    FileLogSink nextRun(dir.file("log.txt"));
    nextRun.write("new\n");
    EXPECT_EQ(dir.readFile("log.txt"), "new\n");
}

TEST(FileLogSink, UnwritablePathDropsThePieceSilently)
{
    TempDir dir;
    FileLogSink sink(dir.file("missing/folder/log.txt"));
    sink.write("lost");
    EXPECT_EQ(dir.readFile("missing/folder/log.txt"), "");
    // Once the folder exists the first piece that lands still empties the file.
    dir.writeFile("missing/folder/log.txt", "stale");
    // The failed write did not use up the first-piece step, so "stale" is replaced rather than
    // appended to.
    sink.write("kept");
    EXPECT_EQ(dir.readFile("missing/folder/log.txt"), "kept");
}

TEST(ErrorUtil, ReportsMessageAndOptionalSourceLine)
{
    RecordingLogSink sink;
    // With no source file the second line is left out, even though a line number is passed.
    ErrorUtil::reportError(nullptr, "bad input", 12);
    EXPECT_EQ(sink.text(), "Error: bad input\n");
    sink.clear();
    ErrorUtil::reportError("RLEUtil.cpp", "bad run", 40);
    EXPECT_EQ(sink.text(), "Error: bad run\nRLEUtil.cpp(40) : Error\n");
}

TEST(Log, StartupTextReachesEverySinkAddedWhileItIsHeld)
{
    Log& log = Log::getInstance();
    log.holdStartupText();
    log << "before any sink\n";
    RecordingLogSink console;
    log << "after the console\n";
    RecordingLogSink file;
    log.releaseStartupText();
    log << "after the release\n";
    // Registered after the release, so it gets neither the held text nor the piece logged before
    // it existed.
    RecordingLogSink late;
    log << "last\n";
    EXPECT_EQ(console.text(), "before any sink\nafter the console\nafter the release\nlast\n");
    EXPECT_EQ(file.text(), console.text());
    EXPECT_EQ(late.text(), "last\n");
}

TEST(Log, HeldStartupTextIsBoundedAndSaysWhatItDropped)
{
    Log& log = Log::getInstance();
    log.holdStartupText();
    // Five blocks of a quarter of the limit make 1.25 times kHeldLimit, so some text has to be
    // dropped.
    const std::string block(Log::kHeldLimit / 4, 'x');
    for (int i = 0; i < 5; ++i)
        log << block;
    log << "tail\n";
    RecordingLogSink sink;
    log.releaseStartupText();
    const std::string text = sink.text();
    // The slack of 100 bytes is room for the line that tells how much was dropped.
    EXPECT_LE(text.size(), Log::kHeldLimit + 100);
    EXPECT_NE(text.find("bytes of start-up text not kept"), std::string::npos);
    EXPECT_EQ(text.compare(0, block.size(), block), 0);
}
