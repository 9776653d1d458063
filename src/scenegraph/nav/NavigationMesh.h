// The navigation mesh the scene loader fills once (capacities first, then
// vertices and polygons in file order) and the path search then only reads.
#pragma once

#include "scenegraph/nav/INavigationMesh.h"
#include "scenegraph/nav/INavigationMeshNode.h"

#include <cstdint>
#include <vector>

class NavigationMesh;

// A polygon's index lists live in its mesh's pools; the record keeps their
// offset there.
class NavigationMeshNode : public INavigationMeshNode {
public:
    NavigationMeshNode(const NavigationMesh* mesh, int count, unsigned offset, float value)
        : mesh_(mesh), count_(count), offset_(offset), value_(value)
    {
    }

    int getNumOfVertices() const override { return count_; }
    const int32_t* getVertexIndices() const override;
    const int32_t* getNeighbourIndices() const override;
    float getValue() const override { return value_; }

private:
    const NavigationMesh* mesh_; // the owner
    int count_;
    unsigned offset_;
    float value_;
};

class NavigationMesh : public INavigationMesh {
public:
    // The capacities bound what later adds accept; the index capacity bounds
    // the total of all polygons' vertex counts. Storage grows with what is
    // added, so a file's large counts reserve nothing up front.
    NavigationMesh(const Vector3& normal, const Vector3& uAxis, const Vector3& vAxis, float cubeSize,
                   unsigned vertexCapacity, unsigned polygonCapacity, unsigned indexCapacity);
    ~NavigationMesh() override = default;
    NavigationMesh(const NavigationMesh&) = delete;
    NavigationMesh& operator=(const NavigationMesh&) = delete;

    // Ignored once the vertex capacity is reached.
    void addVertex(float x, float y, float z);
    // Copies n vertex and n neighbour indices; ignored as a whole when the
    // polygon capacity is reached, n is not positive or the pools cannot
    // take n more entries.
    void addPolygon(int n, const int32_t* vertexIndices, const int32_t* neighbourIndices, float value);

    unsigned getVertexCount() const override { return unsigned(vertices_.size()); }
    const Vector3* getVertices() const override { return vertices_.data(); }
    unsigned getPolygonCount() const override { return unsigned(polygons_.size()); }
    const INavigationMeshNode* getPolygon(unsigned index) const override;
    const Vector3& getNormal() const override { return normal_; }
    const Vector3& getUAxis() const override { return uAxis_; }
    const Vector3& getVAxis() const override { return vAxis_; }
    float getCubeSize() const override { return cubeSize_; }

    unsigned getVertexCapacity() const { return vertexCapacity_; }
    unsigned getPolygonCapacity() const { return polygonCapacity_; }
    unsigned getIndexCapacity() const { return indexCapacity_; }
    unsigned getIndexCount() const { return unsigned(vertexIndexPool_.size()); }

private:
    friend class NavigationMeshNode;

    unsigned vertexCapacity_;
    unsigned polygonCapacity_;
    unsigned indexCapacity_;
    std::vector<Vector3> vertices_;
    std::vector<NavigationMeshNode> polygons_;
    std::vector<int32_t> vertexIndexPool_;
    std::vector<int32_t> neighbourIndexPool_;
    Vector3 normal_;
    Vector3 uAxis_;
    Vector3 vAxis_;
    float cubeSize_;
};
