// The Light and Camera script methods and createCamera.
#include "script/bindings/CameraLightScriptFunctions.h"

#include "scenegraph/Camera.h"
#include "scenegraph/LightSource.h"
#include "script/ScriptApi.h"
#include "script/ScriptCallFrame.h"

namespace {

// Gives scripts access to the properties of lights and cameras. Each handler receives its object
// as an untyped pointer, which lightOf or cameraOf turns into the wanted type after testing the
// entity's kind bits; on a mismatch the handler does nothing and writes no result. Arguments and
// results pass through the call frame by index, a vector taking three slots in a row.
// extendScriptApi ties the handlers to script names and to the types they read and write, so a
// handler and its row must change together.
LightSource* lightOf(void* object)
{
    Entity* entity = static_cast<Entity*>(object);
    return (entity->getKindBits() & EntityKind::LIGHT_SOURCE) ? static_cast<LightSource*>(entity)
                                                              : nullptr;
}

// Tests the CAMERA bit before the downcast, because static_cast checks nothing at run time. The
// pointer is read as an Entity* first, so it must have been made from one.
Camera* cameraOf(void* object)
{
    Entity* entity = static_cast<Entity*>(object);
    return (entity->getKindBits() & EntityKind::CAMERA) ? static_cast<Camera*>(entity) : nullptr;
}

// Takes x, y and z from three arguments in a row: with first at 0 it reads 0, 1 and 2, and a
// caller's next argument is at first + 3.
Vector3 readVector(const ScriptCallFrame& frame, int first)
{
    return Vector3(frame.arg(first).getFloat(), frame.arg(first + 1).getFloat(),
                   frame.arg(first + 2).getFloat());
}

// Fills results 0 to 2, so a method that uses it needs three float results in its table row.
void writeVector(ScriptCallFrame& frame, const Vector3& v)
{
    frame.result(0).setFloat(v.x);
    frame.result(1).setFloat(v.y);
    frame.result(2).setFloat(v.z);
}

} // namespace

void CameraLightScriptFunctions::getLightDiffuseColor(void* object, ScriptCallFrame& frame)
{
    if (LightSource* light = lightOf(object)) {
        writeVector(frame, light->getDiffuseColor());
    }
}

// The colour arrives in the same x, y, z order in which getLightDiffuseColor returns it, so a
// script can pass the results of one straight to the other.
void CameraLightScriptFunctions::setLightDiffuseColor(void* object, ScriptCallFrame& frame)
{
    if (LightSource* light = lightOf(object)) {
        light->setDiffuseColor(readVector(frame, 0));
    }
}

void CameraLightScriptFunctions::getLightSpecularColor(void* object, ScriptCallFrame& frame)
{
    if (LightSource* light = lightOf(object)) {
        writeVector(frame, light->getSpecularColor());
    }
}

void CameraLightScriptFunctions::setLightSpecularColor(void* object, ScriptCallFrame& frame)
{
    if (LightSource* light = lightOf(object)) {
        light->setSpecularColor(readVector(frame, 0));
    }
}

void CameraLightScriptFunctions::getLightRange(void* object, ScriptCallFrame& frame)
{
    if (LightSource* light = lightOf(object)) {
        frame.result(0).setFloat(light->getRange());
    }
}

void CameraLightScriptFunctions::setLightRange(void* object, ScriptCallFrame& frame)
{
    if (LightSource* light = lightOf(object)) {
        light->setLightRange(frame.arg(0).getFloat());
    }
}

// A factory rather than a method: there is no object yet, and the new camera is handed to the
// caller without a pointer being kept here. The three floats go to the constructor in script
// order.
Entity* CameraLightScriptFunctions::createCamera(ScriptCallFrame& frame)
{
    return new Camera(frame.arg(0).getString(""), frame.arg(1).getFloat(), frame.arg(2).getFloat(),
                      frame.arg(3).getFloat());
}

// No unit is converted here or in getFovy, so scripts work in whatever unit Camera itself uses.
void CameraLightScriptFunctions::setFovy(void* object, ScriptCallFrame& frame)
{
    if (Camera* camera = cameraOf(object)) {
        camera->setFovy(frame.arg(0).getFloat());
    }
}

void CameraLightScriptFunctions::getFovy(void* object, ScriptCallFrame& frame)
{
    if (Camera* camera = cameraOf(object)) {
        frame.result(0).setFloat(camera->getFovy());
    }
}

void CameraLightScriptFunctions::setNearClip(void* object, ScriptCallFrame& frame)
{
    if (Camera* camera = cameraOf(object)) {
        camera->setNearClip(frame.arg(0).getFloat());
    }
}

void CameraLightScriptFunctions::getNearClip(void* object, ScriptCallFrame& frame)
{
    if (Camera* camera = cameraOf(object)) {
        frame.result(0).setFloat(camera->getNearClip());
    }
}

void CameraLightScriptFunctions::setFarClip(void* object, ScriptCallFrame& frame)
{
    if (Camera* camera = cameraOf(object)) {
        camera->setFarClip(frame.arg(0).getFloat());
    }
}

void CameraLightScriptFunctions::getFarClip(void* object, ScriptCallFrame& frame)
{
    if (Camera* camera = cameraOf(object)) {
        frame.result(0).setFloat(camera->getFarClip());
    }
}

// Arguments 0 to 2 form the vector, which is why the separate floats start at index 3.
void CameraLightScriptFunctions::aimCamera(void* object, ScriptCallFrame& frame)
{
    if (Camera* camera = cameraOf(object)) {
        camera->aimCamera(readVector(frame, 0), frame.arg(3).getFloat(), frame.arg(4).getFloat(),
                          frame.arg(5).getFloat());
    }
}

void CameraLightScriptFunctions::setEyeSeparation(void* object, ScriptCallFrame& frame)
{
    if (Camera* camera = cameraOf(object)) {
        camera->setEyeSeparation(frame.arg(0).getFloat());
    }
}

void CameraLightScriptFunctions::setFocalDistance(void* object, ScriptCallFrame& frame)
{
    if (Camera* camera = cameraOf(object)) {
        camera->setFocalDistance(frame.arg(0).getFloat());
    }
}

void CameraLightScriptFunctions::extendScriptApi()
{
    // In a row the first brace list holds the argument types and the second the result types. A
    // getter therefore needs an empty first list, while a setter can leave out the second. The
    // tables are static because ScriptApi receives their addresses, which must stay valid after
    // this function returns.
    static const MethodTable lightMethods = {
        Method("getLightDiffuseColor", &getLightDiffuseColor, {}, {SV_FLOAT, SV_FLOAT, SV_FLOAT}),
        Method("setLightDiffuseColor", &setLightDiffuseColor, {SV_FLOAT, SV_FLOAT, SV_FLOAT}),
        Method("getLightSpecularColor", &getLightSpecularColor, {}, {SV_FLOAT, SV_FLOAT, SV_FLOAT}),
        Method("setLightSpecularColor", &setLightSpecularColor, {SV_FLOAT, SV_FLOAT, SV_FLOAT}),
        Method("getLightRange", &getLightRange, {}, {SV_FLOAT}),
        Method("setLightRange", &setLightRange, {SV_FLOAT}),
    };
    static const MethodTable cameraMethods = {
        Method("setFovy", &setFovy, {SV_FLOAT}),
        Method("getFovy", &getFovy, {}, {SV_FLOAT}),
        Method("setNearClip", &setNearClip, {SV_FLOAT}),
        Method("getNearClip", &getNearClip, {}, {SV_FLOAT}),
        Method("setFarClip", &setFarClip, {SV_FLOAT}),
        Method("getFarClip", &getFarClip, {}, {SV_FLOAT}),
        Method("aimCamera", &aimCamera,
               {SV_FLOAT, SV_FLOAT, SV_FLOAT, SV_FLOAT, SV_FLOAT, SV_FLOAT}),
        Method("setEyeSeparation", &setEyeSeparation, {SV_FLOAT}),
        Method("setFocalDistance", &setFocalDistance, {SV_FLOAT}),
    };
    ScriptApi::extendClass("Light", &lightMethods);
    // createCamera is passed beside the table and not as a row, since its signature differs: it
    // takes no object and returns the new entity.
    ScriptApi::extendClass("Camera", &cameraMethods, &createCamera);
}
