// Index-list helpers for the GPU's post-transform vertex cache: the vertex
// range of a triangle list, the triangle order that keeps a 64-entry LRU
// cache warm (Forsyth's scoring), and a cache-miss count to judge an order.
#pragma once

#include <cstdint>

class VertexCacheUtil {
public:
    static constexpr int CACHE_SIZE = 64;

    // The smallest index and (largest - smallest + 1) over 3 x triangleCount
    // indices; 0 and 0 for no triangles.
    static void getIndexRange16(const uint16_t* indices, uint32_t triangleCount, uint32_t& first,
                                uint32_t& count);
    static void getIndexRange32(const uint32_t* indices, uint32_t triangleCount, uint32_t& first,
                                uint32_t& count);

    // Writes the triangleCount triangles of indices (each index minus
    // firstVertex below vertexCount) into output in cache-friendly order;
    // every triangle keeps its own three indices in their order. Ties go to
    // the triangle that comes first in the list. input and output must not
    // overlap. An index outside the range leaves the triangles in their
    // input order (and returns false).
    static bool optimizeVertexCache16(uint32_t firstVertex, uint32_t triangleCount, uint32_t vertexCount,
                                      const uint16_t* indices, uint16_t* output);
    static bool optimizeVertexCache32(uint32_t firstVertex, uint32_t triangleCount, uint32_t vertexCount,
                                      const uint32_t* indices, uint32_t* output);

    // The number of vertex transforms a FIFO post-transform cache of
    // cacheSize entries would make over the triangle list (each miss counts
    // one); divided by the triangle count this is the average cache miss
    // ratio by which orders are compared.
    static uint64_t countCacheMisses32(const uint32_t* indices, uint32_t triangleCount, int cacheSize);
};
