// Navigation mesh storage with its capacity rules.
#include "scenegraph/nav/NavigationMesh.h"

// Stores all polygons' indices in two shared pools, one for vertices and one for neighbours, with
// each node holding only its mesh, its size and an offset valid in both. Additions that would
// exceed a capacity given to the constructor are dropped without a report.
const int32_t* NavigationMeshNode::getVertexIndices() const
{
    return mesh_->vertexIndexPool_.data() + offset_;
}

const int32_t* NavigationMeshNode::getNeighbourIndices() const
{
    return mesh_->neighbourIndexPool_.data() + offset_;
}

NavigationMesh::NavigationMesh(const Vector3& normal, const Vector3& uAxis, const Vector3& vAxis, float cubeSize,
                               unsigned vertexCapacity, unsigned polygonCapacity, unsigned indexCapacity)
    : vertexCapacity_(vertexCapacity),
      polygonCapacity_(polygonCapacity),
      indexCapacity_(indexCapacity),
      normal_(normal),
      uAxis_(uAxis),
      vAxis_(vAxis),
      cubeSize_(cubeSize)
{
}

void NavigationMesh::addVertex(float x, float y, float z)
{
    if (vertices_.size() >= vertexCapacity_)
        return;
    vertices_.push_back(Vector3(x, y, z));
}

void NavigationMesh::addPolygon(int n, const int32_t* vertexIndices, const int32_t* neighbourIndices, float value)
{
    if (n <= 0 || !vertexIndices || !neighbourIndices || polygons_.size() >= polygonCapacity_)
        return;
    // Compares with the room left: at capacity 10 with 8 used, a triangle is refused whole. The
    // pool never exceeds its capacity, so the subtraction cannot wrap.
    if (unsigned(n) > indexCapacity_ - vertexIndexPool_.size())
        return;
    // Taken before the pools grow; after a triangle and a quad the next offset is 7.
    const unsigned offset = unsigned(vertexIndexPool_.size());
    vertexIndexPool_.insert(vertexIndexPool_.end(), vertexIndices, vertexIndices + n);
    neighbourIndexPool_.insert(neighbourIndexPool_.end(), neighbourIndices, neighbourIndices + n);
    polygons_.emplace_back(this, n, offset, value);
}

const INavigationMeshNode* NavigationMesh::getPolygon(unsigned index) const
{
    return index < polygons_.size() ? &polygons_[index] : nullptr;
}
