// The script methods of terrain detail and foliage groups (classes
// TerrainDetailTransformGroup and FoliageTransformGroup) and the foliage
// builder class FoliageConstructor.
#pragma once

// Declares the static functions through which scripts reach terrain detail groups, foliage groups
// and the foliage builder. Apart from the creator and extendScriptApi, each function takes the
// object it is called on as an untyped pointer and a call frame; since they return void, arguments
// and results alike have to travel through that frame. extendScriptApi has to run before the
// script classes are built.
class ScriptObject;
struct ScriptCallFrame;

// Has only static members, so it keeps no state of its own and its functions can be stored as
// plain function pointers.
class FoliageScriptFunctions {
public:
    // TerrainDetailTransformGroup
    static void setDensityNewTypeIndexMode(void* object, ScriptCallFrame& frame);
    static void setDensityTypeIndexCompareMode(void* object, ScriptCallFrame& frame);
    static void setDensityReturnValueShift(void* object, ScriptCallFrame& frame);
    static void setDensityMaskParams(void* object, ScriptCallFrame& frame);
    static void getDensityParallelogram(void* object, ScriptCallFrame& frame);
    static void setDensityParallelogram(void* object, ScriptCallFrame& frame);
    static void setDensityMaskedParallelogram(void* object, ScriptCallFrame& frame);
    static void getDensityRegion(void* object, ScriptCallFrame& frame);
    static void getDensityRegionWorld(void* object, ScriptCallFrame& frame);
    static void saveDensityMapToFile(void* object, ScriptCallFrame& frame);
    static void getDensityMapFileName(void* object, ScriptCallFrame& frame);

    // FoliageTransformGroup
    static void setEnableGrowth(void* object, ScriptCallFrame& frame);
    static void saveGrowthStateToFile(void* object, ScriptCallFrame& frame);
    static void loadGrowthStateFromFile(void* object, ScriptCallFrame& frame);
    static void setGrowthStateTime(void* object, ScriptCallFrame& frame);
    static void getGrowthStateTime(void* object, ScriptCallFrame& frame);
    static void getFoliageViewDistance(void* object, ScriptCallFrame& frame);

    // FoliageConstructor
    static ScriptObject* newFoliageConstructor(ScriptCallFrame& frame);
    // From here on the object pointer stands for a builder such as newFoliageConstructor returns,
    // not for a scene node.
    static void setDensityMap(void* object, ScriptCallFrame& frame);
    static void setPlantThreshold(void* object, ScriptCallFrame& frame);
    static void setCellSize(void* object, ScriptCallFrame& frame);
    static void setFoliageSize(void* object, ScriptCallFrame& frame);
    static void finalize(void* object, ScriptCallFrame& frame);

    // Adds the rows to the three classes; call before the classes are built.
    static void extendScriptApi();
};
