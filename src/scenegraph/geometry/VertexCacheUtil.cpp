// Forsyth's linear-speed vertex-cache optimisation over a 64-entry LRU
// model. The best triangle is found through a heap keyed by (score, list
// position) instead of a scan of the whole list: the same triangle wins,
// ties to the earliest, but a step costs only the triangles whose score
// changed.
#include "scenegraph/geometry/VertexCacheUtil.h"

#include <algorithm>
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

// A max-heap over triangle numbers with each triangle's place tracked, so
// that a changed score moves its triangle instead of adding a copy.
class TriangleHeap {
public:
    TriangleHeap(const std::vector<float>& scores, uint32_t count) : scores_(scores), place_(count)
    {
        heap_.reserve(count);
        for (uint32_t t = 0; t < count; ++t) {
            place_[t] = uint32_t(heap_.size());
            heap_.push_back(t);
        }
        for (size_t i = heap_.size() / 2; i-- > 0;)
            siftDown(i);
    }

    bool empty() const { return heap_.empty(); }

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
    std::vector<float> triangleScore(triangleCount);
    for (uint32_t t = 0; t < triangleCount; ++t) {
        const uint32_t* v = &local[size_t(t) * 3];
        triangleScore[t] = score[v[0]] + score[v[1]] + score[v[2]];
    }
    TriangleHeap heap(triangleScore, triangleCount);
    std::vector<uint8_t> emitted(triangleCount, 0);
    std::vector<uint32_t> touchedStamp(triangleCount, 0xffffffffu);
    std::vector<uint32_t> dirty;

    // Empty entries hold -1; the list grows past 64 while a triangle enters.
    std::vector<int64_t> cache(CACHE, -1);
    std::vector<int64_t> next;
    next.reserve(CACHE + 3);

    for (uint32_t k = 0; k < triangleCount; ++k) {
        const uint32_t best = heap.pop();
        emitted[best] = 1;
        const uint32_t* tv = &local[size_t(best) * 3];
        std::copy(indices + size_t(best) * 3, indices + size_t(best) * 3 + 3, output + size_t(k) * 3);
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

        // Rescore what is cached and what just left, then every waiting
        // triangle over a vertex whose score moved, each once.
        dirty.clear();
        for (int64_t entry : next) {
            if (entry < 0)
                continue;
            const uint32_t v = uint32_t(entry);
            const float updated = vertexScore(cachePosition[v], valence[v]);
            if (updated == score[v])
                continue;
            score[v] = updated;
            for (uint32_t a = adjacencyStart[v]; a < adjacencyStart[v + 1]; ++a) {
                const uint32_t t = adjacency[a];
                if (!emitted[t] && touchedStamp[t] != k) {
                    touchedStamp[t] = k;
                    dirty.push_back(t);
                }
            }
        }
        for (uint32_t t : dirty) {
            const uint32_t* w = &local[size_t(t) * 3];
            const float sum = score[w[0]] + score[w[1]] + score[w[2]];
            if (sum != triangleScore[t]) {
                triangleScore[t] = sum;
                heap.update(t);
            }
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
