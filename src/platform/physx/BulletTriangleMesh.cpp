// Triangle meshes over Bullet's indexed arrays and BVH mesh shape.
#include "platform/physx/BulletTriangleMesh.h"

#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>
#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btScaledBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btTriangleIndexVertexArray.h>

// Builds a collision mesh once from vertex and index arrays, so that many shapes can share its
// bounding-volume tree. The arrays move into the mesh first, then Bullet's vertex array, tree and
// edge data are built over them in that order, each pointing into the one before. Later calls only
// read this data: they lend it to a descriptor, wrap the tree for a shape or look up a triangle's
// material.
std::unique_ptr<BulletTriangleMesh> BulletTriangleMesh::create(std::vector<float> vertices, std::vector<NxU32> triangles,
                                                               std::vector<NxU16> materials)
{
    bool anyArea = false;
    for (size_t t = 0; t + 2 < triangles.size() && !anyArea; t += 3) {
        btVector3 a(vertices[triangles[t] * 3], vertices[triangles[t] * 3 + 1], vertices[triangles[t] * 3 + 2]);
        btVector3 b(vertices[triangles[t + 1] * 3], vertices[triangles[t + 1] * 3 + 1], vertices[triangles[t + 1] * 3 + 2]);
        btVector3 c(vertices[triangles[t + 2] * 3], vertices[triangles[t + 2] * 3 + 1], vertices[triangles[t + 2] * 3 + 2]);
        // The cross product's length is twice the area: legs of 0.01 give 1e-4, squared 1e-8,
        // which passes. One such triangle is enough, and flat ones stay in so indices still match
        // the materials.
        anyArea = (b - a).cross(c - a).length2() > 1e-12f;
    }
    if (!anyArea) {
        return nullptr;
    }
    std::unique_ptr<BulletTriangleMesh> mesh(new BulletTriangleMesh());
    mesh->vertices_ = std::move(vertices);
    mesh->triangles_ = std::move(triangles);
    mesh->materials_ = std::move(materials);
    // Bullet keeps pointers into these vectors instead of copying them, so they must not be
    // resized afterwards.
    mesh->vertexArray_.reset(new btTriangleIndexVertexArray(
        int(mesh->triangles_.size() / 3), reinterpret_cast<int*>(mesh->triangles_.data()), int(3 * sizeof(NxU32)),
        int(mesh->vertices_.size() / 3), mesh->vertices_.data(), int(3 * sizeof(float))));
    mesh->bvhShape_.reset(new btBvhTriangleMeshShape(mesh->vertexArray_.get(), true));
    // A body sliding over the edge between two triangles of one flat face
    // would otherwise meet the edge itself (a normal tilted against its
    // motion) and be braked as if by more friction than it has.
    mesh->edgeInfo_.reset(new btTriangleInfoMap());
    btGenerateInternalEdgeInfo(mesh->bvhShape_.get(), mesh->edgeInfo_.get());
    return mesh;
}

BulletTriangleMesh::~BulletTriangleMesh() = default;

bool BulletTriangleMesh::saveToDesc(NxTriangleMeshDesc& desc) const
{
    desc.setToDefault();
    desc.numVertices = NxU32(vertices_.size() / 3);
    desc.numTriangles = NxU32(triangles_.size() / 3);
    desc.pointStrideBytes = 3 * sizeof(float);
    desc.triangleStrideBytes = 3 * sizeof(NxU32);
    // The descriptor borrows the mesh's own arrays, so its pointers last only as long as the mesh.
    desc.points = vertices_.data();
    desc.triangles = triangles_.data();
    if (!materials_.empty()) {
        desc.materialIndexStride = sizeof(NxU16);
        desc.materialIndices = materials_.data();
    }
    return true;
}

btCollisionShape* BulletTriangleMesh::createCollisionShape() const
{
    return new btScaledBvhTriangleMeshShape(bvhShape_.get(), btVector3(1.0f, 1.0f, 1.0f));
}

NxU16 BulletTriangleMesh::getTriangleMaterial(int triangle) const
{
    // This also covers a mesh without materials, where the size is 0.
    if (triangle < 0 || size_t(triangle) >= materials_.size()) {
        return 0;
    }
    return materials_[size_t(triangle)];
}
