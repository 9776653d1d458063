// Tangent frames.
#include "base/math/MeshUtil.h"

#include "MathTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using mathtest::nearVector;

namespace {

// A unit quad in the xy plane facing +z, made of two triangles.
struct Quad {
    // The corners run counter-clockwise seen from +z, and the index lists name them 0 to 3, so 4
    // is the first index out of range.
    float positions[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    float normals[12] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    // Each pair equals the x and y of its corner, so u grows along +x and v along +y.
    float uv[8] = {0, 0, 1, 0, 1, 1, 0, 1};
};

// The output holds four floats per vertex, the tangent and then w, so vertex 2 starts at out[8].
// The tests read w themselves from out[k * 4 + 3].
Vector3 tangentOf(const std::vector<float>& out, int k)
{
    return Vector3(out[k * 4], out[k * 4 + 1], out[k * 4 + 2]);
}

} // namespace

TEST(MeshUtil, TangentsFollowTheTextureAxes)
{
    struct Case {
        float uScale;
        Vector3 tangent;
        float w;
    } cases[] = {
        {1.0f, Vector3(1, 0, 0), 1.0f},
        {-1.0f, Vector3(-1, 0, 0), -1.0f}, // mirrored u: the frame flips hands
    };
    for (const Case& c : cases) {
        Quad q;
        for (int i = 0; i < 4; ++i) {
            // With -1, u grows towards -x while v still grows towards +y. n x t is then (0, -1,
            // 0), against v, which is why w turns to -1.
            q.uv[i * 2] *= c.uScale;
        }
        const unsigned short indices[] = {0, 1, 2, 0, 2, 3};
        // No part of a unit tangent and no w can be 9, so an entry left unwritten fails the
        // checks.
        std::vector<float> out(16, 9.0f);
        EXPECT_EQ(MeshUtil::computeTangents16(4, q.positions, q.normals, q.uv, 2, indices, out.data()), 0);
        for (int k = 0; k < 4; ++k) {
            EXPECT_TRUE(nearVector(tangentOf(out, k), c.tangent, 1e-6f)) << k;
            EXPECT_EQ(out[k * 4 + 3], c.w) << k;
        }
    }
}

TEST(MeshUtil, EqualTextureCoordinatesGiveTheProjectedXAxis)
{
    float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    // The x axis loses its part along the normal and is then normalized. For the second normal
    // that is (1, 0, 0) - 0.6 * (0.6, 0, -0.8) = (0.64, 0, 0.48), of length 0.8, which gives (0.8,
    // 0, 0.6).
    float normals[9] = {0, 0, 1, 0.6f, 0, -0.8f, 0, 1, 0};
    float uv[6] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    const unsigned short indices[] = {0, 1, 2};
    std::vector<float> out(12);
    MeshUtil::computeTangents16(3, positions, normals, uv, 1, indices, out.data());
    EXPECT_TRUE(nearVector(tangentOf(out, 0), Vector3(1, 0, 0), 1e-6f));
    EXPECT_EQ(out[3], 1.0f);
    EXPECT_TRUE(nearVector(tangentOf(out, 1), Vector3(0.8f, 0, 0.6f), 1e-6f));
    EXPECT_EQ(out[7], -1.0f); // normal z < 0
    EXPECT_TRUE(nearVector(tangentOf(out, 2), Vector3(1, 0, 0), 1e-6f));
    EXPECT_EQ(out[11], 1.0f); // normal z = 0 counts as >= 0
}

TEST(MeshUtil, TrianglesWithIndicesOutOfRangeAreSkipped)
{
    Quad q;
    // The second triangle names vertex 4 of 4 and a far-off 16-bit index:
    // it must neither be read nor written, nor change the others.
    const unsigned short good16[] = {0, 1, 2, 0, 2, 3};
    const unsigned short bad16[] = {0, 1, 2, 0, 2, 4, 65535, 1, 2, 0, 2, 3};
    // As a signed int 0xFFFFFFFF would be -1 and pass a plain "less than 4" test, so this case
    // needs an unsigned comparison.
    const unsigned int bad32[] = {0, 1, 2, 0, 2, 4, 0xFFFFFFFFu, 1, 2, 0, 2, 3};
    std::vector<float> expected(16), out16(16), out32(16);
    MeshUtil::computeTangents16(4, q.positions, q.normals, q.uv, 2, good16, expected.data());
    // The result counts the skipped triangles, here the second and third of four.
    EXPECT_EQ(MeshUtil::computeTangents16(4, q.positions, q.normals, q.uv, 4, bad16, out16.data()), 2);
    EXPECT_EQ(MeshUtil::computeTangents32(4, q.positions, q.normals, q.uv, 4, bad32, out32.data()), 2);
    EXPECT_EQ(out16, expected);
    EXPECT_EQ(out32, expected);
}

TEST(MeshUtil, TriangleTangentReportsHandedness)
{
    // The edges are 2 and 3 long, but the expected tangent and binormal have unit length, so edge
    // length must not leak into them.
    const float uv0[2] = {0, 0}, uv1[2] = {1, 0}, uv2[2] = {0, 1};
    const float mirrored1[2] = {-1, 0};
    Vector3 p0(0, 0, 0), p1(2, 0, 0), p2(0, 3, 0), n(0, 0, 1);
    Vector3 tangent, binormal;
    float w = 0.0f;
    MeshUtil::computeTriangleTangent(p0, p1, p2, uv0, uv1, uv2, n, tangent, binormal, w);
    EXPECT_TRUE(nearVector(tangent, Vector3(1, 0, 0), 1e-6f));
    EXPECT_TRUE(nearVector(binormal, Vector3(0, 1, 0), 1e-6f));
    EXPECT_EQ(w, 1.0f);
    MeshUtil::computeTriangleTangent(p0, p1, p2, uv0, mirrored1, uv2, n, tangent, binormal, w);
    EXPECT_TRUE(nearVector(tangent, Vector3(-1, 0, 0), 1e-6f));
    EXPECT_TRUE(nearVector(binormal, Vector3(0, 1, 0), 1e-6f)); // negated from n x t = (0, -1, 0)
    EXPECT_EQ(w, -1.0f);
}

TEST(MeshUtil, DeterminantOfExactlyTheLimitCountsAsNoAreaOnlyPerVertex)
{
    // du1 * dv2 - du2 * dv1 comes out as exactly 0.00001f: the single-triangle
    // frame still divides by it, the per-vertex pass takes the unit axes.
    float positions[9] = {0, 0, 0, 0, 1, 0, 1, 0, 0};
    float normals[9] = {0, 0, 1, 0, 0, 1, 0, 0, 1};
    float uv[6] = {0, 0, 0.00001f, 0, 0, 1};
    const unsigned short indices16[] = {0, 1, 2};
    const unsigned int indices32[] = {0, 1, 2};
    std::vector<float> out16(12), out32(12);
    MeshUtil::computeTangents16(3, positions, normals, uv, 1, indices16, out16.data());
    MeshUtil::computeTangents32(3, positions, normals, uv, 1, indices32, out32.data());
    for (int k = 0; k < 3; ++k) {
        EXPECT_TRUE(nearVector(tangentOf(out16, k), Vector3(1, 0, 0), 1e-6f)) << k;
        EXPECT_EQ(out16[k * 4 + 3], 1.0f) << k;
    }
    EXPECT_EQ(out32, out16);

    Vector3 tangent, binormal;
    float w = 0.0f;
    MeshUtil::computeTriangleTangent(Vector3(0, 0, 0), Vector3(0, 1, 0), Vector3(1, 0, 0), uv, uv + 2, uv + 4,
                                     Vector3(0, 0, 1), tangent, binormal, w);
    EXPECT_TRUE(nearVector(tangent, Vector3(0, 1, 0), 1e-6f));
    EXPECT_EQ(w, -1.0f);
}
