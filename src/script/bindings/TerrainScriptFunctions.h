// The script methods of terrain nodes (script class "TerrainTransformGroup").
#pragma once

struct ScriptCallFrame;

class TerrainScriptFunctions {
public:
    // (x, y, z) world point -> the terrain height below it.
    static void getTerrainHeightAtWorldPos(void* object, ScriptCallFrame& frame);

    // Adds the rows to class TerrainTransformGroup; call before the classes
    // are built.
    static void extendScriptApi();
};
