// Tangent-frame generation.
#include "base/math/MeshUtil.h"

#include "base/math/MathUtil.h"

#include <cmath>
#include <vector>

namespace {

// The triangle's texture-space axes expressed in object space; a triangle
// with (nearly) no texture area gets the unit axes instead. The single
// triangle frame keeps a determinant of exactly +-0.00001, the per-vertex
// accumulation (closed) treats it as no area.
void triangleAxes(const Vector3& p0, const Vector3& p1, const Vector3& p2, const float* uv0, const float* uv1,
                  const float* uv2, Vector3& t, Vector3& b, bool closedLimit)
{
    // Solves e1 = du1 * t + dv1 * b and e2 = du2 * t + dv2 * b by Cramer's rule. The results are
    // not unit vectors: an edge of length 2 spanning one texture unit along u gives a t of length
    // 2.
    Vector3 e1 = p1 - p0;
    Vector3 e2 = p2 - p0;
    float du1 = uv1[0] - uv0[0];
    float dv1 = uv1[1] - uv0[1];
    float du2 = uv2[0] - uv0[0];
    float dv2 = uv2[1] - uv0[1];
    // Twice the signed texture area; it is negative where the texture is mirrored on the triangle.
    float det = du1 * dv2 - du2 * dv1;
    if ((det > -0.00001f && det < 0.00001f) || (closedLimit && std::fabs(det) <= 0.00001f)) {
        t = Vector3(1.0f, 0.0f, 0.0f);
        b = Vector3(0.0f, 1.0f, 0.0f);
        return;
    }
    t.x = (dv2 * e1.x - dv1 * e2.x) / det;
    t.y = (dv2 * e1.y - dv1 * e2.y) / det;
    t.z = (dv2 * e1.z - dv1 * e2.z) / det;
    b.x = (du1 * e2.x - du2 * e1.x) / det;
    b.y = (du1 * e2.y - du2 * e1.y) / det;
    b.z = (du1 * e2.z - du2 * e1.z) / det;
}

// Does no range check; computeTangents tests triangle indices before they get here.
Vector3 vertexAt(const float* triples, unsigned int i)
{
    return Vector3(triples[i * 3], triples[i * 3 + 1], triples[i * 3 + 2]);
}

template <typename Index>
int computeTangents(int vertexCount, const float* positions, const float* normals, const float* texCoords,
                     int triangleCount, const Index* indices, float* outTangents)
{
    // With no vertices, any index is out of range, so the whole triangle count is reported as
    // skipped. Returning here also keeps a negative count away from the vector sizes.
    if (vertexCount <= 0) {
        return triangleCount > 0 ? triangleCount : 0;
    }
    std::vector<Vector3> tangents(vertexCount);
    std::vector<Vector3> binormals(vertexCount);
    unsigned int limit = static_cast<unsigned int>(vertexCount);
    int skipped = 0;
    for (int tri = 0; tri < triangleCount; ++tri) {
        // Widening to unsigned lets one comparison with limit cover both index types.
        unsigned int i0 = indices[tri * 3];
        unsigned int i1 = indices[tri * 3 + 1];
        unsigned int i2 = indices[tri * 3 + 2];
        if (i0 >= limit || i1 >= limit || i2 >= limit) {
            ++skipped;
            continue;
        }
        Vector3 t;
        Vector3 b;
        triangleAxes(vertexAt(positions, i0), vertexAt(positions, i1), vertexAt(positions, i2), texCoords + i0 * 2,
                     texCoords + i1 * 2, texCoords + i2 * 2, t, b, true);
        // The axes are added without normalizing, so triangles with a larger stretch of surface
        // per texture unit weigh more in a shared vertex.
        tangents[i0] += t;
        tangents[i1] += t;
        tangents[i2] += t;
        binormals[i0] += b;
        binormals[i1] += b;
        binormals[i2] += b;
    }
    for (int k = 0; k < vertexCount; ++k) {
        Vector3 n = vertexAt(normals, static_cast<unsigned int>(k));
        const Vector3& t = tangents[k];
        // Removes the part of t along the normal, which must be of unit length: n = (0, 0, 1) and
        // t = (3, 0, 4) leave (3, 0, 0), then about (1, 0, 0). A vertex without triangles has a
        // zero sum and ends as (0, 0, 0, 1).
        Vector3 tangent = t - n * MathUtil::dot(n, t);
        MathUtil::normalize(tangent);
        Vector3 nt;
        // The unprojected t serves as well here, since its part along n drops out of the cross
        // product and just the sign of the result counts.
        MathUtil::cross(nt, n, t);
        float w = MathUtil::dot(nt, binormals[k]) < 0.0f ? -1.0f : 1.0f;
        outTangents[k * 4] = tangent.x;
        outTangents[k * 4 + 1] = tangent.y;
        outTangents[k * 4 + 2] = tangent.z;
        outTangents[k * 4 + 3] = w;
    }
    return skipped;
}

} // namespace

void MeshUtil::computeTriangleTangent(const Vector3& p0, const Vector3& p1, const Vector3& p2, const float* uv0,
                                      const float* uv1, const float* uv2, const Vector3& normal,
                                      Vector3& outTangent, Vector3& outBinormal, float& outHandedness)
{
    Vector3 t;
    Vector3 b;
    triangleAxes(p0, p1, p2, uv0, uv1, uv2, t, b, false);
    Vector3 tangent = t - normal * MathUtil::dot(normal, t);
    MathUtil::normalize(tangent);
    Vector3 binormal;
    // The binormal is rebuilt from normal and tangent so that the frame is orthogonal; b merely
    // decides its side. If the texture runs along -x and +y on a triangle facing +z, the tangent
    // is -x, the cross product gives -y against b = +y, and the flip yields +y with handedness -1.
    MathUtil::cross(binormal, normal, tangent);
    float handedness = 1.0f;
    if (MathUtil::dot(binormal, b) < 0.0f) {
        binormal = -binormal;
        handedness = -1.0f;
    }
    // Outputs are written after the last read of the inputs, so an output may be the same object
    // as one of them.
    outTangent = tangent;
    outBinormal = binormal;
    outHandedness = handedness;
}

int MeshUtil::computeTangents16(int vertexCount, const float* positions, const float* normals,
                                 const float* texCoords, int triangleCount, const unsigned short* indices,
                                 float* outTangents)
{
    // The index pointer selects the template instance; 16-bit indices can reach the first 65536
    // vertices.
    return computeTangents(vertexCount, positions, normals, texCoords, triangleCount, indices, outTangents);
}

int MeshUtil::computeTangents32(int vertexCount, const float* positions, const float* normals,
                                 const float* texCoords, int triangleCount, const unsigned int* indices,
                                 float* outTangents)
{
    return computeTangents(vertexCount, positions, normals, texCoords, triangleCount, indices, outTangents);
}
