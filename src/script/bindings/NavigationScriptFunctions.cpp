// The NavigationPath script methods.
#include "script/bindings/NavigationScriptFunctions.h"

#include "base/util/Entity.h"
#include "scenegraph/nav/NavigationMeshScenegraphNode.h"
#include "scenegraph/nav/NavigationPath.h"
#include "script/ScriptApi.h"
#include "script/ScriptCallFrame.h"
#include "script/ScriptEntityUtil.h"

#include <cstring>

namespace {

// Lets scripts create a navigation path, have a navigation mesh fill it and then sample it.
// buildNavPath finds the mesh by id and passes it the path to build into; the three getters
// afterwards read that same path object. Each method first checks that its object really is a
// path, and does nothing or gives 0 otherwise.
NavigationPath* asPath(void* object)
{
    Entity* entity = static_cast<Entity*>(object);
    // The class is told by its exact name, not by a kind bit, so an entity reporting any other
    // name gives null, as does a null object.
    return entity && std::strcmp(entity->getClassName(), "NavigationPath") == 0 ? static_cast<NavigationPath*>(entity)
                                                                               : nullptr;
}

void resultVector(ScriptCallFrame& frame, const Vector3& v)
{
    frame.result(0).setFloat(v.x);
    frame.result(1).setFloat(v.y);
    frame.result(2).setFloat(v.z);
}

const MethodTable pathMethods = {
    Method("buildNavPath", &NavigationScriptFunctions::buildNavPath,
           {SV_INT, SV_FLOAT, SV_FLOAT, SV_FLOAT, SV_FLOAT, SV_FLOAT, SV_FLOAT}),
    Method("getNavPathLength", &NavigationScriptFunctions::getNavPathLength, {}, {SV_FLOAT}),
    Method("getNavPathPosition", &NavigationScriptFunctions::getNavPathPosition, {SV_FLOAT},
           {SV_FLOAT, SV_FLOAT, SV_FLOAT}),
    Method("getNavPathOrientation", &NavigationScriptFunctions::getNavPathOrientation, {SV_FLOAT},
           {SV_FLOAT, SV_FLOAT, SV_FLOAT}),
};

} // namespace

void NavigationScriptFunctions::extendScriptApi()
{
    // Only the address of the table is passed, so the table lives at namespace scope and not
    // inside this function.
    ScriptApi::extendClass("NavigationPath", &pathMethods, &NavigationScriptFunctions::createNavPath);
}

Entity* NavigationScriptFunctions::createNavPath(ScriptCallFrame& frame)
{
    const char* name = frame.arg(0).getString();
    // Without a name string no path is created and the script's create call gets null.
    return name ? new NavigationPath(name) : nullptr;
}

void NavigationScriptFunctions::buildNavPath(void* object, ScriptCallFrame& frame)
{
    NavigationPath* path = asPath(object);
    const ScriptValue& meshId = frame.arg(0);
    // Checked before getInt, so a value that is not a number is never looked up as an id.
    if (!path || !meshId.isNumber())
        return;
    Entity* entity = ScriptEntityUtil::findEntity(meshId.getInt(), "buildNavPath");
    // The id may belong to any entity; the kind bit makes the cast to a mesh node below valid.
    if (!entity || !(entity->getKindBits() & EntityKind::NAVIGATION_MESH_SCENEGRAPH_NODE))
        return;
    // Arguments 1 to 3 are the start point and 4 to 6 the end point.
    const Vector3 start(frame.arg(1).getFloat(), frame.arg(2).getFloat(), frame.arg(3).getFloat());
    const Vector3 end(frame.arg(4).getFloat(), frame.arg(5).getFloat(), frame.arg(6).getFloat());
    static_cast<NavigationMeshScenegraphNode*>(entity)->buildNavPath(start, end, *path);
}

void NavigationScriptFunctions::getNavPathLength(void* object, ScriptCallFrame& frame)
{
    NavigationPath* path = asPath(object);
    frame.result(0).setFloat(path ? path->getNavPathLength() : 0.0f);
}

void NavigationScriptFunctions::getNavPathPosition(void* object, ScriptCallFrame& frame)
{
    NavigationPath* path = asPath(object);
    Vector3 p;
    // When sampling fails, the results are left as they were; no zero vector is written that could
    // pass for a real position.
    if (path && path->getNavPathPosition(frame.arg(0).getFloat(), p))
        resultVector(frame, p);
}

void NavigationScriptFunctions::getNavPathOrientation(void* object, ScriptCallFrame& frame)
{
    NavigationPath* path = asPath(object);
    Vector3 angles;
    if (path && path->getNavPathOrientation(frame.arg(0).getFloat(), angles))
        resultVector(frame, angles);
}
