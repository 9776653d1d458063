// The rows of the script API: one table per area, each in the order its
// functions are documented for script writers. A row gives the script name,
// the native function and the declared argument and result types, e.g.
//   Method("bitAND", &bitAnd, {SV_INT, SV_INT}, {SV_INT}),
#include "script/ScriptApi.h"

namespace {

// Each table is filled as the engine classes behind its functions come into
// being; a name whose native function does not exist yet has no row, so it
// stays unbound rather than pretending to work.

// --- General functions: bit operations, logging, running script files,
// HTTP, scene files, MD5, directory listing, script timers (globals) ---
const MethodTable generalFunctions = {
};

// --- Physics: ray casts, overlap queries, simulation switches, character
// controllers, trigger and contact callbacks, joint changes (globals) ---
const MethodTable physicsFunctions = {
};

// --- Scene and rendering: splines, scene root and camera, projection, fog,
// ambient colour, distance and quality coefficients (globals) ---
const MethodTable sceneFunctions = {
};

// --- Network message streams ---
const MethodTable streamMethods = {
};

// --- Entity, Properties and XMLConfigFile ---
const MethodTable entityMethods = {
};
const MethodTable propertiesMethods = {
};
const MethodTable xmlConfigFileMethods = {
};
// createXMLFile and loadXMLFile (globals).
const MethodTable xmlFileFunctions = {
};

// --- Node and transform group ---
const MethodTable nodeMethods = {
};
const MethodTable scenegraphNodeMethods = {
};
const MethodTable transformGroupMethods = {
};

// --- Transform-group physics: rigid-body kind, mass, forces, velocities,
// joint drives, wheel shapes, object mask, character set ---
const MethodTable transformGroupPhysicsMethods = {
};

// --- Light, Camera, Shape and AudioSource ---
const MethodTable lightMethods = {
};
const MethodTable cameraMethods = {
};
const MethodTable shapeMethods = {
};
const MethodTable audioSourceMethods = {
};

// --- Joint and foliage constructor classes (called as object:name(...)) ---
const MethodTable foliageConstructorMethods = {
};
const MethodTable jointConstructorMethods = {
};

// --- Terrain, detail and foliage groups ---
const MethodTable terrainDetailTransformGroupMethods = {
};
const MethodTable foliageTransformGroupMethods = {
};
const MethodTable terrainTransformGroupMethods = {
};

// --- CharacterSet and Overlay ---
const MethodTable characterSetMethods = {
};
const MethodTable overlayMethods = {
};

// --- Sample, StreamedSample, ParticleSystem, Precipitation, NavigationPath ---
const MethodTable sampleMethods = {
};
const MethodTable streamedSampleMethods = {
};
const MethodTable particleSystemMethods = {
};
const MethodTable precipitationMethods = {
};
const MethodTable navigationPathMethods = {
};

}  // namespace

const std::vector<const MethodTable*>& ScriptApi::getGlobalFunctionTables()
{
    static const std::vector<const MethodTable*> tables = {
        &generalFunctions,
        &physicsFunctions,
        &sceneFunctions,
        &xmlFileFunctions,
    };
    return tables;
}

const std::vector<ScriptClassRow>& ScriptApi::getClassRows()
{
    // name, parent, create name, create function, new function, constructor class, methods
    static const std::vector<ScriptClassRow> rows = {
        {"Entity", nullptr, nullptr, nullptr, nullptr, false, {&entityMethods}},
        {"Properties", "Entity", nullptr, nullptr, nullptr, false, {&propertiesMethods}},
        {"XMLConfigFile", "Properties", nullptr, nullptr, nullptr, false, {&xmlConfigFileMethods}},
        {"Node", "Entity", nullptr, nullptr, nullptr, false, {&nodeMethods}},
        {"ScenegraphNode", "Node", nullptr, nullptr, nullptr, false, {&scenegraphNodeMethods}},
        {"RawTransformGroup", "ScenegraphNode", nullptr, nullptr, nullptr, false, {}},
        {"TransformGroup", "RawTransformGroup", "createTransformGroup", nullptr, nullptr, false,
         {&transformGroupMethods, &transformGroupPhysicsMethods}},
        {"Light", "TransformGroup", nullptr, nullptr, nullptr, false, {&lightMethods}},
        {"Camera", "TransformGroup", "createCamera", nullptr, nullptr, false, {&cameraMethods}},
        {"Shape", "TransformGroup", nullptr, nullptr, nullptr, false, {&shapeMethods}},
        {"AudioSource", "TransformGroup", "createAudioSource", nullptr, nullptr, false, {&audioSourceMethods}},
        {"TerrainDetailTransformGroup", "TransformGroup", nullptr, nullptr, nullptr, false,
         {&terrainDetailTransformGroupMethods}},
        {"FoliageTransformGroup", "TerrainDetailTransformGroup", nullptr, nullptr, nullptr, false,
         {&foliageTransformGroupMethods}},
        {"TerrainTransformGroup", "TransformGroup", nullptr, nullptr, nullptr, false,
         {&terrainTransformGroupMethods}},
        {"CharacterSet", "Entity", nullptr, nullptr, nullptr, false, {&characterSetMethods}},
        {"Overlay", "Entity", "createOverlay", nullptr, nullptr, false, {&overlayMethods}},
        {"StreamedSample", "Entity", "createStreamedSample", nullptr, nullptr, false, {&streamedSampleMethods}},
        {"Sample", "Entity", "createSample", nullptr, nullptr, false, {&sampleMethods}},
        {"ParticleSystem", "Entity", nullptr, nullptr, nullptr, false, {&particleSystemMethods}},
        {"Precipitation", "Entity", nullptr, nullptr, nullptr, false, {&precipitationMethods}},
        {"Stream", "Entity", nullptr, nullptr, nullptr, false, {&streamMethods}},
        {"FoliageConstructor", nullptr, nullptr, nullptr, nullptr, true, {&foliageConstructorMethods}},
        {"JointConstructor", nullptr, nullptr, nullptr, nullptr, true, {&jointConstructorMethods}},
        {"NavigationPath", "Entity", "createNavPath", nullptr, nullptr, false, {&navigationPathMethods}},
    };
    return rows;
}
