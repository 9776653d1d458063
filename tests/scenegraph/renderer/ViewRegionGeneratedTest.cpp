// The pixels of a target a box can reach (a reflection map's mirror, a
// light's lit volume), for drawn cameras (anywhere, turned any way, fields
// of view of 10 to 120 degrees, any aspect), boxes (anywhere, in front of
// the camera, behind it or across its plane, of any shape and turn) and
// targets of 1 to 4096 pixels a side, square or not. Oracle:
// a brute-force projection in double precision of points all over the box
// (its corners, edges and faces on a grid) through a view-projection built
// in double precision: the region holds every texel they reach with the
// margin round it and no more than one texel beyond that on a side, and the
// cropped frustum holds exactly the points whose projection lies in the
// region. A box reaching behind the camera's plane asks for the whole map.
//
// A long run with fresh seeds:
//   RC_PARAMS="max_success=20000" ./build/tests/scenegraph/renderer/scenegraph_renderer_tests \
//       --gtest_filter='ViewRegionGenerated*'
#include "scenegraph/renderer/ViewRegion.h"

#include "base/math/Frustum.h"
#include "base/math/Vector3.h"
#include "support/gen/MathGen.h"

#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using Matrix = std::array<double, 16>; // column-major, as Matrix4

double& at(Matrix& m, int r, int c) { return m[size_t(c * 4 + r)]; }
double at(const Matrix& m, int r, int c) { return m[size_t(c * 4 + r)]; }

Matrix product(const Matrix& a, const Matrix& b)
{
    Matrix out{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 4; ++k)
                at(out, r, c) += at(a, r, k) * at(b, k, c);
    return out;
}

// A camera at eye turned by yaw, pitch and roll, looking down its -z axis:
// the inverse of its rigid world matrix, written out.
Matrix viewOf(const Vector3& eye, double yaw, double pitch, double roll)
{
    const double cy = std::cos(yaw), sy = std::sin(yaw), cp = std::cos(pitch), sp = std::sin(pitch);
    const double cr = std::cos(roll), sr = std::sin(roll);
    // World matrix rotation R = Ry(yaw) Rx(pitch) Rz(roll); its columns are
    // the camera's axes.
    const double ry[9] = {cy, 0, -sy, 0, 1, 0, sy, 0, cy};     // column-major 3x3
    const double rx[9] = {1, 0, 0, 0, cp, sp, 0, -sp, cp};
    const double rz[9] = {cr, sr, 0, -sr, cr, 0, 0, 0, 1};
    auto mul3 = [](const double* a, const double* b, double* out) {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) {
                double sum = 0;
                for (int k = 0; k < 3; ++k)
                    sum += a[k * 3 + r] * b[c * 3 + k];
                out[c * 3 + r] = sum;
            }
    };
    double t[9], rot[9];
    mul3(ry, rx, t);
    mul3(t, rz, rot);
    Matrix view{};
    const double e[3] = {eye.x, eye.y, eye.z};
    for (int r = 0; r < 3; ++r) {
        double dot = 0;
        for (int c = 0; c < 3; ++c) {
            at(view, r, c) = rot[r * 3 + c]; // the transpose
            dot += rot[r * 3 + c] * e[c];
        }
        at(view, r, 3) = -dot;
    }
    at(view, 3, 3) = 1;
    return view;
}

Matrix perspective(double fovyDegrees, double aspect, double nearClip, double farClip)
{
    const double f = 1.0 / std::tan(fovyDegrees * M_PI / 360.0);
    Matrix p{};
    at(p, 0, 0) = f / aspect;
    at(p, 1, 1) = f;
    at(p, 2, 2) = (farClip + nearClip) / (nearClip - farClip);
    at(p, 2, 3) = 2 * farClip * nearClip / (nearClip - farClip);
    at(p, 3, 2) = -1;
    return p;
}

Matrix4 toFloat(const Matrix& m)
{
    Matrix4 out;
    for (int i = 0; i < 16; ++i)
        out[i] = float(m[size_t(i)]);
    return out;
}

struct Clip {
    double x, y, z, w;
};

// The float matrix the code is given, applied in double precision.
Clip project(const Matrix4& m, const double p[3])
{
    double v[4];
    for (int r = 0; r < 4; ++r)
        v[r] = double(m.at(r, 0)) * p[0] + double(m.at(r, 1)) * p[1] + double(m.at(r, 2)) * p[2] + double(m.at(r, 3));
    return Clip{v[0], v[1], v[2], v[3]};
}

struct Box {
    double centre[3];
    double axes[3][3]; // half-extent vectors
    // The point at box coordinates (a, b, c), each in -1..1.
    void point(double a, double b, double c, double out[3]) const
    {
        for (int i = 0; i < 3; ++i)
            out[i] = centre[i] + a * axes[0][i] + b * axes[1][i] + c * axes[2][i];
    }
};

} // namespace

RC_GTEST_PROP(ViewRegionGenerated, TheRegionHoldsTheBoxsTexelsWithTheMarginOracleBruteForceProjection, ())
{
    const Vector3 eye = *MathGen::vector3(200.0f);
    const double yaw = *MathGen::floatIn(-3.1416f, 3.1416f);
    const double pitch = *MathGen::floatIn(-1.5f, 1.5f);
    const double roll = *MathGen::floatIn(-3.1416f, 3.1416f);
    const double fovy = *MathGen::floatIn(10.0f, 120.0f);
    const double aspect = *MathGen::floatIn(0.25f, 4.0f);
    const double nearClip = *MathGen::floatIn(0.05f, 2.0f);
    const double farClip = nearClip + *MathGen::floatIn(10.0f, 5000.0f);
    const auto side = rc::gen::oneOf(rc::gen::inRange(1, 17), rc::gen::inRange(17, 4097),
                                     rc::gen::element(256, 512, 600, 800, 1024));
    const int width = *side;
    const int height = *rc::gen::oneOf(rc::gen::just(width), side);
    const int sizes[2] = {width, height};
    const Matrix view = viewOf(eye, yaw, pitch, roll);
    const Matrix4 viewProjection = toFloat(product(perspective(fovy, aspect, nearClip, farClip), view));

    // The box: most in front of the camera, some anywhere near it.
    Box box;
    const double distance = *MathGen::floatIn(0.0f, 300.0f);
    const Vector3 offset = *MathGen::vector3(1.0f);
    const bool ahead = *rc::gen::inRange(0, 4) != 0;
    // The camera's forward axis is the view matrix's third row, negated.
    const double e[3] = {eye.x, eye.y, eye.z};
    const double o[3] = {offset.x, offset.y, offset.z};
    for (int i = 0; i < 3; ++i)
        box.centre[i] = e[i] + (ahead ? -at(view, 2, i) * distance : 0.0) + o[i] * 20.0;
    const Matrix4 turn = *MathGen::rigidTransform(0.0f);
    for (int a = 0; a < 3; ++a) {
        const double half = *rc::gen::oneOf(rc::gen::just(0.0f), MathGen::floatIn(0.01f, 30.0f));
        for (int i = 0; i < 3; ++i)
            box.axes[a][i] = double(turn.at(i, a)) * half;
    }

    Vector3 corners[8];
    for (int c = 0; c < 8; ++c) {
        double p[3];
        box.point((c & 1) ? 1 : -1, (c & 2) ? 1 : -1, (c & 4) ? 1 : -1, p);
        corners[c] = Vector3(float(p[0]), float(p[1]), float(p[2]));
    }
    const ViewRegion region = width == height && *rc::gen::arbitrary<bool>()
                                  ? ViewRegion::of(viewProjection, corners, width)
                                  : ViewRegion::of(viewProjection, corners, 8, width, height);

    // Points all over the box, from the float corners the code was given
    // (trilinear blends of them), projected in double precision.
    const int steps = 6;
    bool behind = false;
    double low[2] = {1e300, 1e300}, high[2] = {-1e300, -1e300};
    for (int i = 0; i <= steps; ++i)
        for (int j = 0; j <= steps; ++j)
            for (int k = 0; k <= steps; ++k) {
                // Only the surface: inner points project inside it.
                if (i % steps && j % steps && k % steps)
                    continue;
                const double u = double(i) / steps, v = double(j) / steps, w = double(k) / steps;
                double p[3] = {0, 0, 0};
                for (int c = 0; c < 8; ++c) {
                    const double weight =
                        ((c & 1) ? u : 1 - u) * ((c & 2) ? v : 1 - v) * ((c & 4) ? w : 1 - w);
                    p[0] += weight * corners[c].x;
                    p[1] += weight * corners[c].y;
                    p[2] += weight * corners[c].z;
                }
                const Clip clip = project(viewProjection, p);
                if (!(clip.w > 1e-4)) {
                    behind = true;
                    continue;
                }
                const double ndc[2] = {clip.x / clip.w, clip.y / clip.w};
                for (int axis = 0; axis < 2; ++axis) {
                    low[axis] = std::min(low[axis], ndc[axis]);
                    high[axis] = std::max(high[axis], ndc[axis]);
                }
            }
    // The texel span the box reaches, with the margin, within the map.
    int first[2], last[2];
    bool offView = false;
    for (int axis = 0; axis < 2; ++axis) {
        const int size = sizes[axis];
        const double from = (std::max(-1.0, std::min(1.0, low[axis])) * 0.5 + 0.5) * size;
        const double to = (std::max(-1.0, std::min(1.0, high[axis])) * 0.5 + 0.5) * size;
        first[axis] = std::max(0, int(std::floor(from + 1e-3)) - ViewRegion::MARGIN);
        last[axis] = std::min(size, int(std::ceil(to - 1e-3)) + ViewRegion::MARGIN);
        if (last[axis] <= first[axis] + 1)
            offView = true;
    }

    if (behind) {
        RC_TAG("reaches behind the camera");
        RC_ASSERT(!region.part);
        return;
    }
    if (!region.part) {
        RC_TAG("whole map");
        // Only when the box's texels with the margin fill the map (or it is
        // off the view, where nothing is drawn from it anyway).
        RC_ASSERT(offView || (first[0] <= 1 && first[1] <= 1 && last[0] >= width - 1 && last[1] >= height - 1));
        return;
    }
    RC_TAG("part of the map");
    const int rx[2] = {region.x, region.y};
    const int extent[2] = {region.width, region.height};
    for (int axis = 0; axis < 2; ++axis) {
        RC_ASSERT(rx[axis] >= 0);
        RC_ASSERT(extent[axis] > 0);
        RC_ASSERT(rx[axis] + extent[axis] <= sizes[axis]);
        // Every texel reached, with the margin: inside.
        RC_ASSERT(rx[axis] <= first[axis]);
        RC_ASSERT(rx[axis] + extent[axis] >= last[axis]);
        // And not more than a texel beyond.
        RC_ASSERT(rx[axis] >= first[axis] - 1);
        RC_ASSERT(rx[axis] + extent[axis] <= last[axis] + 1);
    }

    // The cropped frustum: points drawn round the box and the camera are in
    // it exactly when their projection lies in the region (between the near
    // and far planes); points within a hair of an edge are not judged.
    // The points come from one drawn seed, so that a failing case shrinks
    // in few steps.
    const Frustum cropped(region.crop(viewProjection, width, height));
    std::mt19937 random(*rc::gen::arbitrary<uint32_t>());
    std::uniform_real_distribution<double> spread(-3.0, 3.0);
    for (int n = 0; n < 40; ++n) {
        double p[3];
        const double a = spread(random), b = spread(random), c = spread(random);
        box.point(a, b, c, p);
        const Clip clip = project(viewProjection, p);
        if (!(clip.w > 1e-3))
            continue;
        const double u = (clip.x / clip.w * 0.5 + 0.5) * width, v = (clip.y / clip.w * 0.5 + 0.5) * height;
        const double z = clip.z / clip.w;
        const double edge = 1e-3 * std::max(width, height) + 1e-3;
        const double distances[6] = {u - region.x, region.x + region.width - u, v - region.y,
                                     region.y + region.height - v, (z + 1) * width, (1 - z) * width};
        bool nearEdge = false, inside = true;
        for (double d : distances) {
            nearEdge = nearEdge || std::fabs(d) < edge;
            inside = inside && d > 0;
        }
        if (nearEdge)
            continue;
        RC_ASSERT(cropped.containsPoint(Vector3(float(p[0]), float(p[1]), float(p[2]))) == inside);
    }
}
