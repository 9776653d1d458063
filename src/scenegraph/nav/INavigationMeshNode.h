// One polygon of a navigation mesh: its vertex indices in order around it,
// one neighbour index per edge (edge i runs from vertex i to vertex i + 1,
// the last back to the first; a negative neighbour is an outer edge) and
// its value.
#pragma once

#include <cstdint>

class INavigationMeshNode {
public:
    virtual int getNumOfVertices() const = 0;
    virtual const int32_t* getVertexIndices() const = 0;
    virtual const int32_t* getNeighbourIndices() const = 0;
    virtual float getValue() const = 0;

protected:
    // Polygons belong to their mesh and are never deleted through this.
    ~INavigationMeshNode() = default;
};
