// The mesh of the skinning pixel tests: a vertical strip over a chain of
// bones, each bone one unit long and the child of the one below it. Two
// vertices a row (x = -halfWidth and +halfWidth), rows 0.5 apart from y = 0
// to y = boneCount, all facing +z. Skinned, a row is carried wholly by the
// bone it lies on, and a row at a joint (y = 1, 2, ...) half by each of the
// two bones that meet there; unskinned, the same strip without bone data.
#pragma once

#include "scenegraph/geometry/MeshData.h"

#include <cstdint>

inline MeshData* boneStripMesh(int boneCount, double halfWidth, bool skinned)
{
    const int rows = boneCount * 2 + 1;
    MeshData* mesh = new MeshData();
    mesh->alloc(MeshData::NORMALS | (skinned ? MeshData::BONES : 0), rows * 2);
    for (int row = 0; row < rows; ++row) {
        for (int side = 0; side < 2; ++side) {
            const int v = row * 2 + side;
            mesh->getPositions()[v * 3] = float(side == 0 ? -halfWidth : halfWidth);
            mesh->getPositions()[v * 3 + 1] = 0.5f * float(row);
            mesh->getNormals()[v * 3 + 2] = 1.0f;
            if (!skinned)
                continue;
            float* weights = mesh->getBoneWeights() + v * 4;
            uint8_t* bones = mesh->getBoneIndices() + v * 4;
            const bool joint = row % 2 == 0 && row > 0 && row < rows - 1;
            if (joint) {
                weights[0] = weights[1] = 0.5f;
                bones[0] = uint8_t(row / 2 - 1);
                bones[1] = uint8_t(row / 2);
            } else {
                // The top row ends the last bone rather than starting one.
                weights[0] = 1.0f;
                bones[0] = uint8_t(row / 2 < boneCount ? row / 2 : boneCount - 1);
            }
        }
    }
    mesh->allocIndices((rows - 1) * 6);
    for (int row = 0; row + 1 < rows; ++row) {
        const uint16_t a = uint16_t(row * 2), b = uint16_t(a + 1), c = uint16_t(a + 3), d = uint16_t(a + 2);
        const uint16_t quad[6] = {a, b, c, a, c, d};
        for (int i = 0; i < 6; ++i)
            mesh->getIndices16()[row * 6 + i] = quad[i];
    }
    MeshSubset subset;
    subset.vertexCount = rows * 2;
    subset.indexCount = (rows - 1) * 6;
    mesh->addSubset(subset);
    return mesh;
}
