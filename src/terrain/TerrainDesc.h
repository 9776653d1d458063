// The description a terrain node is built from, as the scene-file loader
// fills it from a terrain element.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct TerrainLayerDesc {
    float unitSize = 1.0f;
    std::string name;
    std::string detailMap;
    std::string weightMap;
    float plane = 0.0f;
    bool hasColor = false;
    uint8_t color[3] = {0, 0, 0};
};

struct TerrainDesc {
    std::string heightMap;
    float unitsPerPixel = 1.6f;
    // World height of the raw value 65535.
    float heightScale = 6553.6f;
    float lodBlendStart = 100.0f;
    float lodBlendEnd = 220.0f;
    std::vector<TerrainLayerDesc> layers;
    // (name, path) of each image the terrain keeps.
    std::vector<std::pair<std::string, std::string>> infoLayers;
    std::string globalLayerMap;
    float globalLayerWeight = 0.15f;
    int32_t lodTextureSize = 512;
    bool dynamicLodTexture = false;
    int32_t patchSize = 17;
    float maxLODDistance = 160.0f;
    // Transform flags of every patch shape.
    uint32_t flags = 0;
    int32_t patchObjectMask = -1;
};
