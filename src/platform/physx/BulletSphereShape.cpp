// Spheres over btSphereShape.
#include "platform/physx/BulletSphereShape.h"

#include <BulletCollision/CollisionShapes/btSphereShape.h>

// Derives both the Bullet shape and the mass properties from the one stored radius.
BulletSphereShape::BulletSphereShape(BulletActor& actor, const NxSphereShapeDesc& desc)
    : BulletShapeOf<NxSphereShape>(actor, desc), radius_(desc.radius)
{
}

void BulletSphereShape::setRadius(NxReal radius)
{
    // A zero, negative or NaN radius fails this test and leaves the old one in place.
    if (writable() && radius > 0.0f) {
        radius_ = radius;
        rebuild();
    }
}

bool BulletSphereShape::massProperties(btScalar& volume, btMatrix3x3& inertia, btVector3& centre) const
{
    volume = 4.0f / 3.0f * NX_PI * radius_ * radius_ * radius_;
    // Solid sphere at unit density, the volume serving as mass: radius 1 gives volume 4.19 and
    // moment 1.68.
    btScalar moment = 0.4f * volume * radius_ * radius_;
    inertia.setValue(moment, 0.0f, 0.0f, 0.0f, moment, 0.0f, 0.0f, 0.0f, moment);
    centre.setZero();
    return true;
}

btCollisionShape* BulletSphereShape::makeCollisionShape()
{
    return new btSphereShape(radius_);
}
