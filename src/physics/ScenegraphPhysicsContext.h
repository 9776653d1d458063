// The physics world of the running game: one physics scene mirroring the
// scene graph's physical nodes, the stepping rules that tie it to the frame,
// the queues of changes requested while a step runs, and the reports back.
//
// The class is implemented in several files, each for one concern:
//   ScenegraphPhysicsContext.cpp         construction, destruction, the SDK callback adapters
//   ScenegraphPhysicsContextStep.cpp     update / step / fetch / statistics
//   ScenegraphPhysicsContextQueue.cpp    the enqueue operations and the change pass
//   ScenegraphPhysicsContextActors.cpp   addNode and the building of actors from nodes
//   ScenegraphPhysicsContextQueries.cpp  ray casts, overlaps, trigger/contact/joint reports
//   joints, wheel shapes and character controllers each in a file of their own
//   (ScenegraphPhysicsContextJoints.cpp, ...Wheels.cpp, ...Controllers.cpp).
// The actor building and the queries belong to one owner, the stepping and
// the queues to another: keep each concern in its own file.
#pragma once

#include "base/math/Matrix4.h"
#include "base/math/Vector3.h"
#include "base/util/ActionListener.h"
#include "physics/PhysicsQueueRecords.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class DebugDraw;
class Entity;
class Geometry;
class IContactReport;
class IJointBreakReport;
class IPhysicsEntityReport;
class IRaycastReport;
class Node;
class ITriggerReport;
class PhysicsCharacterController;
class PhysicsJointObject;
class PhysicsRBObject;
class PhysicsStats;
class RawTransformGroup;
class Shape;
class TransformGroup;

class NxActor;
class NxContactPair;
class NxControllerManager;
class NxConvexMesh;
class NxConvexShapeDesc;
class NxCookingInterface;
class NxDebugRenderable;
class NxHeightFieldShapeDesc;
class NxJoint;
class NxPhysicsSDK;
class NxScene;
class NxShape;
class NxWheelShape;

class ScenegraphPhysicsContext : public ActionListener {
public:
    // The category bit of the debug view that shows the physics lines.
    static constexpr unsigned int DEBUG_DRAW_PHYSICS = 0x40;

    // stats: the statistics page, not owned; may be null (nothing is filled).
    // The scene comes from the physics manager, which must have started the
    // SDK; without one the context has no scene and steps nothing.
    explicit ScenegraphPhysicsContext(PhysicsStats* stats);
    // Finishes a running step, releases the controller manager and the scene.
    ~ScenegraphPhysicsContext() override;

    ScenegraphPhysicsContext(const ScenegraphPhysicsContext&) = delete;
    ScenegraphPhysicsContext& operator=(const ScenegraphPhysicsContext&) = delete;

    // ---------------------------------------------------------------- stepping
    // The per-frame entry, frame time in milliseconds: spends the scripts'
    // extra time in catch-up steps of twice the fixed timestep, then steps.
    void update(float frameMs);
    // One step: fetch (serial mode: simulate then fetch), the change pass,
    // the statistics; parallel mode then starts the next simulation.
    void step(float ms);
    // Nothing unless idle, ms > 0 and the simulation is enabled.
    void startSimulation(float ms);
    // Waits for a running simulation; a simulation error ends the process.
    void fetchResults();
    // The change pass (the fixed order of all queues).
    void applyQueuedChanges();
    // Fills the page's texts when it was drawn since the last update.
    void updateStats(PhysicsStats* page, NxScene* scene);
    bool isSimulationRunning() const { return simulationRunning_; }

    // Script controls.
    void setSimulationEnabled(bool enabled) { simulationEnabled_ = enabled; }
    // Catch-up time in milliseconds; a value that is not a finite number is
    // refused (logged), and one update spends at most MAX_CATCH_UP_STEPS.
    void addExtraTime(float ms);
    // A scale that is not a finite number, or negative, is refused (logged).
    void setTimeScale(float scale);
    static constexpr int MAX_CATCH_UP_STEPS = 600;

    // ------------------------------------------------------------- the actors
    // Adds a subtree to physics: at once when no simulation runs, else at
    // the next change pass. The only entry used outside the subsystem.
    void addNode(RawTransformGroup* node);
    void createObjects(RawTransformGroup* node);
    void createObjectsRecursive(RawTransformGroup* node, std::vector<RawTransformGroup*>& jointNodes,
                                bool parentScaled);
    void createCompoundActor(RawTransformGroup* node, bool scaled);
    void collectCompoundShapes(RawTransformGroup* node, std::vector<Shape*>& shapes, bool parentScaled,
                               bool childFilter);
    void createShapeActor(Shape* shape, bool scaled);
    void createStaticActor(Shape* shape, bool scaled);
    void createDynamicActor(Shape* shape, bool kinematic, bool scaled);
    void createTriangleMeshActor(RawTransformGroup* node, const std::vector<Shape*>& shapes,
                                 const std::vector<Matrix4>& frames, bool scaled);
    void createConvexActor(RawTransformGroup* node, const std::vector<Shape*>& shapes,
                           const std::vector<Matrix4>& frames, bool kinematic, bool scaled);
    // node: a terrain node (kind bit 0x100).
    void createTerrainActor(RawTransformGroup* terrainNode, bool scaled);
    NxHeightFieldShapeDesc* createHeightFieldShapeDesc(RawTransformGroup* terrainNode);
    // New description owned by the caller, or null.
    NxConvexShapeDesc* createConvexShapeDesc(Geometry* geometry, const Matrix4& frame, Shape* shape,
                                             PhysicsRBObject* object, bool scaled);
    NxConvexMesh* cookConvexMesh(Shape* shape, Geometry* geometry, bool scaled);
    // Points: 4 floats a vertex (the fourth unused); indices 32 bits.
    bool collectGeometry(const Vector3& scale, Geometry* geometry, bool scaled, std::vector<float>& points,
                         std::vector<uint32_t>& indices, unsigned int& vertexCount,
                         unsigned int& triangleCount);
    // The SDK material index of a new material with the object's frictions.
    uint16_t createMaterial(PhysicsRBObject* object);

    // A node waiting in pendingNodes_ was deleted (entity-deleted event).
    void onAction(Entity* sender, int eventId, void* arg1, void* arg2) override;

    // ------------------------------------------------------ rigid-body objects
    // The scene node of an entity id as the change pass resolves queue
    // records; null for 0, an id that names nothing (a deleted node) or an
    // entity that is not a transform node.
    static RawTransformGroup* findNode(int nodeId);
    // Queued while a simulation runs or in parallel mode, else applied now.
    void requestActorPoseUpdate(PhysicsRBObject* object);
    // Drops every reference to the object and its node, then releases the
    // actor (deferred while a simulation runs).
    void removeRigidBodyObject(PhysicsRBObject* object);
    // Bound objects are unbound when the context goes first, so a node
    // deleted after the context never reaches the released scene.
    void registerRigidBody(PhysicsRBObject* object) { boundRigidBodies_.insert(object); }
    // local: the position is actor-local and the force an impulse.
    void enqueueAddForce(const Vector3& force, const Vector3& position, bool local, RawTransformGroup* node);
    void enqueueSetVelocity(RawTransformGroup* node, const Vector3& velocity, bool linear);
    // Orders requests and body moves between two passes.
    uint64_t nextRequestSerial() { return ++requestSerial_; }
    // From the engine manager's addContactReport / removeContactReport.
    void enqueueContactReport(RawTransformGroup* node, bool enabled, float threshold);

    // ------------------------------------------------------------------ joints
    void requestJointFrameUpdate(PhysicsJointObject* object);
    // The scene-file joints with a joint, indexed by their node's parent
    // (add false: dropped from the index).
    void indexSceneJoint(PhysicsJointObject* joint, bool add);
    std::vector<PhysicsJointObject*> sceneJointsAround(RawTransformGroup* node) const;
    void removeJointObject(PhysicsJointObject* object);
    // World anchors, axes and normals; arrays of three, one per axis. Gives
    // the new joint id (from 1); the joint exists after the next change pass.
    // A frame or a limited axis's bound that is not a finite number refuses
    // the joint (logged, 0); a break limit that is not a positive finite
    // number is replaced by "never breaks" (logged) and the joint made.
    int addJoint(RawTransformGroup* node0, RawTransformGroup* node1, const Vector3& anchor0,
                 const Vector3& axis0, const Vector3& normal0, const Vector3& anchor1, const Vector3& axis1,
                 const Vector3& normal1, const bool rotationLimited[3], const float rotationLow[3],
                 const float rotationHigh[3], const bool translationLimited[3], const float translationLow[3],
                 const float translationHigh[3], bool breakable, float maxForce, float maxTorque,
                 bool collisionEnabled);
    void createJoint(const JointCreateRequest& request);
    void removeJoint(int jointId);
    void enqueueJointLimit(const JointLimitRequest& request);
    void enqueueJointFrame(const JointFrameRequest& request);
    void enqueueJointDrive(RawTransformGroup* node, float angleDegrees, const Vector3& axis);

    // ------------------------------------------------------------ wheel shapes
    // The id of a refused wheel: no wheel ever has it.
    static constexpr int WHEEL_REFUSED = -1;
    // Gives the wheel id (from 0), WHEEL_REFUSED on refusal (a node that is
    // not dynamic or kinematic, a value that is not a finite number).
    int enqueueCreateWheelShape(RawTransformGroup* node, const Vector3& position, float radius,
                                float suspensionTravel, float spring, float damper, float springTarget,
                                float wheelMass);
    void enqueueControlWheelShape(RawTransformGroup* node, int wheelId, float motorTorque, float brakeTorque,
                                  float steerAngle);
    void enqueueSetTireFunction(RawTransformGroup* node, int wheelId, bool longitudinal, float stiffness);
    // The wheel of that id on the node's own actor; null (logged) otherwise.
    NxWheelShape* findWheelShape(RawTransformGroup* node, int wheelId);
    // The wheel centre in the node's space; false (out untouched) when not found.
    bool getWheelShapePosition(int wheelId, RawTransformGroup* node, Vector3& out);

    // ----------------------------------------------------- character controllers
    // Gives the controller id (from 0), -1 for no node or a value that is not
    // a finite number; the controller exists after the next pass.
    int createCCT(TransformGroup* node, float radius, float height, float stepOffset, float slopeLimitDegrees,
                  float skinWidth, uint32_t groupsMask, float pushValue);
    void moveCCT(int controllerId, const Vector3& displacement, uint32_t groupsMask);
    void removeCCT(int controllerId);
    // Bits 1 sides, 2 up, 4 down of the last move; 0 for an unknown id.
    unsigned int getCCTCollisionFlags(int controllerId) const;

    // ---------------------------------------------------------------- queries
    // Synchronous, whether or not a simulation runs. Give the hit counts.
    int raycast(const Vector3& origin, const Vector3& direction, IRaycastReport* report, float maxDistance,
                bool closestOnly);
    int overlapSphere(const Vector3& centre, float radius, IPhysicsEntityReport* report);
    // rotation: angles about x, y, z in radians.
    int overlapBox(const Vector3& centre, const Vector3& halfExtents, const Vector3& rotation,
                   IPhysicsEntityReport* report);

    // ------------------------------------------------ reports from the SDK
    // Called by the SDK callback adapters during fetchResults.
    void onTrigger(NxShape& triggerShape, NxShape& otherShape, unsigned int status);
    void onContactNotify(NxContactPair& pair, unsigned int events);
    bool onJointBreak(float breakingImpulse, NxJoint& joint);

    // Listener lists, not owned; filled by the engine manager.
    void addTriggerListener(ITriggerReport* report) { triggerReports_.push_back(report); }
    void addContactListener(IContactReport* report) { contactReports_.push_back(report); }
    void setJointBreakListener(IJointBreakReport* report) { jointBreakReport_ = report; }

    // ------------------------------------------------------------ debug view
    // The renderer's debug lines; not owned, null until the engine sets it.
    void setDebugDraw(DebugDraw* debugDraw) { debugDraw_ = debugDraw; }
    void renderDebugLines(const NxDebugRenderable& renderable);
    // The developer key's request; connected at the end of the next step.
    void requestRemoteDebugger() { remoteDebuggerRequest_ = true; }

    PhysicsStats* getStats() const { return stats_; }
    NxPhysicsSDK* getSDK() const { return sdk_; }
    NxScene* getScene() const { return scene_; }
    NxCookingInterface* getCooking() const { return cooking_; }
    NxControllerManager* getControllerManager() const { return controllerManager_; }

    // ------------------------------------------------------------------ state
    // Public like the engine manager's fields: the console variable binds
    // parallelMode_ and tests read the queues.

    // Stepping.
    bool simulationRunning_ = false;
    bool simulationEnabled_ = true;
    bool parallelMode_ = true;
    float timeScale_ = 1.0f;
    float extraTime_ = 0.0f;  // milliseconds
    bool activeTransformsConsumed_ = true;
    float timestep_ = 1.0f / 60.0f;  // seconds, read back from the scene
    unsigned int maxIterations_ = 0;

    // Debug view.
    bool visualizationOn_ = false;
    bool staticMeshCreated_ = false;
    bool remoteDebuggerRequest_ = false;

    // Geometry entity id -> cooked convex mesh of the unscaled geometry.
    std::map<int, NxConvexMesh*> convexMeshCache_;

    // The change queues, emptied by every change pass.
    std::vector<RawTransformGroup*> pendingNodes_;
    // The bodies and joints below the pending roots, made on their own when
    // they left their root's subtree before the pass.
    std::vector<RawTransformGroup*> pendingSubtreeNodes_;
    std::vector<PhysicsRBObject*> poseUpdateQueue_;
    std::vector<PhysicsJointObject*> jointFrameQueue_;
    std::vector<NxActor*> deferredActorReleases_;
    std::vector<NxJoint*> deferredJointReleases_;
    std::vector<ForceRequest> forceQueue_;
    std::vector<VelocityRequest> velocityQueue_;
    std::vector<JointDriveRequest> jointDriveQueue_;
    std::vector<WheelCreateRequest> wheelCreateQueue_;
    std::vector<WheelControlRequest> wheelControlQueue_;
    std::vector<TireFunctionRequest> tireFunctionQueue_;
    std::vector<JointCreateRequest> jointCreateQueue_;
    std::vector<int> jointRemovalQueue_;
    std::vector<JointLimitRequest> jointLimitQueue_;
    std::vector<JointFrameRequest> jointFrameRequestQueue_;
    std::vector<ControllerCreateRequest> controllerCreateQueue_;
    std::vector<int> controllerRemovalQueue_;
    std::vector<ContactReportRequest> contactReportQueue_;
    // Forces and velocities asked after their body's pending move, held in
    // the pass until the move has placed the actor (they would be stopped
    // by it otherwise).
    std::vector<ForceRequest> forcesAfterMoves_;
    std::vector<VelocityRequest> velocitiesAfterMoves_;
    uint64_t requestSerial_ = 0;

    // Live objects by id.
    std::map<int, NxWheelShape*> wheelShapes_;
    std::multimap<NxActor*, int> actorWheels_;
    std::map<int, NxJoint*> joints_;
    std::multimap<NxActor*, int> actorJoints_;
    std::multimap<Node*, PhysicsJointObject*> sceneJointsByParent_;
    std::map<int, PhysicsCharacterController*> controllers_;  // owned
    int nextWheelId_ = 0;
    int nextJointId_ = 0;
    int nextControllerId_ = 0;

    // Reports.
    std::vector<ITriggerReport*> triggerReports_;
    std::vector<IContactReport*> contactReports_;
    IJointBreakReport* jointBreakReport_ = nullptr;

private:
    // The SDK's callback interfaces, forwarding to onTrigger,
    // onContactNotify and onJointBreak (defined with the construction).
    class TriggerCallback;
    class ContactCallback;
    class NotifyCallback;
    class ControllerManagerAllocator;

    // Applies the rigid-body parts of the change pass (steps 6 to 9, 13, 15).
    void applyActorChanges();
    void writeActivePoses();
    void applyForces();
    void applyVelocities();
    // The forces, then the velocities, held back by the two above.
    void applyRequestsAfterMoves();
    void applyContactReports();
    void applyPoseUpdates();
    void releaseDeferred();
    // The destructor's walk over a subtree still waiting for creation.
    void forgetPendingSubtree(RawTransformGroup* node);

    NxPhysicsSDK* sdk_ = nullptr;            // the physics manager's
    NxScene* scene_ = nullptr;               // owned
    NxCookingInterface* cooking_ = nullptr;  // the physics manager's
    NxControllerManager* controllerManager_ = nullptr;
    std::unique_ptr<ControllerManagerAllocator> controllerAllocator_;
    std::unique_ptr<TriggerCallback> triggerCallback_;
    std::unique_ptr<ContactCallback> contactCallback_;
    std::unique_ptr<NotifyCallback> notifyCallback_;
    std::set<PhysicsRBObject*> boundRigidBodies_;
    PhysicsStats* stats_ = nullptr;  // not owned
    DebugDraw* debugDraw_ = nullptr; // not owned
};
