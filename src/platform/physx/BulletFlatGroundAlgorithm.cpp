// Face contacts of a dynamic convex shape on a plane or a static box,
// computed in a frame centred on the shape (a ground can lie kilometres
// out, where world coordinates lose millimetres).
#include "platform/physx/BulletFlatGroundAlgorithm.h"

#include "platform/physx/BulletContactReducer.h"
#include "platform/physx/BulletFaceContactGenerator.h"

#include <BulletCollision/BroadphaseCollision/btBroadphaseProxy.h>
#include <BulletCollision/CollisionDispatch/btCollisionConfiguration.h>
#include <BulletCollision/CollisionDispatch/btCollisionCreateFunc.h>
#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <BulletCollision/CollisionDispatch/btConvexPlaneCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btManifoldResult.h>
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btConvexShape.h>
#include <BulletCollision/CollisionShapes/btStaticPlaneShape.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkEpaPenetrationDepthSolver.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkPairDetector.h>
#include <BulletCollision/NarrowPhaseCollision/btPersistentManifold.h>
#include <BulletCollision/NarrowPhaseCollision/btVoronoiSimplexSolver.h>

#include <algorithm>
#include <new>

// The dispatcher's pool hands out blocks sized for Bullet's own algorithms.
static_assert(sizeof(BulletFlatGroundAlgorithm) <= sizeof(btConvexPlaneCollisionAlgorithm),
              "the flat ground algorithm must fit the dispatcher's algorithm pool");

namespace {

// Hands the closest point found in the centred frame on in world
// coordinates.
class ShiftedResult : public btDiscreteCollisionDetectorInterface::Result {
public:
    ShiftedResult(btManifoldResult& target, const btVector3& shift) : target_(target), shift_(shift) {}
    void setShapeIdentifiersA(int partId, int index) override { target_.setShapeIdentifiersA(partId, index); }
    void setShapeIdentifiersB(int partId, int index) override { target_.setShapeIdentifiersB(partId, index); }
    // Moving the frame's origin is a pure translation, so the normal and depth pass through
    // unchanged and only the point needs the shift. A point at (0, -0.5, 0) with the shape at
    // (3000, 10, 0) arrives as (3000, 9.5, 0).
    void addContactPoint(const btVector3& normalOnBInWorld, const btVector3& pointInWorld, btScalar depth) override
    {
        target_.addContactPoint(normalOnBInWorld, pointInWorld + shift_, depth);
    }

private:
    btManifoldResult& target_;
    btVector3 shift_;
};

// Bullet keeps static and kinematic as separate flags. A kinematic body is moved by the game and
// so is not ground here, even if it also carries the static flag.
bool isStaticGround(const btCollisionObject* object)
{
    return object->isStaticObject() && !object->isKinematicObject();
}

// Chooses between this algorithm and the configuration's for each new
// pair. Holds nothing, so one serves every scene: the configuration's
// algorithm is asked of the dispatcher's own configuration.
class FlatGroundCreateFunc : public btCollisionAlgorithmCreateFunc {
public:
    btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& ci,
                                                   const btCollisionObjectWrapper* body0,
                                                   const btCollisionObjectWrapper* body1) override
    {
        // The choice is made once, when the pair gets its algorithm, and holds for as long as that
        // algorithm lives.
        const int ground = BulletFlatGroundAlgorithm::groundOf(body0, body1);
        if (ground < 0) {
            // Every dispatcher of this layer is a btCollisionDispatcher.
            btCollisionConfiguration* configuration =
                static_cast<btCollisionDispatcher*>(ci.m_dispatcher1)->getCollisionConfiguration();
            // The function is taken from the configuration's table and not the dispatcher's: the
            // dispatcher's entry for these types is this chooser, and asking it again would
            // recurse without end.
            return configuration
                ->getCollisionAlgorithmCreateFunc(body0->getCollisionShape()->getShapeType(),
                                                  body1->getCollisionShape()->getShapeType())
                ->CreateCollisionAlgorithm(ci, body0, body1);
        }
        // The object is built in the dispatcher's memory, so it goes back through the dispatcher
        // and must not be deleted.
        void* memory = ci.m_dispatcher1->allocateCollisionAlgorithm(sizeof(BulletFlatGroundAlgorithm));
        return new (memory) BulletFlatGroundAlgorithm(ci.m_manifold, ci, body0, body1, ground == 1);
    }
};

}

// The manifold passed in may be null; processCollision then gets one on its first run and marks it
// as owned.
BulletFlatGroundAlgorithm::BulletFlatGroundAlgorithm(btPersistentManifold* mf,
                                                     const btCollisionAlgorithmConstructionInfo& ci,
                                                     const btCollisionObjectWrapper* body0,
                                                     const btCollisionObjectWrapper* body1, bool groundIsB)
    : btActivatingCollisionAlgorithm(ci, body0, body1), manifold_(mf), ownManifold_(false), groundIsB_(groundIsB)
{
}

BulletFlatGroundAlgorithm::~BulletFlatGroundAlgorithm()
{
    // A manifold handed in at construction belongs to its giver; only one obtained in
    // processCollision is given back.
    if (ownManifold_ && manifold_ != nullptr) {
        m_dispatcher->releaseManifold(manifold_);
    }
}

// Answers which side is the ground (0 or 1), or -1 when the pair should keep the configuration's
// algorithm. For a moving hull as body0 and a plane as body1, side 0 fails because a plane is not
// a convex type, and side 1 matches, giving 1.
int BulletFlatGroundAlgorithm::groundOf(const btCollisionObjectWrapper* body0, const btCollisionObjectWrapper* body1)
{
    const btCollisionObjectWrapper* wraps[2] = {body0, body1};
    for (int side = 0; side < 2; ++side) {
        const btCollisionObjectWrapper* ground = wraps[side];
        const btCollisionObjectWrapper* other = wraps[1 - side];
        const int groundType = ground->getCollisionShape()->getShapeType();
        const int otherType = other->getCollisionShape()->getShapeType();
        // The resting shape must be convex and not itself static ground; a kinematic one passes.
        if (!btBroadphaseProxy::isConvex(otherType) || isStaticGround(other->getCollisionObject())) {
            continue;
        }
        // A box, sphere or capsule on a plane keeps Bullet's contacts: they
        // hold there, and are cheap (a scene of a thousand crates on a
        // plane).
        if (groundType == STATIC_PLANE_PROXYTYPE && otherType != BOX_SHAPE_PROXYTYPE
            && otherType != SPHERE_SHAPE_PROXYTYPE && otherType != CAPSULE_SHAPE_PROXYTYPE) {
            return side;
        }
        // A box on a static box keeps Bullet's box-box contacts, which
        // clip one box's face against the other's: four points on the
        // box's corners, as here.
        if (groundType == BOX_SHAPE_PROXYTYPE && otherType != BOX_SHAPE_PROXYTYPE
            && isStaticGround(ground->getCollisionObject())) {
            return side;
        }
    }
    return -1;
}

void BulletFlatGroundAlgorithm::processCollision(const btCollisionObjectWrapper* body0,
                                                 const btCollisionObjectWrapper* body1,
                                                 const btDispatcherInfo& dispatchInfo, btManifoldResult* resultOut)
{
    const btCollisionObjectWrapper* groundWrap = groundIsB_ ? body1 : body0;
    const btCollisionObjectWrapper* convexWrap = groundIsB_ ? body0 : body1;
    if (manifold_ == nullptr) {
        manifold_ = m_dispatcher->getNewManifold(convexWrap->getCollisionObject(), groundWrap->getCollisionObject());
        ownManifold_ = true;
    }
    // The manifold holds the shape first, so that its points' normals lie
    // on the ground and point to the shape.
    if (manifold_->getBody0() != convexWrap->getCollisionObject()) {
        // Stored points hold their positions relative to the first and second body, so they would
        // be wrong once the bodies change places; they are cleared before the swap.
        manifold_->clearManifold();
        manifold_->setBodies(convexWrap->getCollisionObject(), groundWrap->getCollisionObject());
    }
    // The result writes into this manifold, so it must be set before any point is added or
    // refreshed. It compares the manifold's first body with its own to see whether the two sides
    // are swapped.
    resultOut->setPersistentManifold(manifold_);
    // As for terrain: points up to the usual breaking threshold touch, but
    // no farther than Bullet's default (a large ground's threshold is
    // large); the threshold held now may be one widened for sliding.
    const btScalar usual = BulletContactReducer::usualBreakingThreshold(*manifold_);
    manifold_->setContactBreakingThreshold(usual);
    // With a usual threshold of 0.5 and a global one of 0.02, points up to 0.02 above the face
    // count as touching.
    const btScalar reach = std::min(usual, btScalar(gContactBreakingThreshold));

    const btConvexShape& convex = *static_cast<const btConvexShape*>(convexWrap->getCollisionShape());
    const btTransform& convexWorld = convexWrap->getWorldTransform();
    const btTransform& groundWorld = groundWrap->getWorldTransform();
    // The frame keeps the world's axes and only moves the origin to the shape, so normals found in
    // it are already world normals.
    btTransform frameToWorld(btMatrix3x3::getIdentity(), convexWorld.getOrigin());
    const btTransform convexInFrame(convexWorld.getBasis(), btVector3(0.0f, 0.0f, 0.0f));
    // The origins are subtracted before anything is rotated or added to them, so the large parts
    // cancel first: a ground at 5000 and a shape at 5000.5 leave -0.5 to work with.
    const btTransform groundInFrame(groundWorld.getBasis(), groundWorld.getOrigin() - convexWorld.getOrigin());
    BulletFaceContactGenerator generator(convex, convexInFrame, reach);
    if (!generator.handles()) {
        addClosestPoint(*convexWrap, *groundWrap, *resultOut);
        resultOut->refreshContactPoints();
        return;
    }
    std::vector<BulletContactCandidate>& candidates = BulletContactReducer::threadList();
    const int groundType = groundWrap->getCollisionShape()->getShapeType();
    if (groundType == STATIC_PLANE_PROXYTYPE) {
        const btStaticPlaneShape& plane = *static_cast<const btStaticPlaneShape*>(groundWrap->getCollisionShape());
        const btVector3 normal = groundInFrame.getBasis() * plane.getPlaneNormal();
        // The plane's normal times its constant is a point on it: normal (0, 1, 0) and constant 2
        // give (0, 2, 0), which is then placed in the frame.
        const btVector3 onPlane = groundInFrame * (plane.getPlaneNormal() * plane.getPlaneConstant());
        // No corners and a count of 0 mean a face without a rim, so nothing is clipped.
        generator.addFace(normal, onPlane, nullptr, 0, 0, candidates);
    } else {
        // The box's face the shape lies least deep under (its separating
        // face, or the way out of it).
        const btBoxShape& box = *static_cast<const btBoxShape*>(groundWrap->getCollisionShape());
        const btVector3 half = box.getHalfExtentsWithMargin();
        const btMatrix3x3& basis = groundInFrame.getBasis();
        // For a ball of radius 0.5 centred 1.3 above the middle of a box with half extents of 1,
        // the top gives a depth of 1 - 1.3 + 0.5 = 0.2, the sides 1.5 and the bottom 2.8, so the
        // top is taken.
        int bestAxis = 0;
        btScalar bestSign = 1.0f, bestDepth = BT_LARGE_FLOAT;
        for (int axis = 0; axis < 3; ++axis) {
            for (const btScalar sign : {btScalar(-1.0f), btScalar(1.0f)}) {
                const btVector3 normal = basis.getColumn(axis) * sign;
                const btVector3 onFace = groundInFrame.getOrigin() + normal * half[axis];
                const btScalar depth = generator.deepest(normal, onFace);
                // The strict comparison keeps the first face on a tie, so equal depths resolve to
                // the lower axis, and to its negative side first.
                if (depth < bestDepth) {
                    bestDepth = depth;
                    bestAxis = axis;
                    bestSign = sign;
                }
            }
        }
        // Even the best face is farther off than reach, so the pair is apart, and points left from
        // earlier steps must go. At a reach of 0.02, a shape 0.05 above the face has depth -0.05
        // and ends here.
        if (!(bestDepth > -reach)) {
            manifold_->clearManifold();
            return;
        }
        // The other two axes span the face; for bestAxis 1 they are u = 2 and v = 0.
        const int u = (bestAxis + 1) % 3, v = (bestAxis + 2) % 3;
        btVector3 corners[4];
        // The signs walk round the face, so that neighbouring corners share an edge, as addFace
        // needs. The direction of the walk may differ from face to face, since addFace turns its
        // inward normals towards the middle itself.
        const btScalar su[4] = {1.0f, -1.0f, -1.0f, 1.0f}, sv[4] = {1.0f, 1.0f, -1.0f, -1.0f};
        for (int k = 0; k < 4; ++k) {
            btVector3 local(0.0f, 0.0f, 0.0f);
            local[bestAxis] = bestSign * half[bestAxis];
            local[u] = su[k] * half[u];
            local[v] = sv[k] * half[v];
            corners[k] = groundInFrame * local;
        }
        generator.addFace(basis.getColumn(bestAxis) * bestSign, corners[0], corners, 4, 0, candidates);
        // The shape can be near the face's plane and still have nothing over the face, such as a
        // ball whose centre lies just past the box's edge. The closest point then covers the
        // contact with the edge or corner.
        if (candidates.empty()) {
            addClosestPoint(*convexWrap, *groundWrap, *resultOut);
            resultOut->refreshContactPoints();
            return;
        }
    }
    BulletContactReducer reducer(*manifold_, frameToWorld, reach);
    reducer.choose(candidates);
    reducer.dropUnkept(*manifold_);
    for (int k = 0; k < reducer.chosenCount(); ++k) {
        // The chosen values are indices into candidates, so the list must not change until this
        // loop is done.
        const BulletContactCandidate& c = candidates[size_t(reducer.chosen(k))];
        // The candidate's point lies on the shape, while Bullet wants the one on the ground and a
        // distance that is negative when overlapping. A point 0.01 under the face has depth 0.01:
        // it is raised by 0.01 along the normal and passed with -0.01.
        resultOut->addContactPoint(c.normal, frameToWorld * (c.point + c.normal * c.depth), -c.depth);
    }
    BulletContactReducer::keepSlidingPoints(*manifold_, *convexWrap, dispatchInfo.m_timeStep,
                                            reducer.chosenSpacing());
    // The refresh comes last because it drops points by the manifold's breaking threshold, which
    // has to be settled by then.
    resultOut->refreshContactPoints();
}

void BulletFlatGroundAlgorithm::addClosestPoint(const btCollisionObjectWrapper& convexWrap,
                                                const btCollisionObjectWrapper& groundWrap, btManifoldResult& result)
{
    const btConvexShape* convex = static_cast<const btConvexShape*>(convexWrap.getCollisionShape());
    const btCollisionShape* groundShape = groundWrap.getCollisionShape();
    if (!groundShape->isConvex()) {
        return;
    }
    const btConvexShape* ground = static_cast<const btConvexShape*>(groundShape);
    const btVector3 shift = convexWrap.getWorldTransform().getOrigin();
    btGjkPairDetector::ClosestPointInput input;
    input.m_transformA = convexWrap.getWorldTransform();
    input.m_transformA.setOrigin(btVector3(0.0f, 0.0f, 0.0f));
    input.m_transformB = groundWrap.getWorldTransform();
    input.m_transformB.setOrigin(input.m_transformB.getOrigin() - shift);
    // The detector measures between the shapes without their margins, so both are added to the
    // threshold. Margins of 0.04 each and a threshold of 0.02 give 0.1, passed squared as 0.01.
    const btScalar reach = convex->getMargin() + ground->getMargin() + manifold_->getContactBreakingThreshold();
    input.m_maximumDistanceSquared = reach * reach;
    btVoronoiSimplexSolver simplex;
    btGjkEpaPenetrationDepthSolver penetration;
    // The ground is the detector's second shape, so the normal it reports lies on the ground and
    // points to the convex shape, matching the manifold's order.
    btGjkPairDetector detector(convex, ground, &simplex, &penetration);
    ShiftedResult shifted(result, shift);
    detector.getClosestPoints(input, shifted, nullptr);
}

// A fraction of 1 means the whole step is free: this algorithm never shortens a body's motion.
btScalar BulletFlatGroundAlgorithm::calculateTimeOfImpact(btCollisionObject*, btCollisionObject*,
                                                          const btDispatcherInfo&, btManifoldResult*)
{
    return btScalar(1.0f);
}

void BulletFlatGroundAlgorithm::getAllContactManifolds(btManifoldArray& manifoldArray)
{
    // A manifold that was passed in is left out, as it is not this algorithm's to report.
    if (manifold_ != nullptr && ownManifold_) {
        manifoldArray.push_back(manifold_);
    }
}

void BulletFlatGroundAlgorithm::registerWith(btCollisionDispatcher& dispatcher)
{
    // The dispatcher stores only the pointer, so the chooser has to outlive it; being static, it
    // is also shared by each dispatcher registered here.
    static FlatGroundCreateFunc chooser;
    for (int type = 0; type < CONCAVE_SHAPES_START_HERE; ++type) {
        if (!btBroadphaseProxy::isConvex(type)) {
            continue;
        }
        for (const int ground : {int(STATIC_PLANE_PROXYTYPE), int(BOX_SHAPE_PROXYTYPE)}) {
            // The table is looked up by the types in the pair's order, and the ground can come
            // first or second, so both orders are registered. Box against box lands here too, and
            // groundOf sends it back to the configuration's algorithm.
            dispatcher.registerCollisionCreateFunc(type, ground, &chooser);
            dispatcher.registerCollisionCreateFunc(ground, type, &chooser);
        }
    }
}
