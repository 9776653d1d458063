// Scene-file loading from scripts.
#include "script/bindings/SceneFileScriptFunctions.h"

#include "audio/node/AudioSource.h"
#include "physics/PhysicsHolder.h"
#include "script/bindings/JointScriptFunctions.h"
#include "physics/PhysicsRBObject.h"
#include "physics/ScenegraphPhysicsContext.h"
#include "scenegraph/TransformGroup.h"
#include "scenefile/OxsLoader.h"
#include "script/ScriptCallFrame.h"

namespace {

// A script's request for a scene file goes to OxsLoader, and the root's id comes back. The loader
// reaches physics, joints and audio only through hook pointers, and the functions that fill those
// hooks are defined or chosen here. extendScriptApi registers the script function and installs the
// hooks together, so it has to run before a script loads a file that needs them.
void addSceneToPhysics(TransformGroup* root)
{
    // A lookup that finds no physics context is accepted: the nodes are then simply not added.
    if (ScenegraphPhysicsContext* context = PhysicsHolder::findPhysicsContext())
        context->addNode(root);
}

// The file's rigid-body settings as the node's new physics object: the
// flags go into both words, each value with its changed bit.
void applyRigidBody(TransformGroup* node, const OxsRigidBodyDesc& desc)
{
    PhysicsRBObject* object = new PhysicsRBObject(node);
    object->flags_ |= desc.flags;
    object->changed_ |= desc.flags;
    // Clearing comes after setting, so a bit named in both words ends up off but still counts as
    // changed. With flags 6 and clearedFlags 2, bit 2 is off in flags_ while changed_ holds both 4
    // and 2.
    object->flags_ &= ~desc.clearedFlags;
    object->changed_ |= desc.changedMask;
    // Each value is copied only if the file gave it; otherwise the one set by the PhysicsRBObject
    // constructor stays.
    if (desc.changedMask & OxsRigidBodyDesc::MASK_COLLISION_GROUP)
        object->collisionMask_ = desc.collisionMask;
    if (desc.changedMask & OxsRigidBodyDesc::MASK_RESTITUTION)
        object->restitution_ = desc.restitution;
    if (desc.changedMask & OxsRigidBodyDesc::MASK_STATIC_FRICTION)
        object->staticFriction_ = desc.staticFriction;
    if (desc.changedMask & OxsRigidBodyDesc::MASK_DYNAMIC_FRICTION)
        object->dynamicFriction_ = desc.dynamicFriction;
    if (desc.changedMask & OxsRigidBodyDesc::MASK_SKIN_WIDTH)
        object->skinWidth_ = desc.skinWidth;
    // Density has its own flag instead of a bit in changedMask.
    if (desc.hasDensity)
        object->density_ = desc.density;
    if (desc.changedMask & OxsRigidBodyDesc::MASK_SOLVER_ITERATIONS)
        object->solverIterationCount_ = static_cast<uint32_t>(desc.solverIterationCount);
    // Attached last, so the node receives an object whose settings are complete.
    node->setPhysicsObject(object);
}

const MethodTable functions = {
    Method("loadOXSFile", &SceneFileScriptFunctions::loadOXSFile, {SV_STRING, SV_NONE}, {SV_INT}),
};

TransformGroup* createAudioSource(const char* name, const std::string& file, float range, float innerRange,
                                  float volume, int loops)
{
    return new AudioSource(name, file, range, innerRange, volume, loops);
}

} // namespace

const MethodTable& SceneFileScriptFunctions::getFunctions()
{
    return functions;
}

void SceneFileScriptFunctions::extendScriptApi()
{
    ScriptApi::addGlobalFunctions(&functions);
    installLoaderHooks();
}

void SceneFileScriptFunctions::installLoaderHooks()
{
    // This layer links both the loader and physics; hooks set elsewhere
    // first are kept.
    OxsLoader::Hooks& hooks = OxsLoader::hooks();
    // Each hook is tested on its own, so one set earlier does not keep the others from being
    // filled, and a second call changes nothing.
    if (!hooks.addToPhysics)
        hooks.addToPhysics = &addSceneToPhysics;
    if (!hooks.applyRigidBody)
        hooks.applyRigidBody = &applyRigidBody;
    if (!hooks.applyJoint)
        hooks.applyJoint = &JointScriptFunctions::applySceneJoint;
    if (!hooks.createAudioSource)
        hooks.createAudioSource = &createAudioSource;
}

void SceneFileScriptFunctions::loadOXSFile(void*, ScriptCallFrame& frame)
{
    const char* fileName = frame.arg(0).getString();
    const ScriptValue& physics = frame.arg(1);
    // The type decides before the value is read: a number 1 counts as false, because only a
    // boolean is looked at.
    const bool addToPhysics = physics.type_ == SV_NONE || (physics.type_ == SV_BOOL && physics.value_.bool_);
    // Without a file name the loader is not called and the script gets 0, as after a failed load.
    TransformGroup* root = fileName ? OxsLoader::loadSceneFile(fileName, addToPhysics) : nullptr;
    frame.result(0).setInt(root ? root->getId() : 0);
}
