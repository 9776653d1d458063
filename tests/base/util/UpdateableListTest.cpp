/*
 * Checks the list of objects that updateAll ticks: the order of the ticks, and what happens when
 * members join or leave during a walk. The test members add themselves in their constructor,
 * remove themselves in their destructor and write their tag into a shared vector when ticked, so
 * that vector shows who was ticked and when. The list is reached through static calls and outlives
 * each test, so sizes are compared with one taken beforehand, not with zero.
 */
#include "base/util/Updateable.h"
#include "base/util/UpdateableList.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Ticker : Updateable {
    // Not owned. The tests declare the vector before the members, so it is destroyed after them.
    std::vector<int>* order;
    int tag;
    float last = -1.0f;
    // Added to the list at the next tick and then cleared, so that later ticks do not add it
    // again.
    Ticker* spawnOnUpdate = nullptr;
    Ticker(std::vector<int>* o, int t) : order(o), tag(t) { UpdateableList::add(this); }
    ~Ticker() { UpdateableList::remove(this); }
    void update(float ms) override
    {
        last = ms;
        order->push_back(tag);
        if (spawnOnUpdate) {
            UpdateableList::add(spawnOnUpdate);
            spawnOnUpdate = nullptr;
        }
    }
};

}  // namespace

TEST(UpdateableList, TicksInOrderAndRemovesOnDestruction)
{
    size_t before = UpdateableList::getSize();
    std::vector<int> order;
    {
        // The inner block ends the members' lives before the size is compared, so their
        // destructors have run by then.
        Ticker a(&order, 1), b(&order, 2), c(&order, 3);
        UpdateableList::updateAll(16.5f);
        EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
        EXPECT_FLOAT_EQ(b.last, 16.5f);
    }
    EXPECT_EQ(UpdateableList::getSize(), before);
}

TEST(UpdateableList, MemberAddedDuringWalkIsTickedInSameWalk)
{
    std::vector<int> order;
    Ticker a(&order, 1);
    Ticker late(&order, 9);
    // The constructor has already added it. Without this call it would be in the list twice after
    // the spawn, and the order would be 1, 9, 9.
    UpdateableList::remove(&late);
    a.spawnOnUpdate = &late;
    UpdateableList::updateAll(1.0f);
    EXPECT_EQ(order, (std::vector<int>{1, 9}));
}

TEST(UpdateableList, RemoveTakesEveryOccurrence)
{
    std::vector<int> order;
    size_t before = UpdateableList::getSize();
    Ticker a(&order, 1);
    // add does not look for duplicates, so the same object now counts twice.
    UpdateableList::add(&a);
    EXPECT_EQ(UpdateableList::getSize(), before + 2);
    // One call has to clear both entries, because a destructor calls remove only once and a
    // leftover entry would point to a dead object. The destructor of a then removes it again,
    // which must do no harm when it is absent.
    UpdateableList::remove(&a);
    EXPECT_EQ(UpdateableList::getSize(), before);
}

namespace {

// Removes itself (or another member) from the list when ticked.
struct Leaver : Updateable {
    std::vector<int>* order;
    int tag;
    // May be the object itself. It is cleared after use, so the second walk in the test removes
    // nobody.
    Updateable* removeOnUpdate = nullptr;
    Leaver(std::vector<int>* o, int t) : order(o), tag(t) { UpdateableList::add(this); }
    ~Leaver() { UpdateableList::remove(this); }
    void update(float) override
    {
        order->push_back(tag);
        if (removeOnUpdate) {
            UpdateableList::remove(removeOnUpdate);
            removeOnUpdate = nullptr;
        }
    }
};

}  // namespace

TEST(UpdateableList, EveryMemberIsTickedOnceWhenOneRemovesItselfOrALaterOne)
{
    struct Case {
        int remover;  // index of the member that removes
        int removed;  // index of the member it removes
        std::vector<int> expected;
    };
    const Case cases[] = {
        {0, 0, {0, 1, 2, 3}},  // itself, first: the next one is still ticked
        {1, 1, {0, 1, 2, 3}},
        {3, 3, {0, 1, 2, 3}},  // itself, last
        {1, 2, {0, 1, 3}},     // a later one: not ticked in this walk
        {2, 0, {0, 1, 2, 3}},  // an earlier one: nobody ticked twice
    };
    // Removing a member at or before the current place moves the later ones down by one. When 2
    // removes 0, the list becomes 1, 2, 3, and a walk that simply stepped on to index 3 would miss
    // the last member.
    for (const Case& c : cases) {
        const size_t before = UpdateableList::getSize();
        std::vector<int> order;
        {
            // Each tag equals the index in members, so the expected lists can be read as indices
            // too.
            Leaver a(&order, 0), b(&order, 1), d(&order, 2), e(&order, 3);
            Leaver* members[] = {&a, &b, &d, &e};
            members[c.remover]->removeOnUpdate = members[c.removed];
            UpdateableList::updateAll(1.0f);
            EXPECT_EQ(order, c.expected) << c.remover << " removes " << c.removed;
            EXPECT_EQ(UpdateableList::getSize(), before + 3);

            // The next walk ticks the three that are left, once each.
            order.clear();
            UpdateableList::updateAll(1.0f);
            std::vector<int> left = {0, 1, 2, 3};
            // Works by position because the value at each index is the index itself.
            left.erase(left.begin() + c.removed);
            EXPECT_EQ(order, left) << c.remover << " removes " << c.removed;
        }
        EXPECT_EQ(UpdateableList::getSize(), before);
    }
}
