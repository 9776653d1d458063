// Transform composition, sphere culling and enclosing spheres, each beside
// the same work done by a plain, obvious loop so the ratio can be read.
#include "base/math/BoundingSphere.h"
#include "base/math/Frustum.h"
#include "base/math/LcgRandom.h"
#include "base/math/MathUtil.h"

#include "support/BenchSink.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// Four jobs are timed in pairs, library call against hand-written loop: chained transforms,
// frustum culling, enclosing spheres and normalising. The inputs come from shared makers
// (makePoses, CullScene, makeCloud) that run before the timed loop and reseed the random generator
// with a fixed value, so both halves of a pair see the same data. Results are handed to BenchSink
// or covered by ClobberMemory so that the compiler cannot drop the work. The culling and sphere
// pairs also publish a counter, so their answers can be compared and not just their times.
const int NODE_COUNT = 1000;
const int SPHERE_COUNT = 10000;
const int POINT_COUNT = 1000;

struct NodePose {
    Vector3 translation, angles, scale;
};

std::vector<NodePose> makePoses()
{
    // Reseeding on each call is what gives both chain benchmarks the same poses; without it the
    // second caller would continue the sequence.
    LcgRandom::seed(7u);
    std::vector<NodePose> poses(NODE_COUNT);
    for (NodePose& p : poses) {
        p.translation = Vector3(MathUtil::randomRange(-50, 50), MathUtil::randomRange(-50, 50),
                                MathUtil::randomRange(-50, 50));
        p.angles = Vector3(MathUtil::randomRange(-3, 3), MathUtil::randomRange(-1.5f, 1.5f),
                           MathUtil::randomRange(-3, 3));
        // One factor serves all three axes, so the scale is uniform and adds no shear to the
        // chained matrices.
        float s = MathUtil::randomRange(0.5f, 2);
        p.scale = Vector3(s, s, s);
    }
    return poses;
}

// The textbook way: five full matrices multiplied with a triple loop.
void plainMultiply(float* out, const float* a, const float* b)
{
    // Matrices are column-major: element (row r, column c) sits at c * 4 + r, so out[13] is row 1
    // of column 3. Entries of out are written while a and b are still being read, so out must not
    // be the same array as either input.
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) {
                sum += a[k * 4 + r] * b[c * 4 + k];
            }
            out[c * 4 + r] = sum;
        }
    }
}

// Builds T * Rz * Ry * Rx * S, so a point is scaled first, then turned about x, y and z, and moved
// last. The two temporaries take turns as target because plainMultiply cannot work in place.
void plainCompose(Matrix4& out, const NodePose& p)
{
    // Only the entries that differ from identity are filled in below, so this counts on a new
    // Matrix4 being the identity.
    Matrix4 t, rz, ry, rx, s, tmp1, tmp2;
    t.m[12] = p.translation.x;
    t.m[13] = p.translation.y;
    t.m[14] = p.translation.z;
    float cz = std::cos(p.angles.z), sz = std::sin(p.angles.z);
    float cy = std::cos(p.angles.y), sy = std::sin(p.angles.y);
    float cx = std::cos(p.angles.x), sx = std::sin(p.angles.x);
    rz.m[0] = cz; rz.m[1] = sz; rz.m[4] = -sz; rz.m[5] = cz;
    ry.m[0] = cy; ry.m[2] = -sy; ry.m[8] = sy; ry.m[10] = cy;
    rx.m[5] = cx; rx.m[6] = sx; rx.m[9] = -sx; rx.m[10] = cx;
    s.m[0] = p.scale.x; s.m[5] = p.scale.y; s.m[10] = p.scale.z;
    plainMultiply(tmp1.m, t.m, rz.m);
    plainMultiply(tmp2.m, tmp1.m, ry.m);
    plainMultiply(tmp1.m, tmp2.m, rx.m);
    plainMultiply(out.m, tmp1.m, s.m);
}

// A chain of nodes: each world matrix is its parent's times its local one.
void BM_ComposeAndChain_MathUtil(benchmark::State& state)
{
    std::vector<NodePose> poses = makePoses();
    std::vector<Matrix4> world(NODE_COUNT);
    for (auto _ : state) {
        Matrix4 local;
        // Node 0 has no parent, so its local transform is its world transform; the loop then
        // starts at 1. Each node reads the world matrix before it, which fixes the order of the
        // work.
        MathUtil::composeTransform(world[0], poses[0].translation, poses[0].angles, poses[0].scale);
        for (int i = 1; i < NODE_COUNT; ++i) {
            MathUtil::composeTransform(local, poses[i].translation, poses[i].angles, poses[i].scale);
            MathUtil::multiplyAffine(world[i], world[i - 1], local);
        }
        BenchSink::keep(world.data());
        benchmark::ClobberMemory();
    }
    // The reported rate is nodes per second, each node being one compose and, except for the root,
    // one multiply.
    state.SetItemsProcessed(state.iterations() * NODE_COUNT);
}
BENCHMARK(BM_ComposeAndChain_MathUtil);

void BM_ComposeAndChain_PlainLoop(benchmark::State& state)
{
    std::vector<NodePose> poses = makePoses();
    std::vector<Matrix4> world(NODE_COUNT);
    for (auto _ : state) {
        Matrix4 local;
        plainCompose(world[0], poses[0]);
        for (int i = 1; i < NODE_COUNT; ++i) {
            plainCompose(local, poses[i]);
            plainMultiply(world[i].m, world[i - 1].m, local.m);
        }
        BenchSink::keep(world.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * NODE_COUNT);
}
BENCHMARK(BM_ComposeAndChain_PlainLoop);

// Spheres are scattered on all sides of the camera, up to 300 units away along x and z, so that
// the culling loops meet both visible and hidden ones.
struct CullScene {
    Matrix4 viewProjection;
    std::vector<BoundingSphere> spheres;

    CullScene()
    {
        Matrix4 projection, view;
        MathUtil::buildPerspective(projection, 60.0f, 16.0f / 9.0f, 0.5f, 300.0f);
        MathUtil::buildLookAt(view, Vector3(0, 10, 0), Vector3(0.3f, -0.1f, -1), Vector3(0, 1, 0));
        // With the view on the right the product takes world positions to clip space, so planes
        // read from it are in world space and sphere centres need no transform before the test.
        MathUtil::multiply(viewProjection, projection, view);
        LcgRandom::seed(11u);
        for (int i = 0; i < SPHERE_COUNT; ++i) {
            spheres.emplace_back(Vector3(MathUtil::randomRange(-300, 300), MathUtil::randomRange(-20, 40),
                                         MathUtil::randomRange(-300, 300)),
                                 MathUtil::randomRange(0.5f, 8));
        }
    }
};

void BM_CullSpheres_Frustum(benchmark::State& state)
{
    CullScene scene;
    Frustum frustum(scene.viewProjection);
    int visible = 0;
    for (auto _ : state) {
        // Reset on each pass, so the counter reports the spheres seen in one pass and not a sum
        // over the iterations.
        visible = 0;
        for (const BoundingSphere& s : scene.spheres) {
            visible += s.isVisible(frustum) ? 1 : 0;
        }
        BenchSink::keep(visible);
    }
    state.counters["visible"] = visible;
    state.SetItemsProcessed(state.iterations() * SPHERE_COUNT);
}
BENCHMARK(BM_CullSpheres_Frustum);

// The obvious way: planes normalised with sqrt, every plane tested for every
// sphere, no early exit, no virtual call.
void BM_CullSpheres_PlainLoop(benchmark::State& state)
{
    CullScene scene;
    const float* m = scene.viewProjection.m;
    float planes[6][4];
    // Each pair of planes comes from one matrix row combined with row 3. i = 0 and 1 give r3 - r0
    // and r3 + r0; i = 2 and 3 give r3 + r1 and r3 - r1 after the sign flip; i = 4 and 5 give r3 -
    // r2 and r3 + r2.
    for (int i = 0; i < 6; ++i) {
        int row = i / 2;
        float sign = (i % 2 == 0) ? -1.0f : 1.0f;
        if (row == 1) {
            sign = -sign; // bottom is r3 + r1, top r3 - r1
        }
        for (int k = 0; k < 4; ++k) {
            planes[i][k] = m[k * 4 + 3] + sign * m[k * 4 + row];
        }
        // Dividing all four terms by the normal's length makes the plane equation yield a distance
        // in world units, which can then be compared with a radius.
        float length = std::sqrt(planes[i][0] * planes[i][0] + planes[i][1] * planes[i][1] +
                                 planes[i][2] * planes[i][2]);
        for (float& v : planes[i]) {
            v /= length;
        }
    }
    int visible = 0;
    for (auto _ : state) {
        visible = 0;
        for (const BoundingSphere& s : scene.spheres) {
            const Vector3& c = s.getCenter();
            bool inside = true;
            for (const auto& p : planes) {
                // Normals point inwards, so a sphere fails a plane only when its centre lies a
                // full radius or more behind it: distance -3 with radius 4 passes, since -3 > -4,
                // while -4 fails.
                inside &= p[0] * c.x + p[1] * c.y + p[2] * c.z + p[3] > -s.getRadius();
            }
            visible += inside ? 1 : 0;
        }
        BenchSink::keep(visible);
    }
    state.counters["visible"] = visible;
    state.SetItemsProcessed(state.iterations() * SPHERE_COUNT);
}
BENCHMARK(BM_CullSpheres_PlainLoop);

// Points lie in random directions at distances of 0.1 to 10 from (3, -2, 5), so a sphere of about
// radius 10 round that centre holds them all. The offset keeps the cloud away from the origin.
std::vector<Vector3> makeCloud()
{
    LcgRandom::seed(13u);
    std::vector<Vector3> points(POINT_COUNT);
    for (Vector3& p : points) {
        MathUtil::randomUnitVector(p);
        p = p * MathUtil::randomRange(0.1f, 10) + Vector3(3, -2, 5);
    }
    return points;
}

void BM_EnclosingSphere_FromPoints(benchmark::State& state)
{
    std::vector<Vector3> points = makeCloud();
    float radius = 0.0f;
    for (auto _ : state) {
        // The sphere comes back as an owned pointer and is deleted at the end of each pass, so
        // that cost is part of the measured time.
        std::unique_ptr<BoundingSphere> s(BoundingSphere::fromPoints(points.data(), POINT_COUNT));
        radius = s->getRadius();
        BenchSink::keep(radius);
    }
    state.counters["radius"] = radius;
    state.SetItemsProcessed(state.iterations() * POINT_COUNT);
}
BENCHMARK(BM_EnclosingSphere_FromPoints);

// The obvious way: centre of the bounding box, radius to the farthest point.
// Not minimal: the "radius" counter shows how much looser it is.
void BM_EnclosingSphere_PlainLoop(benchmark::State& state)
{
    std::vector<Vector3> points = makeCloud();
    float radius = 0.0f;
    for (auto _ : state) {
        // Starting from the first point avoids sentinel limits but needs a cloud with at least one
        // point.
        Vector3 lo = points[0], hi = points[0];
        for (const Vector3& p : points) {
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::fmin(lo[k], p[k]);
                hi[k] = std::fmax(hi[k], p[k]);
            }
        }
        Vector3 centre = (lo + hi) * 0.5f;
        float farthest = 0.0f;
        for (const Vector3& p : points) {
            // Squared distances are enough to find the farthest point, so one square root after
            // the loop does for the whole cloud.
            farthest = std::fmax(farthest, (p - centre).lengthSquared());
        }
        radius = std::sqrt(farthest);
        BenchSink::keep(radius);
    }
    state.counters["radius"] = radius;
    state.SetItemsProcessed(state.iterations() * POINT_COUNT);
}
BENCHMARK(BM_EnclosingSphere_PlainLoop);

void BM_Normalize_FastInvSqrt(benchmark::State& state)
{
    std::vector<Vector3> points = makeCloud();
    for (auto _ : state) {
        for (Vector3& p : points) {
            MathUtil::normalize(p);
            // Moves the vector off unit length, so the next pass has real work: (0, 1, 0) becomes
            // (1, 1, 0). The plain loop does the same to keep the pair equal.
            p.x += 1.0f;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * POINT_COUNT);
}
BENCHMARK(BM_Normalize_FastInvSqrt);

void BM_Normalize_PlainLoop(benchmark::State& state)
{
    std::vector<Vector3> points = makeCloud();
    for (auto _ : state) {
        for (Vector3& p : points) {
            float length = std::sqrt(p.lengthSquared());
            // A zero vector is left alone instead of being divided by zero. It can occur here:
            // (-1, 0, 0) turns into (0, 0, 0) when 1 is added to x.
            if (length > 0.0f) {
                p *= 1.0f / length;
            }
            p.x += 1.0f;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * POINT_COUNT);
}
BENCHMARK(BM_Normalize_PlainLoop);

} // namespace
