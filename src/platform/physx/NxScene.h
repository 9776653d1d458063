// A physics scene: actors, materials and joints stepped together.
//
// Stepping: simulate(dt) starts a step (on the scene's worker thread when
// the scene was made with NX_SF_SIMULATE_SEPARATE_THREAD, else inside
// fetchResults; a threaded scene without dynamic or kinematic actors steps
// inside simulate, as nothing in it can move); fetchResults ends it and delivers every report (trigger,
// contact, joint break, sleep/wake) on the calling thread. A report
// receiver may release actors (their remaining reports are skipped, the
// actor goes once delivery ends), not single shapes. Between the two
// the scene is not writable: changes are refused with an
// NXE_INVALID_OPERATION report, reads answer the state before the step, and
// queries (ray casts, overlaps) wait for the step to finish.
// With NX_TIMESTEP_FIXED the elapsed times add up and are simulated in
// substeps of maxTimestep, at most maxIter of them a step (the rest of a
// longer time is dropped); with NX_TIMESTEP_VARIABLE each simulate is one
// substep of the elapsed time.
#pragma once

#include "platform/physx/NxActor.h"
#include "platform/physx/NxBounds3.h"
#include "platform/physx/NxBox.h"
#include "platform/physx/NxD6Joint.h"
#include "platform/physx/NxDebugRenderable.h"
#include "platform/physx/NxMaterial.h"
#include "platform/physx/NxRay.h"
#include "platform/physx/NxSphere.h"
#include "platform/physx/NxTypes.h"
#include "platform/physx/NxUserContactReport.h"
#include "platform/physx/NxUserEntityReport.h"
#include "platform/physx/NxUserNotify.h"
#include "platform/physx/NxUserRaycastReport.h"
#include "platform/physx/NxUserTriggerReport.h"

class NxPhysicsSDK;

enum NxTimeStepMethod {
    NX_TIMESTEP_FIXED = 0,
    NX_TIMESTEP_VARIABLE = 1
};

enum NxSceneFlags {
    NX_SF_DISABLE_SSE = 1 << 0,
    NX_SF_DISABLE_COLLISIONS = 1 << 1,
    // simulate() hands the step to the scene's worker thread.
    NX_SF_SIMULATE_SEPARATE_THREAD = 1 << 2,
    // Accepted; Bullet steps one island solver on the worker thread.
    NX_SF_ENABLE_MULTITHREAD = 1 << 3,
    // getActiveTransforms lists the actors moved by each step.
    NX_SF_ENABLE_ACTIVETRANSFORMS = 1 << 4,
    NX_SF_RESTRICTED_SCENE = 1 << 5,
    NX_SF_DISABLE_SCENE_MUTEX = 1 << 6
};

// The operations of the shape-pair filter: two shapes with groups masks G0
// and G1 may collide when ((G0 op0 K0) op2 (G1 op1 K1)) is non-zero exactly
// when the filter bool is true (K0, K1: the filter constants).
enum NxFilterOp {
    NX_FILTEROP_AND = 0,
    NX_FILTEROP_OR = 1,
    NX_FILTEROP_XOR = 2,
    NX_FILTEROP_NAND = 3,
    NX_FILTEROP_NOR = 4,
    NX_FILTEROP_NXOR = 5,
    NX_FILTEROP_SWAP_AND = 6
};

class NxSceneDesc {
public:
    NxVec3 gravity;
    NxUserNotify* userNotify;
    NxUserTriggerReport* userTriggerReport;
    NxUserContactReport* userContactReport;
    NxReal maxTimestep;
    NxU32 maxIter;
    NxTimeStepMethod timeStepMethod;
    // Bodies leaving these bounds are reported (NXE_DB_WARNING) and put to
    // sleep; null: unbounded. Copied at creation.
    const NxBounds3* maxBounds;
    NxU32 flags;
    NxU32 internalThreadCount;
    void* userData;

    NxSceneDesc() { setToDefault(); }
    void setToDefault()
    {
        gravity.zero();
        userNotify = nullptr;
        userTriggerReport = nullptr;
        userContactReport = nullptr;
        maxTimestep = 1.0f / 60.0f;
        maxIter = 8;
        timeStepMethod = NX_TIMESTEP_FIXED;
        maxBounds = nullptr;
        flags = NX_SF_SIMULATE_SEPARATE_THREAD | NX_SF_DISABLE_SCENE_MUTEX;
        internalThreadCount = 0;
        userData = nullptr;
    }
    bool isValid() const
    {
        return maxTimestep > 0.0f && maxIter >= 1
            && (maxBounds == nullptr || !maxBounds->isEmpty());
    }
};

// One entry of getActiveTransforms: an actor that the last step moved.
struct NxActiveTransform {
    NxActor* actor;
    void* userData;
    NxMat34 actor2World;
};

struct NxSceneStatistic {
    NxI32 curValue;
    NxI32 maxValue;
    const char* name;
    NxI32 parent;
};

// Named counters: TotalActors, TotalDynamicActors, ActiveDynamicActors,
// TotalKinematicActors, TotalJoints, DeadJoints, ActivePairs, TotalIslands,
// TotalShapes, TotalTriMeshShapes, TotalConvexShapes,
// TotalHeightfieldShapes, TotalWheelShapes, TotalTriggerShapes. Maxima are
// since the scene was made.
struct NxSceneStats2 {
    NxU32 numStats;
    const NxSceneStatistic* stats;
};

// Times in microseconds of the scene's work since the last clearing read.
struct NxProfileZone {
    const char* name;
    NxU32 callCount;
    NxU32 hierTime;
    NxU32 selfTime;
    NxU32 recursionLevel;
    NxReal percent;
};

struct NxProfileData {
    const NxProfileZone* profileZones;
    NxU32 numZones;
};

class NxScene {
public:
    virtual NxPhysicsSDK& getPhysicsSDK() = 0;
    virtual void saveToDesc(NxSceneDesc& desc) const = 0;
    virtual NxU32 getFlags() const = 0;

    virtual void setGravity(const NxVec3& gravity) = 0;
    virtual void getGravity(NxVec3& gravity) = 0;

    virtual void setTiming(NxReal maxTimestep = 1.0f / 60.0f, NxU32 maxIter = 8, NxTimeStepMethod method = NX_TIMESTEP_FIXED) = 0;
    virtual void getTiming(NxReal& maxTimestep, NxU32& maxIter, NxTimeStepMethod& method, NxU32* numSubSteps = nullptr) const = 0;

    // Stepping (see the file comment). elapsedTime in seconds.
    virtual void simulate(NxReal elapsedTime) = 0;
    virtual bool checkResults(NxSimulationStatus status, bool block = false) = 0;
    // True when the step was finished and fetched; errorState (when given)
    // gets 0, or non-zero when the step failed (for example a body's pose
    // became NaN; the body is then put back where it was and frozen).
    virtual bool fetchResults(NxSimulationStatus status, bool block = false, NxU32* errorState = nullptr) = 0;
    // Nothing to flush: changes apply at once.
    virtual void flushStream() = 0;
    // False between simulate and fetchResults.
    virtual bool isWritable() = 0;

    // Actors. A released actor's joints stay, broken (counted as dead).
    virtual NxActor* createActor(const NxActorDesc& desc) = 0;
    virtual void releaseActor(NxActor& actor) = 0;
    virtual NxU32 getNbActors() const = 0;
    // The actors in creation order; valid until the next create or release.
    virtual NxActor** getActors() = 0;
    // The actors moved by the last fetched step (NX_SF_ENABLE_ACTIVETRANSFORMS
    // only; else none); valid until the next simulate.
    virtual NxActiveTransform* getActiveTransforms(NxU32& nbTransformsOut) = 0;

    // Materials. Index 0 is the default material (friction 0.5, restitution 0).
    virtual NxMaterial* createMaterial(const NxMaterialDesc& desc) = 0;
    virtual void releaseMaterial(NxMaterial& material) = 0;
    virtual NxU32 getNbMaterials() const = 0;
    virtual NxMaterialIndex getHighestMaterialIndex() const = 0;
    // An unknown index answers the default material.
    virtual NxMaterial* getMaterialFromIndex(NxMaterialIndex index) = 0;

    // Joints (only NxD6JointDesc is accepted).
    virtual NxJoint* createJoint(const NxJointDesc& desc) = 0;
    virtual void releaseJoint(NxJoint& joint) = 0;
    virtual NxU32 getNbJoints() const = 0;

    // Pair flags (NxContactPairFlag) of two actors, either order.
    virtual void setActorPairFlags(NxActor& actorA, NxActor& actorB, NxU32 flags) = 0;
    virtual NxU32 getActorPairFlags(NxActor& actorA, NxActor& actorB) const = 0;

    // Collision groups 0 to 31; all pairs collide by default.
    virtual void setGroupCollisionFlag(NxCollisionGroup group1, NxCollisionGroup group2, bool enable) = 0;
    virtual bool getGroupCollisionFlag(NxCollisionGroup group1, NxCollisionGroup group2) const = 0;

    // The groups-mask filter (see NxFilterOp). Defaults: AND, AND, AND, bool
    // false, zero constants: the expression is always 0, every pair collides.
    virtual void setFilterOps(NxFilterOp op0, NxFilterOp op1, NxFilterOp op2) = 0;
    virtual void setFilterBool(bool flag) = 0;
    virtual void setFilterConstant0(const NxGroupsMask& mask) = 0;
    virtual void setFilterConstant1(const NxGroupsMask& mask) = 0;
    virtual void getFilterOps(NxFilterOp& op0, NxFilterOp& op1, NxFilterOp& op2) const = 0;
    virtual bool getFilterBool() const = 0;
    virtual NxGroupsMask getFilterConstant0() const = 0;
    virtual NxGroupsMask getFilterConstant1() const = 0;

    // Report receivers (not owned).
    virtual void setUserNotify(NxUserNotify* callback) = 0;
    virtual NxUserNotify* getUserNotify() const = 0;
    virtual void setUserTriggerReport(NxUserTriggerReport* callback) = 0;
    virtual NxUserTriggerReport* getUserTriggerReport() const = 0;
    virtual void setUserContactReport(NxUserContactReport* callback) = 0;
    virtual NxUserContactReport* getUserContactReport() const = 0;

    // Queries. A shape is seen when its kind matches shapeType, its group's
    // bit is set in groups, it has neither NX_SF_DISABLE_RAYCASTING (ray
    // casts) nor NX_SF_DISABLE_SCENE_QUERIES, it is no wheel shape, and,
    // with a groupsMask, the filter of that mask and the shape's passes.
    // Trigger shapes are seen. The ray direction is normalised here;
    // distances and maxDist are world units.
    // All hits, nearest first; answers the number of hits reported.
    virtual NxU32 raycastAllShapes(const NxRay& worldRay, NxUserRaycastReport& report, NxShapesType shapeType,
                                   NxU32 groups = 0xffffffff, NxReal maxDist = NX_MAX_F32,
                                   NxU32 hintFlags = 0xffffffff, const NxGroupsMask* groupsMask = nullptr) = 0;
    // The nearest hit's shape (and hit), or null. The cache is accepted and ignored.
    virtual NxShape* raycastClosestShape(const NxRay& worldRay, NxShapesType shapeType, NxRaycastHit& hit,
                                         NxU32 groups = 0xffffffff, NxReal maxDist = NX_MAX_F32,
                                         NxU32 hintFlags = 0xffffffff, const NxGroupsMask* groupsMask = nullptr,
                                         NxShape** cache = nullptr) = 0;
    // Shapes overlapping the volume: written to shapes (up to nbShapes of
    // them) and/or handed to callback in one batch; answers the number found.
    // Every test is exact; accurateCollision is accepted for the callers' sake.
    virtual NxU32 overlapSphereShapes(const NxSphere& worldSphere, NxShapesType shapeType, NxU32 nbShapes,
                                      NxShape** shapes, NxUserEntityReport<NxShape*>* callback,
                                      NxU32 activeGroups = 0xffffffff, const NxGroupsMask* groupsMask = nullptr,
                                      bool accurateCollision = false) = 0;
    virtual NxU32 overlapOBBShapes(const NxBox& worldBox, NxShapesType shapeType, NxU32 nbShapes,
                                   NxShape** shapes, NxUserEntityReport<NxShape*>* callback,
                                   NxU32 activeGroups = 0xffffffff, const NxGroupsMask* groupsMask = nullptr,
                                   bool accurateCollision = false) = 0;

    // Debug lines of the last step, or null while visualisation is off.
    virtual const NxDebugRenderable* getDebugRenderable() = 0;
    virtual const NxSceneStats2* getStats2() const = 0;
    // Null when profiling found nothing since the last clear.
    virtual const NxProfileData* readProfileData(bool clearData) = 0;

    void* userData = nullptr;

protected:
    virtual ~NxScene() {}
};
