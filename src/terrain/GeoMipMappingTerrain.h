// A terrain cut into square patches of patchSize vertices that share their
// borders. Each patch keeps all its vertices in one buffer; its level of
// detail only picks one of the triangle strips shared by the whole terrain,
// stitched to coarser neighbours so no cracks open. A strip matches a
// neighbour at most one level coarser, so the levels drawn never step by
// more than one from a patch to the next.
#pragma once

#include "terrain/BaseTerrain.h"

#include <cstdint>
#include <map>
#include <vector>

class GeoMipMappingTerrainPatch;
class IIndexBuffer;
class IVertexDeclaration;

class GeoMipMappingTerrain : public BaseTerrain {
public:
    struct IndexBufferEntry {
        int count = 0;
        IIndexBuffer* buffer = nullptr;  // owned by the map
    };

    // Edge flags of a strip: the neighbour on that side draws coarser.
    static constexpr uint32_t EDGE_TOP = 1;     // row 0
    static constexpr uint32_t EDGE_BOTTOM = 2;  // row P - 1
    static constexpr uint32_t EDGE_LEFT = 4;    // column 0
    static constexpr uint32_t EDGE_RIGHT = 8;   // column P - 1

    GeoMipMappingTerrain();
    ~GeoMipMappingTerrain() override;

    // Builds the patch grid; the terrain must hold at least one layer, and
    // patchSize - 1 must be a power of two from 2 to min(128, N - 1):
    // anything else is refused with a log line (false).
    bool createPatches(int patchSize, unsigned lodTextureSize, bool dynamicLodTexture, float globalLayerWeight,
                       float maxLODDistance);
    // Every layer's weight bytes of a texel scaled to sum to 255 (an empty
    // texel goes to the first layer).
    void normalizeWeightMaps(int width, int height);

    // The patches under a heightmap rectangle (inclusive texel bounds) keep
    // full detail in that frame, see GeoMipMappingTerrainPatch.
    void keepFullDetail(int x0, int y0, int x1, int y1, uint32_t frame);
    // Inclusive patch range of a heightmap rectangle, clamped to the grid.
    void getPatchRange(int x0, int y0, int x1, int y1, int& px0, int& py0, int& px1, int& py1) const;
    void updateHeightRegion(int x, int y, int width, int height) override;
    // The layer index is not used: every patch in the range re-chooses.
    void updateWeightRegion(int layer, int x, int y, int width, int height) override;
    bool regionUsesLayer(int layer, int x, int y, int width, int height) override;
    void getPatchWeightMapRect(int x, int y, int& originX, int& originY, int& width, int& height) override;

    // A patch chose a new level from its distance: the levels drawn are
    // worked out again before the next patch is drawn.
    void onPatchLevelChosen() { levelsChosen_ = true; }
    // Draws each patch at the finer of its chosen level and one more than
    // any neighbour's drawn level, so that no two neighbours differ by more
    // than the one level a strip stitches; done once after new choices.
    void limitLevelSteps();

    IndexBufferEntry* findIndexBuffer(uint32_t key);
    void insertIndexBuffer(uint32_t key, const IndexBufferEntry& entry);
    // The triangle strip of one level for a patch of side P with the given
    // edge flags.
    static std::vector<uint16_t> buildPatchIndices(int level, uint32_t edgeFlags, int side);

    int getPatchSize() const { return patchSize_; }
    unsigned getPatchesPerSide() const { return patchesPerSide_; }
    int getLevelCount() const { return levelCount_; }
    float getMaxLODDistance() const { return maxLODDistance_; }
    GeoMipMappingTerrainPatch* getPatch(unsigned px, unsigned py) const
    {
        return patches_[py * patchesPerSide_ + px];
    }
    const std::vector<GeoMipMappingTerrainPatch*>& getPatches() const { return patches_; }
    IVertexDeclaration* getVertexDeclaration() const { return declaration_; }
    size_t getIndexBufferCount() const { return indexBuffers_.size(); }

    // The terrain material's per-vertex-lighting switch, copied from the
    // engine's setting when the patches are built.
    static bool& perVertexLightingSetting();
    bool usesPerVertexLighting() const { return perVertexLighting_; }

private:
    void deletePatches();

    std::vector<GeoMipMappingTerrainPatch*> patches_;  // owned, py × n + px
    int patchSize_ = 0;
    unsigned patchesPerSide_ = 0;
    int levelCount_ = 0;
    float maxLODDistance_ = 160.0f;
    std::map<uint32_t, IndexBufferEntry> indexBuffers_;
    IVertexDeclaration* declaration_ = nullptr;  // owned
    bool perVertexLighting_ = false;
    // Set when a patch chose a level since the drawn levels were worked out.
    bool levelsChosen_ = false;
};
