// The Shape script methods.
#include "script/bindings/ShapeScriptFunctions.h"

#include "base/log/Log.h"
#include "base/util/Entity.h"
#include "render/Material.h"
#include "scenegraph/Shape.h"
#include "scenegraph/geometry/Geometry.h"
#include "script/ScriptApi.h"
#include "script/ScriptCallFrame.h"

namespace {

// Lets scripts read a shape's geometry id and set shader parameters and the reflection object
// mask. The methods receive an untyped object and narrow it to a shape by its kind bits, so on
// another kind of entity the setters change nothing and getGeometry gives 0. A trailing argument
// tells whether the materials are meant or this shape alone.
Shape* asShape(void* object)
{
    // The pointer must have started as an Entity pointer: a cast from void adjusts no address and
    // checks no type.
    Entity* entity = static_cast<Entity*>(object);
    return (entity->getKindBits() & EntityKind::SHAPE) ? static_cast<Shape*>(entity) : nullptr;
}

}  // namespace

void ShapeScriptFunctions::getGeometry(void* object, ScriptCallFrame& frame)
{
    Shape* shape = asShape(object);
    Geometry* geometry = shape ? shape->getGeometry() : nullptr;
    // The result is 0 for no shape, no geometry or a geometry that is not registered.
    frame.result(0).setInt(geometry && geometry->isRegistered() ? geometry->getId() : 0);
}

void ShapeScriptFunctions::setShaderParameter(void* object, ScriptCallFrame& frame)
{
    Shape* shape = asShape(object);
    const char* name = frame.arg(0).getString();
    if (!shape || !name)
        return;
    const float values[4] = {frame.arg(1).getFloat(), frame.arg(2).getFloat(), frame.arg(3).getFloat(),
                             frame.arg(4).getFloat()};
    const ScriptValue& shared = frame.arg(5);
    // Only an explicit boolean false picks the shape's own parameter. Any other type, nil
    // included, counts as shared and writes to the materials, which changes other shapes that use
    // them as well.
    if (shared.type_ == SV_BOOL && !shared.getBool()) {
        shape->setShaderParameter(name, values[0], values[1], values[2], values[3]);
        return;
    }
    for (Material* material : shape->getMaterials())
        material->setShaderParameter(name, values);
}

void ShapeScriptFunctions::setReflectionMapObjectMask(void* object, ScriptCallFrame& frame)
{
    Shape* shape = asShape(object);
    if (!shape)
        return;
    const ScriptValue& shared = frame.arg(1);
    // An explicit false is refused with a warning and leaves the materials as they were, rather
    // than changing them for other users.
    if (shared.type_ == SV_BOOL && !shared.getBool()) {
        Log::getInstance() << "Warning: setReflectionMapObjectMask non-shared is not supported yet\n";
        return;
    }
    const int mask = frame.arg(0).getInt();
    for (Material* material : shape->getMaterials())
        if (material)
            material->setReflectionObjectMask(mask);
}

void ShapeScriptFunctions::extendScriptApi()
{
    // Static, so the address handed to the script API stays valid after this function returns.
    static const MethodTable shapeMethods = {
        Method("getGeometry", &getGeometry, {}, {SV_INT}),
        Method("setShaderParameter", &setShaderParameter,
               {SV_STRING, SV_FLOAT, SV_FLOAT, SV_FLOAT, SV_FLOAT, SV_NONE}),
        Method("setReflectionMapObjectMask", &setReflectionMapObjectMask, {SV_INT, SV_NONE}),
    };
    ScriptApi::extendClass("Shape", &shapeMethods);
}
