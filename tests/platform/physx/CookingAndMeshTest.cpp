// Cooking into memory streams, meshes made from them, and height fields.
#include "PhysicsTestWorld.h"

#include <cmath>

namespace {

// The eight corners of a box of the given half extents, in 16-byte points
// as the engine hands them over (the fourth float is not read).
std::vector<float> boxPoints(float hx, float hy, float hz)
{
    // The three low bits of i pick the signs of x, y and z, so the loop meets each corner once: i
    // = 5 (binary 101) gives (hx, -hy, hz).
    std::vector<float> points;
    for (int i = 0; i < 8; ++i) {
        points.push_back((i & 1) ? hx : -hx);
        points.push_back((i & 2) ? hy : -hy);
        points.push_back((i & 4) ? hz : -hz);
        // Filler that lies far outside the boxes used here. A reader that ignored the 16-byte
        // stride would take it for a coordinate and spoil the volume and the vertex count.
        points.push_back(123.0f);
    }
    return points;
}

}

// Adds the cooking library to the physics world. Meshes travel as they do in use: a description is
// cooked into a memory stream, and the SDK builds the mesh from that stream.
class CookingAndMeshTest : public PhysicsTestWorld {
protected:
    void SetUp() override
    {
        PhysicsTestWorld::SetUp();
        cooking_ = NxGetCookingLib(NX_PHYSICS_SDK_VERSION);
        // A fatal failure in SetUp makes gtest skip the test body, so the tests can use cooking_
        // without checking it for null.
        ASSERT_NE(cooking_, nullptr);
        ASSERT_TRUE(cooking_->NxInitCooking());
    }

    // Cooks 16-byte points and reads the result straight back as a mesh. Null means that either
    // the cooking or the creation refused the points; callers can't tell which.
    NxConvexMesh* cookConvex(const std::vector<float>& points)
    {
        NxConvexMeshDesc desc;
        // Four floats make one point, so the 32 floats of a box give 8 vertices.
        desc.numVertices = NxU32(points.size() / 4);
        desc.pointStrideBytes = 16;
        // The description borrows the caller's array, which has to stay alive until the cooking
        // call returns.
        desc.points = points.data();
        desc.flags = NX_CF_COMPUTE_CONVEX;
        TestMemoryStream stream;
        if (!cooking_->NxCookConvexMesh(desc, stream)) {
            return nullptr;
        }
        return sdk_->createConvexMesh(stream);
    }

    NxCookingInterface* cooking_ = nullptr;
};

TEST_F(CookingAndMeshTest, CookingLibraryNeedsTheSdkVersion)
{
    EXPECT_EQ(NxGetCookingLib(0x02070000), nullptr);
}

TEST_F(CookingAndMeshTest, ConvexHullOfABoxHasItsVolumeAndRestsOnItsFace)
{
    // Half extents, so the box measures 1 x 0.5 x 2 m and its volume is exactly 1.
    NxConvexMesh* mesh = cookConvex(boxPoints(0.5f, 0.25f, 1.0f));
    ASSERT_NE(mesh, nullptr);
    NxReal volume = 0.0f;
    NxMat33 inertia;
    NxVec3 centre;
    mesh->getMassInformation(volume, inertia, centre);
    EXPECT_NEAR(volume, 1.0f, 1e-4f);
    EXPECT_NEAR(centre.magnitude(), 0.0f, 1e-5f);
    // For a solid box the inertia about y is m / 12 * (x² + z²). With mass 1 and sides of 1 and 2
    // m that is 5 / 12, about 0.417.
    EXPECT_NEAR(inertia(1, 1), 1.0f / 12.0f * (1.0f + 4.0f), 1e-3f);
    NxConvexMeshDesc saved;
    ASSERT_TRUE(mesh->saveToDesc(saved));
    EXPECT_EQ(saved.numVertices, 8u);
    // Six rectangular faces, each split into two triangles.
    EXPECT_EQ(saved.numTriangles, 12u);

    addGroundPlane();
    NxConvexShapeDesc shape;
    shape.meshData = mesh;
    shape.density = 2.0f;
    NxBodyDesc body;
    NxActorDesc desc;
    desc.shapes.pushBack(&shape);
    desc.body = &body;
    // With the actor's density at 1, the mass expected below is the shape's density of 2 times the
    // volume of 1.
    desc.density = 1.0f;
    desc.globalPose.t.set(0.0f, 1.0f, 0.0f);
    NxActor* actor = scene_->createActor(desc);
    ASSERT_NE(actor, nullptr);
    EXPECT_NEAR(actor->getMass(), 2.0f, 1e-3f);
    // The actor's shape holds the one reference, and the mesh refuses to be released while it
    // does. Releasing the actor further down drops the count to 0, after which the same call
    // succeeds.
    EXPECT_EQ(mesh->getReferenceCount(), 1u);
    EXPECT_FALSE(sdk_->releaseConvexMesh(*mesh));
    steps(120);
    // The hull keeps its true size: it rests on its face, not a margin above it.
    EXPECT_NEAR(actor->getGlobalPosition().y, 0.25f, 0.01f);
    scene_->releaseActor(*actor);
    EXPECT_EQ(mesh->getReferenceCount(), 0u);
    EXPECT_TRUE(sdk_->releaseConvexMesh(*mesh));
}

TEST_F(CookingAndMeshTest, ConvexCookingRefusesFlatOrTooFewPoints)
{
    std::vector<float> flat;
    // A 3 x 2 grid in the plane y = 0, for example (1, 0, 1) for i = 4. There are enough points
    // for a hull, but they enclose no volume.
    for (int i = 0; i < 6; ++i) {
        flat.insert(flat.end(), {float(i % 3), 0.0f, float(i / 3), 0.0f});
    }
    EXPECT_EQ(cookConvex(flat), nullptr);
    std::vector<float> three = {0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0};
    EXPECT_EQ(cookConvex(three), nullptr);
    // A sphere of many points gives a hull of more than 256 vertices.
    std::vector<float> dense;
    // 40 x 20 = 800 points, all on the unit sphere, so none lies inside the hull of the others.
    for (int i = 0; i < 40; ++i) {
        for (int j = 0; j < 20; ++j) {
            float a = float(i) / 40.0f * 2.0f * NX_PI;
            // The half step keeps the rings off the poles, where the 40 points of a ring would
            // fall together into one.
            float b = (float(j) + 0.5f) / 20.0f * NX_PI;
            dense.insert(dense.end(), {std::cos(a) * std::sin(b), std::cos(b), std::sin(a) * std::sin(b), 0.0f});
        }
    }
    EXPECT_EQ(cookConvex(dense), nullptr);
}

TEST_F(CookingAndMeshTest, StreamsThatAreNotCookedMeshesAreRefused)
{
    TestMemoryStream garbage;
    garbage.storeDword(0x12345678).storeDword(1).storeDword(8);
    EXPECT_EQ(sdk_->createConvexMesh(garbage), nullptr);
    TestMemoryStream empty;
    EXPECT_EQ(sdk_->createTriangleMesh(empty), nullptr);

    // A cooked convex stream cut short reads zeros: the points are degenerate.
    NxConvexMeshDesc desc;
    std::vector<float> points = boxPoints(1.0f, 1.0f, 1.0f);
    desc.numVertices = 8;
    desc.pointStrideBytes = 16;
    desc.points = points.data();
    TestMemoryStream cooked;
    // The uncut stream has to cook first, so that the refusal below is due to the cut and not to
    // the points.
    ASSERT_TRUE(cooking_->NxCookConvexMesh(desc, cooked));
    cooked.data_.resize(cooked.data_.size() / 2);
    EXPECT_EQ(sdk_->createConvexMesh(cooked), nullptr);
}

TEST_F(CookingAndMeshTest, TriangleMeshFloorCarriesABoxAndIsHitByRays)
{
    // A 20 x 20 floor of two triangles at y = 1, 32-bit indices.
    const float vertices[] = {-10, 1, -10, 10, 1, -10, 10, 1, 10, -10, 1, 10};
    // Both triangles are wound so that their normals point up (+y), and they share the diagonal
    // from vertex 0 to vertex 2.
    const NxU32 triangles[] = {0, 2, 1, 0, 3, 2};
    NxTriangleMeshDesc meshDesc;
    meshDesc.numVertices = 4;
    meshDesc.numTriangles = 2;
    meshDesc.pointStrideBytes = 12;
    meshDesc.triangleStrideBytes = 12;
    meshDesc.points = vertices;
    meshDesc.triangles = triangles;
    TestMemoryStream stream;
    ASSERT_TRUE(cooking_->NxCookTriangleMesh(meshDesc, stream));
    NxTriangleMesh* mesh = sdk_->createTriangleMesh(stream);
    ASSERT_NE(mesh, nullptr);
    NxTriangleMeshShapeDesc shape;
    shape.meshData = mesh;
    NxActorDesc desc;
    desc.shapes.pushBack(&shape);
    NxActor* floor = scene_->createActor(desc);
    ASSERT_NE(floor, nullptr);
    NxActor* box = addBox(NxVec3(2.0f, 3.0f, 1.0f), NxVec3(0.5f, 0.5f, 0.5f));
    steps(120);
    // The floor's height of 1 plus the box's half height of 0.5.
    EXPECT_NEAR(box->getGlobalPosition().y, 1.5f, 0.03f);
    NxRaycastHit hit;
    // The ray comes down at x = z = -5, exactly on the diagonal shared by the two triangles, so a
    // gap along that edge would show as a miss. The floor has no body and therefore counts as
    // static.
    EXPECT_EQ(scene_->raycastClosestShape(NxRay(NxVec3(-5.0f, 4.0f, -5.0f), NxVec3(0.0f, -1.0f, 0.0f)), NX_STATIC_SHAPES, hit),
              floor->getShapes()[0]);
    EXPECT_NEAR(hit.distance, 3.0f, 1e-4f);

    NxTriangleMeshDesc bad = meshDesc;
    // Index 7 points past the four vertices, whose last index is 3.
    const NxU32 outOfRange[] = {0, 2, 1, 0, 3, 7};
    bad.triangles = outOfRange;
    TestMemoryStream refused;
    EXPECT_FALSE(cooking_->NxCookTriangleMesh(bad, refused));
    // The indices must be checked before anything is written, or the caller would be left with
    // half a mesh in its stream.
    EXPECT_TRUE(refused.data_.empty());
}

TEST_F(CookingAndMeshTest, HeightFieldSurfaceMatchesItsSamples)
{
    // 5 x 5 samples, row r along x, column c along z, laid out and centred
    // the way the engine places terrain.
    const NxU32 n = 5;
    const float spacing = 2.0f;
    const float heightScale = 0.01f;
    std::vector<NxHeightFieldSample> samples(n * n);
    for (NxU32 r = 0; r < n; ++r) {
        for (NxU32 c = 0; c < n; ++c) {
            NxHeightFieldSample& s = samples[r * n + c];
            std::memset(&s, 0, sizeof(s));
            // Rows rise by 50 and columns by 20, so swapped axes give other heights: sample (3, 1)
            // is 70 while (1, 3) would be 10. The values run from -100 to 180, or -1 to 1.8 m once
            // scaled.
            s.height = NxI16(int(r) * 50 + int(c) * 20 - 100);
        }
    }
    NxHeightFieldDesc fieldDesc;
    fieldDesc.nbRows = n;
    fieldDesc.nbColumns = n;
    fieldDesc.sampleStride = sizeof(NxHeightFieldSample);
    fieldDesc.samples = samples.data();
    NxHeightField* field = sdk_->createHeightField(fieldDesc);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->getSample(3, 1).height, 3 * 50 + 20 - 100);
    NxHeightFieldShapeDesc shape;
    shape.heightField = field;
    shape.heightScale = heightScale;
    shape.rowScale = spacing;
    shape.columnScale = spacing;
    // Moves the grid back by half its 8 m width, -4 m in x and z, because sample (0, 0) lies at
    // the shape's own origin.
    shape.localPose.t.set(-spacing * (n - 1) * 0.5f, 0.0f, -spacing * (n - 1) * 0.5f);
    NxActorDesc desc;
    desc.shapes.pushBack(&shape);
    desc.globalPose.t.set(10.0f, 0.0f, 0.0f);
    NxActor* terrain = scene_->createActor(desc);
    ASSERT_NE(terrain, nullptr);
    NxHeightFieldShape* hf = terrain->getShapes()[0]->isHeightField();
    ASSERT_NE(hf, nullptr);
    for (NxU32 r = 0; r < n; ++r) {
        for (NxU32 c = 0; c < n; ++c) {
            SCOPED_TRACE(testing::Message() << "sample " << r << ", " << c);
            float expected = float(samples[r * n + c].height) * heightScale;
            // Shape points are measured from sample (0, 0), before the local pose and the actor's
            // position apply: sample (3, 1) is at (6, 2) and 0.7 m high.
            EXPECT_NEAR(hf->getHeightAtShapePoint(float(r) * spacing, float(c) * spacing), expected, 1e-4f);
            // Inner samples by ray from above, in world space.
            if (r > 0 && c > 0 && r < n - 1 && c < n - 1) {
                // The same sample in world space adds the actor's x of 10 and the -4 m offset, so
                // sample (3, 1) is hit at x = 12, z = -2.
                NxVec3 world(10.0f - 4.0f + float(r) * spacing, 10.0f, -4.0f + float(c) * spacing);
                NxRaycastHit hit;
                ASSERT_EQ(scene_->raycastClosestShape(NxRay(world, NxVec3(0.0f, -1.0f, 0.0f)), NX_ALL_SHAPES, hit), static_cast<NxShape*>(hf));
                EXPECT_NEAR(hit.worldImpact.y, expected, 1e-4f);
            }
        }
    }
    // The terrain actor still uses the field, so the release is refused, as with the convex mesh
    // above.
    EXPECT_FALSE(sdk_->releaseHeightField(*field));
}
