// The physics context's character controllers: the script requests and
// their part of the change pass.
#include "physics/ScenegraphPhysicsContext.h"

#include "physics/PhysicsCharacterController.h"
#include "physics/PhysicsCharacterControllerUtil.h"
#include "physics/PhysicsConvertUtil.h"
#include "physics/PhysicsValueRange.h"

#include "base/log/Log.h"
#include "platform/physx/NxControllerManager.h"
#include "scenegraph/TransformGroup.h"

// Turns script calls on character controllers into queued work that a single pass carries out. A
// creation is checked, given an id and queued beside a wrapper, which the pass either fills with a
// real controller or deletes. A move goes straight to a live wrapper, while a removal detaches the
// wrapper at once and leaves its deletion to the pass. The pass runs creations, then removals,
// then the manager's update, and last the update of the live wrappers. All of this meets in the
// map from id to wrapper, which owns the wrappers.
int ScenegraphPhysicsContext::createCCT(TransformGroup* node, float radius, float height, float stepOffset,
                                        float slopeLimitDegrees, float skinWidth, uint32_t groupsMask,
                                        float pushValue)
{
    if (!node)
        return -1;
    struct Row {
        PhysicsValueRange::Kind kind;
        float* value;
    };
    // The rows point at the parameters themselves, so a value that the check adjusts is the one
    // the request carries below.
    const Row rows[] = {{PhysicsValueRange::SIZE, &radius},
                        {PhysicsValueRange::SIZE, &height},
                        {PhysicsValueRange::SIZE, &stepOffset},
                        {PhysicsValueRange::SLOPE_DEGREES, &slopeLimitDegrees},
                        {PhysicsValueRange::SKIN_WIDTH, &skinWidth},
                        {PhysicsValueRange::PUSH_FACTOR, &pushValue}};
    for (const Row& row : rows) {
        if (!PhysicsValueRange::check(row.kind, *row.value, node->getName(), "createCCT",
                                      "a value is not a finite number"))
            return -1;
    }
    // Taken after the checks, so a refused call uses up no id.
    const int id = nextControllerId_++;
    ControllerCreateRequest request;
    request.controllerId = id;
    request.nodeId = node->getId();
    request.radius = radius;
    request.height = height;
    request.stepOffset = stepOffset;
    request.slopeLimit = slopeLimitDegrees;
    request.skinWidth = skinWidth;
    request.groupsMask = groupsMask;
    request.pushFactor = pushValue;
    controllerCreateQueue_.push_back(request);
    // The wrapper watches the node from now on, so a node deleted before the
    // pass is never reached; it counts as a controller once the pass made one.
    controllers_[id] = new PhysicsCharacterController(this, id, node);
    return id;
}

void ScenegraphPhysicsContext::moveCCT(int controllerId, const Vector3& displacement, uint32_t groupsMask)
{
    if (!PhysicsConvertUtil::isUsable(displacement)) {
        Log::getInstance() << "Physics: moveCCT refused for controller " << controllerId
                           << ", the displacement is not a finite number\n";
        return;
    }
    auto it = controllers_.find(controllerId);
    if (it != controllers_.end() && it->second->isLive())
        it->second->queueMove(displacement, groupsMask);
}

void ScenegraphPhysicsContext::removeCCT(int controllerId)
{
    auto it = controllers_.find(controllerId);
    if (it == controllers_.end() || !it->second->isLive())
        return;
    // The id stays in the map until the pass, so getCCTCollisionFlags still finds the wrapper in
    // between.
    it->second->detach();
    controllerRemovalQueue_.push_back(controllerId);
}

unsigned int ScenegraphPhysicsContext::getCCTCollisionFlags(int controllerId) const
{
    auto it = controllers_.find(controllerId);
    return it != controllers_.end() ? it->second->getCollisionFlags() : 0u;
}

void PhysicsCharacterControllerUtil::applyControllerChanges(ScenegraphPhysicsContext& context)
{
    std::map<int, PhysicsCharacterController*>& controllers = context.controllers_;
    for (const ControllerCreateRequest& request : context.controllerCreateQueue_) {
        auto it = controllers.find(request.controllerId);
        if (it == controllers.end())
            continue;
        // A failed creation drops the wrapper, and from then on its id is treated like one that
        // was never given out.
        if (!it->second->create(context.getControllerManager(), context.getScene(), request)) {
            delete it->second;
            controllers.erase(it);
        }
    }
    context.controllerCreateQueue_.clear();

    for (int id : context.controllerRemovalQueue_) {
        auto it = controllers.find(id);
        // An id queued twice is found only the first time, so its wrapper is deleted once.
        if (it == controllers.end())
            continue;
        delete it->second;
        controllers.erase(it);
    }
    context.controllerRemovalQueue_.clear();

    if (NxControllerManager* manager = context.getControllerManager())
        manager->updateControllers();
    for (auto& entry : controllers) {
        if (entry.second->isLive())
            entry.second->update(context.staticMeshCreated_);
    }
    // Cleared after the loop, so all live wrappers of one pass are given the same value.
    context.staticMeshCreated_ = false;
}

void PhysicsCharacterControllerUtil::deleteControllers(ScenegraphPhysicsContext& context)
{
    for (auto& entry : context.controllers_)
        delete entry.second;
    // The queues are emptied along with the map, so no request outlives the wrapper it names.
    context.controllers_.clear();
    context.controllerCreateQueue_.clear();
    context.controllerRemovalQueue_.clear();
}
