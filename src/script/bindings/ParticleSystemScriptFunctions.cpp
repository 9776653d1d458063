// ParticleSystem methods. An emitter id naming no shape detaches the
// emitter (with a log line when it names another kind of entity); a
// shape's id given for its particle system's is named in a line.
#include "script/bindings/ParticleSystemScriptFunctions.h"

#include "scenegraph/Shape.h"
#include "scenegraph/effects/ParticleSystem.h"
#include "scenegraph/geometry/Geometry.h"
#include "script/ScriptApi.h"
#include "script/ScriptCallFrame.h"

#include "base/log/Log.h"
#include "script/ScriptEntityUtil.h"

#include <string>

namespace {

// These functions carry script calls over to a ParticleSystem: emission, time scale and the shape
// it emits from. Two tables tie the script names to them, one for the particle system's class and
// one for Shape. The second holds the same name setEmittingState, so a call made with a shape's id
// reaches a function that logs the mix-up. Entities are exchanged with scripts as integer ids,
// which are turned into pointers and checked for their kind here.
ParticleSystem* systemOf(void* object)
{
    return static_cast<ParticleSystem*>(static_cast<Entity*>(object));
}

// The first brace list of a row gives the argument types, the second the result types:
// getEmitterShape takes nothing and returns an integer.
const MethodTable particleSystemMethods = {
    Method("setEmittingState", &ParticleSystemScriptFunctions::setEmittingState, {SV_BOOL}),
    Method("setTimeScale", &ParticleSystemScriptFunctions::setTimeScale, {SV_FLOAT}),
    Method("getEmitterShape", &ParticleSystemScriptFunctions::getEmitterShape, {}, {SV_INT}),
    Method("setEmitterShape", &ParticleSystemScriptFunctions::setEmitterShape, {SV_INT}),
};

const MethodTable shapeMethods = {
    Method("setEmittingState", &ParticleSystemScriptFunctions::setEmittingStateOfShape, {SV_BOOL}),
};

}  // namespace

void ParticleSystemScriptFunctions::extendScriptApi()
{
    ScriptApi::extendClass("ParticleSystem", &particleSystemMethods);
    ScriptApi::extendClass("Shape", &shapeMethods);
}

void ParticleSystemScriptFunctions::setEmittingStateOfShape(void* object, ScriptCallFrame&)
{
    Shape* shape = static_cast<Shape*>(static_cast<Entity*>(object));
    const Entity* asEntity = static_cast<Entity*>(object);
    Geometry* geometry = shape->getGeometry();
    Log& log = Log::getInstance();
    log << "Error: setEmittingState, " << std::to_string(asEntity->getId()) << " is the shape '"
        << asEntity->getName() << "', not a particle system";
    // The null test must come before the kind test. A shape without geometry and one with geometry
    // of another kind both end in the second message.
    if (geometry != nullptr && geometry->hasGeometryKind(GeometryKind::PARTICLE_SYSTEM))
        log << "; its particle system is " << std::to_string(static_cast<Entity*>(geometry)->getId()) << "\n";
    else
        log << "; it draws none\n";
}

void ParticleSystemScriptFunctions::setEmittingState(void* object, ScriptCallFrame& frame)
{
    systemOf(object)->setEmittingState(frame.arg(0).getBool());
}

void ParticleSystemScriptFunctions::setTimeScale(void* object, ScriptCallFrame& frame)
{
    // A call without a number sets the scale to 1, whatever it was before.
    systemOf(object)->setTimeScale(frame.arg(0).getFloat(1.0f));
}

void ParticleSystemScriptFunctions::getEmitterShape(void* object, ScriptCallFrame& frame)
{
    Shape* emitter = systemOf(object)->getEmitter();
    // A system without an emitter answers 0, not none.
    frame.result(0).setInt(emitter != nullptr ? static_cast<Entity*>(emitter)->getId() : 0);
}

void ParticleSystemScriptFunctions::setEmitterShape(void* object, ScriptCallFrame& frame)
{
    Entity* entity = ScriptEntityUtil::findEntity(frame.arg(0).getInt(), "setEmitterShape");
    Shape* shape = nullptr;
    if (entity != nullptr) {
        // static_cast checks nothing at run time, so the kind bit has to be tested before the
        // entity is treated as a Shape.
        if ((entity->getKindBits() & EntityKind::SHAPE) != 0) {
            shape = static_cast<Shape*>(entity);
        } else {
            Log::getInstance() << "Error: setEmitterShape, " << entity->getName() << " is not a shape\n";
        }
    }
    // Reached on every path, so an id of the wrong kind does not keep the former emitter: the
    // error is logged and null is set.
    systemOf(object)->setEmitter(shape);
}
