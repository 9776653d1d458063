// Capsules over btCapsuleShape (y axis, height between hemisphere centres).
#include "platform/physx/BulletCapsuleShape.h"

#include <BulletCollision/CollisionShapes/btCapsuleShape.h>

// Keeps a capsule's radius and height, and derives its Bullet shape and its mass properties from
// them.
BulletCapsuleShape::BulletCapsuleShape(BulletActor& actor, const NxCapsuleShapeDesc& desc)
    : BulletShapeOf<NxCapsuleShape>(actor, desc), radius_(desc.radius), height_(desc.height)
{
}

void BulletCapsuleShape::setDimensions(NxReal radius, NxReal height)
{
    // A refused size leaves both fields as they were; a height of zero passes and makes the
    // capsule a sphere.
    if (writable() && radius > 0.0f && height >= 0.0f) {
        radius_ = radius;
        height_ = height;
        rebuild();
    }
}

bool BulletCapsuleShape::massProperties(btScalar& volume, btMatrix3x3& inertia, btVector3& centre) const
{
    btScalar r = radius_;
    btScalar h = height_;
    btScalar cylinder = NX_PI * r * r * h;
    btScalar spheres = 4.0f / 3.0f * NX_PI * r * r * r;
    volume = cylinder + spheres;
    btScalar axial = cylinder * r * r * 0.5f + spheres * 0.4f * r * r;
    // Each hemisphere's centroid lies 3r/8 beyond its flat face, which adds the 0.375hr term to
    // the h/2 shift.
    btScalar across = cylinder * (3.0f * r * r + h * h) / 12.0f
                    + spheres * (0.4f * r * r + 0.25f * h * h + 0.375f * h * r);
    // Taken at unit density, with volume as the mass, about the capsule's middle.
    inertia.setValue(across, 0.0f, 0.0f, 0.0f, axial, 0.0f, 0.0f, 0.0f, across);
    centre.setZero();
    return true;
}

btCollisionShape* BulletCapsuleShape::makeCollisionShape()
{
    return new btCapsuleShape(radius_, height_);
}
