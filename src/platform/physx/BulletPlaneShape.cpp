// Planes over btStaticPlaneShape.
#include "platform/physx/BulletPlaneShape.h"

#include "platform/physx/BulletMathUtil.h"

#include <BulletCollision/CollisionShapes/btStaticPlaneShape.h>

namespace {

// Divides d by the length of the normal, so the plane keeps its place: normal (0, 2, 0) with d = 4
// becomes (0, 1, 0) with d = 2. For a zero normal d is left undivided.
NxPlane normalised(const NxVec3& normal, NxReal d)
{
    NxVec3 n = normal;
    NxReal length = n.normalize();
    return NxPlane(n, length > 0.0f ? d / length : d);
}

}

BulletPlaneShape::BulletPlaneShape(BulletActor& actor, const NxPlaneShapeDesc& desc)
    : BulletShapeOf<NxPlaneShape>(actor, desc), plane_(normalised(desc.normal, desc.d))
{
}

void BulletPlaneShape::setPlane(const NxVec3& normal, NxReal d)
{
    // A zero normal gives no direction, so the old plane stays, without a report.
    if (writable() && normal.magnitudeSquared() > 0.0f) {
        plane_ = normalised(normal, d);
        rebuild();
    }
}

btCollisionShape* BulletPlaneShape::makeCollisionShape()
{
    return new btStaticPlaneShape(BulletMathUtil::toBt(plane_.normal), plane_.d);
}
