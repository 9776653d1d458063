// The description a terrain patch's material is built from: the material
// basics plus up to four detail layers, the patch's weights texture, the
// terrain's colour map, one define set per level and the blend distances.
#pragma once

#include "render/MaterialDesc.h"

#include <cstdint>

class Texture;

class TerrainMaterialDesc : public MaterialDesc {
public:
    static constexpr int MAX_LAYERS = 4;
    static constexpr int LEVEL_COUNT = 3;

    TerrainMaterialDesc() { TerrainMaterialDesc::setDefaults(); }

    void setDefaults() override;

    Texture* layerTextures[MAX_LAYERS];
    float layerRepeats[MAX_LAYERS];
    float layerPlanes[MAX_LAYERS];
    Texture* weightsTexture;
    Texture* colorTexture;
    // Nobody fills it; the material releases it like the others.
    Texture* spareTexture;
    int32_t defineSets[LEVEL_COUNT];
    float lodBlendStart;
    float lodBlendEnd;
    // World units across the terrain.
    float terrainExtent;
};
