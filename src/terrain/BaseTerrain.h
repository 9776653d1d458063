// The data of one heightfield terrain: a square grid of 16-bit raw heights
// with its scales, the detail layers with their weight maps, named info
// layers, an optional global layer map, and the colour map drawn in the
// distance. Answers height and normal queries in heightmap units.
#pragma once

#include "terrain/TerrainLayer.h"

#include <cstdint>
#include <string>
#include <vector>

class Texture;
struct Image;

class BaseTerrain {
public:
    static constexpr float RAW_HEIGHT_NORMALISER = 1.5259022e-05f;  // 1 / 65535

    BaseTerrain();
    virtual ~BaseTerrain();
    BaseTerrain(const BaseTerrain&) = delete;
    BaseTerrain& operator=(const BaseTerrain&) = delete;

    // The region operations of the patch grid, in heightmap units.
    virtual void updateWeightRegion(int layer, int x, int y, int width, int height) = 0;
    virtual bool regionUsesLayer(int layer, int x, int y, int width, int height) = 0;
    virtual void updateHeightRegion(int x, int y, int width, int height) = 0;
    // The weight-map rectangle of the patch holding heightmap point (x, y).
    virtual void getPatchWeightMapRect(int x, int y, int& originX, int& originY, int& width, int& height) = 0;

    // Replaces the heights; a side of 2^n is padded to 2^n + 1.
    bool loadHeightMap(const char* path);
    // Raw height × vertical scale; callers keep 0 <= column, row < N.
    float getHeight(unsigned column, unsigned row) const
    {
        return heights_[column + row * size_] * verticalScale_;
    }
    // Bilinear height at a position in heightmap units; 0 outside.
    float getHeightAt(float x, float y) const;
    // Unnormalised surface normal of a vertex, y fixed at 1: x and z are the
    // height's fall per world unit along +x and +z (Sobel-smoothed).
    void computeVertexNormal(unsigned row, unsigned column, float out[3]) const;
    // Bilinear vertex normal, unnormalised; (0, 1, 0) outside.
    void getNormalAt(float x, float y, float out[3]) const;

    bool addLayer(const char* name, const char* detailTexturePath, float unitSize, const char* weightMapPath,
                  float plane, bool hasColor, const uint8_t color[3]);
    bool addInfoLayer(const char* path, const char* name);
    bool loadGlobalLayerMap(const char* path);

    // Builds the colour map from the layers and the global map and makes
    // the texture "BaseTerrainColorTexture<n>". Needs the render device.
    void createColorTexture();
    // Only a dynamic colour map can be painted; the caller keeps the texel
    // inside the map.
    void paintColorMap(const uint8_t color[3], int layerId, int column, int row, float amount);
    void restoreColorMapTexel(int layerId, int column, int row);
    // Uploads the live colour map when it changed.
    void updateColorTexture();
    void releaseColorMap();
    void releaseLayer(unsigned index);
    void releaseLayers();

    unsigned getSize() const { return size_; }
    const uint16_t* getHeights() const { return heights_.empty() ? nullptr : heights_.data(); }
    uint16_t getRawHeight(unsigned column, unsigned row) const { return heights_[column + row * size_]; }
    float getHalfSize() const { return halfSize_; }
    void setHalfSize(float halfSize) { halfSize_ = halfSize; }
    float getVerticalScale() const { return verticalScale_; }
    void setVerticalScale(float scale) { verticalScale_ = scale; }
    float getUnitsPerPixel() const { return unitsPerPixel_; }
    void setUnitsPerPixel(float units) { unitsPerPixel_ = units; }
    float getLodBlendStart() const { return lodBlendStart_; }
    void setLodBlendStart(float distance) { lodBlendStart_ = distance; }
    float getLodBlendEnd() const { return lodBlendEnd_; }
    void setLodBlendEnd(float distance) { lodBlendEnd_ = distance; }
    const std::string& getHeightMapFileName() const { return heightMapFileName_; }
    const std::string& getGlobalLayerMapFileName() const { return globalLayerMapFileName_; }
    float getGlobalLayerWeight() const { return globalLayerWeight_; }
    void setGlobalLayerWeight(float weight) { globalLayerWeight_ = weight; }
    unsigned getColorMapSize() const { return colorMapSize_; }
    void setColorMapSize(unsigned size) { colorMapSize_ = size; }
    bool isDynamicColorMap() const { return dynamicColorMap_; }
    void setDynamicColorMap(bool dynamic) { dynamicColorMap_ = dynamic; }
    bool isColorMapDirty() const { return colorMapDirty_; }

    std::vector<TerrainLayer>& getLayers() { return layers_; }
    const std::vector<TerrainLayer>& getLayers() const { return layers_; }
    const std::vector<TerrainInfoLayer>& getInfoLayers() const { return infoLayers_; }
    const Image* getGlobalLayerMap() const { return globalLayerMap_; }
    Texture* getColorTexture() const { return colorTexture_; }
    // The live colour map (S × S × 3) and its owners; null unless dynamic.
    const uint8_t* getLiveColorMap() const { return liveColorMap_.empty() ? nullptr : liveColorMap_.data(); }
    const int32_t* getTexelOwners() const { return texelOwners_.empty() ? nullptr : texelOwners_.data(); }

private:
    void freeHeights();

    Texture* colorTexture_ = nullptr;  // one reference held
    std::vector<TerrainLayer> layers_;
    std::vector<TerrainInfoLayer> infoLayers_;
    Image* globalLayerMap_ = nullptr;  // owned, 3 channels
    std::vector<uint16_t> heights_;    // N × N, column + row × N
    unsigned size_ = 0;
    float halfSize_ = 0.0f;
    float verticalScale_ = 1.0f;
    float unitsPerPixel_ = 1.6f;
    float lodBlendStart_ = 100.0f;
    float lodBlendEnd_ = 220.0f;
    std::string heightMapFileName_;
    std::string globalLayerMapFileName_;
    float globalLayerWeight_ = 0.0f;
    unsigned colorMapSize_ = 0;
    bool dynamicColorMap_ = false;
    std::vector<uint8_t> liveColorMap_;
    std::vector<uint8_t> unpaintedColorMap_;
    std::vector<int32_t> texelOwners_;
    bool colorMapDirty_ = false;
};
