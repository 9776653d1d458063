// Triangle mesh shapes over a shared BulletTriangleMesh.
#include "platform/physx/BulletTriangleMeshShape.h"

#include "platform/physx/BulletTriangleMesh.h"

// Ties a shape to a shared mesh, holding a reference from construction to destruction. The
// descriptor's mesh must be a non-null BulletTriangleMesh, as the cast relies on it. Collision
// geometry and per-triangle materials both come from that mesh.
BulletTriangleMeshShape::BulletTriangleMeshShape(BulletActor& actor, const NxTriangleMeshShapeDesc& desc)
    : BulletShapeOf<NxTriangleMeshShape>(actor, desc), mesh_(*static_cast<BulletTriangleMesh*>(desc.meshData))
{
    mesh_.addReference();
}

BulletTriangleMeshShape::~BulletTriangleMeshShape()
{
    mesh_.removeReference();
}

NxTriangleMesh& BulletTriangleMeshShape::getTriangleMesh()
{
    return mesh_;
}

const NxTriangleMesh& BulletTriangleMeshShape::getTriangleMesh() const
{
    return mesh_;
}

NxMaterialIndex BulletTriangleMeshShape::materialAt(int triangle) const
{
    // A triangle without its own material uses the shape's.
    NxU16 own = mesh_.getTriangleMaterial(triangle);
    // With a shape material of 5, a triangle marked 3 gives 3 and one marked 0 gives 5.
    return own != 0 ? own : material_;
}

btCollisionShape* BulletTriangleMeshShape::makeCollisionShape()
{
    return mesh_.createCollisionShape();
}
