// The wheel-shape script methods of class TransformGroup. Creation and
// control are queued in the physics context and happen at the next physics
// step; the reads ask the wheel at once.
#include "script/bindings/VehicleScriptFunctions.h"

#include "physics/PhysicsHolder.h"
#include "physics/ScenegraphPhysicsContext.h"
#include "platform/physx/NxWheelShape.h"
#include "scenegraph/TransformGroup.h"
#include "script/ScriptApi.h"
#include "script/ScriptCallFrame.h"

namespace {

// A double, so the product with an axle speed is worked out in double precision and narrowed only
// when it is stored.
constexpr double RADIANS_TO_DEGREES = 180.0 / 3.141592653589793;

// No kind check is made, so the pointer must come from an Entity that really is a TransformGroup.
TransformGroup* nodeOf(void* object)
{
    return static_cast<TransformGroup*>(static_cast<Entity*>(object));
}

// Takes separate floats so that both the PhysX contact point and a Vector3 can be passed. Methods
// using it must declare three float results.
void writeVector(ScriptCallFrame& frame, float x, float y, float z)
{
    frame.result(0).setFloat(x);
    frame.result(1).setFloat(y);
    frame.result(2).setFloat(z);
}

}  // namespace

void VehicleScriptFunctions::createWheelShape(void* object, ScriptCallFrame& frame)
{
    // Arguments 0 to 2 are the position; the remaining five are forwarded in order below.
    const Vector3 position(frame.arg(0).getFloat(), frame.arg(1).getFloat(), frame.arg(2).getFloat());
    // The literal 0.0f fills the parameter between arguments 6 and 7, so scripts cannot set it.
    // The id comes back from the enqueue call itself, before the queued creation has run, so a
    // script can store it at once.
    const int id = PhysicsHolder::getPhysicsContext()->enqueueCreateWheelShape(
        nodeOf(object), position, frame.arg(3).getFloat(), frame.arg(4).getFloat(), frame.arg(5).getFloat(),
        frame.arg(6).getFloat(), 0.0f, frame.arg(7).getFloat());
    frame.result(0).setInt(id);
}

void VehicleScriptFunctions::setWheelShapeProps(void* object, ScriptCallFrame& frame)
{
    // Argument 0 is the wheel id from createWheelShape. No lookup is made here, and the script
    // gets no result to tell whether the wheel exists.
    PhysicsHolder::getPhysicsContext()->enqueueControlWheelShape(nodeOf(object), frame.arg(0).getInt(),
                                                                 frame.arg(1).getFloat(), frame.arg(2).getFloat(),
                                                                 frame.arg(3).getFloat());
}

void VehicleScriptFunctions::setWheelShapeTireFunction(void* object, ScriptCallFrame& frame)
{
    // true selects the longitudinal function, false the lateral one.
    PhysicsHolder::getPhysicsContext()->enqueueSetTireFunction(nodeOf(object), frame.arg(0).getInt(),
                                                               frame.arg(1).getBool(), frame.arg(2).getFloat());
}

void VehicleScriptFunctions::getWheelShapeAxleSpeed(void* object, ScriptCallFrame& frame)
{
    NxWheelShape* wheel = PhysicsHolder::getPhysicsContext()->findWheelShape(nodeOf(object), frame.arg(0).getInt());
    // The wheel's speed is in radians and scripts get degrees: about 3.1416 becomes 180. A missing
    // wheel, such as one still waiting in the queue, reads as 0, the same as one at rest.
    const double speed = wheel ? wheel->getAxleSpeed() * RADIANS_TO_DEGREES : 0.0;
    frame.result(0).setFloat(static_cast<float>(speed));
}

void VehicleScriptFunctions::getWheelShapeContactPoint(void* object, ScriptCallFrame& frame)
{
    NxWheelShape* wheel = PhysicsHolder::getPhysicsContext()->findWheelShape(nodeOf(object), frame.arg(0).getInt());
    // A script sees no difference between an unknown wheel and one without contact: in both cases
    // the results are left unwritten.
    if (!wheel)
        return;
    NxWheelContactData contact;
    // The contact data is used only if getContact reports a contact, since a wheel in the air has
    // no point to give.
    if (wheel->getContact(contact))
        writeVector(frame, contact.contactPoint.x, contact.contactPoint.y, contact.contactPoint.z);
}

void VehicleScriptFunctions::getWheelShapePosition(void* object, ScriptCallFrame& frame)
{
    Vector3 position;
    // Here the id comes before the node, the reverse of findWheelShape. The position is an output
    // that is passed on only when the call returns true.
    if (PhysicsHolder::getPhysicsContext()->getWheelShapePosition(frame.arg(0).getInt(), nodeOf(object), position))
        writeVector(frame, position.x, position.y, position.z);
}

void VehicleScriptFunctions::extendScriptApi()
{
    // Argument counts follow the indices read above: createWheelShape uses 0 to 7, so its row
    // lists eight floats. The table is static so that its address stays valid after this method
    // returns.
    static const MethodTable methods = {
        Method("createWheelShape", &createWheelShape,
               {SV_FLOAT, SV_FLOAT, SV_FLOAT, SV_FLOAT, SV_FLOAT, SV_FLOAT, SV_FLOAT, SV_FLOAT}, {SV_INT}),
        Method("setWheelShapeProps", &setWheelShapeProps, {SV_INT, SV_FLOAT, SV_FLOAT, SV_FLOAT}),
        Method("setWheelShapeTireFunction", &setWheelShapeTireFunction, {SV_INT, SV_BOOL, SV_FLOAT}),
        Method("getWheelShapeAxleSpeed", &getWheelShapeAxleSpeed, {SV_INT}, {SV_FLOAT}),
        Method("getWheelShapeContactPoint", &getWheelShapeContactPoint, {SV_INT}, {SV_FLOAT, SV_FLOAT, SV_FLOAT}),
        Method("getWheelShapePosition", &getWheelShapePosition, {SV_INT}, {SV_FLOAT, SV_FLOAT, SV_FLOAT}),
    };
    ScriptApi::extendClass("TransformGroup", &methods);
}
