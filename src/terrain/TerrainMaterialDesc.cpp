// Defaults of the terrain material description.
#include "terrain/TerrainMaterialDesc.h"

// Gives the otherwise uninitialised fields their values; texture pointers are overwritten without
// a release, so call it before filling them.
void TerrainMaterialDesc::setDefaults()
{
    MaterialDesc::setDefaults();
    for (int i = 0; i < MAX_LAYERS; ++i) {
        // The material's bind stops at the first null slot.
        layerTextures[i] = nullptr;
        layerRepeats[i] = 64.0f;
        layerPlanes[i] = 0.0f;
    }
    weightsTexture = nullptr;
    colorTexture = nullptr;
    spareTexture = nullptr;
    for (int i = 0; i < LEVEL_COUNT; ++i)
        defineSets[i] = 0;
    lodBlendStart = 100.0f;
    lodBlendEnd = 220.0f;
    // Must stay non-zero, since the material divides by it.
    terrainExtent = 512.0f;
}
