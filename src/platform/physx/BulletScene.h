// A scene over one Bullet discrete dynamics world, with the stepping
// thread, the shape filter, the queries and the reports of NxScene.
#pragma once

#include "platform/physx/BulletMaterial.h"
#include "platform/physx/NxScene.h"

#include <LinearMath/btTransform.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

class BulletActor;
class BulletD6Joint;
class BulletMaterial;
class BulletPhysicsSDK;
class BulletShape;
class BulletWheelShape;
class BulletPairCache;
class btBroadphaseInterface;
class btCollisionDispatcher;
class btCollisionShape;
class btConvexShape;
class btDefaultCollisionConfiguration;
class btDiscreteDynamicsWorld;
class btDynamicsWorld;
class btRigidBody;
class btSequentialImpulseConstraintSolver;
struct btOverlapFilterCallback;

class BulletScene : public NxScene {
public:
    BulletScene(BulletPhysicsSDK& sdk, const NxSceneDesc& desc);
    ~BulletScene() override;

    // Bullet's process-wide hooks (shape-pair filter, contact materials).
    static void installGlobalCallbacks();
    static void removeGlobalCallbacks();

    NxPhysicsSDK& getPhysicsSDK() override;
    void saveToDesc(NxSceneDesc& desc) const override;
    NxU32 getFlags() const override { return flags_; }
    void setGravity(const NxVec3& gravity) override;
    void getGravity(NxVec3& gravity) override { gravity = gravity_; }
    void setTiming(NxReal maxTimestep, NxU32 maxIter, NxTimeStepMethod method) override;
    void getTiming(NxReal& maxTimestep, NxU32& maxIter, NxTimeStepMethod& method, NxU32* numSubSteps) const override;

    void simulate(NxReal elapsedTime) override;
    bool checkResults(NxSimulationStatus status, bool block) override;
    bool fetchResults(NxSimulationStatus status, bool block, NxU32* errorState) override;
    void flushStream() override {}
    bool isWritable() override { return !simulating_; }

    NxActor* createActor(const NxActorDesc& desc) override;
    void releaseActor(NxActor& actor) override;
    NxU32 getNbActors() const override { return NxU32(actorList_.size()); }
    NxActor** getActors() override { return actorList_.data(); }
    NxActiveTransform* getActiveTransforms(NxU32& nbTransformsOut) override;

    NxMaterial* createMaterial(const NxMaterialDesc& desc) override;
    void releaseMaterial(NxMaterial& material) override;
    NxU32 getNbMaterials() const override;
    NxMaterialIndex getHighestMaterialIndex() const override;
    NxMaterial* getMaterialFromIndex(NxMaterialIndex index) override;

    NxJoint* createJoint(const NxJointDesc& desc) override;
    void releaseJoint(NxJoint& joint) override;
    NxU32 getNbJoints() const override { return NxU32(joints_.size()); }

    void setActorPairFlags(NxActor& actorA, NxActor& actorB, NxU32 flags) override;
    NxU32 getActorPairFlags(NxActor& actorA, NxActor& actorB) const override;
    void setGroupCollisionFlag(NxCollisionGroup group1, NxCollisionGroup group2, bool enable) override;
    bool getGroupCollisionFlag(NxCollisionGroup group1, NxCollisionGroup group2) const override;
    void setFilterOps(NxFilterOp op0, NxFilterOp op1, NxFilterOp op2) override;
    void setFilterBool(bool flag) override;
    void setFilterConstant0(const NxGroupsMask& mask) override;
    void setFilterConstant1(const NxGroupsMask& mask) override;
    void getFilterOps(NxFilterOp& op0, NxFilterOp& op1, NxFilterOp& op2) const override;
    bool getFilterBool() const override { return filterBool_; }
    NxGroupsMask getFilterConstant0() const override { return filterConstant_[0]; }
    NxGroupsMask getFilterConstant1() const override { return filterConstant_[1]; }

    void setUserNotify(NxUserNotify* callback) override { userNotify_ = callback; }
    NxUserNotify* getUserNotify() const override { return userNotify_; }
    void setUserTriggerReport(NxUserTriggerReport* callback) override { triggerReport_ = callback; }
    NxUserTriggerReport* getUserTriggerReport() const override { return triggerReport_; }
    void setUserContactReport(NxUserContactReport* callback) override { contactReport_ = callback; }
    NxUserContactReport* getUserContactReport() const override { return contactReport_; }

    NxU32 raycastAllShapes(const NxRay& worldRay, NxUserRaycastReport& report, NxShapesType shapeType, NxU32 groups,
                           NxReal maxDist, NxU32 hintFlags, const NxGroupsMask* groupsMask) override;
    NxShape* raycastClosestShape(const NxRay& worldRay, NxShapesType shapeType, NxRaycastHit& hit, NxU32 groups,
                                 NxReal maxDist, NxU32 hintFlags, const NxGroupsMask* groupsMask,
                                 NxShape** cache) override;
    NxU32 overlapSphereShapes(const NxSphere& worldSphere, NxShapesType shapeType, NxU32 nbShapes, NxShape** shapes,
                              NxUserEntityReport<NxShape*>* callback, NxU32 activeGroups,
                              const NxGroupsMask* groupsMask, bool accurateCollision) override;
    NxU32 overlapOBBShapes(const NxBox& worldBox, NxShapesType shapeType, NxU32 nbShapes, NxShape** shapes,
                           NxUserEntityReport<NxShape*>* callback, NxU32 activeGroups,
                           const NxGroupsMask* groupsMask, bool accurateCollision) override;

    const NxDebugRenderable* getDebugRenderable() override;
    const NxSceneStats2* getStats2() const override;
    const NxProfileData* readProfileData(bool clearData) override;

    // ---- For the other Bullet-backed classes ----

    BulletPhysicsSDK& sdk() const { return sdk_; }
    btDiscreteDynamicsWorld& world() const { return *world_; }
    // A static body for joint sides attached to the world.
    btRigidBody& fixedBody() const { return *fixedBody_; }
    // The material of an index (the default one for unknown indices).
    BulletMaterial& material(NxMaterialIndex index) const;
    // What a contact between two materials takes (by index, as material()
    // finds them), kept at a fixed address for the scene's life and brought
    // up to date whenever a material changes. For the stepping thread's
    // contact callback: the last pair is at hand, since Bullet adds the
    // points of one shape pair one after another.
    const BulletMaterialPair& combinedMaterial(NxMaterialIndex first, NxMaterialIndex second)
    {
        const BulletMaterialPair* last = lastCombined_;
        if (last != nullptr && last->first == first && last->second == second) {
            return *last;
        }
        return combineMaterials(first, second);
    }
    // Every change of a material, and every material made or released,
    // says so here, so no kept combination outlives it.
    void materialsChanged();
    // Reports an invalid operation while simulating; true when writable.
    bool checkWritable(const char* operation) const;
    bool isSimulating() const { return simulating_; }
    // Steps handed to the worker thread since the scene was made; a step
    // with nothing that can move runs on the calling thread instead.
    NxU32 workerHandOffs() const { return workerHandOffs_; }

    // Whether two shapes of different actors may touch: shape and actor
    // flags, collision groups, the groups-mask filter and pair flags.
    bool shapesMayCollide(const BulletShape& a, const BulletShape& b) const;
    bool actorsMayCollide(const BulletActor& a, const BulletActor& b) const;
    bool groupsMaskPasses(const NxGroupsMask& a, const NxGroupsMask& b) const;
    NxU32 pairFlags(const BulletActor& a, const BulletActor& b) const;

    // Wakes every sleeping simulated body whose bounds touch the actor's
    // where it is now: called before an actor leaves (released, or placed or
    // moved elsewhere), so that nothing stays asleep in the air on a support
    // that went, and after it arrives, so that bodies it now touches react.
    void wakeBodiesTouching(const BulletActor& actor);

    void registerTrigger(BulletShape& shape, bool isTrigger);
    void registerWheel(BulletWheelShape& wheel, bool add);
    void forgetShape(BulletShape& shape);
    // Keeps the count of actors asking for contact events: every actor's
    // flags, as they are set, as it is made (from 0) and as it goes (to 0).
    void contactReportFlagsChanged(NxU32 oldFlags, NxU32 newFlags);

    // A swept convex cast against the scene's solid shapes that the filter
    // accepts; hits whose normal faces along the motion are ignored, so a
    // cast that starts touching a surface can move away from it.
    struct SweepHit {
        BulletShape* shape = nullptr;
        btScalar fraction = 1.0f;
        btVector3 point;
        btVector3 normal;
    };
    // Waits for a running step (callers are on the main thread).
    // How far the shape at the pose must move to leave the shapes that the
    // filter passes and that it overlaps (the deepest overlap of each,
    // summed); false when it overlaps none.
    bool penetration(const btConvexShape& shape, const btTransform& pose,
                     const std::function<bool(const BulletShape&)>& filter, btVector3& push);
    bool sweep(const btConvexShape& shape, const btTransform& from, const btTransform& to,
               const std::function<bool(const BulletShape&)>& filter, SweepHit& hit);

    // The nearest ray hit on shapes the filter accepts, distances in world
    // units along the normalised direction. Takes no lock: for the step's
    // own thread (wheels) and for callers already holding it.
    struct RayHit {
        BulletShape* shape = nullptr;
        btScalar distance = 0.0f;
        btVector3 point;
        btVector3 normal;
        int triangle = -1;
    };
    bool raycastClosest(const btVector3& origin, const btVector3& unitDirection, btScalar maxDistance,
                        const std::function<bool(const BulletShape&)>& filter, RayHit& hit);

private:
    struct PairKey {
        const BulletActor* first;
        const BulletActor* second;
        bool operator<(const PairKey& o) const { return first != o.first ? first < o.first : second < o.second; }
    };
    static PairKey makeKey(const BulletActor* a, const BulletActor* b);

    struct ContactAccumulator {
        btVector3 normalImpulse{0.0f, 0.0f, 0.0f};
        btVector3 frictionImpulse{0.0f, 0.0f, 0.0f};
        unsigned int points = 0;
    };
    struct ContactState {
        bool touching = false;
        bool aboveThreshold = false;
    };
    struct ContactEvent {
        BulletActor* actors[2];
        NxVec3 normalForce;
        NxVec3 frictionForce;
        unsigned int events;
        unsigned int points;
    };
    struct TriggerEvent {
        BulletShape* trigger;
        BulletShape* other;
        NxTriggerFlag status;
    };
    struct BreakEvent {
        BulletD6Joint* joint;
        NxReal impulse;
    };

    static void preTick(btDynamicsWorld* world, float timeStep);
    // Works out and keeps the combination of a pair not kept yet.
    const BulletMaterialPair& combineMaterials(NxMaterialIndex first, NxMaterialIndex second);
    void combine(BulletMaterialPair& pair) const;
    void limitSpeeds(float timeStep);
    static void postTick(btDynamicsWorld* world, float timeStep);
    void workerLoop();
    void runStep();
    // Whether any actor or actor pair asks for contact reports: when none
    // does, the step leaves Bullet's manifolds unread.
    bool contactReportsWanted() const;
    void accumulateContacts(float timeStep);
    void finishContacts();
    void findTriggers();
    void checkJointBreaks(float timeStep);
    void checkBodies();
    void deliverReports();
    void releaseActorNow(BulletActor* actor);
    void forgetPairFlagsOf(const BulletActor* actor);
    void waitForStep();
    bool shapeSeenByQuery(const BulletShape& shape, NxShapesType type, NxU32 groups, const NxGroupsMask* mask,
                          bool ray) const;
    void collectActors(const btVector3& aabbMin, const btVector3& aabbMax, std::vector<BulletActor*>& out);
    bool rayShape(BulletShape& shape, const btVector3& origin, const btVector3& direction, btScalar maxDistance,
                  RayHit& hit);
    bool volumeOverlaps(const btCollisionShape& volume, const btTransform& transform, BulletShape& shape);
    // Coarse (not accurate) queries also take a shape whose centre lies
    // inside a closed triangle mesh as overlapping it.
    NxU32 overlapVolume(const btCollisionShape& volume, const btTransform& transform, NxShapesType shapeType,
                        NxU32 nbShapes, NxShape** shapes, NxUserEntityReport<NxShape*>* callback, NxU32 activeGroups,
                        const NxGroupsMask* groupsMask, bool accurate);
    void fillRaycastHit(const RayHit& in, NxRaycastHit& out) const;

    BulletPhysicsSDK& sdk_;
    NxU32 flags_;
    NxVec3 gravity_;
    NxReal maxTimestep_;
    NxU32 maxIter_;
    NxTimeStepMethod timeStepMethod_;
    bool hasBounds_ = false;
    NxBounds3 bounds_;
    NxU32 internalThreadCount_;

    std::unique_ptr<btDefaultCollisionConfiguration> configuration_;
    std::unique_ptr<btCollisionDispatcher> dispatcher_;
    // Outlives the broadphase, which only borrows it.
    std::unique_ptr<BulletPairCache> pairCache_;
    std::unique_ptr<btBroadphaseInterface> broadphase_;
    std::unique_ptr<btSequentialImpulseConstraintSolver> solver_;
    std::unique_ptr<btDiscreteDynamicsWorld> world_;
    std::unique_ptr<btOverlapFilterCallback> pairFilter_;
    std::unique_ptr<btRigidBody> fixedBody_;

    std::vector<std::unique_ptr<BulletActor>> actors_;
    std::vector<NxActor*> actorList_;
    // Where each actor stands in actors_ and actorList_ (kept in step).
    std::unordered_map<const NxActor*, size_t> actorIndex_;
    std::set<const BulletActor*> releasedContactActors_;
    std::vector<std::unique_ptr<BulletMaterial>> materials_;
    std::set<NxMaterialIndex> freeMaterials_;
    // Counts material changes from 1; the kept combination holds the count
    // it was worked out at, 0 before the first, which is thus worked out.
    // By (first << 16 | second); the map's entries keep their addresses.
    std::unordered_map<NxU32, BulletMaterialPair> combined_;
    const BulletMaterialPair* lastCombined_ = nullptr;
    std::vector<std::unique_ptr<BulletD6Joint>> joints_;
    std::map<PairKey, NxU32> pairFlags_;
    // The keys of pairFlags_ turned round (second actor first).
    std::set<PairKey> pairFlagsBySecond_;
    NxU32 groupCollision_[32];
    NxFilterOp filterOps_[3];
    bool filterBool_ = false;
    NxGroupsMask filterConstant_[2];
    std::vector<BulletShape*> triggerShapes_;
    std::vector<BulletWheelShape*> wheels_;

    NxUserNotify* userNotify_ = nullptr;
    NxUserTriggerReport* triggerReport_ = nullptr;
    NxUserContactReport* contactReport_ = nullptr;

    // Stepping: simulating_ and the results are main-thread state; the
    // worker runs runStep under stepMutex_ and signals through workMutex_.
    bool simulating_ = false;
    NxReal pendingTime_ = 0.0f;
    std::thread worker_;
    std::mutex workMutex_;
    std::condition_variable workSignal_;
    bool workPending_ = false;
    bool workDone_ = false;
    bool quit_ = false;
    NxU32 workerHandOffs_ = 0;
    std::mutex stepMutex_;

    // Step results, written by runStep, read after it finished.
    NxU32 lastSubSteps_ = 0;
    float steppedTime_ = 0.0f;
    NxU32 errorState_ = 0;
    bool contactReportsWanted_ = false;
    // Actors of actors_ whose flags ask for a contact event: the step knows
    // without a walk over every actor whether any does.
    int contactReportActors_ = 0;
    std::map<PairKey, ContactAccumulator> contactSums_;
    std::map<PairKey, ContactState> contactStates_;
    std::vector<ContactEvent> contactEvents_;
    std::set<std::pair<BulletShape*, BulletShape*>> triggerPairs_;
    std::vector<TriggerEvent> triggerEvents_;
    std::vector<BreakEvent> breakEvents_;
    std::vector<NxActiveTransform> activeTransforms_;
    // Set when a released actor's entry was blanked (actor null).
    bool activeTransformsReleased_ = false;
    std::vector<NxActor*> wokenActors_;
    std::vector<NxActor*> sleptActors_;
    // Counted by the step, published by fetchResults.
    NxU32 stepActivePairs_ = 0;
    NxU32 stepIslands_ = 0;
    std::vector<int> stepIslandTags_;
    std::vector<unsigned char> stepIslandMarks_;
    NxU32 activePairs_ = 0;
    NxU32 islands_ = 0;
    NxU32 subStepsOfLastFetch_ = 0;
    bool delivering_ = false;
    std::vector<BulletActor*> releasedWhileDelivering_;

    // Diagnostics.
    std::vector<NxDebugLine> debugLines_;
    std::unique_ptr<NxDebugRenderable> debugRenderable_;
    mutable std::vector<NxSceneStatistic> stats_;
    mutable NxSceneStats2 stats2_;
    struct ProfileTotals {
        NxU32 calls = 0;
        double stepMicros = 0.0;
        double bulletMicros = 0.0;
        double reportMicros = 0.0;
    };
    ProfileTotals profile_;
    std::vector<NxProfileZone> profileZones_;
    NxProfileData profileData_;
};
