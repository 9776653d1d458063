// Face-set welding: per-corner tangents, merging of corners that agree
// within the tolerance, and the MeshData with one subset per material.
#include "scenegraph/geometry/MeshWeld.h"

#include "base/log/Log.h"
#include "base/math/MeshUtil.h"
#include "scenegraph/geometry/MeshData.h"
#include "scenegraph/geometry/VertexCacheUtil.h"
#include "scenegraph/geometry/WeldData.h"

#include <algorithm>
#include <numeric>

namespace {

// Sorts and merges nearly equal vertices, then packs the result into a mesh grouped by material.
// The steps share one WeldData and change it in place. Splitting the triangles into separate
// corners comes before the tangents if each corner is to have its own, and the tangents come
// before welding, because the vertex comparison includes them. Building the mesh comes last: it
// filters and sorts a copy of the triangles, fills the arrays and cuts the sorted list into
// subsets.
int compareFloat(float a, float b)
{
    if (a > b + MeshWeld::TOLERANCE)
        return 1;
    if (a + MeshWeld::TOLERANCE < b)
        return -1;
    return 0;
}

int compareFloats(const float* a, const float* b, int n)
{
    for (int i = 0; i < n; ++i) {
        const int c = compareFloat(a[i], b[i]);
        if (c != 0)
            return c;
    }
    return 0;
}

// A stable merge sort that stays within its arrays for any comparison,
// also one that is not a strict weak order (the tolerance compare is not
// transitive).
template <typename T, typename Less>
void stableSort(std::vector<T>& items, Less less)
{
    // Bottom-up merging: runs of 1, 2, 4 and so on are merged in pairs into the buffer, which is
    // then swapped back. Five items take three passes. Clamping mid and high to n lets a last run
    // without a partner be copied unchanged.
    std::vector<T> buffer(items.size());
    const size_t n = items.size();
    for (size_t width = 1; width < n; width *= 2) {
        for (size_t low = 0; low < n; low += 2 * width) {
            const size_t mid = std::min(low + width, n);
            const size_t high = std::min(low + 2 * width, n);
            size_t a = low, b = mid, out = low;
            // The right-hand item goes first only when it is strictly less, so ties keep their
            // order. The bounds are tested before each comparison, so no answer from less can lead
            // outside the two runs.
            while (a < mid && b < high)
                buffer[out++] = less(items[b], items[a]) ? items[b++] : items[a++];
            while (a < mid)
                buffer[out++] = items[a++];
            while (b < high)
                buffer[out++] = items[b++];
        }
        items.swap(buffer);
    }
}

}  // namespace

// The first field that differs decides. Bone indices must match exactly, as they are numbers of
// bones and not measurements. Corners that differ only in colour merge, and the surviving vertex's
// colour is kept.
int MeshWeld::compare(const WeldVertex& a, const WeldVertex& b)
{
    int c = compareFloats(a.position, b.position, 3);
    if (c == 0)
        c = compareFloats(a.normal, b.normal, 3);
    if (c == 0)
        c = compareFloats(a.tangent, b.tangent, 4);
    for (int set = 0; set < 4 && c == 0; ++set)
        c = compareFloats(a.texCoords[set], b.texCoords[set], 2);
    if (c == 0)
        c = compareFloats(a.boneWeights, b.boneWeights, 4);
    for (int i = 0; i < 4 && c == 0; ++i) {
        if (a.boneIndices[i] != b.boneIndices[i])
            c = a.boneIndices[i] > b.boneIndices[i] ? 1 : -1;
    }
    return c;
}

void MeshWeld::clear(WeldData& data)
{
    data.vertices.clear();
    data.triangles.clear();
}

// Triangles (0, 1, 2) and (2, 1, 3) over four vertices become (0, 1, 2) and (3, 4, 5) over six,
// with old vertices 1 and 2 copied twice. The corner is renumbered even when its source is
// missing, so afterwards all indices are in range.
void MeshWeld::expandTriangles(WeldData& data)
{
    std::vector<WeldVertex> expanded(data.triangles.size() * 3);
    for (size_t t = 0; t < data.triangles.size(); ++t) {
        WeldTriangle& triangle = data.triangles[t];
        for (int j = 0; j < 3; ++j) {
            const uint32_t from = triangle.vertices[j];
            if (from < data.vertices.size())
                expanded[t * 3 + j] = data.vertices[from];
            triangle.vertices[j] = uint32_t(t * 3 + j);
        }
    }
    data.vertices.swap(expanded);
}

// The records are unpacked into flat arrays for the tangent routine and its result is copied back
// over each vertex's tangent. Vertices shared between triangles get one common tangent, so expand
// first where corners need their own.
void MeshWeld::computeTangents(WeldData& data)
{
    const size_t n = data.vertices.size();
    std::vector<float> positions(n * 3), normals(n * 3), texCoords(n * 2), tangents(n * 4, 0.0f);
    for (size_t v = 0; v < n; ++v) {
        const WeldVertex& vertex = data.vertices[v];
        std::copy(vertex.position, vertex.position + 3, &positions[v * 3]);
        std::copy(vertex.normal, vertex.normal + 3, &normals[v * 3]);
        std::copy(vertex.texCoords[0], vertex.texCoords[0] + 2, &texCoords[v * 2]);
    }
    std::vector<unsigned int> indices(data.triangles.size() * 3);
    for (size_t t = 0; t < data.triangles.size(); ++t) {
        for (int j = 0; j < 3; ++j)
            indices[t * 3 + j] = data.triangles[t].vertices[j];
    }
    const int skipped = MeshUtil::computeTangents32(int(n), positions.data(), normals.data(), texCoords.data(),
                                                    int(data.triangles.size()), indices.data(), tangents.data());
    if (skipped > 0)
        Log::getInstance() << "Error: " << skipped << " face-set triangles name a missing vertex\n";
    for (size_t v = 0; v < n; ++v)
        std::copy(&tangents[v * 4], &tangents[v * 4] + 4, data.vertices[v].tangent);
}

void MeshWeld::weldVertices(WeldData& data)
{
    const size_t n = data.vertices.size();
    if (n < 2)
        return;

    // Vertex numbers are sorted instead of records, because the triangles still refer to the
    // original numbers.
    std::vector<uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0u);
    const std::vector<WeldVertex>& vertices = data.vertices;
    stableSort(order, [&vertices](uint32_t a, uint32_t b) { return compare(vertices[a], vertices[b]) < 0; });

    // Every duplicate is compared with its group's head, not with the one
    // before it, so a chain of near values does not drift.
    std::vector<uint32_t> head(n);
    std::vector<uint8_t> isDuplicate(n, 0);
    uint32_t groupHead = order[0];
    head[groupHead] = groupHead;
    // With positions 0, 0.00008 and 0.00016 on one axis, the second joins the first, but the third
    // is too far from that head and starts a new group, although it is within tolerance of the
    // second.
    for (size_t k = 1; k < n; ++k) {
        const uint32_t v = order[k];
        if (compare(vertices[v], vertices[groupHead]) == 0) {
            head[v] = groupHead;
            isDuplicate[v] = 1;
        } else {
            groupHead = v;
            head[v] = v;
        }
    }

    // newNumber[h] = h - (duplicates numbered up to h): a head's place among the heads.
    std::vector<uint32_t> newNumber(n);
    // If only vertex 2 of four is a duplicate, the running count is 0, 0, 1, 1 and the new numbers
    // are 0, 1, 1, 2. A duplicate's own entry is not used, since triangles look up the head first.
    uint32_t duplicatesSoFar = 0;
    for (size_t v = 0; v < n; ++v) {
        duplicatesSoFar += isDuplicate[v];
        newNumber[v] = uint32_t(v) - duplicatesSoFar;
    }
    for (WeldTriangle& triangle : data.triangles) {
        for (uint32_t& index : triangle.vertices) {
            // An index outside the list stays as it is. The list only shrinks, so the index is
            // still out of range when the mesh is built and its triangle is dropped there.
            if (index < n)
                index = newNumber[head[index]];
        }
    }

    std::vector<WeldVertex> heads;
    heads.reserve(n - duplicatesSoFar);
    // Heads are collected in their original order, not the sorted one, which makes each head's
    // place equal to its new number.
    for (size_t v = 0; v < n; ++v) {
        if (!isDuplicate[v])
            heads.push_back(vertices[v]);
    }
    data.vertices.swap(heads);
}

MeshData* MeshWeld::buildMeshData(WeldData& data)
{
    const uint32_t vertexCount = uint32_t(data.vertices.size());

    std::vector<WeldTriangle> triangles;
    triangles.reserve(data.triangles.size());
    size_t dropped = 0;
    for (const WeldTriangle& triangle : data.triangles) {
        if (triangle.vertices[0] < vertexCount && triangle.vertices[1] < vertexCount &&
            triangle.vertices[2] < vertexCount)
            triangles.push_back(triangle);
        else
            ++dropped;
    }
    if (dropped > 0)
        Log::getInstance() << "Error: " << unsigned(dropped) << " face-set triangles name a missing vertex\n";
    // Sorting by subset id first makes each material's triangles contiguous, as one subset can
    // describe only one run. The vertex numbers break ties for a repeatable order. Whole triangles
    // move, so their winding is kept.
    std::stable_sort(triangles.begin(), triangles.end(), [](const WeldTriangle& a, const WeldTriangle& b) {
        if (a.subsetId != b.subsetId)
            return a.subsetId < b.subsetId;
        for (int j = 0; j < 3; ++j) {
            if (a.vertices[j] != b.vertices[j])
                return a.vertices[j] < b.vertices[j];
        }
        return false;
    });

    MeshData* mesh = new MeshData();
    // The vertices are allocated first because their count selects the index width.
    mesh->alloc(data.flags, vertexCount);
    mesh->allocIndices(uint32_t(triangles.size() * 3));

    // Attributes not named in the flags give null here and are skipped in the loop.
    float* positions = mesh->getPositions();
    float* normals = mesh->getNormals();
    float* colors = mesh->getColors();
    float* weights = mesh->getBoneWeights();
    uint8_t* boneIndices = mesh->getBoneIndices();
    for (uint32_t v = 0; v < vertexCount; ++v) {
        WeldVertex& vertex = data.vertices[v];
        std::copy(vertex.position, vertex.position + 3, positions + size_t(v) * 3);
        if (normals)
            std::copy(vertex.normal, vertex.normal + 3, normals + size_t(v) * 3);
        for (int set = 0; set < 4; ++set) {
            if (float* uv = mesh->getTexCoords(set))
                std::copy(vertex.texCoords[set], vertex.texCoords[set] + 2, uv + size_t(v) * 2);
        }
        if (colors)
            std::copy(vertex.color, vertex.color + 3, colors + size_t(v) * 3);
        if (weights) {
            const float sum = vertex.boneWeights[0] + vertex.boneWeights[1] + vertex.boneWeights[2] +
                              vertex.boneWeights[3];
            // Weights 2, 1, 1, 0 become 0.5, 0.25, 0.25, 0. A vertex without weights stays at
            // zero, which avoids a division by zero.
            if (sum > 0.0f) {
                for (float& weight : vertex.boneWeights)
                    weight /= sum;
            }
            std::copy(vertex.boneWeights, vertex.boneWeights + 4, weights + size_t(v) * 4);
            std::copy(vertex.boneIndices, vertex.boneIndices + 4, boneIndices + size_t(v) * 4);
        }
    }

    for (size_t t = 0; t < triangles.size(); ++t) {
        for (int j = 0; j < 3; ++j)
            mesh->setIndex(uint32_t(t * 3 + j), triangles[t].vertices[j]);
    }

    // Subset ids 0, 0, 3 give two subsets: indices 0 to 5 and 6 to 8. Unused ids leave no empty
    // subset, so a subset's position in the mesh can differ from its id; here id 3 lands at
    // position 1.
    size_t runStart = 0;
    while (runStart < triangles.size()) {
        size_t runEnd = runStart + 1;
        while (runEnd < triangles.size() && triangles[runEnd].subsetId == triangles[runStart].subsetId)
            ++runEnd;
        MeshSubset subset;
        subset.firstIndex = uint32_t(runStart * 3);
        subset.indexCount = uint32_t((runEnd - runStart) * 3);
        mesh->addSubset(subset);
        // The range is read from the mesh's indices, so they must already be filled in and the
        // subset added.
        mesh->updateSubsetRange(mesh->getNumOfSubsets() - 1);
        runStart = runEnd;
    }
    return mesh;
}
