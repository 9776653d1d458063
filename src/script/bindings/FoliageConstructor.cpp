// The script's foliage builder.
#include "script/bindings/FoliageConstructor.h"

#include "base/log/Log.h"
#include "terrain/TerrainTransformGroup.h"
#include "terrain/foliage/FoliageTransformGroup.h"
#include "script/ScriptEntityUtil.h"

#include <cmath>

// Gathers the description of a foliage layer and turns it into a scene node. setCellSize checks
// and stores the grid values, then finalize checks that the description is complete, finds the
// terrain and links a new foliage group below it.
bool FoliageConstructor::setCellSize(int cellSize, float numBlocksPerUnit)
{
    // A power of two has a single bit set, so 8 & 7 is 0, while 6 & 5 is 4 and is refused.
    if (cellSize < 1 || (cellSize & (cellSize - 1)) != 0) {
        Log::getInstance() << "Error: Foliage::setCellSize: cell size must be power of 2\n";
        return false;
    }
    // The negated comparison also catches NaN, which fails every ordered comparison.
    if (!(numBlocksPerUnit > 0.0f) || !std::isfinite(numBlocksPerUnit)) {
        Log::getInstance() << "Error: Foliage::setCellSize: numBlocksPerUnit must be a number above 0\n";
        return false;
    }
    desc_.cellSize = static_cast<float>(cellSize);
    desc_.numBlocksPerUnit = numBlocksPerUnit;
    return true;
}

int FoliageConstructor::finalize(const std::string& name, int terrainId)
{
    if (desc_.densityMapFileName.empty() || desc_.getMaterial() == nullptr) {
        Log::getInstance() << "foliage::finalize: not all parameters set!\n";
        return 0;
    }
    Entity* entity = ScriptEntityUtil::findEntity(terrainId, "foliage::finalize");
    if (entity == nullptr || (entity->getKindBits() & EntityKind::TERRAIN_TRANSFORM_GROUP) == 0) {
        Log::getInstance() << "Error: foliage::finalize: " << terrainId << " names no terrain\n";
        return 0;
    }
    TerrainTransformGroup* terrain = static_cast<TerrainTransformGroup*>(entity);
    const float cellSize = desc_.cellSize;
    // The size is scaled only for the constructor and then restored, so a second finalize does not
    // scale it twice: 8 at 2 units per pixel passes 16 and returns to 8.
    desc_.cellSize = cellSize * terrain->getTerrain().getUnitsPerPixel();
    FoliageTransformGroup* group = new FoliageTransformGroup(name, terrain, desc_);
    desc_.cellSize = cellSize;
    terrain->addChild(group);
    return group->getId();
}
