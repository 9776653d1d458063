// One square patch of a geo-mip-mapped terrain: a dynamic geometry whose
// vertex buffer holds every vertex of the patch at full resolution, its
// level of detail, and the four heaviest detail layers over its area (free
// slots go to layers its border blends in from a neighbour) with a small
// RGBA texture of their weights.
#pragma once

#include "scenegraph/geometry/DynamicGeometry.h"

#include "terrain/GeoMipMappingTerrain.h"

class IVertexBuffer;
class Texture;
struct TerrainLayer;

class GeoMipMappingTerrainPatch : public DynamicGeometry {
public:
    static constexpr int MAX_CHOSEN_LAYERS = 4;

    // Sent to the patch's users when its layer choice or weights changed.
    static int getMaterialChangedEventId();

    GeoMipMappingTerrainPatch(GeoMipMappingTerrain* terrain, int px, int py);
    ~GeoMipMappingTerrainPatch() override;

    // (Re)builds the weights texture and the vertex buffer.
    void create();
    void buildVertices();
    void setLodDistance(float distance);
    // 0 detail layers only, 1 blend, 2 colour map only.
    int classifyDistance(float distance) const;
    IVertexBuffer* prepare(RenderContext& context) override;
    void draw(RenderContext& context) override;
    GeoMipMappingTerrain::IndexBufferEntry* getIndexBuffer();
    void releaseBuffers();

    void createDetailLayerWeightsTexture();
    int selectDetailLayers();
    void updateDetailLayerWeights();
    bool usesDetailLayer(int layerIndex) const;
    void notifyMaterialChanged();

    // Neighbours by side; null at the terrain border.
    GeoMipMappingTerrainPatch* neighbourRowMinus_ = nullptr;
    GeoMipMappingTerrainPatch* neighbourRowPlus_ = nullptr;
    GeoMipMappingTerrainPatch* neighbourColumnPlus_ = nullptr;
    GeoMipMappingTerrainPatch* neighbourColumnMinus_ = nullptr;

    // Surface detail lies on this patch in that frame (a detail layer's
    // cell copies the full-resolution heights): the patch is drawn at level
    // 0 in it, so the two surfaces coincide and the detail is not buried.
    void keepFullDetailIn(uint32_t frame)
    {
        fullDetailFrame_ = frame;
        fullDetailMarked_ = true;
    }
    bool keepsFullDetailIn(uint32_t frame) const { return fullDetailMarked_ && fullDetailFrame_ == frame; }

    // The level drawn: the chosen one, or finer where a neighbour's is
    // finer by more than one (GeoMipMappingTerrain::limitLevelSteps).
    int getLevel() const { return level_; }
    // The level the distance (or a full-detail request) chose.
    int getChosenLevel() const { return chosenLevel_; }
    void setDrawnLevel(int level) { level_ = level; }
    float getDistance() const { return distance_; }
    int getPatchColumn() const { return px_; }
    int getPatchRow() const { return py_; }
    IVertexBuffer* getVertexBuffer() const { return vertexBuffer_; }
    Texture* getWeightsTexture() const { return weightsTexture_; }
    TerrainLayer* getChosenLayer(int slot) const { return chosenLayers_[slot]; }
    float getChosenWeight(int slot) const { return chosenWeights_[slot]; }
    GeoMipMappingTerrain* getTerrain() const { return terrain_; }

private:
    GeoMipMappingTerrain::IndexBufferEntry buildIndexBuffer(uint32_t key);
    // The patch's weight-map texels: Wn × Hn.
    void weightMapPatchSize(int& width, int& height) const;

    IVertexBuffer* vertexBuffer_ = nullptr;  // owned
    Texture* weightsTexture_ = nullptr;      // one reference
    TerrainLayer* chosenLayers_[MAX_CHOSEN_LAYERS] = {};
    float chosenWeights_[MAX_CHOSEN_LAYERS] = {};
    GeoMipMappingTerrain* terrain_;  // owner
    float distance_ = 0.0f;
    int level_ = 0;
    int chosenLevel_ = 0;
    uint32_t fullDetailFrame_ = 0;
    bool fullDetailMarked_ = false;
    int px_;
    int py_;
};
