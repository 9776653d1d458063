// Scene queries: ray casts, overlaps and convex sweeps, each gathered from
// the broadphase and then tested shape by shape, so that every hit names
// its own shape and the shape filters apply.
#include "platform/physx/BulletScene.h"

#include "platform/physx/BulletActor.h"
#include "platform/physx/BulletMathUtil.h"
#include "platform/physx/BulletPlaneShape.h"
#include "platform/physx/BulletShape.h"

#include <BulletCollision/BroadphaseCollision/btBroadphaseInterface.h>
#include <BulletCollision/BroadphaseCollision/btCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>
#include <BulletCollision/CollisionDispatch/btManifoldResult.h>
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btScaledBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <algorithm>
#include <cmath>

namespace {

// Rays are searched in the broadphase up to this length (world units).
const btScalar kMaxBroadphaseRay = 1.0e7f;
// The broadphase's bounds are widened this much for rays: a ray along a
// bound's face (straight down on a terrain's last sample column) meets it
// only at a single point and the slab test lets it pass.
const btVector3 kRayBoundsPad(1.0e-3f, 1.0e-3f, 1.0e-3f);

// Turns the broadphase's proxies into actors for collectActors. It appends to the caller's vector
// without clearing it, and drops proxies that have no actor or whose actor has been released.
struct ActorCollector : public btBroadphaseAabbCallback {
    explicit ActorCollector(std::vector<BulletActor*>& out) : out_(out) {}
    bool process(const btBroadphaseProxy* proxy) override
    {
        BulletActor* actor = BulletActor::fromBody(proxy->m_clientObject);
        if (actor != nullptr && !actor->released_) {
            out_.push_back(actor);
        }
        // True asks the broadphase to go on, so one skipped proxy does not end the gathering.
        return true;
    }
    std::vector<BulletActor*>& out_;
};

// The ray counterpart of ActorCollector. The constructor must fill the base's inverse direction,
// signs and length, because the broadphase reads them while it walks its bounds. The two end
// points must differ, or the direction cannot be normalized.
struct RayActorCollector : public btBroadphaseRayCallback {
    RayActorCollector(const btVector3& from, const btVector3& to, std::vector<BulletActor*>& out) : out_(out)
    {
        btVector3 direction = (to - from).normalized();
        for (int i = 0; i < 3; ++i) {
            // A zero component gets a huge inverse in place of a division by zero. A ray straight
            // down, (0, -1, 0), gives inverses (large, -1, large) and signs 0, 1, 0.
            m_rayDirectionInverse[i] = direction[i] == 0.0f ? btScalar(BT_LARGE_FLOAT) : 1.0f / direction[i];
            m_signs[i] = m_rayDirectionInverse[i] < 0.0f;
        }
        // The unit direction dotted with the whole span is the ray's length: from (0, 10, 0) to
        // (0, 4, 0) it is 6.
        m_lambda_max = direction.dot(to - from);
    }
    bool process(const btBroadphaseProxy* proxy) override
    {
        BulletActor* actor = BulletActor::fromBody(proxy->m_clientObject);
        if (actor != nullptr && !actor->released_) {
            out_.push_back(actor);
        }
        return true;
    }
    std::vector<BulletActor*>& out_;
};

// The nearest hit of a ray on one shape, with the triangle it hit.
struct ShapeRayResult : public btCollisionWorld::RayResultCallback {
    // The basis is the tested shape's world rotation, needed to turn normals that Bullet reports
    // in the shape's own frame.
    explicit ShapeRayResult(const btMatrix3x3& shapeBasis) : basis_(shapeBasis) {}
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& result, bool normalInWorldSpace) override
    {
        m_closestHitFraction = result.m_hitFraction;
        // hasHit() looks at this pointer, so rayShape would take every ray for a miss if it were
        // not stored.
        m_collisionObject = result.m_collisionObject;
        normal_ = normalInWorldSpace ? result.m_hitNormalLocal : basis_ * result.m_hitNormalLocal;
        // Bullet passes no shape info for convex shapes, and -1 then stands for "no triangle" all
        // the way to fillRaycastHit.
        triangle_ = result.m_localShapeInfo != nullptr ? result.m_localShapeInfo->m_triangleIndex : -1;
        // The returned fraction becomes the limit for the rest of the cast, so later triangles
        // have to be nearer to be reported.
        return result.m_hitFraction;
    }
    btMatrix3x3 basis_;
    btVector3 normal_{0.0f, 1.0f, 0.0f};
    int triangle_ = -1;
};

// Touching or penetrating points of a closest-points query.
struct OverlapResult : public btManifoldResult {
    OverlapResult(const btCollisionObjectWrapper* a, const btCollisionObjectWrapper* b) : btManifoldResult(a, b) {}
    // Replaces the base's contact storage, which is why the query can run without a persistent
    // manifold.
    void addContactPoint(const btVector3& normalOnBInWorld, const btVector3& pointInWorld, btScalar depth) override
    {
        (void)normalOnBInWorld;
        (void)pointInWorld;
        // The depth is a signed distance, negative when the volumes overlap. A gap of 0.00005
        // still counts as touching, one of 0.001 does not.
        if (depth <= 1.0e-4f) {
            touching_ = true;
        }
    }
    bool touching_ = false;
};

// The deepest point of a closest-points query that overlaps.
struct PenetrationResult : public btManifoldResult {
    PenetrationResult(const btCollisionObjectWrapper* a, const btCollisionObjectWrapper* b) : btManifoldResult(a, b) {}
    void addContactPoint(const btVector3& normalOnBInWorld, const btVector3& pointInWorld, btScalar depth) override
    {
        (void)pointInWorld;
        // deepest_ starts at zero, so points that are apart or just touch leave the result alone.
        // Depths of -0.02, -0.05 and -0.01 in turn leave -0.05 with its own normal.
        if (depth < deepest_) {
            deepest_ = depth;
            normal_ = normalOnBInWorld;
        }
    }
    // Zero or negative; zero means that no overlap was found, and normal_ is then the zero vector.
    btScalar deepest_ = 0.0f;
    btVector3 normal_{0.0f, 0.0f, 0.0f};
};

// The nearest approaching hit of a convex sweep on one shape.
struct SweepResult : public btCollisionWorld::ConvexResultCallback {
    // The motion serves just for the sign of its dot product with a normal, so its length does not
    // matter unless it is zero: then no contact counts as a hit.
    SweepResult(const btVector3& motion, const btMatrix3x3& shapeBasis) : motion_(motion), basis_(shapeBasis) {}
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& result, bool normalInWorldSpace) override
    {
        btVector3 normal = normalInWorldSpace ? result.m_hitNormalLocal : basis_ * result.m_hitNormalLocal;
        // Moving by (0, -1, 0), a floor normal (0, 1, 0) gives -1 and counts, while a wall normal
        // (1, 0, 0) gives 0 and is passed over. Returning the unchanged fraction keeps the search
        // open for a farther surface that does block.
        if (normal.dot(motion_) >= 0.0f) {
            // Moving away from (or along) what it touches: not a hit.
            return m_closestHitFraction;
        }
        m_closestHitFraction = result.m_hitFraction;
        normal_ = normal;
        point_ = result.m_hitPointLocal;
        // Set for accepted hits alone; sweep() reads this flag before it trusts the fraction,
        // point and normal.
        hit_ = true;
        return result.m_hitFraction;
    }
    btVector3 motion_;
    btMatrix3x3 basis_;
    btVector3 normal_{0.0f, 1.0f, 0.0f};
    btVector3 point_{0.0f, 0.0f, 0.0f};
    bool hit_ = false;
};

// Entry and exit distances of a ray through a box; false when it misses.
bool clipToBox(const btVector3& origin, const btVector3& direction, const btVector3& lo, const btVector3& hi,
               btScalar& enter, btScalar& leave)
{
    // Each axis narrows the interval [enter, leave]. Starting enter at zero means that an origin
    // inside the box yields enter = 0, and that a box wholly behind the origin fails because leave
    // ends up negative.
    enter = 0.0f;
    leave = BT_LARGE_FLOAT;
    for (int i = 0; i < 3; ++i) {
        // A ray parallel to this pair of faces cannot be divided by its direction; it lies between
        // them for its whole length or not at all, so the origin decides.
        if (std::fabs(direction[i]) < 1.0e-12f) {
            if (origin[i] < lo[i] || origin[i] > hi[i]) {
                return false;
            }
            continue;
        }
        btScalar t0 = (lo[i] - origin[i]) / direction[i];
        btScalar t1 = (hi[i] - origin[i]) / direction[i];
        // A negative direction meets the high face first. From 5 along -1 through -1..1, t0 is 6
        // and t1 is 4, and the swap restores entry 4 and exit 6.
        if (t0 > t1) {
            std::swap(t0, t1);
        }
        enter = std::max(enter, t0);
        leave = std::min(leave, t1);
        if (enter > leave) {
            return false;
        }
    }
    return true;
}

// Bullet's height-field ray walks the grid's cells, and a ray exactly on the
// grid's last row or column lies in no cell: such an end point (within a
// ten-thousandth of a cell of a border) is moved that far inside.
void keepInsideGrid(const btCollisionShape& terrain, const btTransform& world, btTransform& point)
{
    btVector3 lo, hi;
    // The identity transform gives the bounds in the terrain's own frame, the frame in which the
    // point is compared below.
    terrain.getAabb(btTransform::getIdentity(), lo, hi);
    const btVector3 cell = terrain.getLocalScaling();
    btVector3 local = world.invXform(point.getOrigin());
    // The grid spans the local x and z axes; y is the height and stays as it is.
    for (int axis : {0, 2}) {
        // The scaling serves as the cell size. With a cell of 2 the inset is 0.0002, so a local x
        // of 100 on a border at 100 becomes 99.9998.
        const btScalar inset = 1.0e-4f * btFabs(cell[axis]);
        if (btFabs(local[axis] - hi[axis]) <= inset) {
            local[axis] = hi[axis] - inset;
        } else if (btFabs(local[axis] - lo[axis]) <= inset) {
            local[axis] = lo[axis] + inset;
        }
    }
    point.setOrigin(world * local);
}

}

// A coarse gathering by the broadphase's bounds: an actor in the list need not touch the box, so
// callers still test each shape. It takes no lock itself; its callers here hold stepMutex_ around
// it.
void BulletScene::collectActors(const btVector3& aabbMin, const btVector3& aabbMax, std::vector<BulletActor*>& out)
{
    ActorCollector collector(out);
    broadphase_->aabbTest(aabbMin, aabbMax, collector);
}

// The common filter of the public ray and overlap queries. The null check comes first, so a shape
// that passes has a collision shape its caller can use without another check.
bool BulletScene::shapeSeenByQuery(const BulletShape& shape, NxShapesType type, NxU32 groups, const NxGroupsMask* mask,
                                   bool ray) const
{
    if (shape.collisionShape() == nullptr || shape.actor().released_) {
        return false;
    }
    // NX_SF_DISABLE_SCENE_QUERIES hides a shape from rays and overlaps alike;
    // NX_SF_DISABLE_RAYCASTING counts for rays alone.
    if ((shape.flags_ & NX_SF_DISABLE_SCENE_QUERIES) != 0 || (ray && (shape.flags_ & NX_SF_DISABLE_RAYCASTING) != 0)) {
        return false;
    }
    NxU32 kind = shape.actor().isDynamic() ? NX_DYNAMIC_SHAPES : NX_STATIC_SHAPES;
    // The shape's group picks one bit of the groups word: group 3 passes with groups 0x8 and is
    // hidden with 0x4. Masking with 31 keeps the shift within the word's 32 bits.
    if ((NxU32(type) & kind) == 0 || ((groups >> (shape.group_ & 31)) & 1u) == 0) {
        return false;
    }
    return mask == nullptr || groupsMaskPasses(*mask, shape.groupsMask_);
}

// Tests one shape by one of three routes: planes and boxes are solved directly, the rest go
// through Bullet's ray test. The direction must have unit length, since ray parameters are used as
// distances. Read the hit only when the result is true: the last route can fill part of it and
// still return false.
bool BulletScene::rayShape(BulletShape& shape, const btVector3& origin, const btVector3& direction, btScalar maxDistance,
                           RayHit& hit)
{
    btTransform world = shape.geometryWorldTransform();
    if (BulletPlaneShape* plane = dynamic_cast<BulletPlaneShape*>(&shape)) {
        // Planes are infinite: solved directly, hit from their front only.
        NxPlane local = plane->getPlane();
        btVector3 normal = world.getBasis() * BulletMathUtil::toBt(local.normal);
        // The plane is normal.dot(x) = d, so moving it adds the offset along its normal. A local d
        // of 0 with normal (0, 1, 0) and the shape at height 2 gives d = 2.
        btScalar d = local.d + normal.dot(world.getOrigin());
        btScalar height = normal.dot(origin) - d;
        btScalar approach = normal.dot(direction);
        // The origin must be on or in front of the plane and the ray must head towards it. That
        // also keeps approach below zero for the division: height 3 and approach -1 give distance
        // 3.
        if (height < 0.0f || approach >= 0.0f) {
            return false;
        }
        btScalar distance = -height / approach;
        if (distance > maxDistance) {
            return false;
        }
        hit.shape = &shape;
        hit.distance = distance;
        hit.point = origin + direction * distance;
        hit.normal = normal;
        hit.triangle = -1;
        return true;
    }
    if (shape.collisionShape()->getShapeType() == BOX_SHAPE_PROXYTYPE) {
        // Boxes are solved exactly in their own frame: the convex cast loses
        // the hit on boxes thousands of times larger than the ray's length
        // (a wheel over a big ground box dropped through it).
        const btBoxShape* box = static_cast<const btBoxShape*>(shape.collisionShape());
        btVector3 half = box->getHalfExtentsWithMargin();
        // The transform is rigid, so lengths survive it and enter can be used as a world distance.
        // The origin takes the full transform, the direction just the rotation.
        btTransform toLocal = world.inverse();
        btVector3 localOrigin = toLocal * origin;
        btVector3 localDirection = toLocal.getBasis() * direction;
        btScalar enter, leave;
        if (!clipToBox(localOrigin, localDirection, -half, half, enter, leave) || enter > maxDistance
            || enter <= 0.0f) {
            return false;  // missed, too far, or starting inside
        }
        // The face that was hit is the one whose axis brings the entry point closest to its half
        // extent. With half extents (1, 2, 4) and entry (0.5, 2, 1) the ratios are 0.5, 1 and
        // 0.25, so the normal lies along y. On an edge, equal ratios keep the lower axis.
        btVector3 entry = localOrigin + localDirection * enter;
        int axis = 0;
        btScalar best = -1.0f;
        for (int i = 0; i < 3; ++i) {
            btScalar closeness = std::fabs(entry[i]) / half[i];
            if (closeness > best) {
                best = closeness;
                axis = i;
            }
        }
        btVector3 localNormal(0.0f, 0.0f, 0.0f);
        localNormal[axis] = entry[axis] > 0.0f ? 1.0f : -1.0f;
        hit.shape = &shape;
        hit.distance = enter;
        hit.point = origin + direction * enter;
        hit.normal = world.getBasis() * localNormal;
        hit.triangle = -1;
        return true;
    }
    btVector3 lo, hi;
    shape.collisionShape()->getAabb(world, lo, hi);
    // The padding gives flat shapes some thickness and lets rays that run along a face of the
    // bounds through to the exact test.
    btVector3 pad(1.0e-3f, 1.0e-3f, 1.0e-3f);
    btScalar enter, leave;
    if (!clipToBox(origin, direction, lo - pad, hi + pad, enter, leave) || enter > maxDistance) {
        return false;
    }
    // Only the stretch near the bounds is cast, with 0.01 to spare at both ends, so that a long
    // ray does not spend the hit fraction's precision on empty space. Entering at 100 and leaving
    // at 102 casts from 99.99 to 102.01.
    btScalar start = std::max(btScalar(0.0f), enter - 0.01f);
    btScalar end = std::min(maxDistance, leave + 0.01f);
    // An empty stretch has nothing to cast. This happens when raycastClosest already holds a hit
    // at distance zero and passes that as the limit.
    if (end <= start) {
        return false;
    }
    btTransform from(btMatrix3x3::getIdentity(), origin + direction * start);
    btTransform to(btMatrix3x3::getIdentity(), origin + direction * end);
    if (shape.collisionShape()->getShapeType() == TERRAIN_SHAPE_PROXYTYPE) {
        keepInsideGrid(*shape.collisionShape(), world, from);
        keepInsideGrid(*shape.collisionShape(), world, to);
    }
    ShapeRayResult result(world.getBasis());
    // The shape is tested alone and at its own world transform, so the hit belongs to it and not
    // just to its body.
    btCollisionWorld::rayTestSingle(from, to, shape.actor().body(), shape.collisionShape(), world, result);
    if (!result.hasHit()) {
        return false;
    }
    hit.shape = &shape;
    // The fraction refers to the shortened stretch and has to be mapped back: 0.5 between 99.99
    // and 102.01 is a distance of 101.
    hit.distance = start + (end - start) * result.m_closestHitFraction;
    if (hit.distance > maxDistance) {
        return false;
    }
    hit.point = origin + direction * hit.distance;
    hit.normal = result.normal_.normalized();
    hit.triangle = result.triangle_;
    return true;
}

// Does not lock stepMutex_; raycastClosestShape holds it around this call. The filter sees only
// shapes that have a collision shape, and hit is left untouched when nothing is found.
bool BulletScene::raycastClosest(const btVector3& origin, const btVector3& unitDirection, btScalar maxDistance,
                                 const std::function<bool(const BulletShape&)>& filter, RayHit& hit)
{
    // The cap applies to the broadphase search alone; the shape tests below still get the caller's
    // maxDistance.
    btScalar reach = std::min(maxDistance, kMaxBroadphaseRay);
    std::vector<BulletActor*> actors;
    RayActorCollector collector(origin, origin + unitDirection * reach, actors);
    broadphase_->rayTest(origin, origin + unitDirection * reach, collector, -kRayBoundsPad, kRayBoundsPad);
    bool found = false;
    for (BulletActor* actor : actors) {
        for (BulletShape* shape : actor->shapes()) {
            if (shape->collisionShape() == nullptr || !filter(*shape)) {
                continue;
            }
            RayHit candidate;
            // The nearest distance so far becomes the limit for the next shape, which lets
            // rayShape reject farther ones early. An equal distance passes that limit but fails
            // the strict comparison, so the first shape found keeps the hit.
            if (rayShape(*shape, origin, unitDirection, found ? hit.distance : maxDistance, candidate)
                && (!found || candidate.distance < hit.distance)) {
                hit = candidate;
                found = true;
            }
        }
    }
    return found;
}

void BulletScene::fillRaycastHit(const RayHit& in, NxRaycastHit& out) const
{
    out = NxRaycastHit();
    out.shape = &in.shape->nx();
    out.worldImpact = BulletMathUtil::toNx(in.point);
    out.worldNormal = BulletMathUtil::toNx(in.normal);
    out.distance = in.distance;
    // The unsigned field cannot hold -1, so hits without a triangle report face 0, the same as a
    // mesh's first triangle. materialAt below gets the signed index and can still tell them apart.
    out.faceID = in.triangle >= 0 ? NxU32(in.triangle) : 0;
    out.internalFaceID = out.faceID;
    out.materialIndex = in.shape->materialAt(in.triangle);
    out.flags = NX_RAYCAST_SHAPE | NX_RAYCAST_IMPACT | NX_RAYCAST_NORMAL | NX_RAYCAST_FACE_INDEX | NX_RAYCAST_DISTANCE
              | NX_RAYCAST_MATERIAL;
}

// Reports the hits from near to far. Each shape adds at most one hit, its nearest, even where the
// ray crosses a mesh several times.
NxU32 BulletScene::raycastAllShapes(const NxRay& worldRay, NxUserRaycastReport& report, NxShapesType shapeType,
                                    NxU32 groups, NxReal maxDist, NxU32 hintFlags, const NxGroupsMask* groupsMask)
{
    (void)hintFlags;
    btVector3 origin = BulletMathUtil::toBt(worldRay.orig);
    btVector3 direction = BulletMathUtil::toBt(worldRay.dir);
    // Written as a negation so that a NaN distance is turned away too. A zero direction has to
    // stop here because it cannot be normalized.
    if (direction.length2() <= 0.0f || !(maxDist > 0.0f) || !BulletMathUtil::isFinite(origin)) {
        return 0;
    }
    direction.normalize();
    std::vector<RayHit> hits;
    {
        // The lock covers the gathering alone. The user's onHit runs after it is released, so a
        // report may start another query without blocking on the same mutex.
        std::lock_guard<std::mutex> lock(stepMutex_);
        btScalar reach = std::min(btScalar(maxDist), kMaxBroadphaseRay);
        std::vector<BulletActor*> actors;
        RayActorCollector collector(origin, origin + direction * reach, actors);
        broadphase_->rayTest(origin, origin + direction * reach, collector, -kRayBoundsPad, kRayBoundsPad);
        for (BulletActor* actor : actors) {
            for (BulletShape* shape : actor->shapes()) {
                RayHit hit;
                if (shapeSeenByQuery(*shape, shapeType, groups, groupsMask, true)
                    && rayShape(*shape, origin, direction, maxDist, hit)) {
                    hits.push_back(hit);
                }
            }
        }
    }
    // The broadphase gives no order by distance. Hits at equal distances come out in no particular
    // order, as std::sort is not stable.
    std::sort(hits.begin(), hits.end(), [](const RayHit& a, const RayHit& b) { return a.distance < b.distance; });
    NxU32 reported = 0;
    for (const RayHit& hit : hits) {
        NxRaycastHit out;
        fillRaycastHit(hit, out);
        // Counted before the report answers, so the hit that stops the reporting is included:
        // stopping at the second of five returns 2.
        ++reported;
        if (!report.onHit(out)) {
            break;
        }
    }
    return reported;
}

// Returns null and leaves hit unwritten when the ray is unusable or meets nothing. Otherwise the
// returned shape is the one stored in hit.
NxShape* BulletScene::raycastClosestShape(const NxRay& worldRay, NxShapesType shapeType, NxRaycastHit& hit,
                                          NxU32 groups, NxReal maxDist, NxU32 hintFlags,
                                          const NxGroupsMask* groupsMask, NxShape** cache)
{
    (void)hintFlags;
    (void)cache;
    btVector3 origin = BulletMathUtil::toBt(worldRay.orig);
    btVector3 direction = BulletMathUtil::toBt(worldRay.dir);
    if (direction.length2() <= 0.0f || !(maxDist > 0.0f) || !BulletMathUtil::isFinite(origin)) {
        return nullptr;
    }
    direction.normalize();
    RayHit nearest;
    bool found;
    {
        std::lock_guard<std::mutex> lock(stepMutex_);
        found = raycastClosest(origin, direction, maxDist, [&](const BulletShape& shape) {
            return shapeSeenByQuery(shape, shapeType, groups, groupsMask, true);
        }, nearest);
    }
    if (!found) {
        return nullptr;
    }
    fillRaycastHit(nearest, hit);
    return hit.shape;
}

// Runs Bullet's closest-points algorithm between the volume and one shape. The probe is a
// temporary object that is not added to the world; it exists because the wrappers need a collision
// object. Callers must hold stepMutex_, as the dispatcher is shared.
bool BulletScene::volumeOverlaps(const btCollisionShape& volume, const btTransform& transform, BulletShape& shape)
{
    btCollisionObject probe;
    probe.setCollisionShape(const_cast<btCollisionShape*>(&volume));
    probe.setWorldTransform(transform);
    btTransform shapeWorld = shape.geometryWorldTransform();
    btCollisionObjectWrapper probeWrap(nullptr, &volume, &probe, transform, -1, -1);
    // The wrapper pairs the shape with its own world transform, so one shape of an actor is tested
    // apart from its siblings.
    btCollisionObjectWrapper shapeWrap(nullptr, shape.collisionShape(), shape.actor().body(), shapeWorld, -1, -1);
    btCollisionAlgorithm* algorithm = dispatcher_->findAlgorithm(&probeWrap, &shapeWrap, nullptr, BT_CLOSEST_POINT_ALGORITHMS);
    if (algorithm == nullptr) {
        return false;
    }
    OverlapResult result(&probeWrap, &shapeWrap);
    algorithm->processCollision(&probeWrap, &shapeWrap, world_->getDispatchInfo(), &result);
    // The algorithm sits in memory owned by the dispatcher, so it is destroyed by hand and its
    // block then given back; a plain delete would be wrong here.
    algorithm->~btCollisionAlgorithm();
    dispatcher_->freeCollisionAlgorithm(algorithm);
    return result.touching_;
}

namespace {

// Counts every triangle a ray crosses, front or back.
struct CrossingCounter : btTriangleRaycastCallback {
    CrossingCounter(const btVector3& from, const btVector3& to) : btTriangleRaycastCallback(from, to) {}
    btScalar reportHit(const btVector3&, btScalar, int, int) override
    {
        ++crossings;
        return m_hitFraction; // keep going to the ray's end
    }
    int crossings = 0;
};

// Whether a world point lies inside a triangle mesh shape's volume: rays
// from it cross a closed surface an odd number of times. Three skew rays
// vote, so one that grazes an edge or a vertex (counted twice or not at
// all) does not decide alone. Any other shape answers false.
bool insideMesh(const btCollisionShape& shape, const btTransform& shapeWorld, const btVector3& point)
{
    const btBvhTriangleMeshShape* mesh = nullptr;
    btVector3 scale(1.0f, 1.0f, 1.0f);
    // A scaled mesh is a wrapper around an unscaled child. The rays run on the child, so the scale
    // has to be taken out of the point first.
    if (shape.getShapeType() == SCALED_TRIANGLE_MESH_SHAPE_PROXYTYPE) {
        const btScaledBvhTriangleMeshShape& scaled = static_cast<const btScaledBvhTriangleMeshShape&>(shape);
        mesh = scaled.getChildShape();
        scale = scaled.getLocalScaling();
    } else if (shape.getShapeType() == TRIANGLE_MESH_SHAPE_PROXYTYPE) {
        mesh = static_cast<const btBvhTriangleMeshShape*>(&shape);
    }
    if (mesh == nullptr || scale.x() == 0.0f || scale.y() == 0.0f || scale.z() == 0.0f) {
        return false;
    }
    // Undoes the shape's pose, then its scale: at scale 2, a point at x = 4 in the shape's frame
    // is x = 2 in the child's. The zero check above protects this division.
    const btVector3 local = (shapeWorld.inverse() * point) / scale;
    const btVector3 lo = mesh->getLocalAabbMin();
    const btVector3 hi = mesh->getLocalAabbMax();
    for (int axis = 0; axis < 3; ++axis) {
        // A point outside the bounds cannot be inside the mesh, which saves the three casts. The
        // negated form also rejects NaN coordinates.
        if (!(local[axis] >= lo[axis] && local[axis] <= hi[axis])) {
            return false;
        }
    }
    // The point is within the bounds here, so twice their diagonal surely ends outside. Bounds of
    // 2 by 2 by 1 have a diagonal of 3 and give a reach of 7.
    const btScalar reach = (hi - lo).length() * 2.0f + 1.0f;
    const btVector3 directions[3] = {btVector3(0.2718f, 0.9137f, 0.3022f), btVector3(-0.8021f, 0.1513f, 0.5777f),
                                     btVector3(0.3301f, -0.4429f, -0.8334f)};
    int insideVotes = 0;
    for (const btVector3& direction : directions) {
        const btVector3 to = local + direction.normalized() * reach;
        CrossingCounter counter(local, to);
        // A ray cast only reads the tree; Bullet's call is just not const.
        const_cast<btBvhTriangleMeshShape*>(mesh)->performRaycast(&counter, local, to);
        // Crossings of 1, 3 and 2 cast votes 1, 1 and 0, and two votes are enough for inside.
        insideVotes += (counter.crossings % 2) == 1 ? 1 : 0;
    }
    return insideVotes >= 2;
}

}

// Shared by the sphere and box overlaps. The result is the number of shapes found, which can
// exceed what was copied to the array: ten found with nbShapes at 4 writes four and returns 10.
NxU32 BulletScene::overlapVolume(const btCollisionShape& volume, const btTransform& transform, NxShapesType shapeType,
                                 NxU32 nbShapes, NxShape** shapes, NxUserEntityReport<NxShape*>* callback,
                                 NxU32 activeGroups, const NxGroupsMask* groupsMask, bool accurate)
{
    std::vector<NxShape*> found;
    {
        std::lock_guard<std::mutex> lock(stepMutex_);
        btVector3 lo, hi;
        volume.getAabb(transform, lo, hi);
        std::vector<BulletActor*> actors;
        collectActors(lo, hi, actors);
        for (BulletActor* actor : actors) {
            for (BulletShape* shape : actor->shapes()) {
                if (!shapeSeenByQuery(*shape, shapeType, activeGroups, groupsMask, false)) {
                    continue;
                }
                btVector3 shapeLo, shapeHi;
                shape->collisionShape()->getAabb(shape->geometryWorldTransform(), shapeLo, shapeHi);
                // An actor's bounds can meet the volume while one of its shapes is far off, so
                // each shape's own bounds are checked before the costly closest-points test.
                if (!TestAabbAgainstAabb2(lo, hi, shapeLo, shapeHi)) {
                    continue;
                }
                // A mesh is tested by its surface, so a volume wholly inside it touches no
                // triangle. When accurate is false, the volume's center is also checked against
                // the mesh's interior.
                if (volumeOverlaps(volume, transform, *shape)
                    || (!accurate
                        && insideMesh(*shape->collisionShape(), shape->geometryWorldTransform(), transform.getOrigin()))) {
                    found.push_back(&shape->nx());
                }
            }
        }
    }
    if (shapes != nullptr) {
        std::copy(found.begin(), found.begin() + std::min<size_t>(found.size(), nbShapes), shapes);
    }
    // Called once with the whole list, after the lock is released, and not at all when nothing was
    // found. The array belongs to this function and is gone once it returns.
    if (callback != nullptr && !found.empty()) {
        callback->onEvent(NxU32(found.size()), found.data());
    }
    return NxU32(found.size());
}

NxU32 BulletScene::overlapSphereShapes(const NxSphere& worldSphere, NxShapesType shapeType, NxU32 nbShapes,
                                       NxShape** shapes, NxUserEntityReport<NxShape*>* callback, NxU32 activeGroups,
                                       const NxGroupsMask* groupsMask, bool accurateCollision)
{
    // The negated test turns away a NaN radius along with zero and negative ones.
    if (!(worldSphere.radius > 0.0f)) {
        return 0;
    }
    btSphereShape sphere(worldSphere.radius);
    btTransform transform(btMatrix3x3::getIdentity(), BulletMathUtil::toBt(worldSphere.center));
    return overlapVolume(sphere, transform, shapeType, nbShapes, shapes, callback, activeGroups, groupsMask,
                         accurateCollision);
}

NxU32 BulletScene::overlapOBBShapes(const NxBox& worldBox, NxShapesType shapeType, NxU32 nbShapes, NxShape** shapes,
                                    NxUserEntityReport<NxShape*>* callback, NxU32 activeGroups,
                                    const NxGroupsMask* groupsMask, bool accurateCollision)
{
    const NxVec3& e = worldBox.extents;
    if (!(e.x > 0.0f) || !(e.y > 0.0f) || !(e.z > 0.0f)) {
        return 0;
    }
    btBoxShape box(BulletMathUtil::toBt(e));
    // The margin must stay small beside the thinnest side. A smallest extent of 0.1 gives 0.025;
    // from 0.16 upwards it stays at 0.04.
    box.setMargin(std::min(0.04f, 0.25f * std::min(e.x, std::min(e.y, e.z))));
    btTransform transform(BulletMathUtil::toBt(worldBox.rot), BulletMathUtil::toBt(worldBox.center));
    return overlapVolume(box, transform, shapeType, nbShapes, shapes, callback, activeGroups, groupsMask,
                         accurateCollision);
}

// Sums one push per overlapping shape, its deepest point's normal times the depth. Pushes add up,
// so two shapes that each overlap by 0.1 along the same normal give 0.2. It locks stepMutex_, so
// neither the caller nor the filter may hold or take it.
bool BulletScene::penetration(const btConvexShape& shape, const btTransform& pose,
                              const std::function<bool(const BulletShape&)>& filter, btVector3& push)
{
    std::lock_guard<std::mutex> lock(stepMutex_);
    push.setValue(0.0f, 0.0f, 0.0f);
    btVector3 lo, hi;
    shape.getAabb(pose, lo, hi);
    std::vector<BulletActor*> actors;
    collectActors(lo, hi, actors);
    bool any = false;
    btCollisionObject probe;
    probe.setCollisionShape(const_cast<btConvexShape*>(&shape));
    probe.setWorldTransform(pose);
    for (BulletActor* actor : actors) {
        for (BulletShape* other : actor->shapes()) {
            if (other->collisionShape() == nullptr || !filter(*other)) {
                continue;
            }
            btTransform otherWorld = other->geometryWorldTransform();
            btCollisionObjectWrapper probeWrap(nullptr, &shape, &probe, pose, -1, -1);
            btCollisionObjectWrapper otherWrap(nullptr, other->collisionShape(), actor->body(), otherWorld, -1, -1);
            btCollisionAlgorithm* algorithm =
                dispatcher_->findAlgorithm(&probeWrap, &otherWrap, nullptr, BT_CLOSEST_POINT_ALGORITHMS);
            if (algorithm == nullptr) {
                continue;
            }
            PenetrationResult result(&probeWrap, &otherWrap);
            algorithm->processCollision(&probeWrap, &otherWrap, world_->getDispatchInfo(), &result);
            algorithm->~btCollisionAlgorithm();
            dispatcher_->freeCollisionAlgorithm(algorithm);
            if (result.deepest_ < 0.0f) {
                // deepest_ is negative, so the sign is flipped: -0.05 along (0, 1, 0) adds (0,
                // 0.05, 0).
                push += result.normal_ * -result.deepest_;
                any = true;
            }
        }
    }
    return any;
}

// Finds the first shape that blocks the convex on its way between the poses. The hit is reset at
// the start, so after a false result it holds a default SweepHit. The filter runs under stepMutex_
// and must not start a query that locks it.
bool BulletScene::sweep(const btConvexShape& shape, const btTransform& from, const btTransform& to,
                        const std::function<bool(const BulletShape&)>& filter, SweepHit& hit)
{
    std::lock_guard<std::mutex> lock(stepMutex_);
    btVector3 lo0, hi0, lo1, hi1;
    shape.getAabb(from, lo0, hi0);
    shape.getAabb(to, lo1, hi1);
    // Joins the bounds of both ends so that shapes between them are gathered too: 0..1 and 5..6
    // along an axis become 0..6.
    lo0.setMin(lo1);
    hi0.setMax(hi1);
    std::vector<BulletActor*> actors;
    collectActors(lo0, hi0, actors);
    // Taken from the origins alone, so a sweep that just rotates has zero motion and SweepResult
    // accepts no hit.
    btVector3 motion = to.getOrigin() - from.getOrigin();
    bool found = false;
    hit = SweepHit();
    for (BulletActor* actor : actors) {
        for (BulletShape* target : actor->shapes()) {
            if (target->collisionShape() == nullptr || !filter(*target)) {
                continue;
            }
            btTransform world = target->geometryWorldTransform();
            btVector3 targetLo, targetHi;
            target->collisionShape()->getAabb(world, targetLo, targetHi);
            if (!TestAabbAgainstAabb2(lo0, hi0, targetLo, targetHi)) {
                continue;
            }
            // A fresh result for each target starts again at the full motion, so its fraction has
            // to be compared with the best one below. On equal fractions the earlier target stays.
            SweepResult result(motion, world.getBasis());
            btCollisionWorld::objectQuerySingle(&shape, from, to, actor->body(), target->collisionShape(), world, result,
                                                0.0f);
            if (result.hit_ && (!found || result.m_closestHitFraction < hit.fraction)) {
                found = true;
                hit.shape = target;
                // A share of the motion, not a distance: 0.25 on a sweep of length 8 means 2 units
                // travelled.
                hit.fraction = result.m_closestHitFraction;
                hit.point = result.point_;
                hit.normal = result.normal_.normalized();
            }
        }
    }
    return found;
}
