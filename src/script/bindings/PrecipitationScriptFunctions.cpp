// Precipitation methods.
#include "script/bindings/PrecipitationScriptFunctions.h"

#include "scenegraph/effects/Precipitation.h"
#include "script/ScriptApi.h"
#include "script/ScriptCallFrame.h"

namespace {

// Script calls are passed on to a Precipitation entity here, with the floats of the frame gathered
// into one vector for the wind. The cast checks nothing, so the object must be a Precipitation,
// which registering the table for that class alone is meant to ensure.
Precipitation* precipitationOf(void* object)
{
    return static_cast<Precipitation*>(static_cast<Entity*>(object));
}

const MethodTable precipitationMethods = {
    Method("setDropCountScale", &PrecipitationScriptFunctions::setDropCountScale, {SV_FLOAT}),
    Method("setWindVelocity", &PrecipitationScriptFunctions::setWindVelocity, {SV_FLOAT, SV_FLOAT, SV_FLOAT}),
};

}  // namespace

void PrecipitationScriptFunctions::extendScriptApi()
{
    ScriptApi::extendClass("Precipitation", &precipitationMethods);
}

void PrecipitationScriptFunctions::setDropCountScale(void* object, ScriptCallFrame& frame)
{
    // A call without a number sets the scale to 1.
    precipitationOf(object)->setDropCountScale(frame.arg(0).getFloat(1.0f));
}

void PrecipitationScriptFunctions::setWindVelocity(void* object, ScriptCallFrame& frame)
{
    precipitationOf(object)->setWindVelocity(
        Vector3(frame.arg(0).getFloat(), frame.arg(1).getFloat(), frame.arg(2).getFloat()));
}
