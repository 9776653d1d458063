// The CPU mesh record: allocation by flags and the vertex-cache reordering
// with its renumbering of the vertices.
#include "scenegraph/geometry/MeshData.h"

#include "base/log/Log.h"
#include "scenegraph/geometry/VertexCacheUtil.h"

#include <algorithm>

// Stores a triangle mesh as parallel arrays and rearranges them for better vertex reuse when
// drawing. The vertex arrays are made before the indices, since the vertex count decides the index
// width, and each allocation is skipped once its count is nonzero. The width then directs index
// access, the subset ranges and the reordering to the array in use. Reordering works in two
// stages: triangles move within their subset, then vertices are renumbered by first use, so every
// vertex array, index and subset range has to follow.
void MeshData::alloc(uint32_t flags, uint32_t vertexCount)
{
    if (vertexCount_ != 0)
        return;
    const size_t n = vertexCount;
    positions_.assign(n * 3, 0.0f);
    for (int set = 0; set < 4; ++set) {
        if (flags & texCoordFlag(set))
            texCoords_[set].assign(n * 2, 0.0f);
    }
    if (flags & NORMALS)
        normals_.assign(n * 3, 0.0f);
    if (flags & COLORS)
        colors_.assign(n * 3, 0.0f);
    if (flags & BONES) {
        boneWeights_.assign(n * 4, 0.0f);
        boneIndices_.assign(n * 4, 0);
    }
    flags_ = flags;
    vertexCount_ = vertexCount;
}

// The count is still 0 at the width test, so the vertex count decides: 65536 vertices give 16-bit
// indices, 65537 give 32-bit ones. From then on the filled array itself tells the width.
void MeshData::allocIndices(uint32_t indexCount)
{
    if (indexCount_ != 0)
        return;
    if (uses32BitIndices())
        indices32_.assign(indexCount, 0);
    else
        indices16_.assign(indexCount, 0);
    indexCount_ = indexCount;
}

void MeshData::free()
{
    // Assigning a fresh vector gives the memory back, where clear() would keep the capacity. With
    // both counts at 0 the mesh can be allocated again.
    positions_ = std::vector<float>();
    for (std::vector<float>& set : texCoords_)
        set = std::vector<float>();
    normals_ = std::vector<float>();
    colors_ = std::vector<float>();
    boneWeights_ = std::vector<float>();
    boneIndices_ = std::vector<uint8_t>();
    indices16_ = std::vector<uint16_t>();
    indices32_ = std::vector<uint32_t>();
    subsets_ = std::vector<MeshSubset>();
    vertexCount_ = 0;
    indexCount_ = 0;
    flags_ = 0;
}

void MeshData::setTangentsGenerated(bool generated)
{
    if (generated)
        flags_ |= TANGENTS_GENERATED;
    else
        flags_ &= ~TANGENTS_GENERATED;
}

void MeshData::setIndex(uint32_t i, uint32_t value)
{
    if (!indices32_.empty())
        indices32_[i] = value;
    else
        indices16_[i] = uint16_t(value);
}

const void* MeshData::getIndexData() const
{
    if (!indices32_.empty())
        return indices32_.data();
    if (!indices16_.empty())
        return indices16_.data();
    return nullptr;
}

// The subset's run must lie inside the index array. Without indices the range becomes empty. Call
// this again whenever the run's indices change.
void MeshData::updateSubsetRange(unsigned i)
{
    MeshSubset& subset = subsets_[i];
    if (!indices32_.empty())
        VertexCacheUtil::getIndexRange32(indices32_.data() + subset.firstIndex, subset.indexCount / 3,
                                         subset.firstVertex, subset.vertexCount);
    else if (!indices16_.empty())
        VertexCacheUtil::getIndexRange16(indices16_.data() + subset.firstIndex, subset.indexCount / 3,
                                         subset.firstVertex, subset.vertexCount);
    else
        subset.firstVertex = subset.vertexCount = 0;
}

void MeshData::optimizeVertexCache16()
{
    if (!uses32BitIndices())
        optimizeVertexCacheImpl(indices16_);
}

void MeshData::optimizeVertexCache32()
{
    if (uses32BitIndices())
        optimizeVertexCacheImpl(indices32_);
}

void MeshData::optimizeVertexCache()
{
    if (uses32BitIndices())
        optimizeVertexCache32();
    else
        optimizeVertexCache16();
}

static bool optimizeRun(uint32_t firstVertex, uint32_t triangles, uint32_t vertexCount, const uint16_t* in,
                        uint16_t* out)
{
    return VertexCacheUtil::optimizeVertexCache16(firstVertex, triangles, vertexCount, in, out);
}

static bool optimizeRun(uint32_t firstVertex, uint32_t triangles, uint32_t vertexCount, const uint32_t* in,
                        uint32_t* out)
{
    return VertexCacheUtil::optimizeVertexCache32(firstVertex, triangles, vertexCount, in, out);
}

// Gathers by the inverse map: with newToOld = {2, 0, 1} and three values per vertex, new vertex 0
// takes old values 6 to 8. An absent array is empty and stays so.
template <typename T>
void MeshData::reorder(std::vector<T>& values, unsigned perVertex, const std::vector<uint32_t>& newToOld)
{
    if (values.empty())
        return;
    std::vector<T> moved(values.size());
    for (size_t n = 0; n < newToOld.size(); ++n) {
        const size_t from = size_t(newToOld[n]) * perVertex;
        for (unsigned k = 0; k < perVertex; ++k)
            moved[n * perVertex + k] = values[from + k];
    }
    values.swap(moved);
}

template <typename Index>
void MeshData::optimizeVertexCacheImpl(std::vector<Index>& indices)
{
    if (indices.size() != indexCount_ || vertexCount_ == 0)
        return;

    // The optimizer writes to a scratch buffer, so a run for which it returns false keeps its old
    // order. It is given the subset's vertex range in the old numbering, which must therefore be
    // current on entry.
    std::vector<Index> reordered;
    for (unsigned s = 0; s < subsets_.size(); ++s) {
        const MeshSubset& subset = subsets_[s];
        // A subset reaching past the index array is a damaged record: its
        // triangles keep their order.
        if (uint64_t(subset.firstIndex) + subset.indexCount > indexCount_) {
            Log::getInstance() << "Error: Mesh subset " << s << " lies outside the index array\n";
            continue;
        }
        const uint32_t triangles = subset.indexCount / 3;
        reordered.resize(size_t(triangles) * 3);
        if (optimizeRun(subset.firstVertex, triangles, subset.vertexCount, indices.data() + subset.firstIndex,
                        reordered.data()))
            std::copy(reordered.begin(), reordered.end(), indices.begin() + subset.firstIndex);
    }

    // New numbers in order of first use; vertices no triangle uses follow
    // in their old order. Indices past the vertex count are left alone.
    const uint32_t unassigned = 0xffffffffu;
    // With six vertices and indices 5 2 4 4 2 0, first use gives 5, 2, 4, 0 the numbers 0, 1, 2,
    // 3, and the unused 1 and 3 get 4 and 5. The indices become 0 1 2 2 1 3.
    std::vector<uint32_t> oldToNew(vertexCount_, unassigned);
    std::vector<uint32_t> newToOld;
    newToOld.reserve(vertexCount_);
    // One or two indices left over after the last whole triangle do not count as a use, but they
    // are renumbered below with the rest.
    const size_t used = indices.size() / 3 * 3;
    for (size_t i = 0; i < used; ++i) {
        const uint32_t old = indices[i];
        if (old < vertexCount_ && oldToNew[old] == unassigned) {
            oldToNew[old] = uint32_t(newToOld.size());
            newToOld.push_back(old);
        }
    }
    for (uint32_t old = 0; old < vertexCount_; ++old) {
        if (oldToNew[old] == unassigned) {
            oldToNew[old] = uint32_t(newToOld.size());
            newToOld.push_back(old);
        }
    }
    // The new numbers are a permutation of the old ones, so they still fit the index width.
    for (Index& index : indices) {
        if (index < vertexCount_)
            index = Index(oldToNew[index]);
    }

    reorder(positions_, 3, newToOld);
    for (std::vector<float>& set : texCoords_)
        reorder(set, 2, newToOld);
    reorder(normals_, 3, newToOld);
    reorder(colors_, 3, newToOld);
    reorder(boneWeights_, 4, newToOld);
    reorder(boneIndices_, 4, newToOld);

    // Renumbering changes each run's smallest and largest index. Runs past the array are skipped
    // here too, as measuring them would read beyond its end.
    for (unsigned s = 0; s < subsets_.size(); ++s) {
        if (uint64_t(subsets_[s].firstIndex) + subsets_[s].indexCount <= indexCount_)
            updateSubsetRange(s);
    }
}
