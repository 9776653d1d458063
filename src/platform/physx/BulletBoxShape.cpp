// Boxes over btBoxShape, whose margin lies inside the extents.
#include "platform/physx/BulletBoxShape.h"

#include "platform/physx/BulletMathUtil.h"
#include "platform/physx/BulletScene.h"

#include <BulletCollision/CollisionShapes/btBoxShape.h>

#include <algorithm>

// Keeps a box as half extents and derives both its mass figures and its Bullet shape from them, so
// a resize only stores the new extents and rebuilds.
BulletBoxShape::BulletBoxShape(BulletActor& actor, const NxBoxShapeDesc& desc)
    : BulletShapeOf<NxBoxShape>(actor, desc), dimensions_(desc.dimensions)
{
}

void BulletBoxShape::setDimensions(const NxVec3& halfExtents)
{
    if (!writable() || halfExtents.x <= 0.0f || halfExtents.y <= 0.0f || halfExtents.z <= 0.0f) {
        return;
    }
    dimensions_ = halfExtents;
    rebuild();
}

bool BulletBoxShape::massProperties(btScalar& volume, btMatrix3x3& inertia, btVector3& centre) const
{
    const NxVec3& d = dimensions_;
    volume = 8.0f * d.x * d.y * d.z;
    // Inertia at density 1, taken from half extents: for (1, 2, 3) the volume is 48 and the x
    // entry 48 / 3 * (4 + 9) = 208.
    inertia.setValue(volume / 3.0f * (d.y * d.y + d.z * d.z), 0.0f, 0.0f,
                     0.0f, volume / 3.0f * (d.x * d.x + d.z * d.z), 0.0f,
                     0.0f, 0.0f, volume / 3.0f * (d.x * d.x + d.y * d.y));
    centre.setZero();
    return true;
}

btCollisionShape* BulletBoxShape::makeCollisionShape()
{
    btBoxShape* box = new btBoxShape(BulletMathUtil::toBt(dimensions_));
    // Small boxes need a margin smaller than their extents.
    float smallest = std::min(dimensions_.x, std::min(dimensions_.y, dimensions_.z));
    // A smallest half extent of 0.1 gives 0.025; from 0.16 up the cap of 0.04 holds.
    box->setMargin(std::min(0.04f, 0.25f * smallest));
    return box;
}
