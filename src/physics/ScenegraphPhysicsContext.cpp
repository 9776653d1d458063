// The physics context's construction and destruction, and the adapters
// through which the SDK's callbacks reach it.
#include "physics/ScenegraphPhysicsContext.h"

#include "physics/PhysicsJointObject.h"
#include "physics/PhysicsManager.h"
#include "physics/PhysicsCharacterControllerUtil.h"
#include "physics/PhysicsNodeHooks.h"
#include "physics/PhysicsRBObject.h"

#include "platform/physx/NxControllerManager.h"
#include "platform/physx/NxPhysicsSDK.h"
#include "platform/physx/NxScene.h"
#include "platform/physx/NxUserAllocator.h"
#include "platform/physx/NxUserContactReport.h"
#include "platform/physx/NxUserNotify.h"
#include "platform/physx/NxUserTriggerReport.h"
#include "scenegraph/RawTransformGroup.h"

#include <cstdlib>

// Ties the context to the SDK scene and takes that tie apart again. The constructor fetches the
// SDK, the cooking interface and a scene from the manager, hangs three adapters on the scene and
// reads the scene's timing back. The adapters hold a reference to the context and pass events on
// to its public handlers. The destructor finishes a running step first, then cuts bodies, joints
// and waiting nodes loose, and only then releases the controllers, their manager and the scene.
class ScenegraphPhysicsContext::TriggerCallback : public NxUserTriggerReport {
public:
    explicit TriggerCallback(ScenegraphPhysicsContext& context) : context_(context) {}
    void onTrigger(NxShape& triggerShape, NxShape& otherShape, NxTriggerFlag status) override
    {
        context_.onTrigger(triggerShape, otherShape, static_cast<unsigned int>(status));
    }

private:
    ScenegraphPhysicsContext& context_;
};

class ScenegraphPhysicsContext::ContactCallback : public NxUserContactReport {
public:
    explicit ContactCallback(ScenegraphPhysicsContext& context) : context_(context) {}
    void onContactNotify(NxContactPair& pair, unsigned int events) override
    {
        context_.onContactNotify(pair, events);
    }

private:
    ScenegraphPhysicsContext& context_;
};

class ScenegraphPhysicsContext::NotifyCallback : public NxUserNotify {
public:
    explicit NotifyCallback(ScenegraphPhysicsContext& context) : context_(context) {}
    bool onJointBreak(NxReal breakingImpulse, NxJoint& brokenJoint) override
    {
        // The answer goes back to the SDK, which reads it as whether it may release the broken
        // joint itself.
        return context_.onJointBreak(breakingImpulse, brokenJoint);
    }
    void onWake(NxActor**, NxU32) override {}
    void onSleep(NxActor**, NxU32) override {}

private:
    ScenegraphPhysicsContext& context_;
};

// The character library's memory comes straight from the C runtime.
class ScenegraphPhysicsContext::ControllerManagerAllocator : public NxUserAllocator {
public:
    void* malloc(size_t size) override { return std::malloc(size); }
    void* realloc(void* memory, size_t size) override { return std::realloc(memory, size); }
    void free(void* memory) override { std::free(memory); }
};

ScenegraphPhysicsContext::ScenegraphPhysicsContext(PhysicsStats* stats) : stats_(stats)
{
    PhysicsNodeHooks::install();
    PhysicsManager& manager = PhysicsManager::getInstance();
    sdk_ = manager.getSDK();
    cooking_ = manager.getCooking();
    if (!manager.createScene(scene_))
        scene_ = nullptr;

    // The scene keeps plain pointers to these adapters, so they must outlive it. As members they
    // are destroyed after the destructor's body, which has released the scene by then.
    triggerCallback_ = std::make_unique<TriggerCallback>(*this);
    contactCallback_ = std::make_unique<ContactCallback>(*this);
    notifyCallback_ = std::make_unique<NotifyCallback>(*this);
    if (scene_) {
        scene_->setUserTriggerReport(triggerCallback_.get());
        scene_->setUserContactReport(contactCallback_.get());
        scene_->setUserNotify(notifyCallback_.get());

        // Two shapes collide exactly when the first words of their groups
        // masks share a bit: (mask0 | 0) & (mask1 | 0) != 0.
        scene_->setFilterOps(NX_FILTEROP_OR, NX_FILTEROP_OR, NX_FILTEROP_AND);
        // With true, a pair collides when the combined masks are not zero. Masks 0x3 and 0x6 share
        // 0x2 and collide, while 0x1 and 0x6 give 0 and pass through each other.
        scene_->setFilterBool(true);
        NxGroupsMask zero;
        scene_->setFilterConstant0(zero);
        scene_->setFilterConstant1(zero);

        // The manager takes its memory from this allocator, so it is made first, and the
        // destructor resets it only after the manager is released.
        controllerAllocator_ = std::make_unique<ControllerManagerAllocator>();
        controllerManager_ = NxCreateControllerManager(controllerAllocator_.get());

        NxReal maxTimestep = 0.0f;
        NxU32 maxIterations = 0;
        NxTimeStepMethod method = NX_TIMESTEP_FIXED;
        // The scene's own timing replaces the member defaults, so the context counts with the step
        // length the scene really uses.
        scene_->getTiming(maxTimestep, maxIterations, method);
        timestep_ = maxTimestep;
        maxIterations_ = maxIterations;
    }
}

ScenegraphPhysicsContext::~ScenegraphPhysicsContext()
{
    // Must come first: the fetch calls back into onTrigger, onContactNotify and onJointBreak,
    // which need the context's objects and lists still in place.
    fetchResults();

    // Nodes outlive the context at shut-down (and in tools): their objects
    // must not reach the scene released below, nor this context.
    for (PhysicsRBObject* object : boundRigidBodies_) {
        object->context_ = nullptr;
        object->actor_ = nullptr;
    }
    boundRigidBodies_.clear();
    PhysicsJointObject::forgetContext(this);
    for (RawTransformGroup* node : pendingNodes_)
        forgetPendingSubtree(node);
    pendingNodes_.clear();
    pendingSubtreeNodes_.clear();

    // Controllers go before their manager, and the manager before the scene.
    PhysicsCharacterControllerUtil::deleteControllers(*this);
    if (controllerManager_) {
        controllerManager_->purgeControllers();
        NxReleaseControllerManager(controllerManager_);
        controllerManager_ = nullptr;
        controllerAllocator_.reset();
    }
    if (scene_ && sdk_)
        sdk_->releaseScene(*scene_);
    scene_ = nullptr;
}

// Takes back what addNode did to a waiting subtree: the context link of bodies and the deletion
// listener.
void ScenegraphPhysicsContext::forgetPendingSubtree(RawTransformGroup* root)
{
    // On a stack of its own: the deepest tree a scene file may hold nests
    // no calls.
    std::vector<RawTransformGroup*> pending{root};
    while (!pending.empty()) {
        RawTransformGroup* node = pending.back();
        pending.pop_back();
        PhysicsObject* object = node->getPhysicsObject();
        if (object && object->isRigidBody()) {
            PhysicsRBObject* body = static_cast<PhysicsRBObject*>(object);
            // A body that belongs to another context keeps its link.
            if (body->context_ == this)
                body->context_ = nullptr;
        } else if (!object || !object->isJoint()) {
            node->removeListener(this);
        }
        const std::vector<Node*>& children = node->getChildren();
        // Pushed last to first, so the first child is popped and handled first.
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            if ((*it)->getKindBits() & EntityKind::TRANSFORM_GROUP)
                pending.push_back(static_cast<RawTransformGroup*>(*it));
        }
    }
}
