// The character-controller functions: each queues its work in the physics
// context, which carries it out at the next physics step.
#include "script/bindings/CharacterControllerScriptFunctions.h"

#include "physics/PhysicsCharacterController.h"
#include "physics/PhysicsHolder.h"
#include "physics/ScenegraphPhysicsContext.h"
#include "scenegraph/TransformGroup.h"
#include "script/ScriptApi.h"
#include "script/ScriptCallFrame.h"
#include "script/ScriptEntityUtil.h"

// Lets scripts drive character controllers through integer ids. createCCT finds a transform group
// and returns the id given by the physics context; the other functions take that id as argument 0.
// The handlers keep no state and ignore their object pointer, since they are registered as global
// functions. A physics context must exist before a script calls them.
void CharacterControllerScriptFunctions::createCCT(void*, ScriptCallFrame& frame)
{
    Entity* entity = ScriptEntityUtil::findEntity(frame.arg(0).getInt(), "createCCT");
    // The kind test has to come before the static_cast below. On this path result 0 is left
    // unwritten.
    if (!entity || !(entity->getKindBits() & EntityKind::TRANSFORM_GROUP))
        return;
    // Argument 6 is a signed script integer reinterpreted as unsigned bits, so -1 becomes
    // 0xFFFFFFFF.
    const int id = PhysicsHolder::getPhysicsContext()->createCCT(
        static_cast<TransformGroup*>(entity), frame.arg(1).getFloat(), frame.arg(2).getFloat(),
        frame.arg(3).getFloat(), frame.arg(4).getFloat(), frame.arg(5).getFloat(),
        static_cast<uint32_t>(frame.arg(6).getInt()), frame.arg(7).getFloat());
    frame.result(0).setInt(id);
}

void CharacterControllerScriptFunctions::moveCCT(void*, ScriptCallFrame& frame)
{
    const Vector3 displacement(frame.arg(1).getFloat(), frame.arg(2).getFloat(), frame.arg(3).getFloat());
    PhysicsHolder::getPhysicsContext()->moveCCT(frame.arg(0).getInt(), displacement,
                                                static_cast<uint32_t>(frame.arg(4).getInt()));
}

void CharacterControllerScriptFunctions::removeCCT(void*, ScriptCallFrame& frame)
{
    PhysicsHolder::getPhysicsContext()->removeCCT(frame.arg(0).getInt());
}

void CharacterControllerScriptFunctions::getCCTCollisionFlags(void*, ScriptCallFrame& frame)
{
    const unsigned int flags = PhysicsHolder::getPhysicsContext()->getCCTCollisionFlags(frame.arg(0).getInt());
    // One flag word becomes three booleans in the fixed order sides, up, down. Each is tested on
    // its own: a word with the sides and down bits set gives true, false, true.
    frame.result(0).setBool((flags & PhysicsCharacterController::COLLISION_SIDES) != 0);
    frame.result(1).setBool((flags & PhysicsCharacterController::COLLISION_UP) != 0);
    frame.result(2).setBool((flags & PhysicsCharacterController::COLLISION_DOWN) != 0);
}

void CharacterControllerScriptFunctions::extendScriptApi()
{
    static const MethodTable functions = {
        Method("createCCT", &createCCT,
               {SV_INT, SV_FLOAT, SV_FLOAT, SV_FLOAT, SV_FLOAT, SV_FLOAT, SV_INT, SV_FLOAT}, {SV_INT}),
        Method("moveCCT", &moveCCT, {SV_INT, SV_FLOAT, SV_FLOAT, SV_FLOAT, SV_INT}),
        Method("removeCCT", &removeCCT, {SV_INT}),
        Method("getCCTCollisionFlags", &getCCTCollisionFlags, {SV_INT}, {SV_BOOL, SV_BOOL, SV_BOOL}),
    };
    ScriptApi::addGlobalFunctions(&functions);
}
