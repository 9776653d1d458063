// One capsule character controller moving a transform node: the moves a
// script queued are carried out in the change pass, the node shows where the
// controller got to, and a node moved from outside teleports the controller.
#pragma once

#include "base/math/Vector3.h"
#include "base/util/ActionListener.h"
#include "platform/physx/NxUserControllerHitReport.h"

#include <cstdint>
#include <vector>

class NxController;
class NxControllerManager;
class NxScene;
class ScenegraphPhysicsContext;
class TransformGroup;
struct ControllerCreateRequest;

class PhysicsCharacterController : public NxUserControllerHitReport, public ActionListener {
public:
    // Collision flag bits of a move.
    static constexpr unsigned int COLLISION_SIDES = 0x1;
    static constexpr unsigned int COLLISION_UP = 0x2;
    static constexpr unsigned int COLLISION_DOWN = 0x4;

    struct ControllerMoveRequest {
        Vector3 displacement;
        uint32_t groupsMask = 0;
    };

    // Starts listening to the node's deletion at once, so a node deleted
    // before the controller exists is never reached. The controller itself
    // is made by create().
    PhysicsCharacterController(ScenegraphPhysicsContext* context, int id, TransformGroup* node);
    // Releases the controller through the manager and stops listening.
    ~PhysicsCharacterController() override;

    PhysicsCharacterController(const PhysicsCharacterController&) = delete;
    PhysicsCharacterController& operator=(const PhysicsCharacterController&) = delete;

    // Makes the capsule at the node's translation; false (and a log line)
    // when the node is gone or the character library refuses the request.
    bool create(NxControllerManager* manager, NxScene* scene, const ControllerCreateRequest& request);

    // The per-pass work, after the manager updated its controllers.
    void update(bool staticMeshCreated);

    void queueMove(const Vector3& displacement, uint32_t groupsMask);
    // The node leaves the controller's actor: updates skip it from now on.
    void detach();

    bool isLive() const { return controller_ != nullptr; }
    unsigned int getCollisionFlags() const { return collisionFlags_; }
    NxController* getController() const { return controller_; }
    TransformGroup* getNode() const { return node_; }

    NxControllerAction onShapeHit(const NxControllerShapeHit& hit) override;
    NxControllerAction onControllerHit(const NxControllersHit& hit) override;
    // World-transform changes of the node mark a teleport; its deletion
    // detaches the controller and queues its removal.
    void onAction(Entity* sender, int eventId, void* arg1, void* arg2) override;

private:
    void stopListening();

    ScenegraphPhysicsContext* context_ = nullptr;  // not owned
    int id_ = 0;
    NxControllerManager* manager_ = nullptr;       // not owned
    NxController* controller_ = nullptr;           // released by the destructor
    TransformGroup* node_ = nullptr;               // null once the node is gone
    std::vector<ControllerMoveRequest> moves_;
    unsigned int collisionFlags_ = 0;
    bool teleportPending_ = false;
    bool listening_ = false;
    float pushFactor_ = 0.0f;
};
