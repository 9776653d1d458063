#include "base/util/Updateable.h"
#include "base/util/UpdateableList.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Ticker : Updateable {
    std::vector<int>* order;
    int tag;
    float last = -1.0f;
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
    UpdateableList::add(&a);
    EXPECT_EQ(UpdateableList::getSize(), before + 2);
    UpdateableList::remove(&a);
    EXPECT_EQ(UpdateableList::getSize(), before);
}
