// Flat quads and boxes built from them, for pixel tests that need a
// shadow caster or a receiver of known extent.
#pragma once

#include "scenegraph/geometry/IndexedTriangleSetGeometry.h"
#include "scenegraph/geometry/MeshData.h"

#include "base/math/MathUtil.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace rendertest {

// Quads given by centre, normal and half-extent, each facing along its
// normal.
inline Geometry* quads(IRenderDevice* device, const std::vector<Vector3>& centres,
                       const std::vector<Vector3>& normals, float halfSize)
{
    const unsigned count = static_cast<unsigned>(centres.size());
    MeshData* mesh = new MeshData();
    mesh->alloc(MeshData::NORMALS, count * 4);
    mesh->allocIndices(count * 6);
    for (unsigned q = 0; q < count; ++q) {
        const Vector3& n = normals[q];
        // v up the quad, u = v x n to its right: u x v = n.
        const Vector3 v = std::fabs(n.y) > 0.5f ? Vector3(0, 0, -1) : Vector3(0, 1, 0);
        Vector3 u;
        MathUtil::cross(u, v, n);
        const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (int c = 0; c < 4; ++c) {
            const Vector3 p = centres[q] + u * (corners[c][0] * halfSize) + v * (corners[c][1] * halfSize);
            for (int i = 0; i < 3; ++i) {
                mesh->getPositions()[(q * 4 + c) * 3 + i] = p[i];
                mesh->getNormals()[(q * 4 + c) * 3 + i] = n[i];
            }
        }
        const uint16_t order[6] = {0, 1, 2, 0, 2, 3};
        for (int i = 0; i < 6; ++i)
            mesh->getIndices16()[q * 6 + i] = static_cast<uint16_t>(q * 4 + order[i]);
    }
    MeshSubset subset;
    subset.vertexCount = count * 4;
    subset.indexCount = count * 6;
    mesh->addSubset(subset);
    return new IndexedTriangleSetGeometry(device, mesh, "quads", 0);
}

// A cube of the given half-extent around its origin, faces outward.
inline Geometry* box(IRenderDevice* device, float halfSize)
{
    const std::vector<Vector3> normals = {Vector3(1, 0, 0),  Vector3(-1, 0, 0), Vector3(0, 1, 0),
                                          Vector3(0, -1, 0), Vector3(0, 0, 1),  Vector3(0, 0, -1)};
    std::vector<Vector3> centres;
    for (const Vector3& n : normals)
        centres.push_back(n * halfSize);
    return quads(device, centres, normals, halfSize);
}

}  // namespace rendertest
