#include "platform/physx/BulletPairCache.h"

btBroadphasePair* BulletPairCache::addOverlappingPair(btBroadphaseProxy* proxy0, btBroadphaseProxy* proxy1)
{
    ensureIndexed();
    // The broadphase reports every overlap of a moving proxy again each
    // step. A pair already held is handed back without asking the filter:
    // Bullet's own answer for it would change nothing (a refusal leaves the
    // pair in place), and every change of a filter setting refreshes the
    // pairs it touches anyway.
    if (btBroadphasePair* held = findPair(proxy0, proxy1)) {
        return held;
    }
    // Bullet hands back the pair already there, or none when the filter
    // refuses it; a new pair is appended to the array.
    const int before = getNumOverlappingPairs();
    btBroadphasePair* pair = btHashedOverlappingPairCache::addOverlappingPair(proxy0, proxy1);
    if (getNumOverlappingPairs() == before + 1) {
        links_.emplace_back();
        thread(before);
    }
    return pair;
}

void* BulletPairCache::removeOverlappingPair(btBroadphaseProxy* proxy0, btBroadphaseProxy* proxy1,
                                             btDispatcher* dispatcher)
{
    ensureIndexed();
    btBroadphasePair* pair = findPair(proxy0, proxy1);
    if (pair == nullptr) {
        return btHashedOverlappingPairCache::removeOverlappingPair(proxy0, proxy1, dispatcher);
    }
    // Bullet moves the last pair into the removed one's place.
    const int removed = int(pair - getOverlappingPairArrayPtr());
    const int last = getNumOverlappingPairs() - 1;
    unthread(removed);
    void* userInfo = btHashedOverlappingPairCache::removeOverlappingPair(proxy0, proxy1, dispatcher);
    if (removed != last) {
        moveLink(last, removed);
    }
    links_.pop_back();
    return userInfo;
}

void BulletPairCache::removeOverlappingPairsContainingProxy(btBroadphaseProxy* proxy, btDispatcher* dispatcher)
{
    for (btBroadphaseProxy* partner : partnersOf(proxy)) {
        removeOverlappingPair(proxy, partner, dispatcher);
    }
}

void BulletPairCache::cleanProxyFromPairs(btBroadphaseProxy* proxy, btDispatcher* dispatcher)
{
    ensureIndexed();
    auto head = heads_.find(proxy);
    // A list holds each pair once, so no walk is longer than the array.
    int steps = getNumOverlappingPairs();
    for (int i = head != heads_.end() ? head->second : -1; i >= 0 && steps-- > 0;) {
        btBroadphasePair& pair = getOverlappingPairArray()[i];
        const int next = links_[size_t(i)].next[sideOf(i, proxy)];
        cleanOverlappingPair(pair, dispatcher);
        i = next;
    }
}

std::vector<btBroadphaseProxy*> BulletPairCache::partnersOf(const btBroadphaseProxy* proxy)
{
    ensureIndexed();
    std::vector<btBroadphaseProxy*> partners;
    auto head = heads_.find(proxy);
    int steps = getNumOverlappingPairs();
    for (int i = head != heads_.end() ? head->second : -1; i >= 0 && steps-- > 0;) {
        const btBroadphasePair& pair = getOverlappingPairArray()[i];
        const int side = sideOf(i, proxy);
        partners.push_back(side == 0 ? pair.m_pProxy1 : pair.m_pProxy0);
        i = links_[size_t(i)].next[side];
    }
    return partners;
}

int BulletPairCache::sideOf(int pair, const btBroadphaseProxy* proxy) const
{
    return getOverlappingPairArray()[pair].m_pProxy0 == proxy ? 0 : 1;
}

void BulletPairCache::thread(int pair)
{
    const btBroadphasePair& entry = getOverlappingPairArray()[pair];
    const btBroadphaseProxy* proxies[2] = {entry.m_pProxy0, entry.m_pProxy1};
    for (int side = 0; side < 2; ++side) {
        // try_emplace makes a map node only for a proxy without a list yet;
        // emplace would make one for every pair the broadphase adds and
        // drop it again when the proxy has a list.
        auto [head, isNew] = heads_.try_emplace(proxies[side], pair);
        Link& link = links_[size_t(pair)];
        link.prev[side] = -1;
        link.next[side] = -1;
        if (!isNew) {
            const int first = head->second;
            link.next[side] = first;
            links_[size_t(first)].prev[sideOf(first, proxies[side])] = pair;
            head->second = pair;
        }
    }
}

void BulletPairCache::unthread(int pair)
{
    const btBroadphasePair& entry = getOverlappingPairArray()[pair];
    const btBroadphaseProxy* proxies[2] = {entry.m_pProxy0, entry.m_pProxy1};
    const Link link = links_[size_t(pair)];
    for (int side = 0; side < 2; ++side) {
        const int prev = link.prev[side];
        const int next = link.next[side];
        if (prev >= 0) {
            links_[size_t(prev)].next[sideOf(prev, proxies[side])] = next;
        } else if (next >= 0) {
            heads_[proxies[side]] = next;
        } else {
            heads_.erase(proxies[side]);
        }
        if (next >= 0) {
            links_[size_t(next)].prev[sideOf(next, proxies[side])] = prev;
        }
    }
}

void BulletPairCache::moveLink(int from, int to)
{
    // The pair itself already stands at `to`; its neighbours and heads still
    // name `from`.
    const btBroadphasePair& entry = getOverlappingPairArray()[to];
    const btBroadphaseProxy* proxies[2] = {entry.m_pProxy0, entry.m_pProxy1};
    const Link link = links_[size_t(from)];
    links_[size_t(to)] = link;
    for (int side = 0; side < 2; ++side) {
        const int prev = link.prev[side];
        const int next = link.next[side];
        if (prev >= 0) {
            links_[size_t(prev)].next[sideOf(prev, proxies[side])] = to;
        } else {
            heads_[proxies[side]] = to;
        }
        if (next >= 0) {
            links_[size_t(next)].prev[sideOf(next, proxies[side])] = to;
        }
    }
}

void BulletPairCache::ensureIndexed()
{
    const int count = getNumOverlappingPairs();
    if (links_.size() == size_t(count)) {
        return;
    }
    links_.assign(size_t(count), Link());
    heads_.clear();
    for (int i = 0; i < count; ++i) {
        thread(i);
    }
}
