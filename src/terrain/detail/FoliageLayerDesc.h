// The description of one terrain detail or foliage layer, filled by the
// scene-file reader and by the script's foliage constructor. It holds one
// reference on each of its material, shared density map and vertex-buffer
// pool; copies hold their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class DensityMap;
class Material;
class VertexBufferPool;

struct FoliageLayerDesc {
    static constexpr int MAX_DISTANCE_COLORS = 32;
    static constexpr std::size_t MAX_NAME_LENGTH = 255;

    FoliageLayerDesc() = default;
    FoliageLayerDesc(const FoliageLayerDesc& other);
    FoliageLayerDesc& operator=(const FoliageLayerDesc& other);
    ~FoliageLayerDesc();

    // Every field back to its default; the references are dropped, the
    // colour bytes kept (only the count is reset).
    void setDefaults();

    // Each takes a reference on the new object and drops the old one.
    void setMaterial(Material* material);
    void setDensityMap(DensityMap* map);
    void setVertexBufferPool(VertexBufferPool* pool);
    // Kept to MAX_NAME_LENGTH characters.
    void setDensityMapFileName(const std::string& name);
    void setDensityMapShaderName(const std::string& name);

    Material* getMaterial() const { return material; }
    DensityMap* getDensityMap() const { return densityMap; }
    VertexBufferPool* getVertexBufferPool() const { return vertexBufferPool; }

    float cellSize = 64.0f;
    int objectMask = 0xffff;
    float viewDistance = 50.0f;
    float terrainOffset = 0.0f;
    std::string densityMapFileName;
    int densityMapChannelOffset = 0;
    int numDensityMapChannels = 1;
    int densityMapTypeIndex = -1;
    std::string densityMapShaderName;
    int numDistanceColors = 0;
    uint8_t distanceColorValid[MAX_DISTANCE_COLORS] = {};
    uint8_t distanceColors[MAX_DISTANCE_COLORS][3] = {};
    bool separateAvailabilityChannel = true;
    int atlasSize = 1;
    float plantThreshold = 0.5f; // read from files and scripts; no rule uses it
    float numBlocksPerUnit = 2.0f;
    float width = 2.0f;
    float height = 2.0f;
    float heightVariance = 0.2f;
    float horizontalPositionVariance = 0.3f;
    int growthNumStates = 0;
    float growthStateTime = 0.0f;

private:
    void copyValues(const FoliageLayerDesc& other);
    void releaseReferences();

    Material* material = nullptr;             // one reference held
    DensityMap* densityMap = nullptr;         // one reference held
    VertexBufferPool* vertexBufferPool = nullptr; // one reference held
};
