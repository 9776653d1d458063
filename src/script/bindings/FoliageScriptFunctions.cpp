// Density-map reads, edits and modes of detail groups, growth and view
// distance of foliage groups, and the foliage builder. Numbers from a script
// are checked before they reach the map: a non-finite coordinate would
// become an unbounded texel range.
#include "script/bindings/FoliageScriptFunctions.h"

#include "script/bindings/FoliageConstructor.h"

#include "base/log/Log.h"
#include "script/ScriptApi.h"
#include "script/ScriptCallFrame.h"
#include "terrain/detail/TerrainDetailTransformGroup.h"
#include "terrain/foliage/FoliageTransformGroup.h"
#include "script/ScriptEntityUtil.h"

#include <cmath>
#include <string>

namespace {

// Connects scripts to terrain density maps, foliage growth and the foliage builder. detailOf and
// foliageOf test a node's kind bits and give null for a null object or another kind; setters then
// do nothing, and getters return a neutral value such as 0, false or an empty string. finiteFloats
// copies leading float arguments into a local array and refuses the call if one is not finite.
// Builder handlers go through builderOf, which tests nothing and so relies on the object having
// come from newFoliageConstructor. extendScriptApi registers one table for each of the three
// script classes.
TerrainDetailTransformGroup* detailOf(void* object)
{
    Entity* entity = static_cast<Entity*>(object);
    return entity != nullptr && (entity->getKindBits() & EntityKind::TERRAIN_DETAIL_TRANSFORM_GROUP)
               ? static_cast<TerrainDetailTransformGroup*>(entity)
               : nullptr;
}

// Null and a node of another kind give the same answer, so callers need a single test. The bit is
// examined before the downcast because static_cast would accept any entity.
FoliageTransformGroup* foliageOf(void* object)
{
    Entity* entity = static_cast<Entity*>(object);
    return entity != nullptr && (entity->getKindBits() & EntityKind::FOLIAGE_TRANSFORM_GROUP)
               ? static_cast<FoliageTransformGroup*>(entity)
               : nullptr;
}

// A builder is not a scene entity and has no kind bits to test. The pointer is read as
// ScriptObject*, the type newFoliageConstructor returns, before the downcast, so that the compiler
// can apply any base offset.
FoliageConstructor* builderOf(void* object)
{
    return static_cast<FoliageConstructor*>(static_cast<ScriptObject*>(object));
}

// The first count float arguments, or false (logged) when one is not finite.
bool finiteFloats(const ScriptCallFrame& frame, int count, float* out, const char* function)
{
    // Stops at the first bad number and leaves the later entries of out unset, so out may be read
    // only after true and must have room for count floats. The log counts from 1: index 2 is
    // reported as argument 3.
    for (int i = 0; i < count; ++i) {
        out[i] = frame.arg(i).getFloat();
        if (!std::isfinite(out[i])) {
            Log::getInstance() << "Lua: " << function << ": argument " << (i + 1) << " is not a finite number\n";
            return false;
        }
    }
    return true;
}

} // namespace

void FoliageScriptFunctions::setDensityNewTypeIndexMode(void* object, ScriptCallFrame& frame)
{
    if (TerrainDetailTransformGroup* group = detailOf(object))
        group->setDensityNewTypeIndexMode(frame.arg(0).getInt());
}

void FoliageScriptFunctions::setDensityTypeIndexCompareMode(void* object, ScriptCallFrame& frame)
{
    if (TerrainDetailTransformGroup* group = detailOf(object))
        group->setDensityTypeIndexCompareMode(frame.arg(0).getInt());
}

void FoliageScriptFunctions::setDensityReturnValueShift(void* object, ScriptCallFrame& frame)
{
    if (TerrainDetailTransformGroup* group = detailOf(object))
        group->setDensityReturnValueShift(frame.arg(0).getInt());
}

void FoliageScriptFunctions::setDensityMaskParams(void* object, ScriptCallFrame& frame)
{
    if (TerrainDetailTransformGroup* group = detailOf(object))
        group->setDensityMaskParams(frame.arg(0).getString(""), frame.arg(1).getInt());
}

void FoliageScriptFunctions::getDensityParallelogram(void* object, ScriptCallFrame& frame)
{
    TerrainDetailTransformGroup* group = detailOf(object);
    float v[6];
    // Both start at 0 because the results are written on every path: a wrong node or a non-finite
    // coordinate gives the script 0 and 0. The group returns the sum and fills count by reference.
    int count = 0, sum = 0;
    if (group != nullptr && finiteFloats(frame, 6, v, "getDensityParallelogram"))
        sum = group->getDensityParallelogram(v[0], v[1], v[2], v[3], v[4], v[5], frame.arg(6).getInt(),
                                             frame.arg(7).getInt(), count);
    frame.result(0).setInt(sum);
    frame.result(1).setInt(count);
}

void FoliageScriptFunctions::setDensityParallelogram(void* object, ScriptCallFrame& frame)
{
    TerrainDetailTransformGroup* group = detailOf(object);
    float v[6];
    int count = 0;
    uint32_t sum = 0;
    if (group != nullptr && finiteFloats(frame, 6, v, "setDensityParallelogram"))
        sum = group->setDensityParallelogram(v[0], v[1], v[2], v[3], v[4], v[5], frame.arg(6).getInt(),
                                             frame.arg(7).getInt(), frame.arg(8).getInt(), count);
    // The sum is an unsigned 32-bit number, and as a float it stays positive even above
    // 2147483647, the limit of a signed int. A float holds whole numbers exactly only up to
    // 16777216, so a sum of 16777217 reaches the script as 16777216.
    frame.result(0).setFloat(static_cast<float>(sum));
    frame.result(1).setInt(count);
}

void FoliageScriptFunctions::setDensityMaskedParallelogram(void* object, ScriptCallFrame& frame)
{
    TerrainDetailTransformGroup* group = detailOf(object);
    // Argument 8 is the entity id of the mask, which must itself be a terrain detail group. A
    // failed lookup needs no test of its own, since detailOf accepts null and passes it on.
    TerrainDetailTransformGroup* mask = detailOf(ScriptEntityUtil::findEntity(frame.arg(8).getInt(), "setDensityMaskedParallelogram"));
    float v[6];
    int count = 0;
    uint32_t sum = 0;
    // finiteFloats comes last, so a bad number is logged only when both nodes are usable, and v is
    // read only once it has been filled. The integers continue at 9 after the mask id.
    if (group != nullptr && mask != nullptr && finiteFloats(frame, 6, v, "setDensityMaskedParallelogram"))
        sum = group->setDensityMaskedParallelogram(v[0], v[1], v[2], v[3], v[4], v[5], frame.arg(6).getInt(),
                                                   frame.arg(7).getInt(), mask, frame.arg(9).getInt(),
                                                   frame.arg(10).getInt(), frame.arg(11).getInt(), count);
    frame.result(0).setFloat(static_cast<float>(sum));
    frame.result(1).setInt(count);
}

// The region takes four floats, so its integers start at index 4 and not at 6 as for a
// parallelogram. Only the sum is returned, without a count.
void FoliageScriptFunctions::getDensityRegion(void* object, ScriptCallFrame& frame)
{
    TerrainDetailTransformGroup* group = detailOf(object);
    float v[4];
    int sum = 0;
    if (group != nullptr && finiteFloats(frame, 4, v, "getDensityRegion"))
        sum = group->getDensityRegion(v[0], v[1], v[2], v[3], frame.arg(4).getInt(), frame.arg(5).getInt());
    frame.result(0).setInt(sum);
}

// Differs from getDensityRegion only in the group method it calls, so the argument layout and the
// 0 for a refused call should stay the same in both.
void FoliageScriptFunctions::getDensityRegionWorld(void* object, ScriptCallFrame& frame)
{
    TerrainDetailTransformGroup* group = detailOf(object);
    float v[4];
    int sum = 0;
    if (group != nullptr && finiteFloats(frame, 4, v, "getDensityRegionWorld"))
        sum = group->getDensityRegionWorld(v[0], v[1], v[2], v[3], frame.arg(4).getInt(), frame.arg(5).getInt());
    frame.result(0).setInt(sum);
}

// The fallback is nullptr and not the empty string used in setDensityMap, so the group's save has
// to deal with a null name. The script gets no result.
void FoliageScriptFunctions::saveDensityMapToFile(void* object, ScriptCallFrame& frame)
{
    if (TerrainDetailTransformGroup* group = detailOf(object))
        group->saveDensityMapToFile(frame.arg(0).getString(nullptr));
}

void FoliageScriptFunctions::getDensityMapFileName(void* object, ScriptCallFrame& frame)
{
    // Valid until the next call.
    static std::string name;
    TerrainDetailTransformGroup* group = detailOf(object);
    // The one static string serves all groups, so asking a second group replaces the name obtained
    // from the first. Without a group the name is empty.
    name = group != nullptr ? group->getDensityMapFileName() : std::string();
    frame.result(0).setString(name.c_str());
}

void FoliageScriptFunctions::setEnableGrowth(void* object, ScriptCallFrame& frame)
{
    if (FoliageTransformGroup* group = foliageOf(object))
        group->setEnableGrowth(frame.arg(0).getBool());
}

void FoliageScriptFunctions::saveGrowthStateToFile(void* object, ScriptCallFrame& frame)
{
    FoliageTransformGroup* group = foliageOf(object);
    // The && keeps the save from being called on a null group. False therefore means either a
    // wrong node or a false from the group itself.
    frame.result(0).setBool(group != nullptr && group->saveGrowthStateToFile(frame.arg(0).getString(nullptr)));
}

void FoliageScriptFunctions::loadGrowthStateFromFile(void* object, ScriptCallFrame& frame)
{
    FoliageTransformGroup* group = foliageOf(object);
    frame.result(0).setBool(group != nullptr && group->loadGrowthStateFromFile(frame.arg(0).getString(nullptr)));
}

void FoliageScriptFunctions::setGrowthStateTime(void* object, ScriptCallFrame& frame)
{
    FoliageTransformGroup* group = foliageOf(object);
    // A single float serves as an array of one for finiteFloats. It has no value until that call
    // returns true, which is why the setter sits behind the test.
    float time;
    if (group != nullptr && finiteFloats(frame, 1, &time, "setGrowthStateTime"))
        group->setGrowthStateTime(time);
}

void FoliageScriptFunctions::getGrowthStateTime(void* object, ScriptCallFrame& frame)
{
    FoliageTransformGroup* group = foliageOf(object);
    // A wrong node also gives 0, so a script cannot tell that case from a growth time of 0.
    frame.result(0).setFloat(group != nullptr ? group->getGrowthStateTime() : 0.0f);
}

void FoliageScriptFunctions::getFoliageViewDistance(void* object, ScriptCallFrame& frame)
{
    FoliageTransformGroup* group = foliageOf(object);
    frame.result(0).setFloat(group != nullptr ? group->getFoliageViewDistance() : 0.0f);
}

// Gives a new, empty builder to the caller and keeps no pointer to it. The setters below fill it,
// and finalize uses it.
ScriptObject* FoliageScriptFunctions::newFoliageConstructor(ScriptCallFrame&)
{
    return new FoliageConstructor();
}

// The result is true whatever the name is. An empty density-map name is noticed only in finalize,
// which then logs and gives 0.
void FoliageScriptFunctions::setDensityMap(void* object, ScriptCallFrame& frame)
{
    builderOf(object)->setDensityMap(frame.arg(0).getString(""));
    frame.result(0).setBool(true);
}

// A non-finite number leaves the earlier threshold in place.
void FoliageScriptFunctions::setPlantThreshold(void* object, ScriptCallFrame& frame)
{
    float threshold;
    if (finiteFloats(frame, 1, &threshold, "setPlantThreshold"))
        builderOf(object)->desc_.plantThreshold = threshold;
}

// finiteFloats is not needed, because the builder's own setCellSize refuses a non-finite number.
// Its bool is not passed on, so a refusal shows only in the log and the earlier values stay.
void FoliageScriptFunctions::setCellSize(void* object, ScriptCallFrame& frame)
{
    builderOf(object)->setCellSize(frame.arg(0).getInt(), frame.arg(1).getFloat());
}

void FoliageScriptFunctions::setFoliageSize(void* object, ScriptCallFrame& frame)
{
    float v[3];
    // All three numbers are checked before the first is stored, so a bad third one leaves width
    // and height unchanged as well.
    if (!finiteFloats(frame, 3, v, "setFoliageSize"))
        return;
    FoliageLayerDesc& desc = builderOf(object)->desc_;
    desc.width = v[0];
    desc.height = v[1];
    desc.heightVariance = v[2];
}

// Returns the id of the new foliage group, or 0 when the builder refused, with the reason in the
// log.
void FoliageScriptFunctions::finalize(void* object, ScriptCallFrame& frame)
{
    frame.result(0).setInt(builderOf(object)->finalize(frame.arg(0).getString(""), frame.arg(1).getInt()));
}

void FoliageScriptFunctions::extendScriptApi()
{
    constexpr ScriptValueType F = SV_FLOAT, I = SV_INT;
    static const MethodTable detailMethods = {
        Method("setDensityNewTypeIndexMode", &setDensityNewTypeIndexMode, {I}),
        Method("setDensityTypeIndexCompareMode", &setDensityTypeIndexCompareMode, {I}),
        Method("setDensityReturnValueShift", &setDensityReturnValueShift, {I}),
        Method("setDensityMaskParams", &setDensityMaskParams, {SV_STRING, I}),
        Method("getDensityParallelogram", &getDensityParallelogram, {F, F, F, F, F, F, I, I}, {I, I}),
        Method("setDensityParallelogram", &setDensityParallelogram, {F, F, F, F, F, F, I, I, I}, {F, I}),
        Method("setDensityMaskedParallelogram", &setDensityMaskedParallelogram, {F, F, F, F, F, F, I, I, I, I, I, I},
               {F, I}),
        Method("getDensityRegion", &getDensityRegion, {F, F, F, F, I, I}, {I}),
        Method("getDensityRegionWorld", &getDensityRegionWorld, {F, F, F, F, I, I}, {I}),
        Method("saveDensityMapToFile", &saveDensityMapToFile, {SV_STRING}),
        Method("getDensityMapFileName", &getDensityMapFileName, {}, {SV_STRING}),
    };
    static const MethodTable foliageMethods = {
        Method("setEnableGrowth", &setEnableGrowth, {SV_BOOL}),
        Method("saveGrowthStateToFile", &saveGrowthStateToFile, {SV_STRING}, {SV_BOOL}),
        Method("loadGrowthStateFromFile", &loadGrowthStateFromFile, {SV_STRING}, {SV_BOOL}),
        Method("setGrowthStateTime", &setGrowthStateTime, {F}),
        Method("getGrowthStateTime", &getGrowthStateTime, {}, {F}),
        Method("getFoliageViewDistance", &getFoliageViewDistance, {}, {F}),
    };
    // setCellSize and setFoliageSize declare no result, so a script learns of refused values only
    // through the log.
    static const MethodTable builderMethods = {
        Method("setDensityMap", &setDensityMap, {SV_STRING}, {SV_BOOL}),
        Method("setPlantThreshold", &setPlantThreshold, {F}),
        Method("setCellSize", &setCellSize, {I, F}),
        Method("setFoliageSize", &setFoliageSize, {F, F, F}),
        Method("finalize", &finalize, {SV_STRING, I}, {I}),
    };
    ScriptApi::extendClass("TerrainDetailTransformGroup", &detailMethods);
    ScriptApi::extendClass("FoliageTransformGroup", &foliageMethods);
    // The builder's factory is the fourth argument, with nullptr in the third, where a factory for
    // scene entities such as createCamera goes: this one makes a ScriptObject.
    ScriptApi::extendClass("FoliageConstructor", &builderMethods, nullptr, &newFoliageConstructor);
}
