// The common state of shapes and the factory over the shape kinds.
#include "platform/physx/BulletShape.h"

#include "platform/physx/BulletBoxShape.h"
#include "platform/physx/BulletCapsuleShape.h"
#include "platform/physx/BulletConvexShape.h"
#include "platform/physx/BulletHeightFieldShape.h"
#include "platform/physx/BulletMathUtil.h"
#include "platform/physx/BulletPhysicsSDK.h"
#include "platform/physx/BulletPlaneShape.h"
#include "platform/physx/BulletScene.h"
#include "platform/physx/BulletSphereShape.h"
#include "platform/physx/BulletTriangleMeshShape.h"
#include "platform/physx/BulletWheelShape.h"

#include <BulletCollision/CollisionShapes/btCollisionShape.h>

// Checks the description and the match between kind and actor before anything is allocated, then
// builds in two stages: the constructor of the kind, then buildCollisionShape. The second stage
// cannot move into the base constructor, because makeCollisionShape is pure virtual and the
// derived part does not exist yet at that point. The casts rely on getType telling the true class
// of the description. The actor's compound is not rebuilt here.
BulletShape* BulletShape::create(BulletActor& actor, const NxShapeDesc& desc)
{
    if (!desc.isValid()) {
        BulletPhysicsSDK::report(NXE_INVALID_PARAMETER, "createShape: invalid shape description", __FILE__, __LINE__);
        return nullptr;
    }
    NxShapeType type = desc.getType();
    bool staticOnly = type == NX_SHAPE_PLANE || type == NX_SHAPE_MESH || type == NX_SHAPE_HEIGHTFIELD;
    if (staticOnly && actor.isDynamic()) {
        BulletPhysicsSDK::report(NXE_INVALID_PARAMETER,
                                 "createShape: planes, triangle meshes and height fields need a static actor",
                                 __FILE__, __LINE__);
        return nullptr;
    }
    if (type == NX_SHAPE_WHEEL && !actor.isDynamic()) {
        BulletPhysicsSDK::report(NXE_INVALID_PARAMETER, "createShape: wheel shapes need a dynamic actor", __FILE__,
                                 __LINE__);
        return nullptr;
    }
    BulletShape* shape = nullptr;
    switch (type) {
    case NX_SHAPE_BOX:
        shape = new BulletBoxShape(actor, static_cast<const NxBoxShapeDesc&>(desc));
        break;
    case NX_SHAPE_SPHERE:
        shape = new BulletSphereShape(actor, static_cast<const NxSphereShapeDesc&>(desc));
        break;
    case NX_SHAPE_CAPSULE:
        shape = new BulletCapsuleShape(actor, static_cast<const NxCapsuleShapeDesc&>(desc));
        break;
    case NX_SHAPE_PLANE:
        shape = new BulletPlaneShape(actor, static_cast<const NxPlaneShapeDesc&>(desc));
        break;
    case NX_SHAPE_CONVEX:
        shape = new BulletConvexShape(actor, static_cast<const NxConvexShapeDesc&>(desc));
        break;
    case NX_SHAPE_MESH:
        shape = new BulletTriangleMeshShape(actor, static_cast<const NxTriangleMeshShapeDesc&>(desc));
        break;
    case NX_SHAPE_HEIGHTFIELD:
        shape = new BulletHeightFieldShape(actor, static_cast<const NxHeightFieldShapeDesc&>(desc));
        break;
    case NX_SHAPE_WHEEL:
        shape = new BulletWheelShape(actor, static_cast<const NxWheelShapeDesc&>(desc));
        break;
    default:
        BulletPhysicsSDK::report(NXE_INVALID_PARAMETER, "createShape: unknown shape kind", __FILE__, __LINE__);
        return nullptr;
    }
    shape->buildCollisionShape();
    return shape;
}

BulletShape::BulletShape(BulletActor& actor, const NxShapeDesc& desc)
    : localPose_(desc.localPose), flags_(desc.shapeFlags), group_(desc.group), groupsMask_(desc.groupsMask),
      material_(desc.materialIndex), skinWidth_(desc.skinWidth), density_(desc.density), mass_(desc.mass),
      name_(desc.name), actor_(actor), type_(desc.getType())
{
    // A negative width asks for the SDK's default. It is read once here, so later changes of that
    // parameter do not reach existing shapes.
    if (skinWidth_ < 0.0f) {
        skinWidth_ = actor.scene().sdk().getParameter(NX_SKIN_WIDTH);
    }
}

BulletShape::~BulletShape() = default;

void BulletShape::buildCollisionShape()
{
    // Frees the previous Bullet shape, so pointers to it taken earlier become invalid.
    collisionShape_.reset(makeCollisionShape());
    if (collisionShape_) {
        collisionShape_->setUserPointer(this);
    }
}

btTransform BulletShape::localTransform() const
{
    return BulletMathUtil::toBt(localPose_);
}

btTransform BulletShape::geometryWorldTransform() const
{
    // Applied from right to left: geometry offset, then local pose, then the actor's live pose.
    // Swapping factors would turn the offset about the wrong origin.
    return actor_.livePose() * localTransform() * geometryOffset();
}

// The default for kinds without volume. The outputs stay untouched, so callers must look at the
// result before using them.
bool BulletShape::massProperties(btScalar& volume, btMatrix3x3& inertia, btVector3& centre) const
{
    (void)volume;
    (void)inertia;
    (void)centre;
    return false;
}

bool BulletShape::writable() const
{
    return actor_.scene().checkWritable("NxShape setter");
}

void BulletShape::setFlags(NxU32 flags)
{
    if (!writable()) {
        return;
    }
    // Taken before flags_ changes, because isTrigger reads flags_.
    bool wasTrigger = isTrigger();
    NxU32 old = flags_;
    flags_ = flags;
    if (wasTrigger != isTrigger()) {
        actor_.scene().registerTrigger(*this, isTrigger());
        // Mass comes from solid shapes only.
        if (actor_.isDynamic()) {
            actor_.updateMassFromShapes(0.0f, 0.0f);
        }
    }
    // The XOR leaves just the bits that changed, so pairs are refreshed only when the trigger or
    // collision bits differ.
    if ((old ^ flags) & (NX_TRIGGER_ENABLE | NX_SF_DISABLE_COLLISION)) {
        actor_.refreshPairs();
    }
}

void BulletShape::setLocalPose(const NxMat34& pose)
{
    if (!writable()) {
        return;
    }
    localPose_ = pose;
    // The pose belongs to the shape's place in the compound, so the compound is rebuilt while the
    // shape's own geometry is kept.
    actor_.rebuildCompound();
}

void BulletShape::setGroup(NxCollisionGroup group)
{
    // Groups run from 0 to 31; a larger one is ignored and the old group stays.
    if (!writable() || group >= 32) {
        return;
    }
    group_ = group;
    actor_.refreshPairs();
}

void BulletShape::setGroupsMask(const NxGroupsMask& mask)
{
    if (!writable()) {
        return;
    }
    groupsMask_ = mask;
    actor_.refreshPairs();
}

void BulletShape::setMaterial(NxMaterialIndex index)
{
    if (writable()) {
        // Only the index is stored; it is not checked, and pairs are not refreshed.
        material_ = index;
    }
}

void BulletShape::setSkinWidth(NxReal width)
{
    // A negative width is ignored here, unlike in the constructor, where it selects the default.
    if (writable() && width >= 0.0f) {
        skinWidth_ = width;
    }
}

// The new geometry must exist before the compound is rebuilt, or the compound would be assembled
// from the old one.
void BulletShape::rebuild()
{
    buildCollisionShape();
    actor_.rebuildCompound();
}

void bulletShapeWorldBounds(const BulletShape& shape, NxBounds3& bounds)
{
    // Through the actor's getter, which answers the pre-step pose while the
    // scene simulates.
    btTransform world = BulletMathUtil::toBt(shape.actor().getGlobalPose()) * shape.localTransform() * shape.geometryOffset();
    // Without geometry the box shrinks to a single point, with equal minimum and maximum.
    if (shape.collisionShape() == nullptr) {
        NxVec3 p = BulletMathUtil::toNx(world.getOrigin());
        bounds.set(p, p);
        return;
    }
    btVector3 lo, hi;
    shape.collisionShape()->getAabb(world, lo, hi);
    bounds.set(BulletMathUtil::toNx(lo), BulletMathUtil::toNx(hi));
}
