// The per-bone vertex spheres of a skinned mesh and the bound of a pose.
#include "scenegraph/SkinBounds.h"

#include "base/math/MathUtil.h"
#include "base/math/Vector3.h"
#include "scenegraph/geometry/MeshData.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// A point as a sphere: radius 0 would mean the empty sphere.
const float POINT_RADIUS = 1e-4f;

bool finite(const Vector3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The sphere scaled about the origin by s (s >= 0).
BoundingSphere scaled(const BoundingSphere& sphere, float s)
{
    return BoundingSphere(sphere.getCenter() * s, std::max(sphere.getRadius() * s, POINT_RADIUS));
}

}  // namespace

void SkinBounds::clear()
{
    boneSpheres_.clear();
    signedVertices_.clear();
    hasUnsignedVertices_ = false;
    minWeightSum_ = maxWeightSum_ = 1.0f;
    followsEveryBone_ = false;
    fallback_ = BoundingSphere();
    largestWeightedBone_ = -1;
    largestBoneIndex_ = -1;
}

void SkinBounds::build(const MeshData& mesh, const BoundingSphere& fallback)
{
    clear();
    const float* weights = mesh.getBoneWeights();
    const uint8_t* bones = mesh.getBoneIndices();
    const float* positions = mesh.getPositions();
    if (!weights || !bones || !positions) {
        followsEveryBone_ = true;
        fallback_.copyFrom(fallback);
        return;
    }
    std::vector<std::vector<Vector3>> points(256);
    minWeightSum_ = HUGE_VALF;
    maxWeightSum_ = -HUGE_VALF;
    for (uint32_t v = 0; v < mesh.getVertexCount(); ++v) {
        const float* w = weights + size_t(v) * 4;
        const uint8_t* b = bones + size_t(v) * 4;
        float sum = 0.0f;
        bool negative = false;
        for (int k = 0; k < 4; ++k) {
            largestBoneIndex_ = std::max(largestBoneIndex_, int(b[k]));
            if (w[k] != 0.0f)
                largestWeightedBone_ = std::max(largestWeightedBone_, int(b[k]));
            // Not a number counts as negative: that vertex is skinned alone
            // and left out when it comes out as no point.
            if (!(w[k] >= 0.0f))
                negative = true;
            sum += w[k];
        }
        if (negative) {
            signedVertices_.push_back(v);
            continue;
        }
        hasUnsignedVertices_ = true;
        minWeightSum_ = std::min(minWeightSum_, sum);
        maxWeightSum_ = std::max(maxWeightSum_, sum);
        const Vector3 p(positions[v * 3], positions[v * 3 + 1], positions[v * 3 + 2]);
        for (int k = 0; k < 4; ++k) {
            if (w[k] > 0.0f)
                points[b[k]].push_back(p);
        }
    }
    boneSpheres_.resize(size_t(largestWeightedBone_ + 1));
    for (size_t bone = 0; bone < boneSpheres_.size(); ++bone) {
        if (points[bone].empty())
            continue;
        std::unique_ptr<BoundingSphere> sphere(
            BoundingSphere::fromPoints(points[bone].data(), int(points[bone].size())));
        // The float centre and radius of the exact sphere may leave its
        // outermost points a rounding step outside.
        const float radius = sphere->getRadius();
        const Vector3& c = sphere->getCenter();
        const float slack = 1e-5f * (radius + std::fabs(c.x) + std::fabs(c.y) + std::fabs(c.z));
        boneSpheres_[bone] = BoundingSphere(c, std::max(radius + slack, POINT_RADIUS));
    }
}

void SkinBounds::computeSphere(const MeshData& mesh, const Matrix4* palette, unsigned count,
                               BoundingSphere& out) const
{
    out.clear();
    BoundingSphere moved;
    if (followsEveryBone_) {
        if (fallback_.getRadius() > 0.0f) {
            for (unsigned i = 0; i < count; ++i)
                moved.merge(fallback_, &palette[i]);
        }
        out.copyFrom(moved);
        return;
    }
    const unsigned bones = std::min<unsigned>(count, unsigned(boneSpheres_.size()));
    for (unsigned i = 0; i < bones; ++i) {
        if (boneSpheres_[i].getRadius() > 0.0f)
            moved.merge(boneSpheres_[i], &palette[i]);
    }
    if (hasUnsignedVertices_) {
        // A vertex whose weights add up to s lies at s times a point of the
        // moved spheres: between the scalings by the smallest and the
        // largest sum. Without any weight they stay at the origin.
        if (moved.getRadius() > 0.0f) {
            out.merge(scaled(moved, std::max(maxWeightSum_, 0.0f)), nullptr);
            if (minWeightSum_ != maxWeightSum_)
                out.merge(scaled(moved, std::max(minWeightSum_, 0.0f)), nullptr);
        } else {
            out.merge(BoundingSphere(Vector3(), POINT_RADIUS), nullptr);
        }
    }
    const float* weights = mesh.getBoneWeights();
    const uint8_t* indices = mesh.getBoneIndices();
    const float* positions = mesh.getPositions();
    for (uint32_t v : signedVertices_) {
        if (v >= mesh.getVertexCount())
            continue;
        const Vector3 p(positions[v * 3], positions[v * 3 + 1], positions[v * 3 + 2]);
        Vector3 skinned;
        for (int k = 0; k < 4; ++k) {
            const float w = weights[v * 4 + k];
            const unsigned bone = indices[v * 4 + k];
            if (w == 0.0f || bone >= count)
                continue;
            Vector3 q;
            MathUtil::transformPoint(palette[bone], p, q);
            skinned += q * w;
        }
        if (finite(skinned))
            out.merge(BoundingSphere(skinned, POINT_RADIUS), nullptr);
    }
}
