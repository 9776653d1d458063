// The simulation switches: they write the physics context's stepping state,
// which the next physics update reads.
#include "script/bindings/PhysicsScriptFunctions.h"

#include "physics/PhysicsHolder.h"
#include "physics/ScenegraphPhysicsContext.h"
#include "scenegraph/RawTransformGroup.h"
#include "script/ScriptApi.h"
#include "script/ScriptCallFrame.h"
#include "script/bindings/ScriptingPhysicsReports.h"
#include "script/ScriptEntityUtil.h"

namespace {

// The scene node an id argument names, null for anything else.
RawTransformGroup* nodeArg(const ScriptCallFrame& frame, int index, const char* caller)
{
    // The kind bits are tested before the downcast because static_cast checks nothing. The callers
    // treat null as nothing to do, so an id of, say, a resource changes no trigger or contact
    // report.
    Entity* entity = ScriptEntityUtil::findEntity(frame.arg(index).getInt(), caller);
    if (!entity || !(entity->getKindBits() & EntityKind::RAW_TRANSFORM_GROUP))
        return nullptr;
    return static_cast<RawTransformGroup*>(entity);
}

}  // namespace

void PhysicsScriptFunctions::simulatePhysics(void*, ScriptCallFrame& frame)
{
    PhysicsHolder::getPhysicsContext()->setSimulationEnabled(frame.arg(0).getBool());
}

void PhysicsScriptFunctions::extraUpdatePhysics(void*, ScriptCallFrame& frame)
{
    PhysicsHolder::getPhysicsContext()->addExtraTime(frame.arg(0).getFloat());
}

void PhysicsScriptFunctions::simulatePhysicsTimeScale(void*, ScriptCallFrame& frame)
{
    // A call without a number leaves the scale as it was.
    ScenegraphPhysicsContext* context = PhysicsHolder::getPhysicsContext();
    // The current scale is the fallback value: with timeScale_ at 0.5, a call that passes nil sets
    // 0.5 again.
    context->setTimeScale(frame.arg(0).getFloat(context->timeScale_));
}

// takeTableRef stands inside the branch on purpose: the reference leaves the frame only once there
// is a node whose trigger can receive it.
void PhysicsScriptFunctions::addTrigger(void*, ScriptCallFrame& frame)
{
    // An unknown node leaves the target to the dispatcher, which releases it.
    if (RawTransformGroup* node = nodeArg(frame, 0, "addTrigger"))
        ScriptingPhysicsReports::getInstance().addTrigger(node, frame.arg(1).getString(), frame.arg(2).takeTableRef());
}

void PhysicsScriptFunctions::removeTrigger(void*, ScriptCallFrame& frame)
{
    // The node alone identifies what to remove, so the script need not repeat the function name or
    // target it registered.
    if (RawTransformGroup* node = nodeArg(frame, 0, "removeTrigger"))
        ScriptingPhysicsReports::getInstance().removeTrigger(node);
}

void PhysicsScriptFunctions::addContactReport(void*, ScriptCallFrame& frame)
{
    // The float comes second here, which moves the function name to argument 2 and the target to
    // argument 3, one place later than in addTrigger. As there, the target is taken only when the
    // node was found.
    if (RawTransformGroup* node = nodeArg(frame, 0, "addContactReport"))
        ScriptingPhysicsReports::getInstance().addContactReport(node, frame.arg(1).getFloat(),
                                                                frame.arg(2).getString(), frame.arg(3).takeTableRef());
}

void PhysicsScriptFunctions::removeContactReport(void*, ScriptCallFrame& frame)
{
    // An id that names no scene node ends here without touching the registered reports.
    if (RawTransformGroup* node = nodeArg(frame, 0, "removeContactReport"))
        ScriptingPhysicsReports::getInstance().removeContactReport(node);
}

void PhysicsScriptFunctions::extendScriptApi()
{
    // Static, so the address given to addGlobalFunctions stays valid after the return. The
    // positions in each row are the indexes the functions read with frame.arg, so a changed row
    // needs the same change in its function. SV_NONE fills the slot of the target, which is read
    // as a table reference.
    static const MethodTable functions = {
        Method("simulatePhysics", &simulatePhysics, {SV_BOOL}),
        Method("extraUpdatePhysics", &extraUpdatePhysics, {SV_FLOAT}),
        Method("simulatePhysicsTimeScale", &simulatePhysicsTimeScale, {SV_FLOAT}),
        Method("addTrigger", &addTrigger, {SV_INT, SV_STRING, SV_NONE}),
        Method("removeTrigger", &removeTrigger, {SV_INT}),
        Method("addContactReport", &addContactReport, {SV_INT, SV_FLOAT, SV_STRING, SV_NONE}),
        Method("removeContactReport", &removeContactReport, {SV_INT}),
    };
    ScriptApi::addGlobalFunctions(&functions);
}
