// Actors: building the body and its compound, mass properties, poses,
// velocities, forces and sleeping.
#include "platform/physx/BulletActor.h"

#include "platform/physx/BulletD6Joint.h"
#include "platform/physx/BulletMathUtil.h"
#include "platform/physx/BulletPhysicsSDK.h"
#include "platform/physx/BulletScene.h"
#include "platform/physx/BulletShape.h"
#include "platform/physx/BulletSolverLimits.h"

#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

// Used by computeMass after diagonalize: by then the values off the diagonal are close to zero,
// and these three are the principal moments.
btVector3 diagonalOf(const btMatrix3x3& m)
{
    return btVector3(m[0][0], m[1][1], m[2][2]);
}

}

// Construction has two stages: the constructor copies the description, then build makes the Bullet
// objects and may fail. On a failure the destructor cleans up whatever build had made, so a caller
// gets either a complete actor in the world or null.
BulletActor* BulletActor::create(BulletScene& scene, const NxActorDesc& desc)
{
    if (!desc.isValid()) {
        BulletPhysicsSDK::report(NXE_INVALID_PARAMETER, "createActor: invalid actor description", __FILE__, __LINE__);
        return nullptr;
    }
    // Stays false for an empty shape list as well as for a list of wheels alone, so both are
    // refused before anything is allocated.
    bool anyGeometry = false;
    for (const NxShapeDesc* shape : desc.shapes) {
        anyGeometry = anyGeometry || shape->getType() != NX_SHAPE_WHEEL;
    }
    if (!anyGeometry) {
        BulletPhysicsSDK::report(NXE_INVALID_PARAMETER, "createActor: an actor needs a shape other than a wheel",
                                 __FILE__, __LINE__);
        return nullptr;
    }
    BulletActor* actor = new BulletActor(scene, desc);
    if (!actor->build(desc)) {
        delete actor;
        return nullptr;
    }
    return actor;
}

// Touches no Bullet object yet. The -1 given to the sleep thresholds means "use the SDK's default"
// (see applySleepThresholds); a static actor has no body description and keeps these starting
// values.
BulletActor::BulletActor(BulletScene& scene, const NxActorDesc& desc)
    : scene_(scene), dynamic_(desc.body != nullptr), bodyFlags_(desc.body != nullptr ? desc.body->flags : 0),
      solverIterationCount_(4), contactReportFlags_(desc.contactReportFlags), name_(desc.name), actorFlags_(desc.flags),
      group_(desc.group), massFrame_(btTransform::getIdentity()), massFrameInverse_(btTransform::getIdentity()),
      mass_(0.0f), inertia_(0.0f, 0.0f, 0.0f), linearDamping_(0.0f), angularDamping_(0.0f), maxAngularVelocity_(-1.0f),
      sleepLinearVelocity_(-1.0f), sleepAngularVelocity_(-1.0f), sleepEnergyThreshold_(-1.0f),
      ccdMotionThreshold_(0.0f), contactReportThreshold_(NX_MAX_F32)
{
    userData = desc.userData;
    if (desc.body != nullptr) {
        const NxBodyDesc& b = *desc.body;
        linearDamping_ = b.linearDamping;
        angularDamping_ = b.angularDamping;
        maxAngularVelocity_ = b.maxAngularVelocity;
        sleepLinearVelocity_ = b.sleepLinearVelocity;
        sleepAngularVelocity_ = b.sleepAngularVelocity;
        sleepEnergyThreshold_ = b.sleepEnergyThreshold;
        solverIterationCount_ = b.solverIterationCount;
        ccdMotionThreshold_ = b.CCDMotionThreshold;
        contactReportThreshold_ = b.contactReportThreshold;
    }
}

// The order matters: shapes come first because the mass is computed from them, then the mass
// frame, then the body's pose, which depends on that frame, and the world last, since Bullet sorts
// a body by its flags when it is added. A false return may leave shapes and a body behind, which
// the destructor handles.
bool BulletActor::build(const NxActorDesc& desc)
{
    compound_.reset(new btCompoundShape(true, int(desc.shapes.size())));
    for (const NxShapeDesc* shapeDesc : desc.shapes) {
        BulletShape* shape = BulletShape::create(*this, *shapeDesc);
        // The shapes made so far are already in shapes_, and the destructor deletes them; body_ is
        // still null at this point.
        if (shape == nullptr) {
            return false;
        }
        shapes_.push_back(shape);
        shapeList_.push_back(&shape->nx());
    }
    // A static actor of one convex shape placed off its frame (a ground
    // box set below the actor's origin) carries the shape itself, the
    // body's frame being the shape's: in a compound, Bullet dropped the
    // child's contacts each time a body came to rest exactly on it, and the
    // body fell a step's drop every second and never slept.
    if (!dynamic_ && shapes_.size() == 1 && shapes_[0]->collisionShape() != nullptr
        && shapes_[0]->collisionShape()->isConvex()) {
        // With the shape's own placement as the mass frame, rebuildCompound gives the child an
        // identity transform, and bodyShape then picks the bare shape. The actor's pose is still
        // right, because poseOfBody takes the frame out again.
        storeMassFrame(shapes_[0]->localTransform() * shapes_[0]->geometryOffset());
    }
    // The body starts with mass 0 and gets its real one from applyMassToBody. There is no motion
    // state, so poses are written to and read from the body directly.
    btRigidBody::btRigidBodyConstructionInfo info(0.0f, nullptr, compound_.get(), btVector3(0.0f, 0.0f, 0.0f));
    body_.reset(new btRigidBody(info));
    // fromBody casts this pointer straight back, so it must be stored as a BulletActor pointer,
    // not as one of its base classes.
    body_->setUserPointer(this);
    // Without this flag Bullet does not call the contact-added callback for the body's contacts.
    body_->setCollisionFlags(body_->getCollisionFlags() | btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);

    if (dynamic_) {
        const NxBodyDesc& b = *desc.body;
        // Mass and inertia are taken as given only when both are there. An inertia without a mass
        // is passed over, and computeMass works from the shapes.
        bool givenInertia = !b.massSpaceInertia.isZero();
        if (b.mass > 0.0f && givenInertia) {
            mass_ = b.mass;
            inertia_ = BulletMathUtil::toBt(b.massSpaceInertia);
            storeMassFrame(BulletMathUtil::toBt(b.massLocalPose));
        } else if (!computeMass(0.0f, b.mass, desc.density)) {
            // computeMass failed, so no solid shape gave a mass. A given mass is then used with an
            // equal moment on each axis: mass 5 gives (5, 5, 5). With no given mass there is
            // nothing left to go by, and the actor is refused.
            if (b.mass <= 0.0f) {
                BulletPhysicsSDK::report(NXE_INVALID_PARAMETER, "createActor: the body has no mass", __FILE__, __LINE__);
                return false;
            }
            mass_ = b.mass;
            inertia_.setValue(b.mass, b.mass, b.mass);
            storeMassFrame(BulletMathUtil::toBt(b.massLocalPose));
        }
    }
    // Bullet keeps a body at its centre of mass, so the actor's pose is multiplied by the mass
    // frame. This has to wait until the frame is final.
    body_->setWorldTransform(BulletMathUtil::toBt(desc.globalPose) * massFrame_);
    body_->setInterpolationWorldTransform(body_->getWorldTransform());
    rebuildCompound();
    applyMassToBody();
    if (dynamic_) {
        const NxBodyDesc& b = *desc.body;
        body_->setDamping(linearDamping_, angularDamping_);
        if (isSimulated()) {
            body_->setLinearVelocity(BulletMathUtil::toBt(b.linearVelocity));
            body_->setAngularVelocity(BulletMathUtil::toBt(b.angularVelocity));
        }
        applySleepThresholds();
        setCCDMotionThreshold(ccdMotionThreshold_);
    }
    if ((actorFlags_ & NX_AF_DISABLE_RESPONSE) != 0) {
        body_->setCollisionFlags(body_->getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE);
    }
    scene_.world().addRigidBody(body_.get());
    // Must follow addRigidBody, which gives a dynamic body the world's gravity; for an actor with
    // gravity disabled it is taken away again here.
    applyBodyFlags();
    if (dynamic_ && desc.body->wakeUpCounter <= 0.0f && isSimulated()) {
        body_->setActivationState(ISLAND_SLEEPING);
    }
    for (BulletShape* shape : shapes_) {
        if (shape->isTrigger()) {
            scene_.registerTrigger(*shape, true);
        }
    }
    // The getters read the snapshot while the scene simulates, so a new actor needs one before its
    // first step.
    takeSnapshot();
    reportedAwake_ = snapshotAwake_;
    return true;
}

BulletActor::~BulletActor()
{
    for (int warning = 0; warning < WARNING_COUNT; ++warning) {
        warningStopped(Warning(warning));
    }
    // A body has a broadphase handle only while it is in the world. When build failed there may be
    // no body, or one that was never added.
    if (body_ && body_->getBroadphaseHandle() != nullptr) {
        scene_.world().removeRigidBody(body_.get());
    }
    for (BulletShape* shape : shapes_) {
        // The scene may still hold the shape, for instance as a registered trigger, so it must
        // drop it before the memory goes.
        scene_.forgetShape(*shape);
        delete shape;
    }
}

BulletActor* BulletActor::fromBody(const void* collisionObject)
{
    if (collisionObject == nullptr) {
        return nullptr;
    }
    return static_cast<BulletActor*>(static_cast<const btCollisionObject*>(collisionObject)->getUserPointer());
}

NxScene& BulletActor::getScene() const
{
    return scene_;
}

bool BulletActor::writable(const char* operation) const
{
    return scene_.checkWritable(operation);
}

namespace {

template <typename T>
bool usable(const T& value, const char* operation)
{
    return BulletPhysicsSDK::acceptInput(value, operation);
}

}

// Reads the body itself even while the scene simulates, unlike getGlobalPose, which then answers
// from the snapshot.
btTransform BulletActor::livePose() const
{
    return poseOfBody(body_->getWorldTransform());
}

// Undoes the product made when a pose is set: body = actor * massFrame_, so actor = body *
// inverse. With the centre of mass at (0, 1, 0) and an unrotated body at (5, 1, 0), the actor is
// at (5, 0, 0).
btTransform BulletActor::poseOfBody(const btTransform& bodyTransform) const
{
    // The body frame of an actor whose centre of mass sits at its origin, on
    // its axes (a single centred shape, most actors), is the actor frame
    // itself: the product with the identity gives the same values (at most
    // a zero's sign could differ).
    if (massFrameIsIdentity_) {
        return bodyTransform;
    }
    return bodyTransform * massFrameInverse_;
}

// The frame, its inverse and the identity flag must change together, so a new frame goes through
// here. Neither the body nor the shapes are moved: a caller that changes the frame of a live actor
// uses setMassFrame, which keeps the actor in place.
void BulletActor::storeMassFrame(const btTransform& frame)
{
    massFrame_ = frame;
    massFrameInverse_ = frame.inverse();
    const btMatrix3x3& basis = frame.getBasis();
    massFrameIsIdentity_ = frame.getOrigin() == btVector3(0.0f, 0.0f, 0.0f)
                        && basis == btMatrix3x3::getIdentity();
}

btVector3 BulletActor::worldCentre() const
{
    return body_->getWorldTransform().getOrigin();
}

// Places the shapes anew around the centre of mass. Needed whenever the shape list or the mass
// frame changes, since child transforms are relative to the body, not to the actor.
void BulletActor::rebuildCompound()
{
    // Bullet fills the gap of a removed child with the last one; taking the last each time moves
    // nothing.
    while (compound_->getNumChildShapes() > 0) {
        compound_->removeChildShapeByIndex(compound_->getNumChildShapes() - 1);
    }
    btTransform toCentre = massFrameInverse_;
    for (BulletShape* shape : shapes_) {
        // Shapes without a collision shape stay in shapes_ but have no part in the compound.
        if (shape->collisionShape() != nullptr) {
            compound_->addChildShape(toCentre * shape->localTransform() * shape->geometryOffset(), shape->collisionShape());
        }
    }
    // Adding a child only widens the compound's box and removing one leaves it as it was, so after
    // a removal the box would stay too large.
    compound_->recalculateLocalAabb();
    body_->setCollisionShape(bodyShape());
    if (body_->getBroadphaseHandle() != nullptr) {
        btDiscreteDynamicsWorld& world = scene_.world();
        world.updateSingleAabb(body_.get());
        // Each overlapping pair caches a collision algorithm chosen for the old shape. Cleaning
        // them makes Bullet choose again, which matters most when the body changes between the
        // bare shape and the compound.
        world.getBroadphase()->getOverlappingPairCache()->cleanProxyFromPairs(body_->getBroadphaseHandle(),
                                                                              world.getDispatcher());
    }
}

btCollisionShape* BulletActor::bodyShape() const
{
    // One shape placed at the body's centre needs no compound around it:
    // the body then carries the shape itself, and Bullet runs the shape's own
    // pair algorithms (box-box, convex-plane) instead of a compound's, which
    // walk a child tree and keep a manifold per child pair on every step.
    // Nothing is lost: the broadphase filter checks the shape pair of actors
    // with few shapes, contacts find the shape through its user pointer either
    // way, and every filter change refreshes the actor's pairs.
    if (compound_->getNumChildShapes() != 1) {
        return compound_.get();
    }
    const btTransform& child = compound_->getChildTransform(0);
    const btMatrix3x3& basis = child.getBasis();
    // The child transform is a product of a frame and an inverse, so rounding can leave it
    // slightly off the identity. The origin is compared by squared length: an offset of 0.0005
    // gives 2.5e-7, far above 1e-12, and keeps the compound.
    const btScalar tolerance = btScalar(1.0e-6);
    bool identity = child.getOrigin().length2() <= tolerance * tolerance;
    for (int row = 0; identity && row < 3; ++row) {
        for (int column = 0; identity && column < 3; ++column) {
            identity = btFabs(basis[row][column] - (row == column ? btScalar(1) : btScalar(0))) <= tolerance;
        }
    }
    return identity ? compound_->getChildShape(0) : compound_.get();
}

// Taking the body out and adding it again drops its pairs and makes Bullet choose its collision
// group anew from its static and kinematic flags. Those flags must therefore be up to date before
// the call.
void BulletActor::refreshPairs()
{
    if (body_->getBroadphaseHandle() == nullptr) {
        return;
    }
    btDiscreteDynamicsWorld& world = scene_.world();
    world.removeRigidBody(body_.get());
    world.addRigidBody(body_.get());
    applyBodyFlags();
}

void BulletActor::takeSnapshot()
{
    // The actor pose while simulating is taken from the body's when asked:
    // few actors are asked, every actor is snapshot.
    snapshotBodyTransform_ = body_->getWorldTransform();
    snapshotLinearVelocity_ = body_->getLinearVelocity();
    snapshotAngularVelocity_ = body_->getAngularVelocity();
    // A static actor is recorded as not awake. A body that merely wants to be deactivated still
    // counts as awake, as in isSleeping.
    snapshotAwake_ = dynamic_ && body_->getActivationState() != ISLAND_SLEEPING;
}

// Returns to the pose of the snapshot but not to its velocities: the body is left at rest with no
// pending forces, and a simulated one sleeps until something wakes it.
void BulletActor::restoreSnapshot()
{
    body_->setWorldTransform(snapshotBodyTransform_);
    body_->setInterpolationWorldTransform(snapshotBodyTransform_);
    body_->setLinearVelocity(btVector3(0.0f, 0.0f, 0.0f));
    body_->setAngularVelocity(btVector3(0.0f, 0.0f, 0.0f));
    body_->clearForces();
    if (isSimulated()) {
        body_->setActivationState(ISLAND_SLEEPING);
    }
}

// Called for every step on which the condition holds; only the first call of a run is reported,
// and the later ones are just counted for endWarning.
void BulletActor::warnOnce(Warning warning, const char* message)
{
    WarningState& state = warnings_[warning];
    if (warningCounts_[warning]++ == 0) {
        state.message = message;
        state.owner = name_ != nullptr ? name_ : "";
        std::string text = std::string(message) + " (" + state.owner + ")";
        BulletPhysicsSDK::report(NXE_DB_WARNING, text.c_str(), __FILE__, __LINE__);
    }
}

// Closes a run of warnOnce calls. After one call nothing more is said; after 40 the message is
// repeated with "40 steps in all". The count returns to zero, so the next run is reported again.
void BulletActor::endWarning(Warning warning)
{
    const WarningState& state = warnings_[warning];
    if (warningCounts_[warning] > 1) {
        std::string text = std::string(state.message) + " (" + state.owner + "), "
                         + std::to_string(warningCounts_[warning]) + " steps in all";
        BulletPhysicsSDK::report(NXE_DB_WARNING, text.c_str(), __FILE__, __LINE__);
    }
    warningCounts_[warning] = 0;
}

// The actor does not delete its joints. It lists them so that setMassFrame can rebuild them when
// the body's frame shifts.
void BulletActor::addJoint(BulletD6Joint* joint)
{
    joints_.push_back(joint);
}

void BulletActor::removeJoint(BulletD6Joint* joint)
{
    joints_.erase(std::remove(joints_.begin(), joints_.end(), joint), joints_.end());
}

// ---- Poses ----

void BulletActor::setGlobalPose(const NxMat34& pose)
{
    if (!usable(pose, "NxActor::setGlobalPose")) {
        return;
    }
    if (!writable("NxActor::setGlobalPose")) {
        return;
    }
    btTransform transform = BulletMathUtil::toBt(pose) * massFrame_;
    // An exact comparison: setting the pose the body already has wakes no neighbours, though the
    // actor itself is still activated below.
    const bool moves = !(transform == body_->getWorldTransform());
    if (moves) {
        // Done before and after the move, so that sleepers at the old place and at the new one
        // both wake. A body asleep on this one would otherwise hang in the air once its support is
        // gone.
        scene_.wakeBodiesTouching(*this);
    }
    body_->setWorldTransform(transform);
    // Moving the interpolation pose too makes this a jump: Bullet finds no difference to turn into
    // a kinematic body's velocity. moveGlobalPose leaves it alone for the opposite reason.
    body_->setInterpolationWorldTransform(transform);
    if (body_->getBroadphaseHandle() != nullptr) {
        scene_.world().updateSingleAabb(body_.get());
    }
    if (moves) {
        scene_.wakeBodiesTouching(*this);
    }
    if (isSimulated()) {
        body_->activate(true);
    }
}

void BulletActor::setGlobalPosition(const NxVec3& position)
{
    if (!usable(position, "NxActor::setGlobalPosition")) {
        return;
    }
    NxMat34 pose = getGlobalPose();
    pose.t = position;
    setGlobalPose(pose);
}

void BulletActor::setGlobalOrientation(const NxMat33& orientation)
{
    if (!usable(orientation, "NxActor::setGlobalOrientation")) {
        return;
    }
    NxMat34 pose = getGlobalPose();
    pose.M = orientation;
    setGlobalPose(pose);
}

void BulletActor::setGlobalOrientationQuat(const NxQuat& orientation)
{
    if (!usable(orientation, "NxActor::setGlobalOrientationQuat")) {
        return;
    }
    setGlobalOrientation(NxMat33(orientation));
}

NxMat34 BulletActor::getGlobalPose() const
{
    // During a step the body's transform may be changing, so callers get the pose taken before it.
    return BulletMathUtil::toNx(poseOfBody(scene_.isSimulating() ? snapshotBodyTransform_ : body_->getWorldTransform()));
}

NxQuat BulletActor::getGlobalOrientationQuat() const
{
    NxQuat q;
    getGlobalOrientation().toQuat(q);
    return q;
}

void BulletActor::moveGlobalPose(const NxMat34& pose)
{
    if (!usable(pose, "NxActor::moveGlobalPose")) {
        return;
    }
    if (!writable("NxActor::moveGlobalPose")) {
        return;
    }
    if (!isKinematic()) {
        BulletPhysicsSDK::report(NXE_INVALID_OPERATION, "moveGlobalPose: the actor is not kinematic", __FILE__, __LINE__);
        return;
    }
    // Bullet turns the difference to the pose of the last step into the
    // kinematic body's velocity when the next step starts. Bodies asleep on
    // it wake at both ends of a move (a pose held still wakes nobody).
    const btTransform transform = BulletMathUtil::toBt(pose) * massFrame_;
    const bool moves = !(transform == body_->getWorldTransform());
    if (moves) {
        scene_.wakeBodiesTouching(*this);
    }
    body_->setWorldTransform(transform);
    if (body_->getBroadphaseHandle() != nullptr) {
        scene_.world().updateSingleAabb(body_.get());
    }
    if (moves) {
        scene_.wakeBodiesTouching(*this);
    }
}

void BulletActor::moveGlobalPosition(const NxVec3& position)
{
    if (!usable(position, "NxActor::moveGlobalPosition")) {
        return;
    }
    // The rest of the pose comes from the body as it stands now, so moveGlobalPosition followed by
    // moveGlobalOrientation before the next step adds up to both changes.
    NxMat34 pose = BulletMathUtil::toNx(livePose());
    pose.t = position;
    moveGlobalPose(pose);
}

void BulletActor::moveGlobalOrientation(const NxMat33& orientation)
{
    if (!usable(orientation, "NxActor::moveGlobalOrientation")) {
        return;
    }
    NxMat34 pose = BulletMathUtil::toNx(livePose());
    pose.M = orientation;
    moveGlobalPose(pose);
}

void BulletActor::moveGlobalOrientationQuat(const NxQuat& orientation)
{
    if (!usable(orientation, "NxActor::moveGlobalOrientationQuat")) {
        return;
    }
    moveGlobalOrientation(NxMat33(orientation));
}

// ---- Shapes ----

NxShape* BulletActor::createShape(const NxShapeDesc& desc)
{
    if (!writable("NxActor::createShape")) {
        return nullptr;
    }
    BulletShape* shape = BulletShape::create(*this, desc);
    if (shape == nullptr) {
        return nullptr;
    }
    shapes_.push_back(shape);
    shapeList_.push_back(&shape->nx());
    // Only the geometry changes: the mass, the inertia and the centre of mass stay as they were
    // until updateMassFromShapes is called.
    rebuildCompound();
    if (shape->isTrigger()) {
        scene_.registerTrigger(*shape, true);
    }
    return &shape->nx();
}

void BulletActor::releaseShape(NxShape& nxShape)
{
    if (!writable("NxActor::releaseShape")) {
        return;
    }
    auto it = std::find_if(shapes_.begin(), shapes_.end(), [&](BulletShape* s) { return &s->nx() == &nxShape; });
    if (it == shapes_.end()) {
        BulletPhysicsSDK::report(NXE_INVALID_PARAMETER, "releaseShape: not a shape of this actor", __FILE__, __LINE__);
        return;
    }
    // Only shapes with a collision shape count towards the one that has to stay. With a box and a
    // shape that has none, the box cannot be released but the other can.
    int geometryShapes = 0;
    for (BulletShape* s : shapes_) {
        geometryShapes += s->collisionShape() != nullptr ? 1 : 0;
    }
    if ((*it)->collisionShape() != nullptr && geometryShapes == 1) {
        BulletPhysicsSDK::report(NXE_INVALID_OPERATION, "releaseShape: an actor keeps at least one shape", __FILE__,
                                 __LINE__);
        return;
    }
    BulletShape* shape = *it;
    shapes_.erase(it);
    // shapes_ and shapeList_ hold the same shapes in the same order, so an entry must leave both.
    shapeList_.erase(std::find(shapeList_.begin(), shapeList_.end(), &nxShape));
    scene_.forgetShape(*shape);
    delete shape;
    rebuildCompound();
}

// ---- Flags ----

void BulletActor::raiseActorFlag(NxActorFlag flag)
{
    if (!writable("NxActor::raiseActorFlag")) {
        return;
    }
    NxU32 old = actorFlags_;
    actorFlags_ |= NxU32(flag);
    if ((actorFlags_ & NX_AF_DISABLE_RESPONSE) != 0) {
        body_->setCollisionFlags(body_->getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE);
    }
    // The exclusive or leaves the bits that changed, so raising a flag that is already up does not
    // take the body out of the world and back.
    if ((old ^ actorFlags_) & NX_AF_DISABLE_COLLISION) {
        refreshPairs();
    }
}

void BulletActor::clearActorFlag(NxActorFlag flag)
{
    if (!writable("NxActor::clearActorFlag")) {
        return;
    }
    NxU32 old = actorFlags_;
    actorFlags_ &= ~NxU32(flag);
    if ((actorFlags_ & NX_AF_DISABLE_RESPONSE) == 0) {
        body_->setCollisionFlags(body_->getCollisionFlags() & ~btCollisionObject::CF_NO_CONTACT_RESPONSE);
    }
    if ((old ^ actorFlags_) & NX_AF_DISABLE_COLLISION) {
        refreshPairs();
    }
    // A sleeping body would not notice that it may now collide or respond again.
    if (isSimulated()) {
        body_->activate(true);
    }
}

void BulletActor::raiseBodyFlag(NxBodyFlag flag)
{
    if (!dynamic_ || !writable("NxActor::raiseBodyFlag")) {
        return;
    }
    bool wasKinematic = isKinematic();
    bodyFlags_ |= NxU32(flag);
    // The mass goes first: applyMassToBody sets the kinematic and static flags, and refreshPairs
    // adds the body to the world according to them.
    if (wasKinematic != isKinematic()) {
        applyMassToBody();
        refreshPairs();
    }
    applyBodyFlags();
}

void BulletActor::clearBodyFlag(NxBodyFlag flag)
{
    if (!dynamic_ || !writable("NxActor::clearBodyFlag")) {
        return;
    }
    bool wasKinematic = isKinematic();
    bodyFlags_ &= ~NxU32(flag);
    if (wasKinematic != isKinematic()) {
        applyMassToBody();
        // Bullet gave the kinematic body a velocity from its last move. Without the reset it would
        // fly off with that as soon as it is simulated again.
        body_->setLinearVelocity(btVector3(0.0f, 0.0f, 0.0f));
        body_->setAngularVelocity(btVector3(0.0f, 0.0f, 0.0f));
        refreshPairs();
        body_->activate(true);
    }
    applyBodyFlags();
}

void BulletActor::applyBodyFlags()
{
    if (!dynamic_) {
        return;
    }
    btVector3 linear(1.0f, 1.0f, 1.0f);
    btVector3 angular(1.0f, 1.0f, 1.0f);
    for (int axis = 0; axis < 3; ++axis) {
        // Relies on the X, Y and Z flags being neighbouring bits: a shift by 0, 1 or 2 gives the
        // flag of that axis. With only Z frozen the linear factor becomes (1, 1, 0), and Bullet no
        // longer changes the velocity along Z.
        if ((bodyFlags_ & (NxU32(NX_BF_FROZEN_POS_X) << axis)) != 0) {
            linear[axis] = 0.0f;
        }
        if ((bodyFlags_ & (NxU32(NX_BF_FROZEN_ROT_X) << axis)) != 0) {
            angular[axis] = 0.0f;
        }
    }
    body_->setLinearFactor(linear);
    body_->setAngularFactor(angular);
    if ((bodyFlags_ & NX_BF_DISABLE_GRAVITY) != 0) {
        // Both lines are needed: the flag keeps the world from handing its gravity to the body
        // again, and the zero takes away what the body already has.
        body_->setFlags(body_->getFlags() | BT_DISABLE_WORLD_GRAVITY);
        body_->setGravity(btVector3(0.0f, 0.0f, 0.0f));
    } else {
        body_->setFlags(body_->getFlags() & ~BT_DISABLE_WORLD_GRAVITY);
        if (isSimulated()) {
            body_->setGravity(scene_.world().getGravity());
        }
    }
}

// ---- Mass ----

bool BulletActor::computeMass(NxReal density, NxReal totalMass, NxReal actorDensity)
{
    // Each solid shape becomes a part with its mass, centre and inertia in the actor's frame; the
    // parts are joined about their common centre, and the result is turned to its principal axes.
    // On success mass_, inertia_ and the mass frame are replaced, but the body is not told:
    // callers do that. On failure all three keep their old values.
    struct Part {
        btScalar mass;
        btVector3 centre;
        btMatrix3x3 inertia;
    };
    std::vector<Part> parts;
    btScalar mass = 0.0f;
    btVector3 weighted(0.0f, 0.0f, 0.0f);
    for (BulletShape* shape : shapes_) {
        if (!shape->isSolid()) {
            continue;
        }
        btScalar volume = 0.0f;
        btMatrix3x3 inertia;
        btVector3 centre;
        if (!shape->massProperties(volume, inertia, centre) || volume <= 0.0f) {
            continue;
        }
        btScalar shapeMass;
        // A density passed in overrides everything, then comes the shape's own mass, then its
        // density times the actor's, where an actor density of 0 counts as 1. A volume of 2 with
        // shape density 3 weighs 6, or 3 with an actor density of 0.5.
        if (density > 0.0f) {
            shapeMass = density * volume;
        } else if (shape->mass_ > 0.0f) {
            shapeMass = shape->mass_;
        } else {
            shapeMass = shape->density_ * volume * (actorDensity > 0.0f ? actorDensity : 1.0f);
        }
        // Written as a negation so that a mass that is not a number is skipped too.
        if (!(shapeMass > 0.0f)) {
            continue;
        }
        shapeMass = std::min(shapeMass, btScalar(BulletSolverLimits::MAX_MASS));
        // massProperties gives the inertia for a mass equal to the volume, so it is scaled to the
        // real mass: a volume of 8 weighing 4 halves it.
        inertia = inertia * (shapeMass / volume);
        btTransform local = shape->localTransform() * shape->geometryOffset();
        const btMatrix3x3& r = local.getBasis();
        // The centre and the inertia are turned from the shape's axes to the actor's, since the
        // parts can only be summed in one common frame.
        parts.push_back({shapeMass, local * centre, r * inertia * r.transpose()});
        mass += shapeMass;
        weighted += parts.back().centre * shapeMass;
    }
    if (mass <= 0.0f) {
        return false;
    }
    btVector3 centre = weighted / mass;
    btMatrix3x3 total(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    for (const Part& part : parts) {
        // The parallel axis theorem moves each inertia to the common centre. Two unit cubes of
        // mass 1 at x = 0 and x = 2 have their centre at x = 1; each adds (0, 1, 1) to its own 1/6
        // per axis, which gives (0.333, 2.333, 2.333) in all.
        btVector3 d = part.centre - centre;
        btScalar d2 = d.length2();
        btMatrix3x3 shift(d2 - d.x() * d.x(), -d.x() * d.y(), -d.x() * d.z(),
                          -d.y() * d.x(), d2 - d.y() * d.y(), -d.y() * d.z(),
                          -d.z() * d.x(), -d.z() * d.y(), d2 - d.z() * d.z());
        btMatrix3x3 sum = part.inertia + shift * part.mass;
        total = total + sum;
    }
    // A given total keeps the distribution and scales the rest: the two cubes with a total of 10
    // are multiplied by 10 / 2 = 5, so the first moment becomes 1.667.
    if (totalMass > 0.0f) {
        total = total * (totalMass / mass);
        mass = totalMass;
    }
    // Held to the masses the solver handles; the inertia keeps its shape.
    const btScalar held = std::min(std::max(mass, btScalar(BulletSolverLimits::MIN_MASS)),
                                   btScalar(BulletSolverLimits::MAX_MASS));
    if (held != mass) {
        total = total * (held / mass);
        mass = held;
    }
    btMatrix3x3 axes;
    // Bullet stores only three moments per body, so the axes found here become the rotation of the
    // mass frame, in which the inertia is diagonal.
    total.diagonalize(axes, btScalar(1e-6), 32);
    btVector3 moments = diagonalOf(total);
    for (int i = 0; i < 3; ++i) {
        // Rounding can leave a moment at zero or just below, and Bullet reads a zero moment as
        // "cannot be turned about this axis". The floor grows with the mass.
        moments[i] = std::max(moments[i], btScalar(1e-6f) * mass);
    }
    mass_ = mass;
    inertia_ = moments;
    storeMassFrame(btTransform(axes, centre));
    return true;
}

void BulletActor::applyMassToBody()
{
    if (!dynamic_) {
        body_->setMassProps(0.0f, btVector3(0.0f, 0.0f, 0.0f));
        return;
    }
    // mass_ and inertia_ keep their values while the body is kinematic, so clearing the flag
    // brings them back, including a mass set in the meantime.
    if (isKinematic()) {
        body_->setMassProps(0.0f, btVector3(0.0f, 0.0f, 0.0f));
        // A mass of 0 makes Bullet mark the body as static, which has to be replaced by the
        // kinematic flag after the call, not before.
        body_->setCollisionFlags((body_->getCollisionFlags() & ~btCollisionObject::CF_STATIC_OBJECT)
                                 | btCollisionObject::CF_KINEMATIC_OBJECT);
        body_->setActivationState(DISABLE_DEACTIVATION);
    } else {
        body_->setCollisionFlags(body_->getCollisionFlags() & ~btCollisionObject::CF_KINEMATIC_OBJECT);
        body_->setMassProps(mass_, inertia_);
        // setActivationState does not leave DISABLE_DEACTIVATION; only the forced call does.
        // Without it a body that was once kinematic would never sleep again.
        if (body_->getActivationState() == DISABLE_DEACTIVATION) {
            body_->forceActivationState(ACTIVE_TAG);
        }
    }
    body_->updateInertiaTensor();
}

// Moves the centre of mass while the actor stays where it is. The pose is read through the old
// frame first, then the body is put at that pose with the new one: for an actor at (5, 0, 0) and a
// centre moved to (0, 1, 0), the body goes to (5, 1, 0) and rebuildCompound shifts the shapes back
// by 1.
void BulletActor::setMassFrame(const btTransform& frame)
{
    btTransform pose = livePose();
    storeMassFrame(frame);
    body_->setCenterOfMassTransform(pose * massFrame_);
    rebuildCompound();
    body_->updateInertiaTensor();
    // Joint frames are held relative to the body's centre of mass, so they would pull at the wrong
    // place after the shift.
    for (BulletD6Joint* joint : joints_) {
        joint->rebuild();
    }
}

void BulletActor::setCMassOffsetLocalPose(const NxMat34& pose)
{
    if (!usable(pose, "NxActor::setCMassOffsetLocalPose")) {
        return;
    }
    if (dynamic_ && writable("NxActor::setCMassOffsetLocalPose")) {
        setMassFrame(BulletMathUtil::toBt(pose));
    }
}

void BulletActor::setCMassOffsetLocalPosition(const NxVec3& position)
{
    if (!usable(position, "NxActor::setCMassOffsetLocalPosition")) {
        return;
    }
    if (dynamic_ && writable("NxActor::setCMassOffsetLocalPosition")) {
        // Starts from the present frame so that the principal axes keep their rotation and only
        // the centre moves.
        btTransform frame = massFrame_;
        frame.setOrigin(BulletMathUtil::toBt(position));
        setMassFrame(frame);
    }
}

void BulletActor::setCMassOffsetGlobalPosition(const NxVec3& position)
{
    if (!usable(position, "NxActor::setCMassOffsetGlobalPosition")) {
        return;
    }
    if (dynamic_ && writable("NxActor::setCMassOffsetGlobalPosition")) {
        btTransform frame = massFrame_;
        // Brings the world point into the actor's frame: with the actor unrotated at (5, 0, 0),
        // the point (5, 1, 0) becomes (0, 1, 0).
        frame.setOrigin(livePose().inverse() * BulletMathUtil::toBt(position));
        setMassFrame(frame);
    }
}

NxMat34 BulletActor::getCMassLocalPose() const
{
    return BulletMathUtil::toNx(massFrame_);
}

void BulletActor::setMass(NxReal mass)
{
    if (!usable(mass, "NxActor::setMass")) {
        return;
    }
    if (!dynamic_ || mass <= 0.0f || !writable("NxActor::setMass")) {
        return;
    }
    mass = std::min(std::max(mass, BulletSolverLimits::MIN_MASS), BulletSolverLimits::MAX_MASS);
    // The inertia follows the mass, as if the same body had become denser: going from 2 to 6
    // triples each moment. The test avoids a division by zero.
    if (mass_ > 0.0f) {
        inertia_ *= mass / mass_;
    }
    mass_ = mass;
    applyMassToBody();
}

void BulletActor::setMassSpaceInertiaTensor(const NxVec3& inertia)
{
    if (!usable(inertia, "NxActor::setMassSpaceInertiaTensor")) {
        return;
    }
    if (!dynamic_ || !writable("NxActor::setMassSpaceInertiaTensor")) {
        return;
    }
    // The moments are about the axes of the mass frame, not those of the actor.
    inertia_ = BulletMathUtil::toBt(inertia);
    applyMassToBody();
}

NxVec3 BulletActor::getMassSpaceInertiaTensor() const
{
    return dynamic_ ? BulletMathUtil::toNx(inertia_) : NxVec3();
}

bool BulletActor::updateMassFromShapes(NxReal density, NxReal totalMass)
{
    if (!usable(density, "NxActor::updateMassFromShapes") || !usable(totalMass, "NxActor::updateMassFromShapes")) {
        return false;
    }
    if (!dynamic_ || !writable("NxActor::updateMassFromShapes")) {
        return false;
    }
    btTransform oldFrame = massFrame_;
    btTransform pose = livePose();
    if (!computeMass(density, totalMass, 1.0f)) {
        return false;
    }
    btTransform newFrame = massFrame_;
    // computeMass has already stored the new frame while the body still stands by the old one.
    // setMassFrame derives the actor's pose from the stored frame, so the old one has to be back
    // first, or the actor would jump by the difference between the two.
    storeMassFrame(oldFrame);
    body_->setWorldTransform(pose * massFrame_);
    setMassFrame(newFrame);
    // setMassFrame handles only the frame; the new mass and moments reach the body here.
    applyMassToBody();
    return true;
}

// ---- Velocities and damping ----

void BulletActor::setLinearDamping(NxReal damping)
{
    if (!usable(damping, "NxActor::setLinearDamping")) {
        return;
    }
    if (dynamic_ && damping >= 0.0f && writable("NxActor::setLinearDamping")) {
        linearDamping_ = damping;
        // Bullet takes both dampings in one call, so the other one is passed again unchanged.
        body_->setDamping(linearDamping_, angularDamping_);
    }
}

void BulletActor::setAngularDamping(NxReal damping)
{
    if (!usable(damping, "NxActor::setAngularDamping")) {
        return;
    }
    if (dynamic_ && damping >= 0.0f && writable("NxActor::setAngularDamping")) {
        angularDamping_ = damping;
        body_->setDamping(linearDamping_, angularDamping_);
    }
}

void BulletActor::setLinearVelocity(const NxVec3& velocity)
{
    if (!usable(velocity, "NxActor::setLinearVelocity")) {
        return;
    }
    if (isSimulated() && writable("NxActor::setLinearVelocity")) {
        body_->setLinearVelocity(BulletMathUtil::toBt(velocity));
        // Bullet does not move a sleeping body, so the new velocity would have no effect without
        // this.
        body_->activate(true);
    }
}

void BulletActor::setAngularVelocity(const NxVec3& velocity)
{
    if (!usable(velocity, "NxActor::setAngularVelocity")) {
        return;
    }
    if (isSimulated() && writable("NxActor::setAngularVelocity")) {
        body_->setAngularVelocity(BulletMathUtil::toBt(velocity));
        body_->activate(true);
    }
}

NxVec3 BulletActor::getLinearVelocity() const
{
    if (!dynamic_) {
        return NxVec3();
    }
    return BulletMathUtil::toNx(scene_.isSimulating() ? snapshotLinearVelocity_ : body_->getLinearVelocity());
}

NxVec3 BulletActor::getAngularVelocity() const
{
    if (!dynamic_) {
        return NxVec3();
    }
    return BulletMathUtil::toNx(scene_.isSimulating() ? snapshotAngularVelocity_ : body_->getAngularVelocity());
}

NxVec3 BulletActor::getPointVelocity(const NxVec3& worldPoint) const
{
    NxVec3 centre = getCMassGlobalPosition();
    // The spin adds its cross product with the arm from the centre of mass: turning at (0, 0, 2),
    // a point 3 along x gains (0, 6, 0).
    return getLinearVelocity() + getAngularVelocity().cross(worldPoint - centre);
}

// ---- Forces ----

void BulletActor::applyForce(const btVector3& force, const btVector3& relativePosition, NxForceMode mode, bool wakeup)
{
    if (!usable(BulletMathUtil::toNx(force), "NxActor::addForce")
        || !usable(BulletMathUtil::toNx(relativePosition), "NxActor::addForce")) {
        return;
    }
    if (!isSimulated() || !writable("NxActor::addForce")) {
        return;
    }
    // Forces are gathered until the next step, while impulses change the velocity at once. The
    // acceleration and velocity modes are multiplied by the mass, which Bullet divides out again:
    // a velocity change of 3 on a mass of 2 is an impulse of 6. The smooth modes act like the
    // plain ones. The position is an offset from the centre of mass along the world's axes.
    switch (mode) {
    case NX_FORCE:
        body_->applyForce(force, relativePosition);
        break;
    case NX_ACCELERATION:
        body_->applyForce(force * mass_, relativePosition);
        break;
    case NX_IMPULSE:
    case NX_SMOOTH_IMPULSE:
        body_->applyImpulse(force, relativePosition);
        break;
    case NX_VELOCITY_CHANGE:
    case NX_SMOOTH_VELOCITY_CHANGE:
        body_->applyImpulse(force * mass_, relativePosition);
        break;
    }
    if (wakeup) {
        body_->activate(true);
    }
}

void BulletActor::applyTorque(const btVector3& torque, NxForceMode mode, bool wakeup)
{
    if (!usable(BulletMathUtil::toNx(torque), "NxActor::addTorque")) {
        return;
    }
    if (!isSimulated() || !writable("NxActor::addTorque")) {
        return;
    }
    const btMatrix3x3& r = body_->getWorldTransform().getBasis();
    // Turns the diagonal inertia to the world's axes. It plays the part the mass has in
    // applyForce: for an unrotated body with moments (2, 4, 4), an angular velocity change of (0,
    // 1, 0) needs an impulse of (0, 4, 0).
    btMatrix3x3 worldInertia = r.scaled(inertia_) * r.transpose();
    switch (mode) {
    case NX_FORCE:
        body_->applyTorque(torque);
        break;
    case NX_ACCELERATION:
        body_->applyTorque(worldInertia * torque);
        break;
    case NX_IMPULSE:
    case NX_SMOOTH_IMPULSE:
        body_->applyTorqueImpulse(torque);
        break;
    case NX_VELOCITY_CHANGE:
    case NX_SMOOTH_VELOCITY_CHANGE:
        body_->applyTorqueImpulse(worldInertia * torque);
        break;
    }
    if (wakeup) {
        body_->activate(true);
    }
}

void BulletActor::addForceAtPos(const NxVec3& force, const NxVec3& pos, NxForceMode mode, bool wakeup)
{
    applyForce(BulletMathUtil::toBt(force), BulletMathUtil::toBt(pos) - worldCentre(), mode, wakeup);
}

void BulletActor::addForceAtLocalPos(const NxVec3& force, const NxVec3& pos, NxForceMode mode, bool wakeup)
{
    // A local position is given in the actor's frame, not from the centre of mass, so it takes the
    // whole pose and then has the centre subtracted.
    btVector3 world = livePose() * BulletMathUtil::toBt(pos);
    applyForce(BulletMathUtil::toBt(force), world - worldCentre(), mode, wakeup);
}

void BulletActor::addLocalForceAtPos(const NxVec3& force, const NxVec3& pos, NxForceMode mode, bool wakeup)
{
    // A force is a direction, so only the rotation applies to it, never the actor's position.
    btVector3 worldForce = livePose().getBasis() * BulletMathUtil::toBt(force);
    applyForce(worldForce, BulletMathUtil::toBt(pos) - worldCentre(), mode, wakeup);
}

void BulletActor::addLocalForceAtLocalPos(const NxVec3& force, const NxVec3& pos, NxForceMode mode, bool wakeup)
{
    btTransform pose = livePose();
    applyForce(pose.getBasis() * BulletMathUtil::toBt(force), pose * BulletMathUtil::toBt(pos) - worldCentre(), mode,
               wakeup);
}

void BulletActor::addForce(const NxVec3& force, NxForceMode mode, bool wakeup)
{
    // A zero offset puts the force through the centre of mass, so it adds no spin.
    applyForce(BulletMathUtil::toBt(force), btVector3(0.0f, 0.0f, 0.0f), mode, wakeup);
}

void BulletActor::addLocalForce(const NxVec3& force, NxForceMode mode, bool wakeup)
{
    applyForce(livePose().getBasis() * BulletMathUtil::toBt(force), btVector3(0.0f, 0.0f, 0.0f), mode, wakeup);
}

void BulletActor::addTorque(const NxVec3& torque, NxForceMode mode, bool wakeup)
{
    applyTorque(BulletMathUtil::toBt(torque), mode, wakeup);
}

void BulletActor::addLocalTorque(const NxVec3& torque, NxForceMode mode, bool wakeup)
{
    applyTorque(livePose().getBasis() * BulletMathUtil::toBt(torque), mode, wakeup);
}

// ---- Sleeping ----

bool BulletActor::isSleeping() const
{
    // Bullet marks static bodies as sleeping when they are added, so they are answered for before
    // the body is asked.
    if (!dynamic_) {
        return false;
    }
    if (scene_.isSimulating()) {
        return !snapshotAwake_;
    }
    return body_->getActivationState() == ISLAND_SLEEPING;
}

void BulletActor::wakeUp(NxReal wakeCounterValue)
{
    (void)wakeCounterValue;
    if (isSimulated() && writable("NxActor::wakeUp")) {
        // The counter is not used: activate sets Bullet's own deactivation timer back to zero, and
        // that timer decides when the body may sleep again.
        body_->activate(true);
    }
}

void BulletActor::putToSleep()
{
    if (isSimulated() && writable("NxActor::putToSleep")) {
        // The velocities are cleared first, or the body would go on with its old motion when
        // something wakes it.
        body_->setLinearVelocity(btVector3(0.0f, 0.0f, 0.0f));
        body_->setAngularVelocity(btVector3(0.0f, 0.0f, 0.0f));
        body_->setActivationState(ISLAND_SLEEPING);
    }
}

void BulletActor::applySleepThresholds()
{
    BulletPhysicsSDK& sdk = scene_.sdk();
    // A negative value stands for the SDK's default, which is kept squared while Bullet wants the
    // plain speed: a parameter of 0.04 gives 0.2. A threshold of 0 is a real value and is used as
    // it is.
    NxReal linear = sleepLinearVelocity_ >= 0.0f ? sleepLinearVelocity_
                                                 : std::sqrt(sdk.getParameter(NX_DEFAULT_SLEEP_LIN_VEL_SQUARED));
    NxReal angular = sleepAngularVelocity_ >= 0.0f ? sleepAngularVelocity_
                                                   : std::sqrt(sdk.getParameter(NX_DEFAULT_SLEEP_ANG_VEL_SQUARED));
    body_->setSleepingThresholds(linear, angular);
}

void BulletActor::setSleepLinearVelocity(NxReal threshold)
{
    if (!usable(threshold, "NxActor::setSleepLinearVelocity")) {
        return;
    }
    if (dynamic_ && writable("NxActor::setSleepLinearVelocity")) {
        // Storing a negative threshold puts the body back on the SDK's default.
        sleepLinearVelocity_ = threshold;
        applySleepThresholds();
    }
}

void BulletActor::setSleepAngularVelocity(NxReal threshold)
{
    if (!usable(threshold, "NxActor::setSleepAngularVelocity")) {
        return;
    }
    if (dynamic_ && writable("NxActor::setSleepAngularVelocity")) {
        sleepAngularVelocity_ = threshold;
        applySleepThresholds();
    }
}

void BulletActor::setSolverIterationCount(NxU32 count)
{
    // A count outside 1 to 255 is ignored and the old one stays.
    if (dynamic_ && count >= 1 && count <= 255 && writable("NxActor::setSolverIterationCount")) {
        solverIterationCount_ = count;
    }
}

void BulletActor::setContactReportFlags(NxU32 flags)
{
    // Comes before the assignment because the scene is given both the old flags and the new ones.
    scene_.contactReportFlagsChanged(contactReportFlags_, flags);
    contactReportFlags_ = flags;
}

void BulletActor::setCCDMotionThreshold(NxReal threshold)
{
    if (!usable(threshold, "NxActor::setCCDMotionThreshold")) {
        return;
    }
    if (!dynamic_ || threshold < 0.0f) {
        return;
    }
    ccdMotionThreshold_ = threshold;
    body_->setCcdMotionThreshold(threshold);
    // The sphere swept for fast motion follows the threshold at half its size: 0.2 gives a radius
    // of 0.1. A threshold of 0 turns the continuous test off for this body.
    body_->setCcdSweptSphereRadius(threshold * 0.5f);
}
