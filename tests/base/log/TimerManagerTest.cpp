/*
 * Tests the TimerManager in simulated time: addTimer schedules a listener a delay in milliseconds
 * after now, and update moves now forward and calls the listeners that have come due. The
 * listeners here append a tag to a shared list, so both the order and the number of calls can be
 * compared. A timer fires once, and a listener that wants another call adds itself again from
 * inside its callback, which is why several tests change the schedule while update is running.
 */
#include "base/log/TimerManager.h"
#include "base/util/ActionListener.h"
#include "base/util/Entity.h"
#include "support/RecordingLogSink.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <string>
#include <vector>
#include <ostream>

namespace {

// Listener that records its calls and can change the schedule from inside one. It owns none of its
// pointers, and manager must be set before rearm or removeOnCall is used, because onAction
// dereferences it unchecked.
struct Recorder : ActionListener {
    std::vector<std::string>* log;
    std::string tag;
    TimerManager* manager = nullptr;
    float rearmDelay = 0.0f;
    bool rearm = false;
    ActionListener* removeOnCall = nullptr;

    Recorder(std::vector<std::string>* l, std::string t) : log(l), tag(std::move(t)) {}
    void onAction(Entity* sender, int eventId, void* a, void* b) override
    {
        EXPECT_EQ(sender, nullptr);
        EXPECT_EQ(eventId, TimerManager::getTimerEventId());
        EXPECT_EQ(a, nullptr);
        EXPECT_EQ(b, nullptr);
        log->push_back(tag);
        if (removeOnCall)
            manager->removeTimer(removeOnCall);
        if (rearm)
            manager->addTimer(this, rearmDelay);
    }
};

using Calls = std::vector<std::string>;

}  // namespace

TEST(TimerManager, EqualDueTimesFireInOrderAdded)
{
    TimerManager manager;
    Calls calls;
    Recorder a(&calls, "A"), b(&calls, "B"), c(&calls, "C");
    manager.addTimer(&a, 100);
    manager.addTimer(&b, 50);
    manager.addTimer(&c, 100);
    manager.update(100);
    // B is due at 50 and goes first although it was added second; A and C are both due at 100 and
    // keep the order in which they were added.
    EXPECT_EQ(calls, (Calls{"B", "A", "C"}));
    EXPECT_EQ(manager.getScheduleSize(), 0u);
}

TEST(TimerManager, FiresOnlyWhatIsDue)
{
    TimerManager manager;
    Calls calls;
    Recorder a(&calls, "A"), b(&calls, "B"), c(&calls, "C");
    manager.addTimer(&a, 100);
    manager.addTimer(&b, 50);
    manager.addTimer(&c, 100);
    manager.update(60);
    EXPECT_EQ(calls, (Calls{"B"}));
    // Now reaches 60 + 40 = 100, exactly the due time of A and C, so a timer fires when now equals
    // its due time, not only once it has passed.
    manager.update(40);
    EXPECT_EQ(calls, (Calls{"B", "A", "C"}));
    EXPECT_DOUBLE_EQ(manager.getNow(), 100.0);
}

TEST(TimerManager, RearmWithZeroDelayFiresOncePerUpdate)
{
    TimerManager manager;
    Calls calls;
    Recorder a(&calls, "A");
    a.manager = &manager;
    a.rearm = true;
    manager.addTimer(&a, 0);
    // The callback adds a timer that is due at once. It has to wait for the next update, or this
    // call would keep firing it without end.
    manager.update(16);
    EXPECT_EQ(calls.size(), 1u);
    manager.update(16);
    EXPECT_EQ(calls.size(), 2u);
    EXPECT_EQ(manager.getScheduleSize(), 1u);
}

TEST(TimerManager, NegativeDelayWaitsForNextUpdate)
{
    TimerManager manager;
    Calls calls;
    Recorder a(&calls, "A");
    manager.update(10);
    // The due time would lie before now, yet addTimer does not call the listener itself; even an
    // update of 0 ms is enough to fire it.
    manager.addTimer(&a, -50);
    EXPECT_TRUE(calls.empty());
    manager.update(0);
    EXPECT_EQ(calls, (Calls{"A"}));
}

TEST(TimerManager, RemoveTakesFirstEntryOnly)
{
    TimerManager manager;
    Calls calls;
    Recorder a(&calls, "A"), b(&calls, "B");
    manager.addTimer(&a, 10);
    manager.addTimer(&b, 20);
    manager.addTimer(&a, 30);
    // Takes away the entry due at 10 and leaves the one due at 30, so A is still called once.
    manager.removeTimer(&a);
    manager.removeTimer(&b);
    manager.removeTimer(&b);  // absent: nothing
    manager.update(100);
    EXPECT_EQ(calls, (Calls{"A"}));
}

TEST(TimerManager, ListenerRemovedDuringUpdateIsNotCalledAfterwards)
{
    TimerManager manager;
    Calls calls;
    Recorder killer(&calls, "killer");
    // Allocated on the heap so that the test can delete it right after the update, as a real owner
    // might.
    auto* victim = new Recorder(&calls, "victim");
    killer.manager = &manager;
    killer.removeOnCall = victim;
    manager.addTimer(&killer, 10);
    // Same due time but added second, so the killer runs first and removes the victim while both
    // are due in the running update.
    manager.addTimer(victim, 10);
    manager.update(10);
    // The victim was due in the same update; after its removal the caller
    // may delete it, so it must not be called.
    delete victim;
    EXPECT_EQ(calls, (Calls{"killer"}));
}

TEST(TimerManager, TimerEventDiffersFromDeletedEvent)
{
    EXPECT_NE(TimerManager::getTimerEventId(), Entity::getDeletedEventId());
    EXPECT_EQ(&TimerManager::getInstance(), &TimerManager::getInstance());
}

namespace {

// A delay of any float: finite ones are scheduled (however far off), the
// others refused with a line; neither holds back a 50 ms timer that re-arms
// itself nor one added later.
struct DelayCase {
    const char* what;
    float delay;
    int firesAtUpdate;  // 1-based; 0 never within the ten updates
    bool refused;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// DelayCase. Failures then show the label instead of the raw bytes.
void PrintTo(const DelayCase& c, std::ostream* os) { *os << c.what; }

class TimerManagerDelayTest : public ::testing::TestWithParam<DelayCase> {};

TEST_P(TimerManagerDelayTest, OtherTimersKeepFiring)
{
    const DelayCase& c = GetParam();
    RecordingLogSink log;
    TimerManager manager;
    Calls calls;
    Recorder tick(&calls, "tick"), odd(&calls, "odd"), later(&calls, "later");
    tick.manager = &manager;
    tick.rearm = true;
    tick.rearmDelay = 50.0f;
    EXPECT_TRUE(manager.addTimer(&tick, 50.0f));
    // Added between the two ordinary timers, so an entry that upset the ordering of the schedule
    // would show in tick or later.
    EXPECT_EQ(manager.addTimer(&odd, c.delay), !c.refused) << c.what;
    EXPECT_TRUE(manager.addTimer(&later, 30.0f));
    int ticks = 0, oddAt = 0, laterAt = 0;
    for (int update = 1; update <= 10; ++update) {
        // Emptied before each update, so that a tag found afterwards belongs to this update's
        // number.
        calls.clear();
        manager.update(50.0f);
        for (const std::string& call : calls) {
            ticks += call == "tick";
            if (call == "odd")
                oddAt = update;
            if (call == "later")
                laterAt = update;
        }
    }
    // Ten updates of 50 ms match the tick's 50 ms delay, so it must fire in each one; later, due
    // at 30, belongs to the first.
    EXPECT_EQ(ticks, 10) << c.what;
    EXPECT_EQ(laterAt, 1) << c.what;
    EXPECT_EQ(oddAt, c.firesAtUpdate) << c.what;
    EXPECT_DOUBLE_EQ(manager.getNow(), 500.0);
    // The re-armed tick, and the odd one while it waits.
    EXPECT_EQ(manager.getScheduleSize(), c.refused || c.firesAtUpdate != 0 ? 1u : 2u) << c.what;
    if (c.refused) {
        // Built with a stream so that the spelling of NaN and infinity comes from the library and
        // is not fixed here.
        std::ostringstream line;
        line << "Error: timer delay " << c.delay << " ms is not a finite number, not scheduled\n";
        EXPECT_TRUE(log.contains(line.str())) << log.text();
    } else {
        EXPECT_EQ(log.text(), "") << c.what;
    }
}

// Delays at the edges of float. The 120 ms timer is passed between 100 and 150, hence update 3;
// negative and tiny delays fire in update 1. As a float, 2147483647 rounds up to 2147483648, one
// more than a 32-bit int can hold.
INSTANTIATE_TEST_SUITE_P(
    Extremes, TimerManagerDelayTest,
    ::testing::Values(DelayCase{"3e38", 3e38f, 0, false}, DelayCase{"-3e38", -3e38f, 1, false},
                      DelayCase{"1e-45", 1e-45f, 1, false}, DelayCase{"1e-30", 1e-30f, 1, false},
                      DelayCase{"2^31 - 1", 2147483647.0f, 0, false}, DelayCase{"1e30", 1e30f, 0, false},
                      DelayCase{"120", 120.0f, 3, false},
                      DelayCase{"NaN", std::numeric_limits<float>::quiet_NaN(), 0, true},
                      DelayCase{"-NaN", -std::numeric_limits<float>::quiet_NaN(), 0, true},
                      DelayCase{"infinity", std::numeric_limits<float>::infinity(), 0, true},
                      DelayCase{"-infinity", -std::numeric_limits<float>::infinity(), 0, true}));

TEST(TimerManager, AnElapsedTimeThatIsNoNumberLeavesNowAsItWas)
{
    RecordingLogSink log;
    TimerManager manager;
    Calls calls;
    Recorder a(&calls, "A");
    manager.addTimer(&a, 10);
    manager.update(5);
    // Adding either value to now would spoil it for good, as no later finite step brings it back.
    // Both are refused, so now stays at 5 and the next 5 ms reach A's due time of 10.
    manager.update(std::numeric_limits<float>::quiet_NaN());
    manager.update(std::numeric_limits<float>::infinity());
    EXPECT_DOUBLE_EQ(manager.getNow(), 5.0);
    EXPECT_TRUE(calls.empty());
    manager.update(5);
    EXPECT_EQ(calls, (Calls{"A"}));
    EXPECT_TRUE(log.contains("Error: timer update of inf ms is not a finite number, time kept\n")) << log.text();
}

}  // namespace
