// Forsyth's linear-speed vertex-cache optimisation over a 64-entry LRU
// model. Instead of a scan of the whole list, each step weighs the waiting
// triangles over the cached vertices and the best of those with no vertex
// cached (kept in a heap: their sums change only when a vertex enters or
// leaves the cache), ties to the earliest. That is the scan's choice
// wherever no vertex is in more triangles than a step weighs through it;
// beyond, a step's work stays bounded.
#include "scenegraph/geometry/VertexCacheUtil.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

const int CACHE = VertexCacheUtil::CACHE_SIZE;

// The two parts of a vertex's score, worked out once: a step rescores some
// 70 vertices, and the powers were most of its time.
struct ScoreTables {
    static constexpr uint32_t VALENCES = 1024;
    float cachePart[CACHE];
    float valencePart[VALENCES];

    ScoreTables()
    {
        for (int p = 0; p < CACHE; ++p) {
            const float scaled = 1.0f - float(p - 3) * (1.0f / 61.0f);
            cachePart[p] = p < 3 ? 0.75f : std::pow(scaled, 1.5f);
        }
        for (uint32_t v = 1; v < VALENCES; ++v)
            valencePart[v] = 2.0f * std::pow(float(v), -0.5f);
        valencePart[0] = 0.0f;
    }
};

const ScoreTables& scoreTables()
{
    static const ScoreTables tables;
    return tables;
}

float vertexScore(int cachePosition, uint32_t valence)
{
    if (valence == 0)
        return -1.0f;
    const ScoreTables& tables = scoreTables();
    const float score = cachePosition >= 0 ? tables.cachePart[cachePosition] : 0.0f;
    return score + (valence < ScoreTables::VALENCES ? tables.valencePart[valence]
                                                   : 2.0f * std::pow(float(valence), -0.5f));
}

const uint32_t NONE = 0xffffffffu;

// How many of a vertex's waiting triangles (the earliest in the list) a
// step weighs through that vertex while it is cached, and how many of them
// go back to the uncached ones when it leaves the cache. A vertex of an
// ordinary mesh is in fewer (a grid's in six), so there every waiting
// triangle is weighed and the order is the full scan's; a vertex in very
// many triangles offers only these, which bounds a step's work whatever the
// mesh shares: 100,000 triangles over a few hundred vertices take a
// fraction of a second instead of minutes.
// The vertices of the triangle just emitted offer more: the next triangle is
// mostly one of theirs, and weighing more of them keeps the order as good as
// the full scan's on such meshes.
const uint32_t CANDIDATES_PER_VERTEX = 12;
const uint32_t CANDIDATES_PER_NEWEST_VERTEX = 48;
const uint32_t RETURNS_PER_VERTEX = 6;

// a ranks above b: the larger sum, or the same sum earlier in the list.
inline bool ranksAbove(float scoreA, uint32_t a, float scoreB, uint32_t b)
{
    return scoreA > scoreB || (scoreA == scoreB && a < b);
}

template <typename Corner>
void forEachCorner(const std::vector<uint32_t>& local, uint32_t t, Corner corner)
{
    // A degenerate triangle lists a vertex once.
    const uint32_t* v = &local[size_t(t) * 3];
    corner(v[0]);
    if (v[1] != v[0])
        corner(v[1]);
    if (v[2] != v[0] && v[2] != v[1])
        corner(v[2]);
}

// Each vertex's triangles in list order. Emitted ones stay until a look
// passes them, which squeezes them out of the part it read, so that each is
// passed once.
class WaitingTriangles {
public:
    WaitingTriangles(const std::vector<uint32_t>& local, uint32_t triangleCount, uint32_t vertexCount)
        : start_(size_t(vertexCount) + 1, 0), head_(vertexCount, 0)
    {
        for (uint32_t t = 0; t < triangleCount; ++t)
            forEachCorner(local, t, [this](uint32_t v) { ++start_[v + 1]; });
        for (uint32_t v = 0; v < vertexCount; ++v)
            start_[v + 1] += start_[v];
        entries_.resize(start_[vertexCount]);
        std::vector<uint32_t> fill(start_.begin(), start_.end() - 1);
        for (uint32_t t = 0; t < triangleCount; ++t)
            forEachCorner(local, t, [&](uint32_t v) { entries_[fill[v]++] = t; });
        for (uint32_t v = 0; v < vertexCount; ++v)
            head_[v] = start_[v];
    }

    // Calls visit (triangle) for the first `limit` waiting triangles of v.
    template <typename Visit>
    void visit(uint32_t v, const std::vector<uint8_t>& emitted, uint32_t limit, Visit visit)
    {
        const uint32_t end = start_[v + 1];
        uint32_t read = head_[v];
        uint32_t found = 0;
        uint32_t skipped = 0;
        while (read < end && found < limit) {
            const uint32_t t = entries_[read++];
            if (emitted[t]) {
                ++skipped;
                continue;
            }
            // Moved up over the emitted ones passed so far, keeping order.
            entries_[read - 1 - skipped] = t;
            ++found;
            visit(t);
        }
        if (skipped != 0) {
            // The waiting ones read now move to end just before `read`.
            const uint32_t first = head_[v];
            std::move_backward(entries_.begin() + first, entries_.begin() + first + found, entries_.begin() + read);
            head_[v] = read - found;
        }
    }

private:
    std::vector<uint32_t> start_;
    std::vector<uint32_t> head_;
    std::vector<uint32_t> entries_;
};

// A triangle waiting with none of its vertices cached, by its sum then its
// list position; the heap keeps the best on top. An entry stays valid while
// its triangle waits with no vertex cached and the same sum (a vertex's
// score changes only while it is cached, so such a sum holds).
struct ColdEntry {
    float score;
    uint32_t triangle;
    bool operator<(const ColdEntry& other) const
    {
        return ranksAbove(other.score, other.triangle, score, triangle);
    }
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

    std::vector<uint32_t> valence(vertexCount, 0);
    std::vector<uint32_t> local(indexCount);
    for (size_t i = 0; i < indexCount; ++i) {
        local[i] = uint32_t(indices[i]) - firstVertex;
        ++valence[local[i]];
    }
    WaitingTriangles waiting(local, triangleCount, vertexCount);

    std::vector<int> cachePosition(vertexCount, -1);
    std::vector<float> score(vertexCount);
    for (uint32_t v = 0; v < vertexCount; ++v)
        score[v] = vertexScore(-1, valence[v]);
    // The sum in corner order, as the scan adds it.
    const auto sumOf = [&](uint32_t t) {
        const uint32_t* v = &local[size_t(t) * 3];
        return score[v[0]] + score[v[1]] + score[v[2]];
    };
    const auto isCold = [&](uint32_t t) {
        const uint32_t* v = &local[size_t(t) * 3];
        return cachePosition[v[0]] < 0 && cachePosition[v[1]] < 0 && cachePosition[v[2]] < 0;
    };

    std::vector<ColdEntry> cold;
    cold.reserve(size_t(triangleCount) * 2);
    for (uint32_t t = 0; t < triangleCount; ++t)
        cold.push_back(ColdEntry{sumOf(t), t});
    std::make_heap(cold.begin(), cold.end());

    std::vector<uint8_t> emitted(triangleCount, 0);
    uint32_t firstWaiting = 0; // no triangle before it waits

    // Empty entries hold -1; the list grows past 64 while a triangle enters.
    std::vector<int64_t> cache(CACHE, -1);
    std::vector<int64_t> next;
    next.reserve(CACHE + 3);

    for (uint32_t k = 0; k < triangleCount; ++k) {
        // The best waiting triangle over a cached vertex, and the best one
        // with none cached: between them every waiting triangle the scan
        // would weigh.
        uint32_t chosen = NONE;
        float best = 0.0f;
        for (int64_t entry : cache) {
            if (entry < 0)
                continue;
            const uint32_t limit =
                cachePosition[size_t(entry)] < 3 ? CANDIDATES_PER_NEWEST_VERTEX : CANDIDATES_PER_VERTEX;
            waiting.visit(uint32_t(entry), emitted, limit, [&](uint32_t t) {
                const float sum = sumOf(t);
                if (chosen == NONE || ranksAbove(sum, t, best, chosen)) {
                    chosen = t;
                    best = sum;
                }
            });
        }
        while (!cold.empty()) {
            const ColdEntry top = cold.front();
            if (emitted[top.triangle] || !isCold(top.triangle) || sumOf(top.triangle) != top.score) {
                std::pop_heap(cold.begin(), cold.end());
                cold.pop_back();
                continue;
            }
            if (chosen == NONE || ranksAbove(top.score, top.triangle, best, chosen)) {
                chosen = top.triangle;
                best = top.score;
            }
            break;
        }
        if (chosen == NONE) {
            // Only where a vertex offered just some of its triangles.
            while (emitted[firstWaiting])
                ++firstWaiting;
            chosen = firstWaiting;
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
        // Rescore what is cached and what just left.
        for (int64_t entry : next) {
            if (entry >= 0)
                score[size_t(entry)] = vertexScore(cachePosition[size_t(entry)], valence[size_t(entry)]);
        }
        // A triangle whose last cached vertex just left waits with the cold
        // ones again, under its new sum.
        for (size_t e = CACHE; e < next.size(); ++e) {
            if (next[e] < 0 || valence[size_t(next[e])] == 0)
                continue;
            waiting.visit(uint32_t(next[e]), emitted, RETURNS_PER_VERTEX, [&](uint32_t t) {
                if (isCold(t)) {
                    cold.push_back(ColdEntry{sumOf(t), t});
                    std::push_heap(cold.begin(), cold.end());
                }
            });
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
