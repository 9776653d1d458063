// Convex shapes over a shared BulletConvexMesh.
#include "platform/physx/BulletConvexShape.h"

#include "platform/physx/BulletConvexMesh.h"

#include <BulletCollision/CollisionShapes/btConvexHullShape.h>

// Ties a shape to a shared hull: construction takes one reference on the mesh in the description,
// which must not be null, and destruction gives it back. Mass properties and the Bullet shape both
// come from that mesh.
BulletConvexShape::BulletConvexShape(BulletActor& actor, const NxConvexShapeDesc& desc)
    : BulletShapeOf<NxConvexShape>(actor, desc), mesh_(*static_cast<BulletConvexMesh*>(desc.meshData))
{
    mesh_.addReference();
}

BulletConvexShape::~BulletConvexShape()
{
    mesh_.removeReference();
}

NxConvexMesh& BulletConvexShape::getConvexMesh()
{
    return mesh_;
}

const NxConvexMesh& BulletConvexShape::getConvexMesh() const
{
    return mesh_;
}

bool BulletConvexShape::massProperties(btScalar& volume, btMatrix3x3& inertia, btVector3& centre) const
{
    volume = mesh_.getVolume();
    inertia = mesh_.getInertia();
    centre = mesh_.getCentreOfMass();
    // A hull without volume returns false, though the three outputs are already written.
    return volume > 0.0f;
}

btCollisionShape* BulletConvexShape::makeCollisionShape()
{
    return mesh_.createCollisionShape();
}
