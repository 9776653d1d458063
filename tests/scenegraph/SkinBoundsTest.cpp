// The bound of a skinned mesh's pose holds every vertex where the skinning
// shader puts it (the weighted sum of its bones' images of it), for poses
// far from the origin, turned, scaled and torn apart, and for weights that
// do not add up to one; and it is not much larger than the vertices need.
#include "scenegraph/SkinBounds.h"

#include "base/math/BoundingSphere.h"
#include "base/math/MathUtil.h"
#include "scenegraph/geometry/MeshData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

const int BONES = 5;

// A random cloud of vertices, each on up to four bones. Every seventh vertex
// has weights that add up to less than one, every eleventh none at all and
// every thirteenth a negative one.
std::unique_ptr<MeshData> cloud(unsigned seed, uint32_t count)
{
    std::srand(seed);
    auto random = [] { return float(std::rand()) / float(RAND_MAX); };
    std::unique_ptr<MeshData> mesh(new MeshData());
    mesh->alloc(MeshData::BONES, count);
    for (uint32_t v = 0; v < count; ++v) {
        for (int k = 0; k < 3; ++k)
            mesh->getPositions()[v * 3 + k] = random() * 4.0f - 2.0f + (k == 1 ? 2.0f * float(v % BONES) : 0.0f);
        float* w = mesh->getBoneWeights() + v * 4;
        uint8_t* b = mesh->getBoneIndices() + v * 4;
        const int used = 1 + int(v % 4);
        float sum = 0;
        for (int k = 0; k < used; ++k) {
            w[k] = random() + 0.01f;
            b[k] = uint8_t((v + unsigned(k)) % BONES);
            sum += w[k];
        }
        for (int k = 0; k < used; ++k)
            w[k] /= sum;
        if (v % 7 == 0)
            for (int k = 0; k < used; ++k)
                w[k] *= 0.6f;
        if (v % 11 == 0)
            for (int k = 0; k < 4; ++k)
                w[k] = 0.0f;
        if (v % 13 == 0 && used > 1) {
            w[0] = 1.5f;
            w[1] = -0.5f;
        }
    }
    return mesh;
}

struct Pose {
    const char* name;
    Vector3 place;     // where the whole pose stands
    float spread;      // how far the bones move apart from each other
    float turn;        // how far they turn
    float scale;
};

const Pose POSES[] = {
    {"rest at the origin", Vector3(0, 0, 0), 0.0f, 0.0f, 1.0f},
    {"bent at x 19", Vector3(19, 0, 0), 0.5f, 1.0f, 1.0f},
    {"bent at x -21", Vector3(-21, 0, 3), 0.5f, 2.0f, 1.0f},
    {"torn apart at x 1000", Vector3(1000, -5, 0), 30.0f, 3.0f, 1.0f},
    {"turned at x -1000", Vector3(-1000, 0, 1000), 2.0f, 3.1f, 1.0f},
    {"scaled up", Vector3(5, 5, 5), 1.0f, 0.7f, 3.0f},
    {"scaled down far away", Vector3(0, 20000, 0), 1.0f, 0.7f, 0.25f},
};

}  // namespace

TEST(SkinBoundsTest, ThePoseBoundHoldsEverySkinnedVertex)
{
    for (unsigned seed = 1; seed <= 4; ++seed) {
        std::unique_ptr<MeshData> mesh = cloud(seed, 400);
        SkinBounds bounds;
        bounds.build(*mesh, BoundingSphere());
        EXPECT_EQ(BONES - 1, bounds.getLargestWeightedBone());
        for (const Pose& pose : POSES) {
            SCOPED_TRACE(pose.name);
            Matrix4 palette[BONES];
            for (int i = 0; i < BONES; ++i) {
                const float f = float(i) / float(BONES);
                MathUtil::composeTransform(palette[i],
                                           pose.place + Vector3(pose.spread * f, -pose.spread * f * f, pose.spread),
                                           Vector3(pose.turn * f, -pose.turn * (1 - f), pose.turn * f * f),
                                           Vector3(pose.scale, pose.scale * (1 + f), pose.scale));
            }
            BoundingSphere sphere;
            bounds.computeSphere(*mesh, palette, BONES, sphere);
            ASSERT_GT(sphere.getRadius(), 0.0f);
            std::vector<Vector3> skinned;
            for (uint32_t v = 0; v < mesh->getVertexCount(); ++v) {
                Vector3 sum;
                for (int k = 0; k < 4; ++k) {
                    const float w = mesh->getBoneWeights()[v * 4 + k];
                    Vector3 p;
                    MathUtil::transformPoint(palette[mesh->getBoneIndices()[v * 4 + k]],
                                             Vector3(mesh->getPositions()[v * 3], mesh->getPositions()[v * 3 + 1], mesh->getPositions()[v * 3 + 2]), p);
                    sum += p * w;
                }
                skinned.push_back(sum);
                const Vector3 d = sum - sphere.getCenter();
                const float distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
                // Rounding of coordinates of the pose's size.
                const float slack = 1e-5f * (std::fabs(pose.place.x) + std::fabs(pose.place.y) +
                                             std::fabs(pose.place.z) + 100.0f);
                ASSERT_LE(distance, sphere.getRadius() + slack) << "seed " << seed << " vertex " << v;
            }
            // The per-bone spheres are looser than the smallest sphere, not
            // a different place.
            std::unique_ptr<BoundingSphere> tight(BoundingSphere::fromPoints(skinned.data(), int(skinned.size())));
            EXPECT_LE(sphere.getRadius(), 2.5f * tight->getRadius() + 0.01f) << "seed " << seed;
        }
    }
}

TEST(SkinBoundsTest, BoneIndicesAreReportedWithAndWithoutWeight)
{
    MeshData mesh;
    mesh.alloc(MeshData::BONES, 3);
    const uint8_t bones[12] = {0, 1, 0, 0, 2, 7, 0, 0, 3, 0, 0, 200};
    const float weights[12] = {1, 0, 0, 0, 0.5f, 0.5f, 0, 0, 1, 0, 0, 0};
    for (int i = 0; i < 12; ++i) {
        mesh.getBoneIndices()[i] = bones[i];
        mesh.getBoneWeights()[i] = weights[i];
    }
    SkinBounds bounds;
    bounds.build(mesh, BoundingSphere());
    EXPECT_EQ(7, bounds.getLargestWeightedBone());
    EXPECT_EQ(200, bounds.getLargestBoneIndex());

    // Without weight arrays the whole fallback sphere goes with every bone.
    MeshData bare;
    bare.alloc(0, 3);
    bounds.build(bare, BoundingSphere(Vector3(1, 0, 0), 1.0f));
    EXPECT_EQ(-1, bounds.getLargestWeightedBone());
    Matrix4 palette[2];
    palette[1].m[12] = 10.0f;
    BoundingSphere sphere;
    bounds.computeSphere(bare, palette, 2, sphere);
    EXPECT_NEAR(6.0f, sphere.getCenter().x, 1e-4f);
    EXPECT_NEAR(6.0f, sphere.getRadius(), 1e-4f);
}
