// The CPU copy of a triangle mesh: per-vertex arrays chosen by attribute
// flags, an index array whose width the vertex count decides, and the
// material subsets (runs of triangles drawn with one material each).
#pragma once

#include <cstdint>
#include <vector>

// One material's run of triangles.
struct MeshSubset {
    uint32_t firstVertex = 0; // smallest index the run uses
    uint32_t vertexCount = 0; // largest minus smallest index plus 1
    uint32_t firstIndex = 0;  // offset into the index array
    uint32_t indexCount = 0;
};

class MeshData {
public:
    // Attribute flags.
    static constexpr uint32_t NORMALS = 0x1;
    static constexpr uint32_t TEXCOORD0 = 0x2; // sets 1 to 3 follow as 0x4, 0x8, 0x10
    static constexpr uint32_t COLORS = 0x20;
    static constexpr uint32_t BONES = 0x40;             // bone weights and indices
    static constexpr uint32_t TANGENTS_GENERATED = 0x80; // a mark only: there is no tangent array
    static constexpr uint32_t texCoordFlag(int set) { return TEXCOORD0 << set; }

    // The skinning shader's palette holds this many bone matrices.
    static constexpr unsigned BONE_PALETTE_SIZE = 40;

    // Up to this many vertices the indices are 16 bits wide.
    static constexpr uint32_t MAX_16BIT_VERTICES = 65536;
    static bool needs32BitIndices(uint32_t vertexCount) { return vertexCount > MAX_16BIT_VERTICES; }

    MeshData() = default;
    ~MeshData() { free(); }
    MeshData(const MeshData&) = delete;
    MeshData& operator=(const MeshData&) = delete;

    // Allocates zeroed positions and every array whose flag is set; nothing
    // when the mesh already has vertices.
    void alloc(uint32_t flags, uint32_t vertexCount);
    // Allocates zeroed indices in the width the vertex count selects (so
    // alloc comes first); nothing when the mesh already has indices.
    void allocIndices(uint32_t indexCount);
    // Frees every array and the subsets; the counts and flags become 0.
    void free();

    uint32_t getVertexCount() const { return vertexCount_; }
    uint32_t getFlags() const { return flags_; }
    bool hasFlags(uint32_t flags) const { return (flags_ & flags) == flags; }
    // Sets or clears the tangent mark; the arrays do not change.
    void setTangentsGenerated(bool generated);
    uint32_t getIndexCount() const { return indexCount_; }
    uint32_t getTriangleCount() const { return indexCount_ / 3; }
    // The width of the stored indices; before there are any, the width the
    // vertex count selects.
    bool uses32BitIndices() const
    {
        return indexCount_ != 0 ? !indices32_.empty() : needs32BitIndices(vertexCount_);
    }

    // vertex count x 3 floats; always present once allocated.
    float* getPositions() { return positions_.empty() ? nullptr : positions_.data(); }
    const float* getPositions() const { return positions_.empty() ? nullptr : positions_.data(); }
    // vertex count x 2 floats, null when the set is absent.
    float* getTexCoords(int set) { return texCoords_[set].empty() ? nullptr : texCoords_[set].data(); }
    const float* getTexCoords(int set) const { return texCoords_[set].empty() ? nullptr : texCoords_[set].data(); }
    // vertex count x 3 floats each, null when absent.
    float* getNormals() { return normals_.empty() ? nullptr : normals_.data(); }
    const float* getNormals() const { return normals_.empty() ? nullptr : normals_.data(); }
    float* getColors() { return colors_.empty() ? nullptr : colors_.data(); } // red, green, blue
    const float* getColors() const { return colors_.empty() ? nullptr : colors_.data(); }
    // vertex count x 4 floats and x 4 bytes, null without BONES.
    float* getBoneWeights() { return boneWeights_.empty() ? nullptr : boneWeights_.data(); }
    const float* getBoneWeights() const { return boneWeights_.empty() ? nullptr : boneWeights_.data(); }
    uint8_t* getBoneIndices() { return boneIndices_.empty() ? nullptr : boneIndices_.data(); }
    const uint8_t* getBoneIndices() const { return boneIndices_.empty() ? nullptr : boneIndices_.data(); }

    // The index array in its width; the other width's accessor gives null.
    uint16_t* getIndices16() { return indices16_.empty() ? nullptr : indices16_.data(); }
    const uint16_t* getIndices16() const { return indices16_.empty() ? nullptr : indices16_.data(); }
    uint32_t* getIndices32() { return indices32_.empty() ? nullptr : indices32_.data(); }
    const uint32_t* getIndices32() const { return indices32_.empty() ? nullptr : indices32_.data(); }
    // Width-independent access; i below the index count.
    uint32_t getIndex(uint32_t i) const { return indices32_.empty() ? indices16_[i] : indices32_[i]; }
    void setIndex(uint32_t i, uint32_t value);
    // The index array as raw bytes (count x 2 or x 4), null without indices.
    const void* getIndexData() const;

    unsigned getNumOfSubsets() const { return unsigned(subsets_.size()); }
    const MeshSubset& getSubset(unsigned i) const { return subsets_[i]; }
    MeshSubset& getSubset(unsigned i) { return subsets_[i]; }
    void addSubset(const MeshSubset& subset) { subsets_.push_back(subset); }
    // Sets the subset's first vertex and vertex count from its indices.
    void updateSubsetRange(unsigned i);

    // Reorders each subset's triangles for a 64-entry vertex cache, then
    // renumbers the vertices in order of first use (unused ones follow in
    // their old order), moves every vertex array along and recomputes the
    // subsets' vertex ranges. The 16-bit form needs 16-bit indices, the
    // 32-bit form 32-bit ones; optimizeVertexCache picks the right one.
    void optimizeVertexCache16();
    void optimizeVertexCache32();
    void optimizeVertexCache();

private:
    template <typename Index>
    void optimizeVertexCacheImpl(std::vector<Index>& indices);
    template <typename T>
    static void reorder(std::vector<T>& values, unsigned perVertex, const std::vector<uint32_t>& newToOld);

    uint32_t vertexCount_ = 0;
    uint32_t flags_ = 0;
    std::vector<float> positions_;
    std::vector<float> texCoords_[4];
    std::vector<float> normals_;
    std::vector<float> colors_;
    std::vector<float> boneWeights_;
    std::vector<uint8_t> boneIndices_;
    uint32_t indexCount_ = 0;
    std::vector<uint16_t> indices16_;
    std::vector<uint32_t> indices32_;
    std::vector<MeshSubset> subsets_;
};
