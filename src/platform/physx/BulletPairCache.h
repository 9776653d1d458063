// Bullet's hashed pair cache, with the pairs of each proxy kept at hand.
//
// Bullet finds a proxy's pairs by walking every pair in the scene: once when
// a body leaves the world, once more when its broadphase proxy goes, and once
// each time its pairs are refreshed. With every body resting on one ground
// that made deleting N bodies cost N x N. This cache threads each proxy's
// pairs on a list of its own, kept beside Bullet's pair array (one entry per
// pair, at the pair's index), so those calls touch only the proxy's pairs.
// The lists are threaded in the order pairs come and go, never by address,
// so the pair array, and the solver's order with it, stays reproducible.
// Storage, hashing, look-ups and the filter remain Bullet's.
#pragma once

#include <BulletCollision/BroadphaseCollision/btOverlappingPairCache.h>

#include <cstddef>
#include <unordered_map>
#include <vector>

ATTRIBUTE_ALIGNED16(class) BulletPairCache : public btHashedOverlappingPairCache {
public:
    BT_DECLARE_ALIGNED_ALLOCATOR();

    btBroadphasePair* addOverlappingPair(btBroadphaseProxy* proxy0, btBroadphaseProxy* proxy1) override;
    void* removeOverlappingPair(btBroadphaseProxy* proxy0, btBroadphaseProxy* proxy1,
                                btDispatcher* dispatcher) override;
    void removeOverlappingPairsContainingProxy(btBroadphaseProxy* proxy, btDispatcher* dispatcher) override;
    void cleanProxyFromPairs(btBroadphaseProxy* proxy, btDispatcher* dispatcher) override;

    // The proxies the given one has a pair with, in list order.
    std::vector<btBroadphaseProxy*> partnersOf(const btBroadphaseProxy* proxy);

private:
    // The neighbours of pair i on the lists of its two proxies; side 0 is
    // the pair's m_pProxy0, side 1 its m_pProxy1. -1 ends a list.
    struct Link {
        int next[2] = {-1, -1};
        int prev[2] = {-1, -1};
    };

    int sideOf(int pair, const btBroadphaseProxy* proxy) const;
    void thread(int pair);
    void unthread(int pair);
    void moveLink(int from, int to);
    // The lists are rebuilt from the pair array should it ever have changed
    // without this cache seeing it.
    void ensureIndexed();

    std::vector<Link> links_;
    std::unordered_map<const btBroadphaseProxy*, int> heads_;
};
