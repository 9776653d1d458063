// The scene's world, stepping, actors, materials, joints and filters.
#include "platform/physx/BulletScene.h"

#include "platform/physx/BulletActor.h"
#include "platform/physx/BulletCollisionDispatcher.h"
#include "platform/physx/BulletContactSolver.h"
#include "platform/physx/BulletD6Joint.h"
#include "platform/physx/BulletDynamicsWorld.h"
#include "platform/physx/BulletMaterial.h"
#include "platform/physx/BulletFlatGroundAlgorithm.h"
#include "platform/physx/BulletGroundPointFollower.h"
#include "platform/physx/BulletMeshContactAlgorithm.h"
#include "platform/physx/BulletMathUtil.h"
#include "platform/physx/BulletPairCache.h"
#include "platform/physx/BulletPhysicsSDK.h"
#include "platform/physx/BulletShape.h"
#include "platform/physx/BulletSolverLimits.h"
#include "platform/physx/BulletTerrainVolumeAlgorithm.h"
#include "platform/physx/BulletWheelShape.h"

#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletCollision/CollisionDispatch/btCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btCompoundCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btDefaultCollisionConfiguration.h>
#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>
#include <BulletCollision/CollisionDispatch/btManifoldResult.h>
#include <BulletCollision/NarrowPhaseCollision/btPersistentManifold.h>
#include <BulletDynamics/ConstraintSolver/btSequentialImpulseConstraintSolver.h>
#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

// Shapes whose pairs the broadphase filter still checks one by one.
const size_t kPairCheckShapeLimit = 8;

// Climbs from the wrapper Bullet collided to the nearest one whose collision shape belongs to a
// BulletShape. viaChild becomes true when that took at least one step up, as for a triangle of a
// mesh; the caller then knows that the contact's index refers to a part of the shape. Null means
// that no wrapper up the chain has one.
const BulletShape* shapeOfWrapper(const btCollisionObjectWrapper* wrapper, bool& viaChild)
{
    viaChild = false;
    while (wrapper != nullptr) {
        if (const BulletShape* shape = BulletShape::fromCollisionShape(wrapper->getCollisionShape())) {
            return shape;
        }
        wrapper = wrapper->m_parent;
        viaChild = true;
    }
    return nullptr;
}

// Two shapes of compounds: Bullet asks before it builds or runs their pair.
bool childPairMayCollide(const btCollisionShape* shape0, const btCollisionShape* shape1)
{
    const BulletShape* a = BulletShape::fromCollisionShape(shape0);
    const BulletShape* b = BulletShape::fromCollisionShape(shape1);
    // A part that no BulletShape stands behind has no filter data, so Bullet may collide it.
    if (a == nullptr || b == nullptr) {
        return true;
    }
    if (a->isTrigger() || b->isTrigger()) {
        return false;
    }
    return a->actor().scene().shapesMayCollide(*a, *b);
}

// Each new contact point takes the friction and restitution of the two
// shapes' materials (at the touched triangle for meshes and height fields),
// and names their pair, from which the solver takes static or dynamic
// friction by the point's slip each step (BulletContactSolver).
bool contactAdded(btManifoldPoint& point, const btCollisionObjectWrapper* wrapper0, int partId0, int index0,
                  const btCollisionObjectWrapper* wrapper1, int partId1, int index1)
{
    bool deep0 = false;
    bool deep1 = false;
    const BulletShape* a = shapeOfWrapper(wrapper0, deep0);
    const BulletShape* b = shapeOfWrapper(wrapper1, deep1);
    // Without both shapes there are no materials to look up, and the point keeps the values Bullet
    // gave it.
    if (a == nullptr || b == nullptr) {
        return false;
    }
    BulletScene& scene = a->actor().scene();
    // The triangle index counts only when the shape was reached from a child; -1 stands for the
    // shape as a whole.
    const BulletMaterialPair& combined =
        scene.combinedMaterial(a->materialAt(deep0 ? index0 : -1), b->materialAt(deep1 ? index1 : -1));
    point.m_combinedFriction = combined.staticFriction;
    point.m_combinedRestitution = combined.restitution;
    // The point keeps an address inside the stored pair, so combined pairs must stay where they
    // are while points may refer to them; materialsChanged rewrites them in place for that reason.
    point.m_userPersistentData = const_cast<BulletMaterialPair::Name*>(&combined.moving);
    // A point on a mesh triangle takes the face normal where Bullet found a
    // shared edge between two triangles of a smooth surface (asked only of
    // triangles: the call is not free for other pairs).
    if (wrapper1->getCollisionShape()->getShapeType() == TRIANGLE_SHAPE_PROXYTYPE) {
        // The triangle's side is passed first, so the wrappers and indices change places in the
        // other branch. If both sides are triangles, only the second one's edges are considered.
        btAdjustInternalEdgeContacts(point, wrapper1, wrapper0, partId1, index1);
    } else if (wrapper0->getCollisionShape()->getShapeType() == TRIANGLE_SHAPE_PROXYTYPE) {
        btAdjustInternalEdgeContacts(point, wrapper0, wrapper1, partId0, index0);
    }
    return true;
}

}

// Rejects actor pairs the filters rule out before Bullet builds them.
struct BulletScenePairFilter : public btOverlapFilterCallback {
    explicit BulletScenePairFilter(const BulletScene& scene) : scene_(scene) {}

    // Tests the broadphase groups and masks first, in both directions, since that costs two bit
    // operations; the actor look-ups and the scene's filters run only for pairs that get past
    // them.
    bool needBroadphaseCollision(btBroadphaseProxy* proxy0, btBroadphaseProxy* proxy1) const override
    {
        bool collides = (proxy0->m_collisionFilterGroup & proxy1->m_collisionFilterMask) != 0
                     && (proxy1->m_collisionFilterGroup & proxy0->m_collisionFilterMask) != 0;
        if (!collides) {
            return false;
        }
        const BulletActor* a = BulletActor::fromBody(proxy0->m_clientObject);
        const BulletActor* b = BulletActor::fromBody(proxy1->m_clientObject);
        // An object without an actor is judged by its groups and masks alone.
        if (a == nullptr || b == nullptr) {
            return true;
        }
        return scene_.actorsMayCollide(*a, *b);
    }

    const BulletScene& scene_;
};

// These hooks are global to Bullet and shared by all scenes, so the callbacks take no scene and
// find it through the shapes' actors. The SDK installs them once it exists and removes them after
// its scenes are destroyed.
void BulletScene::installGlobalCallbacks()
{
    gCompoundChildShapePairCallback = childPairMayCollide;
    gCompoundCompoundChildShapePairCallback = childPairMayCollide;
    gContactAddedCallback = contactAdded;
}

void BulletScene::removeGlobalCallbacks()
{
    gCompoundChildShapePairCallback = nullptr;
    gCompoundCompoundChildShapePairCallback = nullptr;
    gContactAddedCallback = nullptr;
}

// Builds Bullet's parts in the order they depend on each other: configuration, dispatcher, pair
// cache, broadphase, solver, world. Each takes plain pointers to the earlier ones, which therefore
// have to outlive it. The callbacks, the filter and the default material follow, and the worker
// thread comes last.
BulletScene::BulletScene(BulletPhysicsSDK& sdk, const NxSceneDesc& desc)
    : sdk_(sdk), flags_(desc.flags), gravity_(desc.gravity), maxTimestep_(desc.maxTimestep), maxIter_(desc.maxIter),
      timeStepMethod_(desc.timeStepMethod), internalThreadCount_(desc.internalThreadCount)
{
    userData = desc.userData;
    userNotify_ = desc.userNotify;
    triggerReport_ = desc.userTriggerReport;
    contactReport_ = desc.userContactReport;
    if (desc.maxBounds != nullptr) {
        const NxBounds3& b = *desc.maxBounds;
        // The bounds count as soon as one of the six sides is tighter than the largest float; a
        // box left wide open on all sides is treated as no bounds, which spares checkBodies the
        // test.
        hasBounds_ = b.min.x > -NX_MAX_F32 || b.min.y > -NX_MAX_F32 || b.min.z > -NX_MAX_F32
                  || b.max.x < NX_MAX_F32 || b.max.y < NX_MAX_F32 || b.max.z < NX_MAX_F32;
        bounds_ = b;
    }
    configuration_.reset(new btDefaultCollisionConfiguration());
    // Several points a frame for convex shapes on planes, triangles (meshes)
    // and other hulls, so boxes landing flat settle without tipping: with
    // one new point a frame the first corner to touch takes the whole
    // impact and the body turns and slides off sideways.
    configuration_->setPlaneConvexMultipointIterations(3, 3);
    configuration_->setConvexConvexMultipointIterations(3, 3);
    dispatcher_.reset(new BulletCollisionDispatcher(configuration_.get()));
    BulletTerrainVolumeAlgorithm::registerWith(*dispatcher_);
    BulletMeshContactAlgorithm::registerWith(*dispatcher_);
    BulletFlatGroundAlgorithm::registerWith(*dispatcher_);
    pairCache_.reset(new BulletPairCache());
    // A broadphase given a cache does not delete it, so pairCache_ stays the owner.
    broadphase_.reset(new btDbvtBroadphase(pairCache_.get()));
    solver_.reset(new BulletContactSolver());
    world_.reset(new BulletDynamicsWorld(dispatcher_.get(), broadphase_.get(), solver_.get(), configuration_.get()));
    world_->setGravity(BulletMathUtil::toBt(gravity_));
    // Friction directions the contact solver may choose itself: it lays out
    // two for the manifolds with points held on slopes (see
    // BulletContactSolver::chooseFrictionDirections; a plain Bullet world
    // with one direction lets a slender rod creep down a slope it holds on).
    world_->getSolverInfo().m_solverMode |= SOLVER_ENABLE_FRICTION_DIRECTION_CACHING;
    // Static and sleeping bounds change only when this layer moves them.
    world_->setForceUpdateAllAabbs(false);
    world_->setInternalTickCallback(preTick, this, true);
    // The user pointer is given again because Bullet keeps one for both callbacks and each call
    // overwrites it; leaving it out here would hand preTick a null scene.
    world_->setInternalTickCallback(postTick, this, false);
    pairFilter_.reset(new BulletScenePairFilter(*this));
    world_->getPairCache()->setOverlapFilterCallback(pairFilter_.get());
    // Zero mass makes the body static. It is not added to the world here.
    btRigidBody::btRigidBodyConstructionInfo fixedInfo(0.0f, nullptr, nullptr);
    fixedBody_.reset(new btRigidBody(fixedInfo));

    // One word per group, one bit per other group: all bits set lets each of the 32 groups collide
    // with all of them.
    std::fill(groupCollision_, groupCollision_ + 32, 0xffffffffu);
    filterOps_[0] = filterOps_[1] = filterOps_[2] = NX_FILTEROP_AND;

    NxMaterialDesc defaults;
    defaults.staticFriction = 0.5f;
    defaults.dynamicFriction = 0.5f;
    // Takes index 0, the material that material() falls back to and that releaseMaterial refuses
    // to release.
    materials_.emplace_back(new BulletMaterial(*this, 0, defaults));

    if ((flags_ & NX_SF_SIMULATE_SEPARATE_THREAD) != 0) {
        // Started last, so the thread finds the scene fully built.
        worker_ = std::thread(&BulletScene::workerLoop, this);
    }
}

// Ends any step, then the worker, and only then takes the scene apart: joints before the actors
// they connect, actors before the world their bodies live in.
BulletScene::~BulletScene()
{
    if (simulating_) {
        // Without a worker, a step that was asked for but not yet run is run here, and its results
        // are dropped.
        waitForStep();
        simulating_ = false;
    }
    if (worker_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(workMutex_);
            // Set under the mutex, so the worker cannot miss it between testing its condition and
            // going to sleep.
            quit_ = true;
        }
        workSignal_.notify_all();
        worker_.join();
    }
    joints_.clear();
    actorList_.clear();
    actors_.clear();
    world_.reset();
}

NxPhysicsSDK& BulletScene::getPhysicsSDK()
{
    return sdk_;
}

void BulletScene::saveToDesc(NxSceneDesc& desc) const
{
    desc.setToDefault();
    desc.gravity = gravity_;
    desc.userNotify = userNotify_;
    desc.userTriggerReport = triggerReport_;
    desc.userContactReport = contactReport_;
    desc.maxTimestep = maxTimestep_;
    desc.maxIter = maxIter_;
    desc.timeStepMethod = timeStepMethod_;
    // Points at the scene's own bounds, not at a copy: the description must not be used past the
    // scene's life.
    desc.maxBounds = hasBounds_ ? &bounds_ : nullptr;
    desc.flags = flags_;
    desc.internalThreadCount = internalThreadCount_;
    desc.userData = userData;
}

// Guards the calls that change the scene: from simulate() until the results are fetched, the step
// may be reading the same data on the worker. A refused call is reported and has no effect.
bool BulletScene::checkWritable(const char* operation) const
{
    if (!simulating_) {
        return true;
    }
    std::string message = std::string(operation) + ": the scene is simulating";
    BulletPhysicsSDK::report(NXE_INVALID_OPERATION, message.c_str(), __FILE__, __LINE__);
    return false;
}

void BulletScene::setGravity(const NxVec3& gravity)
{
    if (!checkWritable("NxScene::setGravity")) {
        return;
    }
    gravity_ = gravity;
    world_->setGravity(BulletMathUtil::toBt(gravity));
    // Bullet only updates bodies that are awake.
    for (const std::unique_ptr<BulletActor>& actor : actors_) {
        // Bodies that opted out of gravity are passed over, or the new value would switch it on
        // for them again.
        if (actor->isSimulated() && !actor->readBodyFlag(NX_BF_DISABLE_GRAVITY)) {
            actor->body()->setGravity(BulletMathUtil::toBt(gravity));
        }
    }
}

void BulletScene::setTiming(NxReal maxTimestep, NxU32 maxIter, NxTimeStepMethod method)
{
    // Written as a negated comparison so that a NaN timestep is refused too; bad values leave the
    // old timing in place without a report.
    if (!checkWritable("NxScene::setTiming") || !(maxTimestep > 0.0f) || maxIter < 1) {
        return;
    }
    maxTimestep_ = maxTimestep;
    maxIter_ = maxIter;
    timeStepMethod_ = method;
}

void BulletScene::getTiming(NxReal& maxTimestep, NxU32& maxIter, NxTimeStepMethod& method, NxU32* numSubSteps) const
{
    maxTimestep = maxTimestep_;
    maxIter = maxIter_;
    method = timeStepMethod_;
    if (numSubSteps != nullptr) {
        *numSubSteps = subStepsOfLastFetch_;
    }
}

// ---- Stepping ----

void BulletScene::simulate(NxReal elapsedTime)
{
    // A second step may not start before the first is fetched: both would use the same result
    // lists and pending time.
    if (simulating_) {
        BulletPhysicsSDK::report(NXE_INVALID_OPERATION, "simulate: the previous step was not fetched", __FILE__, __LINE__);
        return;
    }
    if (!std::isfinite(elapsedTime) || elapsedTime < 0.0f) {
        // A negative or non-finite time becomes an empty step, which still has to be fetched like
        // any other.
        elapsedTime = 0.0f;
    }
    // Time past the substeps one step may take is dropped here, as the
    // stepping would drop it: Bullet counts the substeps of the whole time in
    // an int and keeps the remainder, so an hour handed over at once would
    // overflow the count and leave the remainder too large ever to step.
    const float longestStep = maxTimestep_ * float(maxIter_ + 1);
    // With a timestep of 0.02 and 8 substeps the longest step is 0.02 x 9 = 0.18 s, so a call with
    // 1 s goes on with 0.18. The one extra timestep leaves room for a remainder.
    if (elapsedTime > longestStep) {
        elapsedTime = longestStep;
    }
    if (!releasedContactActors_.empty()) {
        // Must happen before the step: the states are keyed by actor address, and a new actor
        // placed at a released one's address would otherwise take over its old contacts.
        for (auto it = contactStates_.begin(); it != contactStates_.end();) {
            const bool gone = releasedContactActors_.count(it->first.first) != 0
                           || releasedContactActors_.count(it->first.second) != 0;
            it = gone ? contactStates_.erase(it) : std::next(it);
        }
        releasedContactActors_.clear();
    }
    // One walk over the actors: the snapshot, whether anything can move,
    // and the solver iterations (the most any simulated actor asks for).
    bool anythingMoves = false;
    // Ten is the least the solver runs: actors asking for 4 and 20 give 20, actors asking for 4
    // and 6 give 10.
    NxU32 iterations = 10;
    for (const std::unique_ptr<BulletActor>& actor : actors_) {
        actor->takeSnapshot();
        anythingMoves = anythingMoves || actor->isDynamic();
        if (actor->isSimulated()) {
            iterations = std::max(iterations, actor->getSolverIterationCount());
        }
    }
    world_->getSolverInfo().m_numIterations = int(iterations);
    pendingTime_ = elapsedTime;
    simulating_ = true;
    if (worker_.joinable() && anythingMoves) {
        {
            // The flags change under the mutex the worker waits with, so the wake-up below cannot
            // be lost; workDone_ has to fall before the worker starts, or a poll could see the
            // last step's result.
            std::lock_guard<std::mutex> lock(workMutex_);
            workPending_ = true;
            workDone_ = false;
        }
        ++workerHandOffs_;
        workSignal_.notify_all();
    } else if (worker_.joinable()) {
        // Without dynamic or kinematic actors (character controllers have
        // kinematic ones) nothing can move: the step is Bullet's time
        // accounting over static shapes, cheaper on the spot than waking
        // the worker and waiting for it. It is the same step, so the time,
        // the substeps and the reports come out as from the worker.
        runStep();
        std::lock_guard<std::mutex> lock(workMutex_);
        workDone_ = true;
    } else {
        // Without a worker nothing runs yet: the step is put off until waitForStep, called from
        // checkResults, fetchResults or the destructor.
        workDone_ = false;
    }
}

// Sleeps until work or the end is signalled. The lock is let go while the step runs, so the
// scene's user can poll workDone_ meanwhile, and is taken again to publish the result. The end is
// tested before the work, so a step still pending at that moment would be skipped; the destructor
// waits for it first.
void BulletScene::workerLoop()
{
    std::unique_lock<std::mutex> lock(workMutex_);
    for (;;) {
        workSignal_.wait(lock, [this] { return workPending_ || quit_; });
        if (quit_) {
            return;
        }
        workPending_ = false;
        lock.unlock();
        runStep();
        lock.lock();
        workDone_ = true;
        workSignal_.notify_all();
    }
}

// Blocks until the worker is done or, without a worker, runs the step on the calling thread.
// Setting workDone_ keeps a second call from running the same step twice.
void BulletScene::waitForStep()
{
    if (worker_.joinable()) {
        std::unique_lock<std::mutex> lock(workMutex_);
        workSignal_.wait(lock, [this] { return workDone_; });
    } else if (!workDone_) {
        runStep();
        workDone_ = true;
    }
}

bool BulletScene::checkResults(NxSimulationStatus status, bool block)
{
    (void)status;
    if (!simulating_) {
        return false;
    }
    // Without a worker a plain poll does the whole step and then says yes; answering no would
    // leave a caller that polls in a loop waiting for ever, as nobody else would run it.
    if (block || !worker_.joinable()) {
        waitForStep();
        return true;
    }
    std::lock_guard<std::mutex> lock(workMutex_);
    return workDone_;
}

// Makes a finished step's results visible: waits if asked to, copies the counts the step left,
// refreshes user data and delivers the reports. False means there was no step, or that it is not
// done yet, and then nothing has changed.
bool BulletScene::fetchResults(NxSimulationStatus status, bool block, NxU32* errorState)
{
    if (!simulating_) {
        return false;
    }
    if (!block && !checkResults(status, false)) {
        return false;
    }
    // A step run in this call took each active transform's user data as it
    // is now. One run before (on the worker, or in checkResults) took it as
    // it was then, and the user may have changed it since: it is taken
    // again.
    const bool stepsInThisCall = !worker_.joinable() && !workDone_;
    // Comes after the test above, because waiting can run the step and set workDone_.
    waitForStep();
    // Cleared before the reports go out, so that checkWritable lets the user's callbacks change
    // the scene.
    simulating_ = false;
    // The step writes its counts to fields of its own, and they are taken over here, so the
    // published ones do not change while a step runs.
    activePairs_ = stepActivePairs_;
    islands_ = stepIslands_;
    subStepsOfLastFetch_ = lastSubSteps_;
    for (BulletWheelShape* wheel : wheels_) {
        wheel->publish();
    }
    if (!stepsInThisCall) {
        for (NxActiveTransform& transform : activeTransforms_) {
            transform.userData = transform.actor->userData;
        }
    }
    if (errorState != nullptr) {
        *errorState = errorState_;
    }
    deliverReports();
    return true;
}

// The step itself, on whichever thread runs it: empties the result lists, advances Bullet, then
// gathers triggers, contacts and body states. It holds stepMutex_ throughout. Nothing is delivered
// from here; fetchResults does that on the caller's thread.
void BulletScene::runStep()
{
    std::lock_guard<std::mutex> lock(stepMutex_);
    auto start = std::chrono::steady_clock::now();
    errorState_ = 0;
    contactEvents_.clear();
    triggerEvents_.clear();
    breakEvents_.clear();
    activeTransforms_.clear();
    activeTransformsReleased_ = false;
    wokenActors_.clear();
    sleptActors_.clear();
    contactSums_.clear();
    contactReportsWanted_ = contactReportsWanted();
    steppedTime_ = 0.0f;
    lastSubSteps_ = 0;
    if (pendingTime_ > 0.0f) {
        if (timeStepMethod_ == NX_TIMESTEP_FIXED) {
            int steps = world_->stepSimulation(pendingTime_, int(maxIter_), maxTimestep_);
            // Bullet returns the substeps the time called for, even past the limit it was given,
            // so the count is cut to those it ran: 9 asked for with a limit of 8 counts as 8.
            lastSubSteps_ = NxU32(std::min(steps, int(maxIter_)));
        } else {
            // With a substep limit of zero Bullet takes the whole time as one step of variable
            // length.
            lastSubSteps_ = NxU32(world_->stepSimulation(pendingTime_, 0, pendingTime_));
        }
    }
    auto stepped = std::chrono::steady_clock::now();
    // Time too short for a fixed substep moves nothing: 0.005 s given to a new scene with a
    // timestep of 0.02 is kept by Bullet for later, and the lists cleared above stay empty.
    if (lastSubSteps_ > 0) {
        findTriggers();
        finishContacts();
        checkBodies();
    }
    stepActivePairs_ = NxU32(world_->getPairCache()->getNumOverlappingPairs());
    auto finished = std::chrono::steady_clock::now();
    profile_.calls += 1;
    profile_.stepMicros += std::chrono::duration<double, std::micro>(finished - start).count();
    profile_.bulletMicros += std::chrono::duration<double, std::micro>(stepped - start).count();
    profile_.reportMicros += std::chrono::duration<double, std::micro>(finished - stepped).count();
}

// Runs at the start of each substep over the active dynamic bodies. Too high a speed is scaled
// down with its direction kept, and too strong a force likewise.
void BulletScene::limitSpeeds(float timeStep)
{
    // A body faster than the solver handles (its swept bounds past what
    // Bullet still simulates) is slowed to the limit, before this substep's
    // forces would take it further; the forces themselves are held to what
    // one substep may add.
    const btScalar maxLinear = BulletSolverLimits::MAX_LINEAR_SPEED;
    const btScalar maxAngular = BulletSolverLimits::MAX_ANGULAR_SPEED;
    btAlignedObjectArray<btRigidBody*>& bodies = world_->getNonStaticRigidBodies();
    for (int i = 0; i < bodies.size(); ++i) {
        btRigidBody* body = bodies[i];
        if (!body->isActive() || body->isStaticOrKinematicObject()) {
            continue;
        }
        const btVector3& linear = body->getLinearVelocity();
        // Compared as squares, which saves the root for the many bodies below the limit.
        if (linear.length2() > maxLinear * maxLinear) {
            body->setLinearVelocity(linear * (maxLinear / linear.length()));
        }
        const btVector3& angular = body->getAngularVelocity();
        if (angular.length2() > maxAngular * maxAngular) {
            body->setAngularVelocity(angular * (maxAngular / angular.length()));
        }
        // The speed the gathered force would add in this substep: force times inverse mass times
        // time. If that is twice the limit, the force is halved.
        const btScalar gain = body->getTotalForce().length() * body->getInvMass() * timeStep;
        if (gain > maxLinear) {
            const btVector3 force = body->getTotalForce() * (maxLinear / gain);
            const btVector3 torque = body->getTotalTorque();
            // Bullet clears force and torque together, so the torque was copied first and is put
            // back unchanged.
            body->clearForces();
            body->applyCentralForce(force);
            body->applyTorque(torque);
        }
    }
}

// Bullet calls this before each substep. Speeds are limited first, so the wheels start from the
// limited values.
void BulletScene::preTick(btDynamicsWorld* world, float timeStep)
{
    BulletScene* scene = static_cast<BulletScene*>(world->getWorldUserInfo());
    scene->limitSpeeds(timeStep);
    for (BulletWheelShape* wheel : scene->wheels_) {
        wheel->simulate(timeStep);
    }
    // A second loop, so that all wheels have been simulated before the first of them puts a force
    // on a body; in one loop a wheel's result could depend on its place in the list.
    for (BulletWheelShape* wheel : scene->wheels_) {
        wheel->applyForces();
    }
    for (const std::unique_ptr<BulletD6Joint>& joint : scene->joints_) {
        joint->beforeSubstep();
    }
}

// Runs after each substep, so contact forces, ground points and joint loads are taken per substep
// and not just at the end of the step.
void BulletScene::postTick(btDynamicsWorld* world, float timeStep)
{
    BulletScene* scene = static_cast<BulletScene*>(world->getWorldUserInfo());
    scene->steppedTime_ += timeStep;
    scene->accumulateContacts(timeStep);
    btDispatcher* dispatcher = world->getDispatcher();
    for (int i = 0; i < dispatcher->getNumManifolds(); ++i) {
        BulletGroundPointFollower::follow(*dispatcher->getManifoldByIndexInternal(i));
    }
    scene->checkJointBreaks(timeStep);
}

void BulletScene::checkJointBreaks(float timeStep)
{
    for (const std::unique_ptr<BulletD6Joint>& joint : joints_) {
        NxReal impulse = 0.0f;
        if (joint->checkBreak(timeStep, impulse)) {
            // Only noted here, since a step is under way, perhaps on the worker.
            breakEvents_.push_back({joint.get(), impulse});
        }
    }
}

// One walk over the dynamic actors after a step: puts back bodies that went wrong, stops those
// outside the bounds, lists the active transforms and the changes between awake and asleep, and
// counts the awake islands. The repairs come first because the later parts read the body's pose
// and state.
void BulletScene::checkBodies()
{
    // The awake bodies' islands, each counted the first time one of its
    // bodies is seen: Bullet's island tags are indices below its number of
    // bodies, marked in a list that keeps its room from step to step and
    // is cleared where it was marked.
    std::vector<int>& islands = stepIslandTags_;
    islands.clear();
    std::vector<unsigned char>& marked = stepIslandMarks_;
    const size_t tagLimit = size_t(world_->getNumCollisionObjects());
    // Grows and does not shrink; new marks start at zero, as the old ones were left by the
    // previous step.
    if (marked.size() < tagLimit) {
        marked.resize(tagLimit, 0);
    }
    NxU32 islandCount = 0;
    bool tagsInRange = true;
    for (const std::unique_ptr<BulletActor>& owned : actors_) {
        BulletActor* actor = owned.get();
        if (!actor->isDynamic()) {
            continue;
        }
        btRigidBody* body = actor->body();
        if (!BulletMathUtil::isFinite(body->getWorldTransform(), body->getLinearVelocity(),
                                      body->getAngularVelocity())) {
            // Puts back the state simulate() saved before the step; the error flag reaches the
            // user through fetchResults.
            actor->restoreSnapshot();
            errorState_ = 1;
            BulletPhysicsSDK::report(NXE_INTERNAL_ERROR, "simulate: a body's pose became invalid; it was put back",
                                     __FILE__, __LINE__);
        }
        if (body->getActivationState() == DISABLE_SIMULATION && actor->isSimulated()) {
            // Bullet takes a moving body out of the simulation when its swept
            // bounds grow past what it handles; the body is put back where it
            // was, at rest, instead of hanging on for ever.
            actor->restoreSnapshot();
            // Forced, because Bullet's ordinary setter leaves a body in DISABLE_SIMULATION as it
            // is.
            body->forceActivationState(ISLAND_SLEEPING);
            // The world no longer updates the bounds of sleeping bodies by itself, so the
            // broadphase would keep the overgrown ones.
            world_->updateSingleAabb(body);
            actor->warnOnce(BulletActor::WARNING_DROPPED, "simulate: a body outgrew the solver's bounds and was put back");
        }
        bool awake = body->getActivationState() != ISLAND_SLEEPING;
        const bool outside = hasBounds_ && actor->isSimulated()
                          && !bounds_.contain(BulletMathUtil::toNx(body->getCenterOfMassPosition()));
        // Applies to awake bodies only: one already asleep outside needs no second stop. The
        // warning is rearmed below once the body is inside again, so each excursion can warn once.
        if (outside && awake) {
            body->setLinearVelocity(btVector3(0.0f, 0.0f, 0.0f));
            body->setAngularVelocity(btVector3(0.0f, 0.0f, 0.0f));
            body->setActivationState(ISLAND_SLEEPING);
            awake = false;
            actor->warnOnce(BulletActor::WARNING_OUTSIDE, "simulate: a body left the scene bounds and was put to sleep");
        } else if (!outside) {
            actor->warningStopped(BulletActor::WARNING_OUTSIDE);
        }
        // A body that fell asleep in this step is listed too, or its last movement would be
        // missed; one asleep before and after is left out.
        if ((flags_ & NX_SF_ENABLE_ACTIVETRANSFORMS) != 0 && (awake || actor->snapshotAwake())) {
            actor->activeTransformIndex_ = activeTransforms_.size();
            activeTransforms_.push_back({actor, actor->userData, BulletMathUtil::toNx(actor->livePose())});
        }
        if (actor->isSimulated()) {
            // Compares with the state at the last check, so a body awake before and after makes no
            // event, and one that slept and woke within the same step makes none either.
            if (awake && !actor->reportedAwake_) {
                wokenActors_.push_back(actor);
            } else if (!awake && actor->reportedAwake_) {
                sleptActors_.push_back(actor);
            }
            actor->reportedAwake_ = awake;
            if (awake) {
                const int tag = body->getIslandTag();
                islands.push_back(tag);
                if (tag >= 0 && size_t(tag) < tagLimit) {
                    // Counts a tag only while its mark is clear: tags 4, 4 and 7 add 1, 0 and 1,
                    // which makes two islands.
                    islandCount += marked[size_t(tag)] == 0 ? 1 : 0;
                    marked[size_t(tag)] = 1;
                } else {
                    tagsInRange = false;
                }
            }
        }
    }
    // Clears just the marks set above, which costs as much as there are awake bodies and not as
    // much as the whole list.
    for (int tag : islands) {
        if (tag >= 0 && size_t(tag) < tagLimit) {
            marked[size_t(tag)] = 0;
        }
    }
    if (tagsInRange) {
        stepIslands_ = islandCount;
    } else {
        // Tags Bullet did not number (a body not in its islands): counted
        // the slow way, all of them.
        std::sort(islands.begin(), islands.end());
        // Counts distinct values after sorting: -1, 3, 3 makes two.
        stepIslands_ = NxU32(std::unique(islands.begin(), islands.end()) - islands.begin());
    }
}

// Gives out the scene's own array, which the next step clears and refills, so the pointer must not
// be kept beyond that. An empty list gives null.
NxActiveTransform* BulletScene::getActiveTransforms(NxU32& nbTransformsOut)
{
    if (activeTransformsReleased_) {
        // Closes the gaps left by released actors with the order kept, then renumbers the rest, as
        // releaseActorNow finds an actor's entry by that index.
        activeTransforms_.erase(std::remove_if(activeTransforms_.begin(), activeTransforms_.end(),
                                               [](const NxActiveTransform& t) { return t.actor == nullptr; }),
                                activeTransforms_.end());
        for (size_t i = 0; i < activeTransforms_.size(); ++i) {
            static_cast<BulletActor*>(activeTransforms_[i].actor)->activeTransformIndex_ = i;
        }
        activeTransformsReleased_ = false;
    }
    nbTransformsOut = NxU32(activeTransforms_.size());
    return activeTransforms_.empty() ? nullptr : activeTransforms_.data();
}

// ---- Actors ----

NxActor* BulletScene::createActor(const NxActorDesc& desc)
{
    if (!checkWritable("NxScene::createActor")) {
        return nullptr;
    }
    BulletActor* actor = BulletActor::create(*this, desc);
    if (actor == nullptr) {
        return nullptr;
    }
    // The size before the actor is appended is the index it will get; actorIndex_, actors_ and
    // actorList_ must agree on it.
    actorIndex_[actor] = actors_.size();
    actors_.emplace_back(actor);
    actorList_.push_back(actor);
    contactReportFlagsChanged(0, actor->getContactReportFlags());
    return actor;
}

void BulletScene::releaseActor(NxActor& nxActor)
{
    if (!checkWritable("NxScene::releaseActor")) {
        return;
    }
    BulletActor* actor = static_cast<BulletActor*>(&nxActor);
    // The map is asked first, by address alone; released_ is read only when the actor is known, so
    // a stale pointer is not followed. The flag also catches a second release during the same
    // delivery.
    if (actorIndex_.count(&nxActor) == 0 || actor->released_) {
        BulletPhysicsSDK::report(NXE_INVALID_PARAMETER, "releaseActor: not an actor of this scene", __FILE__, __LINE__);
        return;
    }
    // While reports are being delivered the actor is only marked and queued, since the reports
    // still to come may name it.
    if (delivering_) {
        actor->released_ = true;
        releasedWhileDelivering_.push_back(actor);
        return;
    }
    releaseActorNow(actor);
}

// Wakes the sleeping simulated bodies around this one; otherwise a crate asleep on a released
// support would stay hanging in the air. Neighbours come from a query of the broadphase by bounds,
// so a body that is near without touching may wake too. An actor with no body, or one not in the
// broadphase, has nothing to wake.
void BulletScene::wakeBodiesTouching(const BulletActor& actor)
{
    btRigidBody* body = actor.body();
    if (body == nullptr || body->getBroadphaseHandle() == nullptr) {
        return;
    }
    struct Waker : btBroadphaseAabbCallback {
        const btCollisionObject* self = nullptr;
        bool process(const btBroadphaseProxy* proxy) override
        {
            btCollisionObject* other = static_cast<btCollisionObject*>(proxy->m_clientObject);
            // The body itself is skipped, and so are bodies that are not asleep.
            if (other == self || other == nullptr || other->getActivationState() != ISLAND_SLEEPING) {
                return true;
            }
            const BulletActor* actor = BulletActor::fromBody(other);
            if (actor != nullptr && actor->isSimulated()) {
                other->activate(true);
            }
            return true;
        }
    } waker;
    waker.self = body;
    // Resting contacts sit within Bullet's contact distance of each other.
    btVector3 low, high;
    body->getCollisionShape()->getAabb(body->getWorldTransform(), low, high);
    const btVector3 reach(gContactBreakingThreshold, gContactBreakingThreshold, gContactBreakingThreshold);
    // The box is widened on all sides by the contact distance, since resting bodies may have a
    // small gap between them.
    world_->getBroadphase()->aabbTest(low - reach, high + reach, waker);
}

// Undoes everything in the scene that names the actor, then destroys it. Neighbours are woken
// first, while the body still has its place in the broadphase.
void BulletScene::releaseActorNow(BulletActor* actor)
{
    wakeBodiesTouching(*actor);
    // Works on a copy of the joint list, so detaching may change the actor's own list during the
    // loop. The joints stay in the scene, without this actor.
    std::vector<BulletD6Joint*> joints = actor->joints();
    for (BulletD6Joint* joint : joints) {
        joint->detachActor(*actor);
    }
    forgetPairFlagsOf(actor);
    contactReportFlagsChanged(actor->getContactReportFlags(), 0);
    // The actor's contact states go with the next step's first pass over
    // them: one walk for every actor released in between, not one each.
    if (!contactStates_.empty()) {
        releasedContactActors_.insert(actor);
    }
    // Its active transform is blanked now and the list closed up when it is
    // next asked for, again one walk for all the actors released.
    const size_t transform = actor->activeTransformIndex_;
    // The index may be left over from an earlier step, so the entry must exist and still name this
    // actor before it is blanked.
    if (transform < activeTransforms_.size() && activeTransforms_[transform].actor == actor) {
        activeTransforms_[transform].actor = nullptr;
        activeTransformsReleased_ = true;
    }
    // The last actor takes the released one's place in both lists.
    auto found = actorIndex_.find(actor);
    const size_t index = found->second;
    actorIndex_.erase(found);
    const size_t last = actors_.size() - 1;
    // Releasing index 1 of 5 moves the actor at 4 to 1 and updates its entry in actorIndex_; the
    // cost does not grow with the number of actors, but their order is not kept. The last actor
    // itself needs no swap.
    if (index != last) {
        std::swap(actors_[index], actors_[last]);
        std::swap(actorList_[index], actorList_[last]);
        actorIndex_[actors_[index].get()] = index;
    }
    actorList_.pop_back();
    // Destroys the actor, so this must come last.
    actors_.pop_back();
}

// Adds or removes a trigger shape; repeating a call changes nothing. A shape that stops being a
// trigger loses the pairs it leads as the first of the two, but pairs in which another trigger
// holds it stay.
void BulletScene::registerTrigger(BulletShape& shape, bool isTrigger)
{
    auto it = std::find(triggerShapes_.begin(), triggerShapes_.end(), &shape);
    if (isTrigger && it == triggerShapes_.end()) {
        triggerShapes_.push_back(&shape);
    } else if (!isTrigger && it != triggerShapes_.end()) {
        triggerShapes_.erase(it);
        for (auto p = triggerPairs_.begin(); p != triggerPairs_.end();) {
            p = p->first == &shape ? triggerPairs_.erase(p) : std::next(p);
        }
    }
}

void BulletScene::registerWheel(BulletWheelShape& wheel, bool add)
{
    auto it = std::find(wheels_.begin(), wheels_.end(), &wheel);
    if (add && it == wheels_.end()) {
        wheels_.push_back(&wheel);
    } else if (!add && it != wheels_.end()) {
        wheels_.erase(it);
    }
}

// Clears a shape out of the trigger list, the pairs on either side and the wheels, all of which
// hold plain pointers to it.
void BulletScene::forgetShape(BulletShape& shape)
{
    registerTrigger(shape, false);
    for (auto p = triggerPairs_.begin(); p != triggerPairs_.end();) {
        p = (p->first == &shape || p->second == &shape) ? triggerPairs_.erase(p) : std::next(p);
    }
    for (BulletWheelShape* wheel : wheels_) {
        wheel->forgetShape(shape);
    }
}

// ---- Materials ----

NxMaterial* BulletScene::createMaterial(const NxMaterialDesc& desc)
{
    if (!checkWritable("NxScene::createMaterial")) {
        return nullptr;
    }
    if (!desc.isValid()) {
        BulletPhysicsSDK::report(NXE_INVALID_PARAMETER, "createMaterial: invalid material description", __FILE__, __LINE__);
        return nullptr;
    }
    // Released indices are used again, the lowest first.
    if (!freeMaterials_.empty()) {
        const NxMaterialIndex index = *freeMaterials_.begin();
        freeMaterials_.erase(freeMaterials_.begin());
        // Fills the empty slot, so shapes still carrying this index take up the new material in
        // place of the default one.
        materials_[index].reset(new BulletMaterial(*this, index, desc));
        materialsChanged();
        return materials_[index].get();
    }
    // Indices have 16 bits: 65536 entries use up 0 to 65535, and one more would wrap to 0.
    if (materials_.size() > 0xffff) {
        BulletPhysicsSDK::report(NXE_OUT_OF_MEMORY, "createMaterial: every material index is taken", __FILE__, __LINE__);
        return nullptr;
    }
    materials_.emplace_back(new BulletMaterial(*this, NxMaterialIndex(materials_.size()), desc));
    materialsChanged();
    return materials_.back().get();
}

void BulletScene::releaseMaterial(NxMaterial& material)
{
    if (!checkWritable("NxScene::releaseMaterial")) {
        return;
    }
    NxMaterialIndex index = material.getMaterialIndex();
    // Comparing the pointer as well as the index refuses a material of another scene that happens
    // to have the same number.
    if (index == 0 || index >= materials_.size() || materials_[index].get() != &material) {
        BulletPhysicsSDK::report(NXE_INVALID_PARAMETER, "releaseMaterial: not a releasable material of this scene",
                                 __FILE__, __LINE__);
        return;
    }
    // Leaves a hole and does not shorten the list, so the other materials keep their indices.
    // Until the slot is filled again, material() answers for it with material 0.
    materials_[index].reset();
    freeMaterials_.insert(index);
    materialsChanged();
}

NxU32 BulletScene::getNbMaterials() const
{
    NxU32 count = 0;
    for (const std::unique_ptr<BulletMaterial>& material : materials_) {
        // Released slots stay in the list as null and are not counted.
        count += material ? 1 : 0;
    }
    return count;
}

NxMaterialIndex BulletScene::getHighestMaterialIndex() const
{
    // Tests before it decrements, so the unsigned index runs down to 0 without wrapping: for size
    // 3 it takes 2, 1, 0.
    for (size_t i = materials_.size(); i-- > 0;) {
        if (materials_[i]) {
            return NxMaterialIndex(i);
        }
    }
    return 0;
}

NxMaterial* BulletScene::getMaterialFromIndex(NxMaterialIndex index)
{
    return &material(index);
}

// Gives a valid material for any index: unused, released or out of range ones get the default,
// which exists for the scene's whole life.
BulletMaterial& BulletScene::material(NxMaterialIndex index) const
{
    if (index < materials_.size() && materials_[index]) {
        return *materials_[index];
    }
    return *materials_[0];
}

// Combines two materials once and keeps the result for later contacts. Callers hold references and
// addresses into the stored entry, so entries are changed in place.
const BulletMaterialPair& BulletScene::combineMaterials(NxMaterialIndex first, NxMaterialIndex second)
{
    // The first index fills the upper half: 2 and 5 give 0x00020005. The order matters, so 5 and 2
    // make an entry of their own.
    const NxU32 key = (NxU32(first) << 16) | NxU32(second);
    auto found = combined_.find(key);
    if (found == combined_.end()) {
        BulletMaterialPair pair;
        pair.first = first;
        pair.second = second;
        combine(pair);
        found = combined_.emplace(key, pair).first;
        // Called on the stored entry and not on the local pair, whose address ends with this
        // block.
        found->second.name();
    }
    lastCombined_ = &found->second;
    return found->second;
}

// Looks the materials up by index each time, so a pair whose material was released gets the
// default's values.
void BulletScene::combine(BulletMaterialPair& pair) const
{
    const BulletMaterial& a = material(pair.first);
    const BulletMaterial& b = material(pair.second);
    pair.staticFriction = BulletMaterial::combinedStaticFriction(a, b);
    pair.dynamicFriction = BulletMaterial::combinedDynamicFriction(a, b);
    pair.restitution = BulletMaterial::combinedRestitution(a, b);
}

// Points already made name their pair and read it again each step, so a
// change reaches them too (as it reaches new points).
void BulletScene::materialsChanged()
{
    for (auto& entry : combined_) {
        combine(entry.second);
    }
}

// ---- Joints ----

NxJoint* BulletScene::createJoint(const NxJointDesc& desc)
{
    if (!checkWritable("NxScene::createJoint")) {
        return nullptr;
    }
    // The type is checked before the cast below, which would read any other description as the
    // wrong type.
    if (desc.getType() != NX_JOINT_D6) {
        BulletPhysicsSDK::report(NXE_INVALID_PARAMETER, "createJoint: only D6 joints exist", __FILE__, __LINE__);
        return nullptr;
    }
    BulletD6Joint* joint = BulletD6Joint::create(*this, static_cast<const NxD6JointDesc&>(desc));
    if (joint == nullptr) {
        return nullptr;
    }
    joints_.emplace_back(joint);
    return joint;
}

void BulletScene::releaseJoint(NxJoint& joint)
{
    if (!checkWritable("NxScene::releaseJoint")) {
        return;
    }
    for (auto it = joints_.begin(); it != joints_.end(); ++it) {
        if (it->get() == &joint) {
            // A break noted but not yet delivered holds a plain pointer to the joint, so it has to
            // go before the joint does.
            breakEvents_.erase(std::remove_if(breakEvents_.begin(), breakEvents_.end(),
                                              [&](const BreakEvent& e) { return e.joint == it->get(); }),
                               breakEvents_.end());
            joints_.erase(it);
            return;
        }
    }
    BulletPhysicsSDK::report(NXE_INVALID_PARAMETER, "releaseJoint: not a joint of this scene", __FILE__, __LINE__);
}

// ---- Filtering ----

BulletScene::PairKey BulletScene::makeKey(const BulletActor* a, const BulletActor* b)
{
    // Ordered by address, so both orders of the same two actors give one key.
    return a < b ? PairKey{a, b} : PairKey{b, a};
}

NxU32 BulletScene::pairFlags(const BulletActor& a, const BulletActor& b) const
{
    // With no flags set anywhere the map search is skipped; the filters come through here for each
    // pair they test.
    if (pairFlags_.empty()) {
        return 0;
    }
    auto it = pairFlags_.find(makeKey(&a, &b));
    return it != pairFlags_.end() ? it->second : 0;
}

// Stores flags per pair whichever way round the actors come. Zero removes the entry, so the map
// holds just pairs with flags, and the reverse index changes along with it for forgetPairFlagsOf
// to rely on.
void BulletScene::setActorPairFlags(NxActor& actorA, NxActor& actorB, NxU32 flags)
{
    if (!checkWritable("NxScene::setActorPairFlags")) {
        return;
    }
    BulletActor& a = static_cast<BulletActor&>(actorA);
    BulletActor& b = static_cast<BulletActor&>(actorB);
    NxU32 old = pairFlags(a, b);
    const PairKey key = makeKey(&a, &b);
    if (flags == 0) {
        pairFlags_.erase(key);
        pairFlagsBySecond_.erase(PairKey{key.second, key.first});
    } else {
        pairFlags_[key] = flags;
        pairFlagsBySecond_.insert(PairKey{key.second, key.first});
    }
    // The pairs are filtered anew only when the ignore bit flips; Bullet would otherwise keep a
    // pair it has, or go on without one it dropped.
    if ((old ^ flags) & NX_IGNORE_PAIR) {
        a.refreshPairs();
    }
}

void BulletScene::forgetPairFlagsOf(const BulletActor* actor)
{
    // Pairs are keyed lowest actor first: the actor's pairs as the first are
    // one range of pairFlags_, its pairs as the second one range of the
    // reverse index.
    const PairKey lowest{actor, nullptr};
    for (auto it = pairFlags_.lower_bound(lowest); it != pairFlags_.end() && it->first.first == actor;) {
        // The pair goes from the reverse index first, while the iterator can still be read.
        pairFlagsBySecond_.erase(PairKey{it->first.second, actor});
        it = pairFlags_.erase(it);
    }
    for (auto it = pairFlagsBySecond_.lower_bound(lowest); it != pairFlagsBySecond_.end() && it->first == actor;) {
        pairFlags_.erase(PairKey{it->second, actor});
        it = pairFlagsBySecond_.erase(it);
    }
}

NxU32 BulletScene::getActorPairFlags(NxActor& actorA, NxActor& actorB) const
{
    return pairFlags(static_cast<BulletActor&>(actorA), static_cast<BulletActor&>(actorB));
}

void BulletScene::setGroupCollisionFlag(NxCollisionGroup group1, NxCollisionGroup group2, bool enable)
{
    if (!checkWritable("NxScene::setGroupCollisionFlag") || group1 >= 32 || group2 >= 32) {
        return;
    }
    // Both rows are set, so the table stays symmetric and a filter may look from either side:
    // groups 1 and 3 set bit 3 in row 1 and bit 1 in row 3.
    if (enable) {
        groupCollision_[group1] |= 1u << group2;
        groupCollision_[group2] |= 1u << group1;
    } else {
        groupCollision_[group1] &= ~(1u << group2);
        groupCollision_[group2] &= ~(1u << group1);
    }
    // Bullet keeps the pairs it has already accepted, so a new rule takes hold only after each
    // actor's pairs are refreshed; the filter setters below do the same.
    for (const std::unique_ptr<BulletActor>& actor : actors_) {
        actor->refreshPairs();
    }
}

bool BulletScene::getGroupCollisionFlag(NxCollisionGroup group1, NxCollisionGroup group2) const
{
    if (group1 >= 32 || group2 >= 32) {
        return false;
    }
    return (groupCollision_[group1] & (1u << group2)) != 0;
}

void BulletScene::setFilterOps(NxFilterOp op0, NxFilterOp op1, NxFilterOp op2)
{
    // Reads as one change: all three operations are stored before the first refresh, so no pair is
    // judged by a mixture of old and new ones.
    if (checkWritable("NxScene::setFilterOps")) {
        filterOps_[0] = op0;
        filterOps_[1] = op1;
        filterOps_[2] = op2;
        for (const std::unique_ptr<BulletActor>& actor : actors_) {
            actor->refreshPairs();
        }
    }
}

void BulletScene::setFilterBool(bool flag)
{
    if (checkWritable("NxScene::setFilterBool")) {
        filterBool_ = flag;
        for (const std::unique_ptr<BulletActor>& actor : actors_) {
            actor->refreshPairs();
        }
    }
}

void BulletScene::setFilterConstant0(const NxGroupsMask& mask)
{
    if (checkWritable("NxScene::setFilterConstant0")) {
        filterConstant_[0] = mask;
        for (const std::unique_ptr<BulletActor>& actor : actors_) {
            actor->refreshPairs();
        }
    }
}

void BulletScene::setFilterConstant1(const NxGroupsMask& mask)
{
    if (checkWritable("NxScene::setFilterConstant1")) {
        filterConstant_[1] = mask;
        for (const std::unique_ptr<BulletActor>& actor : actors_) {
            actor->refreshPairs();
        }
    }
}

void BulletScene::getFilterOps(NxFilterOp& op0, NxFilterOp& op1, NxFilterOp& op2) const
{
    op0 = filterOps_[0];
    op1 = filterOps_[1];
    op2 = filterOps_[2];
}

namespace {

// Applies one operation to the four words of two masks, word by word.
NxGroupsMask applyFilterOp(NxFilterOp op, const NxGroupsMask& a, const NxGroupsMask& b)
{
    NxGroupsMask r;
    const NxU32 x[4] = {a.bits0, a.bits1, a.bits2, a.bits3};
    const NxU32 y[4] = {b.bits0, b.bits1, b.bits2, b.bits3};
    NxU32 out[4];
    for (int i = 0; i < 4; ++i) {
        switch (op) {
        case NX_FILTEROP_AND: out[i] = x[i] & y[i]; break;
        case NX_FILTEROP_OR: out[i] = x[i] | y[i]; break;
        case NX_FILTEROP_XOR: out[i] = x[i] ^ y[i]; break;
        case NX_FILTEROP_NAND: out[i] = ~(x[i] & y[i]); break;
        case NX_FILTEROP_NOR: out[i] = ~(x[i] | y[i]); break;
        case NX_FILTEROP_NXOR: out[i] = ~(x[i] ^ y[i]); break;
        // Crosses the halves of b: words 0 and 1 of a meet words 2 and 3 of b, and words 2 and 3
        // meet 0 and 1.
        case NX_FILTEROP_SWAP_AND: out[i] = x[i] & y[(i + 2) % 4]; break;
        // An unknown operation gives zero and not an unset word.
        default: out[i] = 0; break;
        }
    }
    r.bits0 = out[0];
    r.bits1 = out[1];
    r.bits2 = out[2];
    r.bits3 = out[3];
    return r;
}

}

// Joins each mask with its constant, then the two results, and compares "any bit left" with the
// wanted answer. With AND throughout, a = 6 and constant 3 give 2, b = 2 and constant 2 give 2,
// and 2 & 2 is not zero: the pair passes if filterBool_ is true and is refused if it is false.
bool BulletScene::groupsMaskPasses(const NxGroupsMask& a, const NxGroupsMask& b) const
{
    NxGroupsMask left = applyFilterOp(filterOps_[0], a, filterConstant_[0]);
    NxGroupsMask right = applyFilterOp(filterOps_[1], b, filterConstant_[1]);
    NxGroupsMask result = applyFilterOp(filterOps_[2], left, right);
    bool nonZero = (result.bits0 | result.bits1 | result.bits2 | result.bits3) != 0;
    return nonZero == filterBool_;
}

// The full filter for two shapes; each test can only refuse, so their order affects cost and not
// the answer. Shapes of the same actor do not collide with each other.
bool BulletScene::shapesMayCollide(const BulletShape& a, const BulletShape& b) const
{
    if (&a.actor() == &b.actor() || a.collisionDisabled() || b.collisionDisabled()) {
        return false;
    }
    // The mask keeps the row index and the shift within 0 to 31: group 33 would count as group 1.
    if ((groupCollision_[a.group_ & 31] & (1u << (b.group_ & 31))) == 0) {
        return false;
    }
    if (!groupsMaskPasses(a.groupsMask_, b.groupsMask_)) {
        return false;
    }
    if (a.actor().readActorFlag(NX_AF_DISABLE_COLLISION) || b.actor().readActorFlag(NX_AF_DISABLE_COLLISION)) {
        return false;
    }
    return (pairFlags(a.actor(), b.actor()) & NX_IGNORE_PAIR) == 0;
}

// The broadphase's coarser question: could any two solid shapes of these actors collide? A false
// here spares Bullet the whole pair, so it must not be given while some shape pair could still
// pass.
bool BulletScene::actorsMayCollide(const BulletActor& a, const BulletActor& b) const
{
    if (&a == &b || a.readActorFlag(NX_AF_DISABLE_COLLISION) || b.readActorFlag(NX_AF_DISABLE_COLLISION)) {
        return false;
    }
    if ((pairFlags(a, b) & NX_IGNORE_PAIR) != 0) {
        return false;
    }
    // Checks at most 8 x 8 = 64 shape pairs. An actor with 9 shapes is let through unchecked, and
    // childPairMayCollide sorts out the parts of compounds later.
    if (a.shapes().size() > kPairCheckShapeLimit || b.shapes().size() > kPairCheckShapeLimit) {
        return true;
    }
    for (const BulletShape* sa : a.shapes()) {
        if (!sa->isSolid()) {
            continue;
        }
        for (const BulletShape* sb : b.shapes()) {
            if (sb->isSolid() && shapesMayCollide(*sa, *sb)) {
                return true;
            }
        }
    }
    // Also reached when either actor has no solid shape at all, as with one made of triggers alone
    // if those do not count as solid.
    return false;
}
