// Tangent frames for normal-mapped meshes: one triangle's frame, and
// per-vertex tangents with handedness accumulated over indexed triangles.
#pragma once

#include "base/math/Vector3.h"

class MeshUtil {
public:
    // uv0..uv2 point at (u, v) pairs. The tangent is projected into the plane
    // of normal; handedness is +1 or -1.
    static void computeTriangleTangent(const Vector3& p0, const Vector3& p1, const Vector3& p2, const float* uv0,
                                       const float* uv1, const float* uv2, const Vector3& normal,
                                       Vector3& outTangent, Vector3& outBinormal, float& outHandedness);

    // positions and normals: vertexCount packed float triples; texCoords:
    // packed (u, v) pairs; indices: three per triangle; outTangents:
    // vertexCount quadruples (x, y, z, handedness). A triangle naming a vertex
    // outside 0..vertexCount-1 is skipped; the result is how many were, so
    // the caller, who knows the mesh's name, can report it.
    static int computeTangents16(int vertexCount, const float* positions, const float* normals,
                                  const float* texCoords, int triangleCount, const unsigned short* indices,
                                  float* outTangents);
    static int computeTangents32(int vertexCount, const float* positions, const float* normals,
                                  const float* texCoords, int triangleCount, const unsigned int* indices,
                                  float* outTangents);
};
