// The script's foliage builder (class FoliageConstructor): a foliage layer
// description filled by its setters; finalize plants a foliage group on a
// terrain node and gives its id.
#pragma once

#include "script/ScriptObject.h"
#include "terrain/detail/FoliageLayerDesc.h"

#include <string>

class FoliageConstructor : public ScriptObject {
public:
    FoliageLayerDesc desc_;

    // Kept to 255 characters.
    void setDensityMap(const std::string& fileName) { desc_.setDensityMapFileName(fileName); }
    // cellSize must be a power of two from 1 and numBlocksPerUnit a finite
    // number above 0: else nothing is stored (logged).
    bool setCellSize(int cellSize, float numBlocksPerUnit);
    // Needs a density-map name, a material and a terrain node of that id;
    // the group is built (the cell size taken in heightmap texels) and
    // linked below the terrain. Gives its id, 0 without.
    int finalize(const std::string& name, int terrainId);
};
