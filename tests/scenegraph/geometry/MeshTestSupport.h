// Small meshes for the geometry tests: a grid of quads and a plain
// reference of the cache-order rules to compare the fast one against.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace meshtest {

// columns x rows quads, two triangles each, in row order; vertex
// (c, r) is r * (columns + 1) + c.
inline std::vector<uint32_t> gridIndices(uint32_t columns, uint32_t rows)
{
    std::vector<uint32_t> indices;
    indices.reserve(size_t(columns) * rows * 6);
    const uint32_t stride = columns + 1;
    for (uint32_t r = 0; r < rows; ++r) {
        for (uint32_t c = 0; c < columns; ++c) {
            // The quad is cut along the diagonal a-e. With 2 columns the stride is 3, so quad (1,
            // 1) has a = 4, b = 5, d = 7, e = 8 and gives (4, 5, 8) and (4, 8, 7).
            const uint32_t a = r * stride + c, b = a + 1, d = a + stride, e = d + 1;
            indices.insert(indices.end(), {a, b, e, a, e, d});
        }
    }
    return indices;
}

// The triangles as sorted index triples, to compare two orders as multisets.
inline std::vector<std::array<uint32_t, 3>> triangleMultiset(const std::vector<uint32_t>& indices)
{
    std::vector<std::array<uint32_t, 3>> triangles;
    // Comparing i + 2 with the size skips an empty list and ignores one or two indices left over
    // at the end.
    for (size_t i = 0; i + 2 < indices.size(); i += 3) {
        std::array<uint32_t, 3> t = {indices[i], indices[i + 1], indices[i + 2]};
        // Sorting the corners drops the winding: (2, 1, 3) and (1, 2, 3) count as equal here.
        std::sort(t.begin(), t.end());
        triangles.push_back(t);
    }
    std::sort(triangles.begin(), triangles.end());
    return triangles;
}

// The scoring and the quadratic best-triangle scan exactly as the rules
// state them, over non-degenerate triangles.
inline float referenceScore(int position, uint32_t valence)
{
    if (valence == 0)
        return -1.0f;
    float cachePart = 0.0f;
    // Positions 0 to 2 get a flat 0.75, less than the 1.0 of position 3; from there the part falls
    // to about 0.002 at position 63. Position -1 means uncached and adds nothing.
    if (position >= 0 && position < 3)
        cachePart = 0.75f;
    else if (position >= 3)
        cachePart = std::pow(1.0f - float(position - 3) * (1.0f / 61.0f), 1.5f);
    // One triangle left adds 2.0, four left add 1.0, so nearly finished vertices are favoured.
    return cachePart + 2.0f * std::pow(float(valence), -0.5f);
}

// Each index must be below vertexCount, as it is used unchecked to address the per-vertex arrays.
inline std::vector<uint32_t> referenceOrder(const std::vector<uint32_t>& indices, uint32_t vertexCount)
{
    const size_t triangles = indices.size() / 3;
    std::vector<int> position(vertexCount, -1);
    std::vector<uint32_t> valence(vertexCount, 0);
    for (uint32_t index : indices)
        ++valence[index];
    std::vector<float> score(vertexCount);
    for (uint32_t v = 0; v < vertexCount; ++v)
        score[v] = referenceScore(-1, valence[v]);
    std::vector<bool> emitted(triangles, false);
    std::vector<long> cache(64, -1);
    std::vector<uint32_t> out;
    for (size_t k = 0; k < triangles; ++k) {
        long best = -1;
        float bestScore = 0.0f;
        for (size_t t = 0; t < triangles; ++t) {
            if (emitted[t])
                continue;
            const float sum = score[indices[t * 3]] + score[indices[t * 3 + 1]] + score[indices[t * 3 + 2]];
            // Strictly greater, so among equal sums the lowest triangle number wins.
            if (best < 0 || sum > bestScore) {
                best = long(t);
                bestScore = sum;
            }
        }
        emitted[size_t(best)] = true;
        const uint32_t* tv = &indices[size_t(best) * 3];
        out.insert(out.end(), tv, tv + 3);
        // The old cache positions are noted here because the loop below resets them before the
        // erase needs them.
        int noted[3];
        for (int j = 0; j < 3; ++j) {
            --valence[tv[j]];
            noted[j] = position[tv[j]];
        }
        for (long entry : cache) {
            if (entry >= 0)
                position[size_t(entry)] = -1;
        }
        for (int j = 0; j < 3; ++j) {
            if (noted[j] < 0)
                continue;
            // Each erase moves later entries down one: for noted {5, 9, 2}, erasing 5 turns the 9
            // into 8 and leaves the 2.
            cache.erase(cache.begin() + noted[j]);
            for (int later = j + 1; later < 3; ++later) {
                if (noted[later] > noted[j])
                    --noted[later];
            }
        }
        cache.insert(cache.begin(), {long(tv[0]), long(tv[1]), long(tv[2])});
        // The cache can briefly hold 67 entries; those from 64 on keep position -1.
        for (size_t e = 0; e < cache.size(); ++e) {
            if (cache[e] >= 0 && e < 64)
                position[size_t(cache[e])] = int(e);
        }
        // Rescoring comes before the trim, so vertices just pushed out also lose their cache part.
        for (long entry : cache) {
            if (entry >= 0)
                score[size_t(entry)] = referenceScore(position[size_t(entry)], valence[size_t(entry)]);
        }
        cache.resize(64);
    }
    return out;
}

}  // namespace meshtest
