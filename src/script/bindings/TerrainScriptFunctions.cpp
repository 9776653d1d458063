// The TerrainTransformGroup script methods.
#include "script/bindings/TerrainScriptFunctions.h"

#include "script/ScriptApi.h"
#include "script/ScriptCallFrame.h"
#include "terrain/TerrainTransformGroup.h"

namespace {

// Casts down only after the kind bits confirm a terrain, because static_cast checks nothing
// itself. Any other entity gives null; object itself must not be null, since it is dereferenced
// for the test.
TerrainTransformGroup* terrainOf(void* object)
{
    Entity* entity = static_cast<Entity*>(object);
    return (entity->getKindBits() & EntityKind::TERRAIN_TRANSFORM_GROUP)
               ? static_cast<TerrainTransformGroup*>(entity)
               : nullptr;
}

} // namespace

// On an entity that is not a terrain, result 0 is left unwritten rather than set to 0.
void TerrainScriptFunctions::getTerrainHeightAtWorldPos(void* object, ScriptCallFrame& frame)
{
    if (TerrainTransformGroup* terrain = terrainOf(object)) {
        frame.result(0).setFloat(terrain->getHeightAtWorldPos(frame.arg(0).getFloat(), frame.arg(1).getFloat(),
                                                              frame.arg(2).getFloat()));
    }
}

void TerrainScriptFunctions::extendScriptApi()
{
    // Static, so the address handed to extendClass outlives this call.
    static const MethodTable terrainMethods = {
        Method("getTerrainHeightAtWorldPos", &getTerrainHeightAtWorldPos, {SV_FLOAT, SV_FLOAT, SV_FLOAT}, {SV_FLOAT}),
    };
    ScriptApi::extendClass("TerrainTransformGroup", &terrainMethods);
}
