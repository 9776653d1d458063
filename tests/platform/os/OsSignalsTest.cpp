// The quit signals' handler, with real signals sent to this process: it
// records the first one, calls the interrupt function, and leaves the next
// one of the same kind to the system's default action.
#include "platform/os/OsSignals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <signal.h>

namespace {

std::atomic<int> interrupts{0};

void countInterrupt()
{
    interrupts.fetch_add(1);
}

class OsSignalsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int number : {SIGINT, SIGTERM})
            sigaction(number, nullptr, &saved_[number == SIGINT ? 0 : 1]);
        OsSignals::clearQuitRequest();
        interrupts = 0;
    }
    void TearDown() override
    {
        OsSignals::setInterruptFunction(nullptr);
        OsSignals::clearQuitRequest();
        sigaction(SIGINT, &saved_[0], nullptr);
        sigaction(SIGTERM, &saved_[1], nullptr);
    }
    static bool hasDefaultAction(int number)
    {
        struct sigaction now = {};
        sigaction(number, nullptr, &now);
        return now.sa_handler == SIG_DFL;
    }
    struct sigaction saved_[2] = {};
};

TEST_F(OsSignalsTest, TheFirstSignalIsRecordedAndTheNextOfItsKindGetsTheDefaultAction)
{
    struct Case {
        int first;
        int second;  // the other signal, still handled
    };
    for (const Case c : {Case{SIGINT, SIGTERM}, Case{SIGTERM, SIGINT}}) {
        ASSERT_TRUE(OsSignals::installQuitHandlers());
        OsSignals::clearQuitRequest();
        interrupts = 0;
        OsSignals::setInterruptFunction(&countInterrupt);
        EXPECT_FALSE(OsSignals::isQuitRequested());
        EXPECT_FALSE(hasDefaultAction(c.first));

        ASSERT_EQ(0, raise(c.first));
        EXPECT_EQ(c.first, OsSignals::getQuitSignal());
        EXPECT_EQ(1, interrupts.load());
        EXPECT_TRUE(hasDefaultAction(c.first));
        EXPECT_FALSE(hasDefaultAction(c.second));

        // The other kind breaks in again but the first signal stays the one
        // the game ends for.
        ASSERT_EQ(0, raise(c.second));
        EXPECT_EQ(c.first, OsSignals::getQuitSignal());
        EXPECT_EQ(2, interrupts.load());
        EXPECT_STREQ(c.first == SIGINT ? "SIGINT" : "SIGTERM", OsSignals::getSignalName(OsSignals::getQuitSignal()));
    }
}

} // namespace
