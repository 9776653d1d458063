// Ray casts and overlap queries for scripts.
#include "script/bindings/PhysicsQueryScriptFunctions.h"

#include "base/math/MathUtil.h"
#include "base/math/Vector3.h"
#include "physics/PhysicsHolder.h"
#include "physics/ScenegraphPhysicsContext.h"
#include "script/ScriptApi.h"
#include "script/ScriptCallFrame.h"
#include "script/bindings/ScriptingPhysicsEntityReport.h"
#include "script/bindings/ScriptingRaycastReport.h"

namespace {

// Spatial questions from scripts are turned into queries on the physics context here. Each
// function reads its vectors from consecutive float arguments, wraps the named script function and
// optional target table in a report object, and passes that report to the context. The number the
// context returns becomes the script's result. Both ray casts share one helper and differ in a
// single flag. The argument positions read in the functions must match the rows of this table.
const MethodTable physicsQueryFunctions = {
    Method("raycastAll", &PhysicsQueryScriptFunctions::raycastAll,
           {SV_FLOAT, SV_FLOAT, SV_FLOAT, SV_FLOAT, SV_FLOAT, SV_FLOAT, SV_STRING, SV_FLOAT, SV_NONE}, {SV_INT}),
    Method("raycastClosest", &PhysicsQueryScriptFunctions::raycastClosest,
           {SV_FLOAT, SV_FLOAT, SV_FLOAT, SV_FLOAT, SV_FLOAT, SV_FLOAT, SV_STRING, SV_FLOAT, SV_NONE}, {SV_INT}),
    Method("overlapSphere", &PhysicsQueryScriptFunctions::overlapSphere,
           {SV_FLOAT, SV_FLOAT, SV_FLOAT, SV_FLOAT, SV_STRING, SV_NONE}, {SV_INT}),
    Method("overlapBox", &PhysicsQueryScriptFunctions::overlapBox,
           {SV_FLOAT, SV_FLOAT, SV_FLOAT, SV_FLOAT, SV_FLOAT, SV_FLOAT, SV_FLOAT, SV_FLOAT, SV_FLOAT, SV_STRING,
            SV_NONE},
           {SV_INT}),
};

// Takes three arguments in a row: first = 3 reads arguments 3, 4 and 5 as x, y and z.
Vector3 readVector(const ScriptCallFrame& frame, int first)
{
    return Vector3(frame.arg(first).getFloat(), frame.arg(first + 1).getFloat(), frame.arg(first + 2).getFloat());
}

// The reports copy the name; a missing name makes a report whose calls
// find no function and so stop at the first hit.
const char* functionNameAt(const ScriptCallFrame& frame, int index)
{
    return frame.arg(index).getString("");
}

void raycast(ScriptCallFrame& frame, bool closestOnly)
{
    // The report owns the target reference from here on and gives it back
    // when this function returns, whatever happens.
    ScriptingRaycastReport report(functionNameAt(frame, 6), frame.arg(8).takeTableRef());
    Vector3 origin = readVector(frame, 0);
    Vector3 direction = readVector(frame, 3);
    // A script may pass a direction of any length: (0, 0, 5) is cast as (0, 0, 1), so its length
    // does not stretch the reach given by maxDistance.
    MathUtil::normalize(direction);
    float maxDistance = frame.arg(7).getFloat();
    ScenegraphPhysicsContext* context = PhysicsHolder::getPhysicsContext();
    // The report is a local of this function, so the context must not keep its address after the
    // call.
    frame.result(0).setInt(context->raycast(origin, direction, &report, maxDistance, closestOnly));
}

}  // namespace

void PhysicsQueryScriptFunctions::extendScriptApi()
{
    ScriptApi::addGlobalFunctions(&physicsQueryFunctions);
}

void PhysicsQueryScriptFunctions::raycastAll(void*, ScriptCallFrame& frame)
{
    raycast(frame, false);
}

void PhysicsQueryScriptFunctions::raycastClosest(void*, ScriptCallFrame& frame)
{
    raycast(frame, true);
}

void PhysicsQueryScriptFunctions::overlapSphere(void*, ScriptCallFrame& frame)
{
    // The name and target follow the radius here, at 4 and 5; the ray casts have them at 6 and 8
    // with maxDistance between.
    ScriptingPhysicsEntityReport report(functionNameAt(frame, 4), frame.arg(5).takeTableRef());
    Vector3 centre = readVector(frame, 0);
    float radius = frame.arg(3).getFloat();
    ScenegraphPhysicsContext* context = PhysicsHolder::getPhysicsContext();
    frame.result(0).setInt(context->overlapSphere(centre, radius, &report));
}

void PhysicsQueryScriptFunctions::overlapBox(void*, ScriptCallFrame& frame)
{
    ScriptingPhysicsEntityReport report(functionNameAt(frame, 9), frame.arg(10).takeTableRef());
    Vector3 centre = readVector(frame, 0);
    Vector3 rotation = readVector(frame, 3);
    Vector3 halfExtents = readVector(frame, 6);
    ScenegraphPhysicsContext* context = PhysicsHolder::getPhysicsContext();
    // Scripts give the rotation before the half extents, the context wants them the other way
    // round. Both are Vector3, so a swap here would still compile and query the wrong box.
    frame.result(0).setInt(context->overlapBox(centre, halfExtents, rotation, &report));
}
