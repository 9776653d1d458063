// ParticleSystem methods. An emitter id naming no shape detaches the
// emitter (with a log line when it names another kind of entity).
#include "script/bindings/ParticleSystemScriptFunctions.h"

#include "scenegraph/Shape.h"
#include "scenegraph/effects/ParticleSystem.h"
#include "script/ScriptApi.h"
#include "script/ScriptCallFrame.h"

#include "base/log/Log.h"
#include "script/ScriptEntityUtil.h"

namespace {

ParticleSystem* systemOf(void* object)
{
    return static_cast<ParticleSystem*>(static_cast<Entity*>(object));
}

const MethodTable particleSystemMethods = {
    Method("setEmittingState", &ParticleSystemScriptFunctions::setEmittingState, {SV_BOOL}),
    Method("setTimeScale", &ParticleSystemScriptFunctions::setTimeScale, {SV_FLOAT}),
    Method("getEmitterShape", &ParticleSystemScriptFunctions::getEmitterShape, {}, {SV_INT}),
    Method("setEmitterShape", &ParticleSystemScriptFunctions::setEmitterShape, {SV_INT}),
};

}  // namespace

void ParticleSystemScriptFunctions::extendScriptApi()
{
    ScriptApi::extendClass("ParticleSystem", &particleSystemMethods);
}

void ParticleSystemScriptFunctions::setEmittingState(void* object, ScriptCallFrame& frame)
{
    systemOf(object)->setEmittingState(frame.arg(0).getBool());
}

void ParticleSystemScriptFunctions::setTimeScale(void* object, ScriptCallFrame& frame)
{
    systemOf(object)->setTimeScale(frame.arg(0).getFloat(1.0f));
}

void ParticleSystemScriptFunctions::getEmitterShape(void* object, ScriptCallFrame& frame)
{
    Shape* emitter = systemOf(object)->getEmitter();
    frame.result(0).setInt(emitter != nullptr ? static_cast<Entity*>(emitter)->getId() : 0);
}

void ParticleSystemScriptFunctions::setEmitterShape(void* object, ScriptCallFrame& frame)
{
    Entity* entity = ScriptEntityUtil::findEntity(frame.arg(0).getInt(), "setEmitterShape");
    Shape* shape = nullptr;
    if (entity != nullptr) {
        if ((entity->getKindBits() & EntityKind::SHAPE) != 0) {
            shape = static_cast<Shape*>(entity);
        } else {
            Log::getInstance() << "Error: setEmitterShape, " << entity->getName() << " is not a shape\n";
        }
    }
    systemOf(object)->setEmitter(shape);
}
