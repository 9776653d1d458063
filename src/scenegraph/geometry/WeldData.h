// The face-set builder the scene loader fills: one vertex record per face
// corner and the triangles over them, to be welded into shared vertices and
// grouped into material subsets by MeshWeld.
#pragma once

#include <cstdint>
#include <vector>

struct WeldVertex {
    float position[3] = {0.0f, 0.0f, 0.0f};
    float texCoords[4][2] = {};
    float normal[3] = {0.0f, 0.0f, 0.0f};
    float color[3] = {0.0f, 0.0f, 0.0f};
    float tangent[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float boneWeights[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    uint8_t boneIndices[4] = {0, 0, 0, 0};
};

struct WeldTriangle {
    uint32_t vertices[3] = {0, 0, 0}; // into WeldData::vertices
    uint32_t subsetId = 0;            // the face set's material index
};

struct WeldData {
    std::vector<WeldVertex> vertices;
    std::vector<WeldTriangle> triangles;
    uint32_t flags = 0; // MeshData attribute flags
};
