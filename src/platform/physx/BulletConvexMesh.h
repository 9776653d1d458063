// A convex hull shared by convex shapes: the hull's vertices and
// triangles, its mass properties, and the points Bullet's hull shape uses
// (the hull shrunk by the collision margin, so that hull plus margin is the
// true hull).
#pragma once

#include "platform/physx/NxConvexMesh.h"

#include <LinearMath/btMatrix3x3.h>
#include <LinearMath/btVector3.h>

#include <memory>
#include <vector>

class btConvexHullShape;

class BulletConvexMesh : public NxConvexMesh {
public:
    // Null when the points make no solid hull (fewer than four non-coplanar
    // points) or the hull has more than maxHullVertices vertices.
    static std::unique_ptr<BulletConvexMesh> createFromPoints(const std::vector<btVector3>& points);
    static const unsigned int maxHullVertices = 256;

    bool saveToDesc(NxConvexMeshDesc& desc) const override;
    NxU32 getReferenceCount() override { return referenceCount_; }
    void getMassInformation(NxReal& mass, NxMat33& localInertia, NxVec3& localCenterOfMass) const override;
    ~BulletConvexMesh() override = default;

    // A new Bullet shape over the shrunk points (one per Nx shape, so that
    // each carries its own user pointer).
    btConvexHullShape* createCollisionShape() const;
    const std::vector<btVector3>& getHullVertices() const { return vertices_; }
    NxReal getVolume() const { return volume_; }
    const btVector3& getCentreOfMass() const { return centreOfMass_; }
    // Inertia about the centre of mass at density 1.
    const btMatrix3x3& getInertia() const { return inertia_; }

    void addReference() { ++referenceCount_; }
    void removeReference() { --referenceCount_; }

private:
    BulletConvexMesh() = default;

    std::vector<btVector3> vertices_;
    std::vector<NxU32> triangles_;
    std::vector<btVector3> shrunkPoints_;
    NxReal margin_ = 0.0f;
    NxReal volume_ = 0.0f;
    btVector3 centreOfMass_{0.0f, 0.0f, 0.0f};
    btMatrix3x3 inertia_;
    NxU32 referenceCount_ = 0;
    // saveToDesc hands out flat float copies of the vertices.
    std::vector<float> flatVertices_;
};
