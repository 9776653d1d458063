// Where characters may walk: polygons over shared vertices, read by the
// path search.
#pragma once

#include "base/math/Vector3.h"

class INavigationMeshNode;

class INavigationMesh {
public:
    virtual ~INavigationMesh() = default;

    virtual unsigned getVertexCount() const = 0;
    virtual const Vector3* getVertices() const = 0;
    virtual unsigned getPolygonCount() const = 0;
    // Null for an index at or above the polygon count.
    virtual const INavigationMeshNode* getPolygon(unsigned index) const = 0;
    virtual const Vector3& getNormal() const = 0;
    virtual const Vector3& getUAxis() const = 0;
    virtual const Vector3& getVAxis() const = 0;
    virtual float getCubeSize() const = 0;
};
