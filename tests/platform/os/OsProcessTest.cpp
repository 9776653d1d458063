// What the engine reads of a child it started: the processor time it used
// and whether it waits for something or computes.
#include "platform/os/OsProcess.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

// Polls until done() or 10 s of wall time (a hang limit, not a speed).
template <typename Done>
bool within10Seconds(Done done)
{
    const long long end = OsProcess::nowMs() + 10000;
    while (OsProcess::nowMs() < end) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

} // namespace

TEST(OsProcess, AChildThatSleepsOrIsStoppedWaitsAndUsesNoProcessorTime)
{
    const char* const scripts[] = {"exec sleep 60", "kill -STOP $$", "exec cat"};
    for (const char* script : scripts) {
        SCOPED_TRACE(script);
        OsProcess child;
        std::string error;
        ASSERT_TRUE(child.start({"/bin/sh", "-c", script}, &error)) << error;
        EXPECT_TRUE(within10Seconds([&] { return child.isWaiting(); }));
        const long long before = child.cpuTimeMs();
        ASSERT_GE(before, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_LE(child.cpuTimeMs() - before, 20);
        EXPECT_TRUE(child.isWaiting());
    }
}

TEST(OsProcess, AChildThatComputesIsNotWaitingAndItsProcessorTimeGrows)
{
    OsProcess child;
    std::string error;
    ASSERT_TRUE(child.start({"/bin/sh", "-c", "while :; do :; done"}, &error)) << error;
    EXPECT_TRUE(within10Seconds([&] { return child.cpuTimeMs() >= 200; })) << child.cpuTimeMs();
    // Runnable whenever looked at (it may wait for a processor, never for
    // anything else).
    for (int i = 0; i < 20; ++i) {
        EXPECT_FALSE(child.isWaiting());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

TEST(OsProcess, NothingIsReadOfAChildThatIsNotThere)
{
    OsProcess none;
    EXPECT_EQ(-1, none.cpuTimeMs());
    EXPECT_FALSE(none.isWaiting());
    OsProcess ended;
    std::string error;
    ASSERT_TRUE(ended.start({"/bin/true"}, &error)) << error;
    ended.kill();
    EXPECT_EQ(-1, ended.cpuTimeMs());
    EXPECT_FALSE(ended.isWaiting());
}
