// Forsyth's linear-speed vertex-cache optimisation over a 64-entry LRU
// model. The best triangle is found through ordered sets keyed by (score,
// list position) instead of a scan of the whole list: the same triangle
// wins, ties to the earliest, but a step costs only the triangles whose
// score changed, and a vertex shared by very many triangles changes them
// all through the few groups they form.
#include "scenegraph/geometry/VertexCacheUtil.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <cmath>
#include <vector>

namespace {

const int CACHE = VertexCacheUtil::CACHE_SIZE;

float vertexScore(int cachePosition, uint32_t valence)
{
    if (valence == 0)
        return -1.0f;
    float score = 0.0f;
    if (cachePosition >= 0) {
        if (cachePosition < 3) {
            score = 0.75f;
        } else {
            const float scaled = 1.0f - float(cachePosition - 3) * (1.0f / 61.0f);
            score = std::pow(scaled, 1.5f);
        }
    }
    return score + 2.0f * std::pow(float(valence), -0.5f);
}

// Vertices used by more triangles than this are "shared": their score
// changes reach their triangles through the triangles' groups instead of
// one by one, so that a vertex in every triangle does not make every step
// touch every triangle.
const uint32_t SHARED_VALENCE = 32;
const uint32_t NONE = 0xffffffffu;

// Higher score first, then the earlier triangle: the order of the scan
// that takes the first triangle of the largest sum.
struct Ranked {
    float score;
    uint32_t triangle;
    bool operator<(const Ranked& other) const
    {
        return score > other.score || (score == other.score && triangle < other.triangle);
    }
};

// A max-heap over triangle numbers with each triangle's place tracked, so
// that a changed score moves its triangle instead of adding a copy.
class TriangleHeap {
public:
    // Holds the triangles of members, of the count triangles there are.
    TriangleHeap(const std::vector<float>& scores, uint32_t count, const std::vector<uint32_t>& members)
        : scores_(scores), place_(count, NONE)
    {
        heap_.reserve(members.size());
        for (uint32_t t : members) {
            place_[t] = uint32_t(heap_.size());
            heap_.push_back(t);
        }
        for (size_t i = heap_.size() / 2; i-- > 0;)
            siftDown(i);
    }

    bool empty() const { return heap_.empty(); }
    uint32_t top() const { return heap_[0]; }

    uint32_t pop()
    {
        const uint32_t top = heap_[0];
        const uint32_t last = heap_.back();
        heap_.pop_back();
        place_[top] = NONE;
        if (!heap_.empty()) {
            heap_[0] = last;
            place_[last] = 0;
            siftDown(0);
        }
        return top;
    }

    // The triangle's score changed (up or down).
    void update(uint32_t t)
    {
        const uint32_t at = place_[t];
        if (at == NONE)
            return;
        siftUp(at);
        siftDown(place_[t]);
    }

private:
    static constexpr uint32_t NONE = 0xffffffffu;

    // a ranks above b: higher score, or equal score and earlier in the list.
    bool above(uint32_t a, uint32_t b) const
    {
        return scores_[a] > scores_[b] || (scores_[a] == scores_[b] && a < b);
    }

    void put(size_t i, uint32_t t)
    {
        heap_[i] = t;
        place_[t] = uint32_t(i);
    }

    void siftUp(size_t i)
    {
        const uint32_t t = heap_[i];
        while (i > 0) {
            const size_t parent = (i - 1) / 2;
            if (!above(t, heap_[parent]))
                break;
            put(i, heap_[parent]);
            i = parent;
        }
        put(i, t);
    }

    void siftDown(size_t i)
    {
        const uint32_t t = heap_[i];
        const size_t n = heap_.size();
        for (;;) {
            size_t child = 2 * i + 1;
            if (child >= n)
                break;
            if (child + 1 < n && above(heap_[child + 1], heap_[child]))
                ++child;
            if (!above(heap_[child], t))
                break;
            put(i, heap_[child]);
            i = child;
        }
        put(i, t);
    }

    const std::vector<float>& scores_;
    std::vector<uint32_t> heap_;
    std::vector<uint32_t> place_;
};

template <typename Index>
bool optimize(uint32_t firstVertex, uint32_t triangleCount, uint32_t vertexCount, const Index* indices,
              Index* output)
{
    const size_t indexCount = size_t(triangleCount) * 3;
    for (size_t i = 0; i < indexCount; ++i) {
        if (uint32_t(indices[i]) < firstVertex || uint32_t(indices[i]) - firstVertex >= vertexCount) {
            std::copy(indices, indices + indexCount, output);
            return false;
        }
    }
    if (triangleCount == 0)
        return true;

    // Vertex -> triangles that use it (a degenerate triangle lists a vertex once).
    std::vector<uint32_t> valence(vertexCount, 0);
    std::vector<uint32_t> local(indexCount);
    for (size_t i = 0; i < indexCount; ++i) {
        local[i] = uint32_t(indices[i]) - firstVertex;
        ++valence[local[i]];
    }
    std::vector<uint32_t> adjacencyStart(size_t(vertexCount) + 1, 0);
    for (uint32_t t = 0; t < triangleCount; ++t) {
        const uint32_t* v = &local[size_t(t) * 3];
        ++adjacencyStart[v[0] + 1];
        if (v[1] != v[0])
            ++adjacencyStart[v[1] + 1];
        if (v[2] != v[0] && v[2] != v[1])
            ++adjacencyStart[v[2] + 1];
    }
    for (uint32_t v = 0; v < vertexCount; ++v)
        adjacencyStart[v + 1] += adjacencyStart[v];
    std::vector<uint32_t> adjacency(adjacencyStart[vertexCount]);
    {
        std::vector<uint32_t> fill(adjacencyStart.begin(), adjacencyStart.end() - 1);
        for (uint32_t t = 0; t < triangleCount; ++t) {
            const uint32_t* v = &local[size_t(t) * 3];
            adjacency[fill[v[0]]++] = t;
            if (v[1] != v[0])
                adjacency[fill[v[1]]++] = t;
            if (v[2] != v[0] && v[2] != v[1])
                adjacency[fill[v[2]]++] = t;
        }
    }

    std::vector<int> cachePosition(vertexCount, -1);
    std::vector<float> score(vertexCount);
    for (uint32_t v = 0; v < vertexCount; ++v)
        score[v] = vertexScore(-1, valence[v]);
    std::vector<uint8_t> shared(vertexCount, 0);
    for (uint32_t v = 0; v < vertexCount; ++v)
        shared[v] = valence[v] > SHARED_VALENCE ? 1 : 0;

    // A triangle's sum is the sum over its shared corners, which all
    // triangles of its group have in common, plus the sum over its other
    // corners (in corner order). A triangle without shared corners has a
    // shared part of exactly 0, so its sum is the plain one.
    using Key = std::array<uint32_t, 3>;
    std::map<Key, uint32_t> groupIds;
    std::vector<Key> groupKeys;
    std::vector<uint32_t> groupOf(triangleCount);
    for (uint32_t t = 0; t < triangleCount; ++t) {
        const uint32_t* v = &local[size_t(t) * 3];
        Key key = {NONE, NONE, NONE};
        int n = 0;
        for (int j = 0; j < 3; ++j) {
            if (shared[v[j]])
                key[size_t(n++)] = v[j];
        }
        std::sort(key.begin(), key.begin() + n);
        auto found = groupIds.emplace(key, uint32_t(groupKeys.size()));
        if (found.second)
            groupKeys.push_back(key);
        groupOf[t] = found.first->second;
    }
    const uint32_t groupCount = uint32_t(groupKeys.size());
    std::map<uint32_t, std::vector<uint32_t>> groupsOfShared;
    for (uint32_t g = 0; g < groupCount; ++g) {
        for (int j = 0; j < 3; ++j) {
            const uint32_t v = groupKeys[g][size_t(j)];
            if (v != NONE && (j == 0 || groupKeys[g][size_t(j - 1)] != v))
                groupsOfShared[v].push_back(g);
        }
    }

    const auto sharedSum = [&](uint32_t g) {
        float sum = 0.0f;
        for (uint32_t v : groupKeys[g]) {
            if (v != NONE)
                sum += score[v];
        }
        return sum;
    };
    const auto ownSum = [&](uint32_t t) {
        const uint32_t* v = &local[size_t(t) * 3];
        float sum = 0.0f;
        bool any = false;
        for (int j = 0; j < 3; ++j) {
            if (!shared[v[j]]) {
                sum = any ? sum + score[v[j]] : score[v[j]];
                any = true;
            }
        }
        return sum;
    };

    // The triangles without shared corners, nearly all of an ordinary
    // mesh, wait in one heap; each other group in an ordered set.
    std::vector<float> own(triangleCount);
    std::vector<std::set<Ranked>> members(groupCount);
    std::vector<uint32_t> plainTriangles;
    for (uint32_t t = 0; t < triangleCount; ++t) {
        own[t] = ownSum(t);
        if (groupKeys[groupOf[t]][0] == NONE)
            plainTriangles.push_back(t);
        else
            members[groupOf[t]].insert(Ranked{own[t], t});
    }
    TriangleHeap plain(own, triangleCount, plainTriangles);
    plainTriangles = std::vector<uint32_t>();
    std::vector<float> groupShared(groupCount);
    std::vector<Ranked> groupTop(groupCount, Ranked{0.0f, NONE});
    std::set<std::pair<Ranked, uint32_t>> best; // (group's best triangle, group)
    const auto refreshGroup = [&](uint32_t g) {
        if (groupTop[g].triangle != NONE)
            best.erase({groupTop[g], g});
        groupTop[g] = Ranked{0.0f, NONE};
        if (members[g].empty())
            return;
        const Ranked& top = *members[g].begin();
        groupTop[g] = Ranked{groupShared[g] + top.score, top.triangle};
        best.insert({groupTop[g], g});
    };
    for (uint32_t g = 0; g < groupCount; ++g) {
        groupShared[g] = sharedSum(g);
        refreshGroup(g);
    }

    std::vector<uint8_t> emitted(triangleCount, 0);
    std::vector<uint32_t> touchedStamp(triangleCount, NONE);
    std::vector<uint32_t> groupStamp(groupCount, NONE);
    std::vector<uint32_t> dirty;
    std::vector<uint32_t> dirtyGroups;

    // Empty entries hold -1; the list grows past 64 while a triangle enters.
    std::vector<int64_t> cache(CACHE, -1);
    std::vector<int64_t> next;
    next.reserve(CACHE + 3);

    for (uint32_t k = 0; k < triangleCount; ++k) {
        dirtyGroups.clear();
        uint32_t chosen = NONE;
        if (!plain.empty() && (best.empty() || Ranked{own[plain.top()], plain.top()} < best.begin()->first)) {
            chosen = plain.pop();
        } else {
            const uint32_t bestGroup = best.begin()->second;
            chosen = groupTop[bestGroup].triangle;
            members[bestGroup].erase(Ranked{own[chosen], chosen});
            groupStamp[bestGroup] = k;
            dirtyGroups.push_back(bestGroup);
        }
        emitted[chosen] = 1;
        const uint32_t* tv = &local[size_t(chosen) * 3];
        std::copy(indices + size_t(chosen) * 3, indices + size_t(chosen) * 3 + 3, output + size_t(k) * 3);
        for (int j = 0; j < 3; ++j)
            --valence[tv[j]];

        // The triangle's vertices move to the front in triangle order (each
        // once), the rest keep their order behind them.
        next.clear();
        for (int j = 0; j < 3; ++j) {
            bool repeated = false;
            for (int i = 0; i < j; ++i)
                repeated = repeated || tv[i] == tv[j];
            if (!repeated)
                next.push_back(int64_t(tv[j]));
        }
        for (int64_t entry : cache) {
            if (entry >= 0 && (uint32_t(entry) == tv[0] || uint32_t(entry) == tv[1] || uint32_t(entry) == tv[2]))
                continue;
            next.push_back(entry);
        }
        for (int64_t entry : cache) {
            if (entry >= 0)
                cachePosition[size_t(entry)] = -1;
        }
        for (int e = 0; e < CACHE; ++e) {
            if (next[size_t(e)] >= 0)
                cachePosition[size_t(next[size_t(e)])] = e;
        }

        // Rescore what is cached and what just left; then every waiting
        // triangle over an unshared vertex whose score moved, and every
        // group over a shared one, each once.
        dirty.clear();
        for (int64_t entry : next) {
            if (entry < 0)
                continue;
            const uint32_t v = uint32_t(entry);
            const float updated = vertexScore(cachePosition[v], valence[v]);
            if (updated == score[v])
                continue;
            score[v] = updated;
            if (shared[v]) {
                for (uint32_t g : groupsOfShared[v]) {
                    if (groupStamp[g] != k) {
                        groupStamp[g] = k;
                        dirtyGroups.push_back(g);
                    }
                }
                continue;
            }
            for (uint32_t a = adjacencyStart[v]; a < adjacencyStart[v + 1]; ++a) {
                const uint32_t t = adjacency[a];
                if (!emitted[t] && touchedStamp[t] != k) {
                    touchedStamp[t] = k;
                    dirty.push_back(t);
                }
            }
        }
        for (uint32_t t : dirty) {
            const float sum = ownSum(t);
            if (sum == own[t])
                continue;
            const uint32_t g = groupOf[t];
            if (groupKeys[g][0] == NONE) {
                own[t] = sum;
                plain.update(t);
                continue;
            }
            members[g].erase(Ranked{own[t], t});
            own[t] = sum;
            members[g].insert(Ranked{sum, t});
            if (groupStamp[g] != k) {
                groupStamp[g] = k;
                dirtyGroups.push_back(g);
            }
        }
        for (uint32_t g : dirtyGroups) {
            groupShared[g] = sharedSum(g);
            refreshGroup(g);
        }

        next.resize(CACHE);
        cache.swap(next);
    }
    return true;
}

template <typename Index>
void indexRange(const Index* indices, uint32_t triangleCount, uint32_t& first, uint32_t& count)
{
    if (triangleCount == 0) {
        first = count = 0;
        return;
    }
    uint32_t lowest = 0xffffffffu;
    uint32_t highest = 0;
    const size_t n = size_t(triangleCount) * 3;
    for (size_t i = 0; i < n; ++i) {
        const uint32_t index = uint32_t(indices[i]);
        lowest = index < lowest ? index : lowest;
        highest = index > highest ? index : highest;
    }
    first = lowest;
    count = highest - lowest + 1;
}

}  // namespace

void VertexCacheUtil::getIndexRange16(const uint16_t* indices, uint32_t triangleCount, uint32_t& first,
                                      uint32_t& count)
{
    indexRange(indices, triangleCount, first, count);
}

void VertexCacheUtil::getIndexRange32(const uint32_t* indices, uint32_t triangleCount, uint32_t& first,
                                      uint32_t& count)
{
    indexRange(indices, triangleCount, first, count);
}

bool VertexCacheUtil::optimizeVertexCache16(uint32_t firstVertex, uint32_t triangleCount, uint32_t vertexCount,
                                            const uint16_t* indices, uint16_t* output)
{
    return optimize(firstVertex, triangleCount, vertexCount, indices, output);
}

bool VertexCacheUtil::optimizeVertexCache32(uint32_t firstVertex, uint32_t triangleCount, uint32_t vertexCount,
                                            const uint32_t* indices, uint32_t* output)
{
    return optimize(firstVertex, triangleCount, vertexCount, indices, output);
}

uint64_t VertexCacheUtil::countCacheMisses32(const uint32_t* indices, uint32_t triangleCount, int cacheSize)
{
    if (cacheSize <= 0)
        return uint64_t(triangleCount) * 3;
    std::vector<uint32_t> fifo(size_t(cacheSize), 0xffffffffu);
    size_t head = 0;
    uint64_t misses = 0;
    const size_t n = size_t(triangleCount) * 3;
    for (size_t i = 0; i < n; ++i) {
        bool hit = false;
        for (uint32_t entry : fifo)
            hit = hit || entry == indices[i];
        if (hit)
            continue;
        ++misses;
        fifo[head] = indices[i];
        head = (head + 1) % fifo.size();
    }
    return misses;
}
