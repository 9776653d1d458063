// Every binding area's rows, in the order the class tree lists them.
#include "script/bindings/ScriptBindings.h"

#include "script/bindings/AudioScriptFunctions.h"
#include "script/bindings/CameraLightScriptFunctions.h"
#include "script/bindings/CharacterSetScriptFunctions.h"
#include "script/bindings/FoliageScriptFunctions.h"
#include "script/bindings/JointScriptFunctions.h"
#include "script/bindings/NodeScriptFunctions.h"
#include "script/bindings/OverlayScriptFunctions.h"
#include "script/bindings/ParticleSystemScriptFunctions.h"
#include "script/bindings/PhysicsQueryScriptFunctions.h"
#include "script/bindings/PhysicsScriptFunctions.h"
#include "script/bindings/PrecipitationScriptFunctions.h"
#include "script/bindings/SceneFileScriptFunctions.h"
#include "script/bindings/SceneScriptFunctions.h"
#include "script/bindings/ShapeScriptFunctions.h"
#include "script/bindings/SplineScriptFunctions.h"
#include "script/bindings/NavigationScriptFunctions.h"
#include "script/bindings/TerrainScriptFunctions.h"
#include "script/bindings/TransformGroupPhysicsScriptFunctions.h"
#include "script/bindings/VehicleScriptFunctions.h"
#include "script/bindings/CharacterControllerScriptFunctions.h"
#include "script/ScriptOnCreateCaller.h"

// Gathers the script rows of the binding areas into the script API, once per process. A static
// flag turns repeat calls into no-ops. The first call installs the onCreate caller and then lets
// each area add its own table, so what scripts can call is decided by the list of calls here and
// the tables in the areas.
void ScriptBindings::registerTables()
{
    static bool registered = false;
    if (registered)
        return;
    // Set before the work rather than after it, so a call that comes back in while the rows are
    // being added returns at once and adds nothing twice.
    registered = true;
    // Nodes that scene files and clones create run their onCreate functions
    // in the script system.
    ScriptOnCreateCaller::install();
    // A new binding area needs its own call in this list; including its header alone adds no rows.
    NodeScriptFunctions::extendScriptApi();
    AudioScriptFunctions::extendScriptApi();
    CameraLightScriptFunctions::extendScriptApi();
    CharacterSetScriptFunctions::extendScriptApi();
    ParticleSystemScriptFunctions::extendScriptApi();
    PrecipitationScriptFunctions::extendScriptApi();
    SceneFileScriptFunctions::extendScriptApi();
    PhysicsQueryScriptFunctions::extendScriptApi();
    PhysicsScriptFunctions::extendScriptApi();
    TransformGroupPhysicsScriptFunctions::extendScriptApi();
    JointScriptFunctions::extendScriptApi();
    VehicleScriptFunctions::extendScriptApi();
    CharacterControllerScriptFunctions::extendScriptApi();
    // These rows can go in before a renderer is set, because its functions do nothing until there
    // is one.
    SceneScriptFunctions::extendScriptApi();
    // Extends the existing script class Shape with methods, whereas the spline rows below are
    // added as global functions.
    ShapeScriptFunctions::extendScriptApi();
    OverlayScriptFunctions::extendScriptApi();
    TerrainScriptFunctions::extendScriptApi();
    FoliageScriptFunctions::extendScriptApi();
    SplineScriptFunctions::extendScriptApi();
    NavigationScriptFunctions::extendScriptApi();
}
