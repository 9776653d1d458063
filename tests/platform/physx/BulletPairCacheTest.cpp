// The pair cache that keeps each proxy's pairs on a list of its own: through
// any sequence of pairs coming and going, each proxy's list names exactly
// the pairs Bullet's array holds for it, and taking a proxy's pairs out or
// cleaning them touches those and no others.
#include "platform/physx/BulletPairCache.h"

#include <BulletCollision/BroadphaseCollision/btCollisionAlgorithm.h>
#include <BulletCollision/BroadphaseCollision/btDispatcher.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <new>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace {

class BulletPairCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int i = 0; i < 12; ++i) {
            proxies_.emplace_back(new btBroadphaseProxy(btVector3(0, 0, 0), btVector3(1, 1, 1), nullptr, 1, 1));
            proxies_.back()->m_uniqueId = i + 1;
        }
    }

    btBroadphaseProxy* proxy(int i) { return proxies_[size_t(i)].get(); }

    // The partners the pair array itself holds for p, by brute force.
    std::multiset<btBroadphaseProxy*> partnersInArray(btBroadphaseProxy* p)
    {
        std::multiset<btBroadphaseProxy*> partners;
        for (int i = 0; i < cache_.getNumOverlappingPairs(); ++i) {
            const btBroadphasePair& pair = cache_.getOverlappingPairArray()[i];
            if (pair.m_pProxy0 == p) {
                partners.insert(pair.m_pProxy1);
            } else if (pair.m_pProxy1 == p) {
                partners.insert(pair.m_pProxy0);
            }
        }
        return partners;
    }

    void expectListsMatchTheArray()
    {
        for (int i = 0; i < int(proxies_.size()); ++i) {
            const std::vector<btBroadphaseProxy*> listed = cache_.partnersOf(proxy(i));
            EXPECT_EQ(partnersInArray(proxy(i)), std::multiset<btBroadphaseProxy*>(listed.begin(), listed.end()))
                << "proxy " << i;
        }
    }

    BulletPairCache cache_;
    std::vector<std::unique_ptr<btBroadphaseProxy>> proxies_;
};

TEST_F(BulletPairCacheTest, ListsFollowEveryAddAndRemoveInAnyOrder)
{
    std::mt19937 random(7);
    std::uniform_int_distribution<int> pick(0, 11);
    for (int step = 0; step < 3000; ++step) {
        const int a = pick(random);
        int b = pick(random);
        if (a == b) {
            b = (b + 1) % 12;
        }
        switch (random() % 4) {
        case 0:
        case 1:
            cache_.addOverlappingPair(proxy(a), proxy(b));  // a pair already there stays one pair
            break;
        case 2:
            cache_.removeOverlappingPair(proxy(a), proxy(b), nullptr);  // a missing pair is no error
            break;
        default:
            cache_.removeOverlappingPairsContainingProxy(proxy(a), nullptr);
            EXPECT_TRUE(partnersInArray(proxy(a)).empty());
            break;
        }
        if (step % 50 == 0) {
            expectListsMatchTheArray();
        }
    }
    expectListsMatchTheArray();
}

TEST_F(BulletPairCacheTest, RemovingAProxysPairsLeavesEveryOtherPair)
{
    // A hub (think: the ground) paired with everything, and a ring of pairs
    // among the others.
    for (int i = 1; i < 12; ++i) {
        cache_.addOverlappingPair(proxy(0), proxy(i));
        cache_.addOverlappingPair(proxy(i), proxy(1 + i % 11));
    }
    const int before = cache_.getNumOverlappingPairs();
    ASSERT_EQ(22, before);

    cache_.removeOverlappingPairsContainingProxy(proxy(5), nullptr);

    EXPECT_EQ(before - 3, cache_.getNumOverlappingPairs());  // the hub's pair and its two ring pairs
    EXPECT_EQ(nullptr, cache_.findPair(proxy(0), proxy(5)));
    EXPECT_EQ(nullptr, cache_.findPair(proxy(4), proxy(5)));
    EXPECT_NE(nullptr, cache_.findPair(proxy(0), proxy(4)));
    EXPECT_NE(nullptr, cache_.findPair(proxy(3), proxy(4)));
    expectListsMatchTheArray();

    cache_.removeOverlappingPairsContainingProxy(proxy(0), nullptr);
    EXPECT_EQ(9, cache_.getNumOverlappingPairs());
    expectListsMatchTheArray();
}

// Counts the pairs whose algorithm a dispatcher is asked to free, as
// cleaning a proxy's pairs does.
struct CountingDispatcher : public btDispatcher {
    std::vector<btCollisionAlgorithm*> freed;
    btCollisionAlgorithm* findAlgorithm(const btCollisionObjectWrapper*, const btCollisionObjectWrapper*,
                                        btPersistentManifold*, ebtDispatcherQueryType) override
    {
        return nullptr;
    }
    btPersistentManifold* getNewManifold(const btCollisionObject*, const btCollisionObject*) override
    {
        return nullptr;
    }
    void releaseManifold(btPersistentManifold*) override {}
    void clearManifold(btPersistentManifold*) override {}
    bool needsCollision(const btCollisionObject*, const btCollisionObject*) override { return true; }
    bool needsResponse(const btCollisionObject*, const btCollisionObject*) override { return true; }
    void dispatchAllCollisionPairs(btOverlappingPairCache*, const btDispatcherInfo&, btDispatcher*) override {}
    int getNumManifolds() const override { return 0; }
    btPersistentManifold* getManifoldByIndexInternal(int) override { return nullptr; }
    btPersistentManifold** getInternalManifoldPointer() override { return nullptr; }
    btPoolAllocator* getInternalManifoldPool() override { return nullptr; }
    const btPoolAllocator* getInternalManifoldPool() const override { return nullptr; }
    void* allocateCollisionAlgorithm(int) override { return nullptr; }
    void freeCollisionAlgorithm(void* algorithm) override
    {
        freed.push_back(static_cast<btCollisionAlgorithm*>(algorithm));
    }
};

// Stand-in algorithms: Bullet destroys a cleaned pair's algorithm in place
// and hands its storage to the dispatcher, so they live in plain storage.
struct MarkerAlgorithm : public btCollisionAlgorithm {
    void processCollision(const btCollisionObjectWrapper*, const btCollisionObjectWrapper*, const btDispatcherInfo&,
                          btManifoldResult*) override
    {
    }
    btScalar calculateTimeOfImpact(btCollisionObject*, btCollisionObject*, const btDispatcherInfo&,
                                   btManifoldResult*) override
    {
        return 1;
    }
    void getAllContactManifolds(btManifoldArray&) override {}
};

TEST_F(BulletPairCacheTest, CleaningAProxysPairsDropsOnlyTheirAlgorithms)
{
    alignas(MarkerAlgorithm) unsigned char storage[4][sizeof(MarkerAlgorithm)];
    btCollisionAlgorithm* markers[4];
    const std::pair<int, int> pairs[] = {{0, 1}, {0, 2}, {1, 2}, {2, 3}};
    for (int i = 0; i < 4; ++i) {
        markers[i] = new (storage[i]) MarkerAlgorithm();
        cache_.addOverlappingPair(proxy(pairs[i].first), proxy(pairs[i].second))->m_algorithm = markers[i];
    }
    CountingDispatcher dispatcher;

    cache_.cleanProxyFromPairs(proxy(2), &dispatcher);

    EXPECT_EQ(3u, dispatcher.freed.size());
    EXPECT_EQ((std::set<btCollisionAlgorithm*>{markers[1], markers[2], markers[3]}),
              std::set<btCollisionAlgorithm*>(dispatcher.freed.begin(), dispatcher.freed.end()));
    EXPECT_EQ(markers[0], cache_.findPair(proxy(0), proxy(1))->m_algorithm);
    EXPECT_EQ(nullptr, cache_.findPair(proxy(2), proxy(3))->m_algorithm);
    EXPECT_EQ(4, cache_.getNumOverlappingPairs());  // cleaned, not removed
    cache_.findPair(proxy(0), proxy(1))->m_algorithm = nullptr;
    markers[0]->~btCollisionAlgorithm();
}

}  // namespace
