#include "base/log/TimerManager.h"
#include "base/util/ActionListener.h"
#include "base/util/Entity.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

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
    auto* victim = new Recorder(&calls, "victim");
    killer.manager = &manager;
    killer.removeOnCall = victim;
    manager.addTimer(&killer, 10);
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
