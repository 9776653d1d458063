// A triangle mesh shared by mesh shapes: its vertices, 32-bit triangles and
// the Bullet bounding-volume tree built over them once.
#pragma once

#include "platform/physx/NxTriangleMesh.h"

#include <LinearMath/btVector3.h>

#include <memory>
#include <vector>

class btBvhTriangleMeshShape;
class btCollisionShape;
class btTriangleIndexVertexArray;
struct btTriangleInfoMap;

class BulletTriangleMesh : public NxTriangleMesh {
public:
    // Takes xyz floats and index triples (checked by the caller); null for
    // a mesh without a triangle of area.
    static std::unique_ptr<BulletTriangleMesh> create(std::vector<float> vertices, std::vector<NxU32> triangles,
                                                      std::vector<NxU16> materials);

    bool saveToDesc(NxTriangleMeshDesc& desc) const override;
    NxU32 getReferenceCount() override { return referenceCount_; }
    ~BulletTriangleMesh() override;

    // A per-shape Bullet shape sharing this mesh's tree.
    btCollisionShape* createCollisionShape() const;
    // The material of a triangle, 0 without per-triangle materials.
    NxU16 getTriangleMaterial(int triangle) const;
    NxU32 getTriangleCount() const { return NxU32(triangles_.size() / 3); }

    void addReference() { ++referenceCount_; }
    void removeReference() { --referenceCount_; }

private:
    BulletTriangleMesh() = default;

    std::vector<float> vertices_;
    std::vector<NxU32> triangles_;
    std::vector<NxU16> materials_;
    std::unique_ptr<btTriangleIndexVertexArray> vertexArray_;
    std::unique_ptr<btBvhTriangleMeshShape> bvhShape_;
    // The angles between neighbouring triangles, for the contacts at shared
    // edges (declared after the tree, which points to it).
    std::unique_ptr<btTriangleInfoMap> edgeInfo_;
    NxU32 referenceCount_ = 0;
};
